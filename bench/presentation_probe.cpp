// Poll timing helper for bench/presentation_bench.py: calls one poll of a
// presentation monitor at a time on the main thread of a process that runs
// the real GTK platform (its run loop, its session-bus scripting client),
// and times each call. Driven by line commands on standard input:
//
//   batch keynote|powerpoint running|stopped COUNT [SPACING_MS]
//       Starts the monitor afresh, waits until the bus has told the client
//       whether the application runs (as said), polls a few times to settle,
//       prints "ready" and waits for a "go" line (the driver reads the
//       stand-in's request count meanwhile). Then COUNT timed polls; prints
//       "bus N" and "app N" (method calls this process sent to the bus itself
//       and to anyone else during the timed polls), "cpu NS" (the main
//       thread's CPU time inside them, less the cost of reading it) and "times NS NS ..." (each poll's wall
//       time on the steady clock), then "done". With a spacing, the polls
//       are that far apart.
//   rtt keynote|powerpoint COUNT
//       Round trips alone, through the same connection: "rtt bus NS..." for
//       the bus's GetNameOwner, "rtt app NS..." for one Get the application
//       answers (through the monitors' client), "rtt burstK NS..." for K such
//       Gets sent at once and all awaited, then "done".
//   quit
//
// Between polls the process does what the real main loop does while it
// waits: it dispatches whatever the bus sent. The timer each poll sets for
// the next one is set for real (it is part of the poll's cost) and dropped
// afterwards, so that only the polls called here run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <time.h>

#include "platform/gtk/GtkPlatform.h"
#include "presentation/QVKeynoteMonitor.h"
#include "presentation/QVPowerPointMonitor.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<unsigned long> gBusCalls{0};
std::atomic<unsigned long> gOtherCalls{0};

// Runs on the connection's worker thread for each message.
GDBusMessage* countCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (!incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        const char* destination = g_dbus_message_get_destination(message);
        if (destination && std::strcmp(destination, "org.freedesktop.DBus") == 0)
            ++gBusCalls;
        else
            ++gOtherCalls;
    }
    return message;
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

long long threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

void dispatchPending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

struct Probe {
    qv::gtk::GtkPlatform& platform;
    qv::gtk::GtkRunLoop& runLoop;

    const char* bundleOf(const std::string& app) {
        return app == "keynote" ? QVKeynoteMonitor::bundleIdentifier : QVPowerPointMonitor::bundleIdentifier;
    }

    // A fresh monitor of the application, as at launch; the one poll function.
    std::function<void()> freshPoll(const std::string& app) {
        if (app == "keynote") {
            QVKeynoteMonitor::resetSharedKeynoteMonitor();
            auto& monitor = QVKeynoteMonitor::sharedKeynoteMonitor();
            return [&monitor] { monitor.runKeynoteEventLoop(); };
        }
        QVPowerPointMonitor::resetSharedPowerPointMonitor();
        auto& monitor = QVPowerPointMonitor::sharedPowerPointMonitor();
        return [&monitor] { monitor.runPowerPointEventLoop(); };
    }

    // The poll, then what the loop does between polls (outside any timing).
    void pollOnce(const std::function<void()>& poll) {
        poll();
        runLoop.discardPending();
        dispatchPending();
    }

    bool waitRunning(const std::string& app, bool running) {
        auto application = platform.scripting()->application(bundleOf(app));
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (application->isRunning() != running) {
            if (Clock::now() > deadline) return false;
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(1000);
        }
        return true;
    }

    void batch(const std::string& app, bool running, int count, int spacingMs = 0) {
        if (!waitRunning(app, running)) {
            say("error the bus never said the application " + std::string(running ? "runs" : "stopped"));
            return;
        }
        auto poll = freshPoll(app);
        for (int i = 0; i < 20; ++i) pollOnce(poll); // the launch notices, caches, first allocations
        say("ready");
        std::string line;
        if (!std::getline(std::cin, line) || line != "go") return;
        std::vector<long long> times;
        times.reserve(size_t(count));
        unsigned long bus = gBusCalls, other = gOtherCalls;
        long long cpu = 0;
        for (int i = 0; i < count; ++i) {
            long long cpuBefore = threadCpuNs();
            auto start = Clock::now();
            poll();
            auto end = Clock::now();
            cpu += threadCpuNs() - cpuBefore;
            times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
            runLoop.discardPending();
            dispatchPending();
            // Polls apart as the real ones are, for applications that keep
            // what one poll looked up for the requests right after it.
            if (spacingMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(spacingMs));
        }
        say("bus " + std::to_string(gBusCalls - bus));
        say("app " + std::to_string(gOtherCalls - other));
        // Reading the thread's CPU clock is a system call of its own, about
        // as long as a poll that sends nothing: its cost is taken off.
        long long idle = 0;
        for (int i = 0; i < count; ++i) {
            long long cpuBefore = threadCpuNs();
            auto start = Clock::now();
            auto end = Clock::now();
            (void)start, (void)end;
            idle += threadCpuNs() - cpuBefore;
        }
        say("cpu " + std::to_string(std::max(0LL, cpu - idle)));
        std::string text = "times";
        for (long long t : times) text += " " + std::to_string(t);
        say(text);
        say("done");
    }

    void rtt(const std::string& app, int count) {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        std::string text = "rtt bus";
        for (int i = 0; i < count; ++i) {
            auto start = Clock::now();
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                g_variant_new("(s)", bundleOf(app)), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
                nullptr);
            auto end = Clock::now();
            if (reply) g_variant_unref(reply);
            text += " " + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
        }
        say(text);
        // A property both stand-ins answer whatever is open: Keynote's playing
        // flag, PowerPoint's active presentation.
        auto application = platform.scripting()->application(bundleOf(app));
        qv::ObjectSpecifier what =
            qv::ObjectSpecifier().property(qv::QVFourCharCode(app == "keynote" ? "Plng" : "AAPr"));
        text = "rtt app";
        for (int i = 0; i < count; ++i) {
            auto start = Clock::now();
            auto reply = application->get(what);
            auto end = Clock::now();
            if (!reply) {
                say("error the application did not answer");
                break;
            }
            text += " " + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
        }
        say(text);
        // The same number of requests as a playing show's poll sends, all
        // sent at once and then awaited: what the poll would cost if its
        // independent requests did not wait for one another.
        int burst = app == "keynote" ? 8 : 11;
        std::string specifier = app == "keynote" ? "Plng" : "AAPr";
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        text = "rtt burst" + std::to_string(burst);
        for (int i = 0; i < count; ++i) {
            int waiting = burst;
            auto start = Clock::now();
            for (int k = 0; k < burst; ++k)
                g_dbus_connection_call(
                    bus, bundleOf(app), qv::gtk::scripting::ObjectPath, qv::gtk::scripting::Interface, "Get",
                    g_variant_new("(s)", specifier.c_str()), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                    1000, nullptr,
                    [](GObject* source, GAsyncResult* result, gpointer data) {
                        if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr))
                            g_variant_unref(reply);
                        --*static_cast<int*>(data);
                    },
                    &waiting);
            while (waiting > 0) g_main_context_iteration(context, TRUE);
            auto end = Clock::now();
            text += " " + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        say(text);
        say("done");
        g_object_unref(bus);
    }
};

} // namespace

int main(int argc, char** argv) {
    // A display is not needed for the monitors; where there is one, GTK is
    // set up as the application sets it up.
    gtk_init_check(&argc, &argv);
    qv::gtk::GtkPlatform platform("org.quorvia.PresentationProbe", qv::gtk::InstallLayout::ofExecutable());
    qv::setPlatform(&platform);
    auto* runLoop = dynamic_cast<qv::gtk::GtkRunLoop*>(&platform.runLoop());
    if (!platform.scripting() || !runLoop) {
        std::fprintf(stderr, "presentation_probe: the platform has no scripting or no GTK run loop\n");
        return 1;
    }
    // Both applications named first, so that the shared connection exists and
    // the count below sees the same one the monitors use.
    platform.scripting()->application(QVKeynoteMonitor::bundleIdentifier);
    platform.scripting()->application(QVPowerPointMonitor::bundleIdentifier);
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!connection) {
        std::fprintf(stderr, "presentation_probe: no session bus\n");
        return 1;
    }
    g_dbus_connection_add_filter(connection, countCalls, nullptr, nullptr);
    dispatchPending();

    Probe probe{platform, *runLoop};
    say("started");
    std::string line;
    while (std::getline(std::cin, line)) {
        char app[32] = {}, state[32] = {};
        int count = 0;
        int spacing = 0;
        if (std::sscanf(line.c_str(), "batch %31s %31s %d %d", app, state, &count, &spacing) >= 3) {
            probe.batch(app, std::strcmp(state, "running") == 0, count, spacing);
        } else if (std::sscanf(line.c_str(), "rtt %31s %d", app, &count) == 2) {
            probe.rtt(app, count);
        } else if (line == "quit") {
            break;
        } else {
            say("error unknown command " + line);
        }
    }
    runLoop->discardPending();
    qv::setPlatform(nullptr);
    g_object_unref(connection);
    return 0;
}
