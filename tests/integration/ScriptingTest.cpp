// The slideshow applications' scripting interface over a private session
// bus, against the stand-in application in a child process.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/gtk/GtkScripting.h"

using namespace qv;
using qv::gtk::GtkScripting;

namespace {

// Application names passed to scripting->application; each StandIn flag below pairs with one of
// them.
constexpr const char* Keynote = "com.apple.iWork.Keynote";
constexpr const char* PowerPoint = "com.microsoft.Powerpoint";

// One stand-in process, spoken to line by line.
class StandIn {
public:
    // The child runs with piped stdin and stdout; its stderr is inherited. The constructor waits
    // for "ready", so commands are only sent to a child that has started.
    explicit StandIn(const char* application) {
        const char* argv[] = {QV_STANDIN, application, nullptr};
        GError* error = nullptr;
        // G_SPAWN_DO_NOT_REAP_CHILD leaves the exit to reap(), whose waitpid collects the child.
        started_ = g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                            nullptr, nullptr, &pid_, &in_, &out_, nullptr, &error);
        // On failure started_ stays false, so the destructor touches neither the pid nor the
        // unopened descriptors.
        if (!started_) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        EXPECT_EQ(line(), "ready");
    }
    // A child that quit() has already reaped is not killed again. Otherwise SIGTERM goes first,
    // then the wait, so no zombie is left; the pipes are closed last.
    ~StandIn() {
        if (!started_) return;
        if (!exited_) kill(pid_, SIGTERM);
        reap();
        close(in_);
        close(out_);
    }

    // The stand-in's answer to one command.
    std::string send(const std::string& command) {
        // The protocol is one line per command and one line back.
        std::string text = command + "\n";
        // A short write gives an empty answer, which none of the expected answers match.
        if (write(in_, text.data(), text.size()) != ssize_t(text.size())) return {};
        return line();
    }
    // An answer of "count 3" gives 3, from the text after the six-character prefix; any other
    // answer, including an empty one on timeout, gives -1.
    int requests() {
        std::string answer = send("count");
        return answer.rfind("count ", 0) == 0 ? std::stoi(answer.substr(6)) : -1;
    }
    // quit waits for the process to end, so the destructor neither signals nor waits again.
    void quit() {
        EXPECT_EQ(send("quit"), "ok");
        reap();
    }

private:
    // A line of the stand-in's output; empty when none comes.
    std::string line() {
        // One ten-second deadline covers the whole line, across as many reads as it takes.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            // Lines already buffered are handed out first, since one read can bring several lines
            // or part of one.
            size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return text;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd fd{out_, POLLIN, 0};
            // Time used up, a poll error or no data before the deadline all give an empty line.
            if (left.count() <= 0 || poll(&fd, 1, int(left.count())) <= 0) return {};
            char chunk[256];
            ssize_t n = read(out_, chunk, sizeof chunk);
            // A read of 0 bytes means the child closed its output.
            if (n <= 0) return {};
            buffer_.append(chunk, size_t(n));
        }
    }
    // exited_ makes this run only once, whether reached from quit() or from the destructor.
    void reap() {
        if (exited_) return;
        int status = 0;
        waitpid(pid_, &status, 0);
        g_spawn_close_pid(pid_);
        exited_ = true;
    }

    bool started_ = false;
    bool exited_ = false;
    GPid pid_ = 0;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// An empty specifier; every chain in the tests starts from it.
ObjectSpecifier app() { return {}; }
// Only texts that parseSpecifier accepts may be passed here, since value() is taken without a
// check.
ObjectSpecifier parsed(const char* text) { return gtk::scripting::parseSpecifier(text).value(); }

class ScriptingOverTheBus : public testing::Test {
protected:
    // One private bus and one connection are shared by every test in the suite; the flags
    // authenticate as a client and register with the bus.
    static void SetUpTestSuite() {
        // A bus of the test's own; children started later inherit its address.
        bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus);
        GError* error = nullptr;
        connection = g_dbus_connection_new_for_address_sync(
            g_test_dbus_get_bus_address(bus),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
    }
    // The connection is closed before the bus it uses is brought down.
    static void TearDownTestSuite() {
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_test_dbus_down(bus);
        g_object_unref(bus);
    }
    // The assertion stops each test when the suite's connection failed. A new GtkScripting per
    // test keeps application objects from carrying over between tests.
    void SetUp() override {
        ASSERT_NE(connection, nullptr);
        scripting = std::make_unique<GtkScripting>(connection);
    }
    void TearDown() override { scripting.reset(); }

    // Lets the bus's announcements arrive until the condition holds or a
    // generous bound passes; the condition's value at the end.
    static bool eventually(const std::function<bool()>& condition) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            while (g_main_context_iteration(nullptr, false)) {
            }
            g_usleep(10000);
        }
        return condition();
    }

    static inline GTestDBus* bus = nullptr;
    static inline GDBusConnection* connection = nullptr;
    std::unique_ptr<GtkScripting> scripting;
};

} // namespace

// Properties read as their four characters and indexed elements as code[n], joined by '/'. For
// example, "docu[2]/KnCS/ID  " keeps the two trailing spaces of the code "ID  ".
TEST(SpecifierText, StepsAndIndexesReadBackAsTheyWereBuilt) {
    struct Case {
        ObjectSpecifier specifier;
        const char* text;
    };
    const Case cases[] = {
        {app().property(QVFourCharCode("Plng")), "Plng"},
        {app().elements(QVFourCharCode("docu")), "docu"},
        {app().elements(QVFourCharCode("docu")).at(2).property(QVFourCharCode("KnCS")).property(QVFourCharCode("ID  ")),
         "docu[2]/KnCS/ID  "},
        {app().property(QVFourCharCode("AAWn")).property(QVFourCharCode("pVEW")).property(QVFourCharCode("pSLD"))
             .property(QVFourCharCode("sNsP")).elements(QVFourCharCode("pShp")).at(12),
         "AAWn/pVEW/pSLD/sNsP/pShp[12]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gtk::scripting::specifierText(c.specifier), c.text);
        // A bare trailing elements code reads back as a property: only indexed steps name elements.
        if (c.specifier.path.back().kind != ObjectSpecifier::Step::Elements) {
            EXPECT_EQ(gtk::scripting::parseSpecifier(c.text), c.specifier) << c.text;
        }
    }
    // Rejected: empty text, a three-character code, index 0, a non-numeric index, an unclosed
    // bracket, an empty step and a trailing slash.
    for (const char* bad : {"", "Pln", "docu[0]", "docu[x]", "docu[2", "AAPr//pSSw", "AAPr/"})
        EXPECT_FALSE(gtk::scripting::parseSpecifier(bad).has_value()) << bad;
}

// Every kind of value must come back equal after variantOf and valueOf.
TEST(ScriptingVariants, EveryValueSurvivesItsVariant) {
    const ScriptingValue values[] = {
        std::string("notes\rwith lines"), int64_t(-7), true, false,
        ScriptingEnumerated{QVFourCharCode("enum"), 0x00D30001}, ScriptingMissingValue{},
        parsed("AAWn/pVEW/pSLD/sNsP/pShp[2]/TxTF/TObj/pTdT"),
    };
    for (const auto& value : values) {
        // g_variant_ref_sink takes ownership whether or not the variant is floating, so the unref
        // below balances it.
        GVariant* variant = g_variant_ref_sink(gtk::scripting::variantOf(value));
        EXPECT_EQ(gtk::scripting::valueOf(variant), value) << g_variant_print(variant, true);
        g_variant_unref(variant);
    }
    // Variants no application sends, and references in another form.
    const char* strange[] = {"1.5", "int64 3", "['a']", "('obj', 'docu')", "('file', 'docu')", "('obj ', 'do')",
                             "('enu', uint32 1)"};
    for (const char* text : strange) {
        // With no type given, g_variant_parse takes the type from the text; the assertion makes
        // sure each text is valid, so only valueOf can reject it.
        GVariant* variant = g_variant_ref_sink(g_variant_parse(nullptr, text, nullptr, nullptr, nullptr));
        ASSERT_NE(variant, nullptr) << text;
        EXPECT_FALSE(gtk::scripting::valueOf(variant)) << text;
        g_variant_unref(variant);
    }
}

// isRunning must follow the bus name: false before the child starts, true while it runs, false
// after it quits. The request count staying 0 shows that asking sends nothing to the application.
TEST_F(ScriptingOverTheBus, RunningFollowsTheNameOwnerWithoutAskingTheApplication) {
    for (auto [name, flag] : {std::pair{Keynote, "--keynote"}, std::pair{PowerPoint, "--powerpoint"}}) {
        auto application = scripting->application(name);
        // The same name gives the same application object.
        EXPECT_EQ(scripting->application(name), application);
        EXPECT_FALSE(application->isRunning()) << name;
        {
            StandIn standIn(flag);
            EXPECT_TRUE(eventually([&] { return application->isRunning(); })) << name;
            // Repeated checks must not send requests either; the count of 0 below covers them.
            for (int i = 0; i < 5; ++i) EXPECT_TRUE(application->isRunning());
            EXPECT_EQ(standIn.requests(), 0) << name;
            // The count does see a request when one is sent.
            application->get(app().property(QVFourCharCode("AAPr")));
            EXPECT_EQ(standIn.requests(), 1) << name;
            standIn.quit();
        }
        EXPECT_TRUE(eventually([&] { return !application->isRunning(); })) << name;
    }
}

// Both children get one open three-slide presentation at its second slide, with notes and body set
// and the show started.
TEST_F(ScriptingOverTheBus, RepliesOfEveryKindBecomeValues) {
    StandIn keynote("--keynote");
    StandIn powerpoint("--powerpoint");
    for (StandIn* standIn : {&keynote, &powerpoint}) {
        for (const char* command : {"open 3", "goto 2", "notes Second notes", "body Second body", "start"})
            ASSERT_EQ(standIn->send(command), "ok") << command;
    }
    auto k = scripting->application(Keynote);
    auto p = scripting->application(PowerPoint);
    struct Case {
        ScriptingApplication* application;
        const char* specifier;
        std::optional<ScriptingValue> value;
    };
    // nullopt is a failed get, unlike ScriptingMissingValue, which the application sends as a
    // reply. For example, "docu[2]" asks for a second document, but only one was opened. The
    // current slide comes back as a reference, "AAPr/pSLD[2]".
    const Case cases[] = {
        {k.get(), "Plng", true},
        {k.get(), "docu[1]/KnCS", parsed("docu[1]/KnCS")},
        {k.get(), "docu[1]/KnCS/KnSn", std::string("Second notes")},
        {k.get(), "docu[1]/KnCS/btxt", std::string("Second body")},
        {k.get(), "docu[1]/KnCS/KSdN", int64_t(2)},
        {k.get(), "docu[2]/KnCS/KSdN", std::nullopt},
        {p.get(), "AAPr", parsed("AAPr")},
        {p.get(), "AAPr/pSSw/PSSv/ScSp", int64_t(2)},
        {p.get(), "AAPr/pSSw/PSSv/SsTe", ScriptingEnumerated{QVFourCharCode("enum"), 0x00D30001}},
        {p.get(), "AAWn/pVEW/pSLD", parsed("AAPr/pSLD[2]")},
        {p.get(), "AAPr/pSLD[2]/SIdX", int64_t(2)},
        {p.get(), "AAPr/pSLD[2]/pShp[1]/TxTF/TObj/pTdT", std::string("Second body")},
        {p.get(), "AAPr/pSLD[2]/pShp[2]/TxTF/TObj/pTdT", ScriptingMissingValue{}},
        {p.get(), "AAWn/pVEW/pSLD/sNsP/pShp[2]/TxTF/TObj/pTdT", std::string("Second notes")},
        {p.get(), "AAPr/nope", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.application->get(parsed(c.specifier)), c.value) << c.specifier;

    // Slide ids are integers that tell slides apart.
    auto id = [&](const char* specifier) { return p->get(parsed(specifier)); };
    // The id must be present and an integer before the two ids are compared.
    ASSERT_TRUE(id("AAPr/pSLD[1]/SlID") && std::holds_alternative<int64_t>(*id("AAPr/pSLD[1]/SlID")));
    EXPECT_NE(id("AAPr/pSLD[1]/SlID"), id("AAPr/pSLD[2]/SlID"));
    auto keynoteId = k->get(parsed("docu[1]/KnCS/ID  "));
    ASSERT_TRUE(keynoteId && std::holds_alternative<int64_t>(*keynoteId));

    // A stopped show has no position; without a presentation there is none to reference.
    ASSERT_EQ(powerpoint.send("pause"), "ok");
    // After pause the same property answers with a different enumerated value.
    EXPECT_EQ(p->get(parsed("AAPr/pSSw/PSSv/SsTe")), ScriptingValue(ScriptingEnumerated{QVFourCharCode("enum"), 0x00D30002}));
    ASSERT_EQ(powerpoint.send("stop"), "ok");
    EXPECT_EQ(p->get(parsed("AAPr/pSSw/PSSv/ScSp")), ScriptingValue(ScriptingMissingValue{}));
    ASSERT_EQ(keynote.send("stop"), "ok");
    EXPECT_EQ(k->get(parsed("Plng")), ScriptingValue(false));
    ASSERT_EQ(powerpoint.send("close"), "ok");
    EXPECT_EQ(p->get(parsed("AAPr")), ScriptingValue(ScriptingMissingValue{}));
}

// Each element comes back as its list specifier indexed from 1, so element i of the result equals
// c.elements.at(i + 1).
TEST_F(ScriptingOverTheBus, ElementsAreReferencesInTheApplicationsOrder) {
    StandIn keynote("--keynote");
    StandIn powerpoint("--powerpoint");
    // Two documents are opened here, which is the count of 2 expected below.
    for (const char* command : {"open 2", "open 1"}) ASSERT_EQ(keynote.send(command), "ok");
    ASSERT_EQ(powerpoint.send("open 4"), "ok");
    ASSERT_EQ(powerpoint.send("noteshapes 1"), "ok");
    auto k = scripting->application(Keynote);
    auto p = scripting->application(PowerPoint);
    struct Case {
        ScriptingApplication* application;
        ObjectSpecifier elements;
        int count;
    };
    const Case cases[] = {
        {k.get(), app().elements(QVFourCharCode("docu")), 2},
        {p.get(), app().property(QVFourCharCode("AAPr")).elements(QVFourCharCode("pSLD")), 4},
        {p.get(), parsed("AAPr/pSLD[3]").elements(QVFourCharCode("pShp")), 2},
        {p.get(), parsed("AAWn/pVEW/pSLD/sNsP").elements(QVFourCharCode("pShp")), 1},
    };
    for (const auto& c : cases) {
        auto elements = c.application->getElements(c.elements);
        ASSERT_TRUE(elements.has_value()) << gtk::scripting::specifierText(c.elements);
        ASSERT_EQ(elements->size(), size_t(c.count)) << gtk::scripting::specifierText(c.elements);
        for (int i = 0; i < c.count; ++i) EXPECT_EQ((*elements)[size_t(i)], c.elements.at(i + 1));
    }
    // The front document comes first.
    auto documents = k->getElements(app().elements(QVFourCharCode("docu")));
    ASSERT_TRUE(documents);
    auto slides = [&](const ObjectSpecifier& document) {
        return k->get(document.property(QVFourCharCode("KnCS")).property(QVFourCharCode("KSdN")));
    };
    ASSERT_EQ(keynote.send("goto 1"), "ok");
    EXPECT_EQ(slides(documents->at(0)), ScriptingValue(int64_t(1)));
    // Not a list of elements, or elements the application does not have.
    EXPECT_FALSE(k->getElements(app().property(QVFourCharCode("docu"))));
    EXPECT_FALSE(p->getElements(app().elements(QVFourCharCode("pShp"))));
}

// After "goto 3" the PowerPoint notes are written through the current window's view and read back
// through slide 3 directly. The text keeps a \r line break.
TEST_F(ScriptingOverTheBus, NotesWrittenAreReadBack) {
    StandIn keynote("--keynote");
    StandIn powerpoint("--powerpoint");
    for (StandIn* standIn : {&keynote, &powerpoint})
        for (const char* command : {"open 3", "goto 3"}) ASSERT_EQ(standIn->send(command), "ok");
    struct Case {
        const char* application;
        const char* written;
        const char* read;
    };
    const Case cases[] = {
        {Keynote, "docu[1]/KnCS/KnSn", "docu[1]/KnCS/KnSn"},
        {PowerPoint, "AAWn/pVEW/pSLD/sNsP/pShp[2]/TxTF/TObj/pTdT", "AAPr/pSLD[3]/sNsP/pShp[2]/TxTF/TObj/pTdT"},
    };
    for (const auto& c : cases) {
        auto application = scripting->application(c.application);
        const std::string notes = std::string("Notes for ") + c.application + "\rsecond line";
        application->set(parsed(c.written), notes);
        EXPECT_EQ(application->get(parsed(c.read)), ScriptingValue(notes)) << c.application;
    }
}

// Each command sets up how the child answers the request that follows: a failure, a reply of the
// wrong type, or an answer held back 4 seconds. Each request must give nothing, and afterwards a
// plain get must answer 2 again.
TEST_F(ScriptingOverTheBus, FailedLateOrStrangeRepliesAreNoValue) {
    StandIn standIn("--powerpoint");
    ASSERT_EQ(standIn.send("open 2"), "ok");
    auto p = scripting->application(PowerPoint);
    const ObjectSpecifier index = parsed("AAPr/pSLD[2]/SIdX");
    const ObjectSpecifier slides = app().property(QVFourCharCode("AAPr")).elements(QVFourCharCode("pSLD"));
    const ObjectSpecifier body = parsed("AAPr/pSLD[1]/pShp[1]/TxTF/TObj/pTdT");
    struct Case {
        const char* command;
        const char* request;
        std::function<bool()> gotNothing;
        double answersAfter; // seconds the stand-in holds back its answer
    };
    const Case cases[] = {
        {"fail Get", "get", [&] { return !p->get(index); }, 0},
        {"fail Count", "elements", [&] { return !p->getElements(slides); }, 0},
        {"wrongtype", "get", [&] { return !p->get(index); }, 0},
        {"hang 4", "get", [&] { return !p->get(index); }, 4},
        {"hang 4", "get within half a second", [&] { return !p->get(index, 0.5); }, 4},
        {"hang 4", "elements", [&] { return !p->getElements(slides); }, 4},
        {"hang 4", "set", [&] { p->set(body, std::string("late")); return true; }, 4},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(standIn.send(c.command), "ok") << c.command;
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(c.gotNothing()) << c.command << ": " << c.request;
        // Only running out of time says that the application hangs.
        EXPECT_EQ(p->lastRequestTimedOut(), c.answersAfter > 0) << c.command << ": " << c.request;
        if (c.answersAfter > 0) {
            // Given up before the answer came.
            std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
            EXPECT_LT(waited.count(), c.answersAfter) << c.command << ": " << c.request;
        }
        // The failure touched that one request only.
        EXPECT_EQ(p->get(index), ScriptingValue(int64_t(2))) << c.command << ": " << c.request;
    }
    // A time limit longer than the wait gets the answer.
    ASSERT_EQ(standIn.send("hang 1.5"), "ok");
    // A 5-second limit outlasts the 1.5-second hold, so the answer arrives and is not a timeout.
    EXPECT_EQ(p->get(index, 5.0), ScriptingValue(int64_t(2)));
}

// Requests go to the process reached at the last reconnect. After a restart they give nothing
// until reconnect is called again; then the slide count changes from 2 to 5.
TEST_F(ScriptingOverTheBus, ReconnectingReachesTheApplicationStartedAgain) {
    auto p = scripting->application(PowerPoint);
    const ObjectSpecifier slideCount = app().property(QVFourCharCode("AAPr")).elements(QVFourCharCode("pSLD"));
    {
        StandIn first("--powerpoint");
        ASSERT_EQ(first.send("open 2"), "ok");
        p->reconnect();
        ASSERT_TRUE(p->getElements(slideCount));
        EXPECT_EQ(p->getElements(slideCount)->size(), 2u);
        first.quit();
    }
    // Waiting for the name to go away before starting the second child makes sure the change of
    // owner is seen.
    ASSERT_TRUE(eventually([&] { return !p->isRunning(); }));
    StandIn second("--powerpoint");
    ASSERT_EQ(second.send("open 5"), "ok");
    ASSERT_TRUE(eventually([&] { return p->isRunning(); }));
    // Requests stay with the process last reached until the next reconnect.
    EXPECT_FALSE(p->getElements(slideCount));
    p->reconnect();
    auto slides = p->getElements(slideCount);
    ASSERT_TRUE(slides);
    EXPECT_EQ(slides->size(), 5u);
}
