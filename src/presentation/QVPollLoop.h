#pragma once

#include <functional>
#include <memory>

// The schedule both presentation monitors poll on: one poll at a time as an
// operation on the main operation queue, the next one 0.5 s after the last
// ended, in the default run-loop mode only, so that no poll runs while an
// alert or a menu runs the loop in another mode. Polls queued by a loop that
// is gone do nothing.
class QVPollLoop {
public:
    explicit QVPollLoop(std::function<void()> poll) : poll_(std::move(poll)) {}
    QVPollLoop(const QVPollLoop&) = delete;
    QVPollLoop& operator=(const QVPollLoop&) = delete;

    // Queues the first poll; later calls do nothing.
    void start();
    bool started() const { return started_; }
    // Queues one poll now.
    void continueLoop();
    // Queues the next poll after the interval; the poll calls it when it ends.
    void scheduleNextPoll();

private:
    std::function<void()> poll_;
    bool started_ = false;
    // Queued work holds only a weak reference, so it outlives no loop.
    std::shared_ptr<QVPollLoop*> self_ = std::make_shared<QVPollLoop*>(this);
};
