/*
 * Runs timers and queued operations on the GLib default main context and nests modal loops as
 * GMainLoops kept on a stack. A timer becomes a GLib timeout source. When it fires while its mode
 * is not current, it stays in the map marked due. runWaiting, an idle callback, then drains due
 * timers and queued operations one per call, once a modal loop of the right mode starts or the
 * loop returns to it. runModal blocks until stopModal or stopAllModals quits its loop.
 */
#include "platform/gtk/GtkRunLoop.h"

#include <algorithm>
#include <cmath>

namespace qv::gtk {

namespace {
// One is heap-allocated for each timeout source, so the static callback can reach the loop and
// look the timer up by id; the source's destroy notify deletes it.
struct TimerRef {
    GtkRunLoop* loop;
    TimerId id;
};
} // namespace

GtkRunLoop::GtkRunLoop() = default;

GtkRunLoop::~GtkRunLoop() { discardPending(); }

// Sources are removed first so no GLib callback reaches a dropped entry. Captured state is moved
// into locals and destroyed only at the end, after both members are already empty.
void GtkRunLoop::discardPending() {
    for (auto& [id, timer] : timers_)
        if (timer.source) g_source_remove(timer.source);
    if (waitingSource_) g_source_remove(waitingSource_);
    waitingSource_ = 0;
    auto timers = std::move(timers_);
    auto operations = std::move(operations_);
    timers_.clear();
    operations_.clear();
}

// GLib gives microseconds, so 2,500,000 becomes 2.5 seconds.
double GtkRunLoop::now() const { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

std::string GtkRunLoop::currentMode() const { return modals_.empty() ? QVDefaultRunLoopMode : modals_.back().mode; }

bool GtkRunLoop::fires(const std::string& mode) const { return mode == QVCommonRunLoopModes || mode == currentMode(); }

TimerId GtkRunLoop::scheduleTimer(double seconds, const std::string& mode, std::function<void()> action) {
    TimerId id = nextTimer_++;
    Timer& timer = timers_[id];
    timer.mode = mode;
    timer.action = std::move(action);
    // Rounds up to whole milliseconds, so 0.0014 s becomes 2 ms; a negative delay becomes 0.
    guint milliseconds = static_cast<guint>(std::max(0.0, std::ceil(seconds * 1000.0)));
    timer.source = g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, &GtkRunLoop::timerFired,
                                      new TimerRef{this, id}, [](gpointer data) { delete static_cast<TimerRef*>(data); });
    return id;
}

gboolean GtkRunLoop::timerFired(gpointer data) {
    auto* ref = static_cast<TimerRef*>(data);
    GtkRunLoop* self = ref->loop;
    auto found = self->timers_.find(ref->id);
    if (found == self->timers_.end()) return G_SOURCE_REMOVE;
    // Returning G_SOURCE_REMOVE ends the source, so the id is cleared and cancelTimer will not
    // remove it a second time.
    found->second.source = 0;
    if (!self->fires(found->second.mode)) {
        found->second.due = true;
        return G_SOURCE_REMOVE;
    }
    // The entry is erased before the action runs, so the action can schedule or cancel timers
    // freely and cannot run again.
    auto action = std::move(found->second.action);
    self->timers_.erase(found);
    action();
    return G_SOURCE_REMOVE;
}

void GtkRunLoop::cancelTimer(TimerId timer) {
    auto found = timers_.find(timer);
    if (found == timers_.end()) return;
    if (found->second.source) g_source_remove(found->second.source);
    timers_.erase(found);
}

void GtkRunLoop::addOperation(std::function<void()> operation) {
    operations_.push_back(std::move(operation));
    scheduleWaitingRun();
}

void GtkRunLoop::scheduleWaitingRun() {
    if (!waitingSource_) waitingSource_ = g_idle_add(&GtkRunLoop::runWaiting, this);
}

// Runs, one at a time, the queued operations and the timers that fell due
// in another mode, as far as the current mode allows.
gboolean GtkRunLoop::runWaiting(gpointer data) {
    auto* self = static_cast<GtkRunLoop*>(data);
    // Operations run only in the default mode, one per callback, so GLib handles other events in
    // between.
    if (self->currentMode() == QVDefaultRunLoopMode && !self->operations_.empty()) {
        auto operation = std::move(self->operations_.front());
        self->operations_.pop_front();
        operation();
        return G_SOURCE_CONTINUE;
    }
    // Erasing invalidates the iterator, which is why the loop returns right after.
    for (auto it = self->timers_.begin(); it != self->timers_.end(); ++it) {
        if (!it->second.due || !self->fires(it->second.mode)) continue;
        auto action = std::move(it->second.action);
        self->timers_.erase(it);
        action();
        return G_SOURCE_CONTINUE;
    }
    // Clearing the id lets scheduleWaitingRun add a fresh idle source later.
    self->waitingSource_ = 0;
    return G_SOURCE_REMOVE;
}

int GtkRunLoop::runModal(const std::string& mode) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    modals_.push_back({mode, loop});
    // Index rather than reference, because a nested runModal pushes onto the vector and may
    // reallocate it.
    size_t depth = modals_.size();
    scheduleWaitingRun(); // timers of this mode that fell due earlier
    if (!modals_[depth - 1].stopped) g_main_loop_run(loop);
    int code = modals_[depth - 1].code;
    // Inner modals have already popped, so the back is this one.
    modals_.pop_back();
    g_main_loop_unref(loop);
    scheduleWaitingRun(); // what waited for the outer mode
    return code;
}

void GtkRunLoop::stopAllModals() {
    for (Modal& modal : modals_) {
        modal.stopped = true;
        modal.code = -1;
        g_main_loop_quit(modal.loop);
    }
}

// Quits only the innermost modal; its runModal returns the code.
void GtkRunLoop::stopModal(int code) {
    if (modals_.empty()) return;
    Modal& modal = modals_.back();
    modal.stopped = true;
    modal.code = code;
    g_main_loop_quit(modal.loop);
}

} // namespace qv::gtk
