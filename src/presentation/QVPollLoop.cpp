/*
 * Drives polls through the platform run loop: continueLoop queues one poll now, and
 * scheduleNextPoll sets a timer that queues one. Each closure first locks a weak reference, so it
 * runs nothing once the loop is gone.
 */
#include "presentation/QVPollLoop.h"

#include "platform/Platform.h"
#include "presentation/QVSlideRecord.h"

void QVPollLoop::start() {
    if (started_) return;
    started_ = true;
    continueLoop();
}

void QVPollLoop::continueLoop() {
    std::weak_ptr<QVPollLoop*> weak = self_;
    qv::platform().runLoop().addOperation([weak] {
        if (auto self = weak.lock()) (*self)->poll_();
    });
}

void QVPollLoop::scheduleNextPoll() {
    std::weak_ptr<QVPollLoop*> weak = self_;
    qv::platform().runLoop().scheduleTimer(QVKeynotePPTMonitorInterval, qv::QVDefaultRunLoopMode, [weak] {
        if (auto self = weak.lock()) (*self)->continueLoop();
    });
}
