#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <glib.h>

#include "platform/RunLoop.h"

namespace qv::gtk {

// The run loop on the GLib main context. A timer or queued operation whose
// mode is not the current one waits until a modal loop in that mode runs or
// the loop returns to it.
class GtkRunLoop : public RunLoop {
public:
    GtkRunLoop();
    ~GtkRunLoop() override;

    double now() const override;
    TimerId scheduleTimer(double seconds, const std::string& mode, std::function<void()> action) override;
    void cancelTimer(TimerId timer) override;
    void addOperation(std::function<void()> operation) override;
    int runModal(const std::string& mode) override;
    void stopModal(int code) override;
    std::string currentMode() const override;
    // Drops every waiting timer and operation without running it.
    void discardPending();
    // Ends every modal loop that runs (the application quits); each returns -1.
    void stopAllModals();

private:
    struct Timer {
        std::string mode;
        std::function<void()> action;
        guint source = 0;
        bool due = false; // fell due while another mode ran
    };
    struct Modal {
        std::string mode;
        GMainLoop* loop;
        bool stopped = false;
        int code = 0;
    };
    bool fires(const std::string& mode) const;
    static gboolean timerFired(gpointer data);
    static gboolean runWaiting(gpointer self);
    void scheduleWaitingRun();

    std::map<TimerId, Timer> timers_;
    TimerId nextTimer_ = 1;
    std::deque<std::function<void()>> operations_;
    std::vector<Modal> modals_;
    guint waitingSource_ = 0;
};

} // namespace qv::gtk
