#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace qv {

// Run-loop modes. A timer fires only while the loop runs in its mode, so
// default-mode timers wait while an alert or a menu runs the loop in another.
inline constexpr const char* QVDefaultRunLoopMode = "default";
inline constexpr const char* QVModalPanelRunLoopMode = "modalPanel";
inline constexpr const char* QVEventTrackingRunLoopMode = "eventTracking";
// A timer in the common modes fires in every mode.
inline constexpr const char* QVCommonRunLoopModes = "common";

using TimerId = uint64_t;

// The main thread's run loop: one-shot timers in a mode, the main operation
// queue and nested modal loops.
class RunLoop {
public:
    virtual ~RunLoop() = default;

    // Seconds on a monotonic clock.
    virtual double now() const = 0;

    // Calls the action once, on the main thread, no sooner than the interval
    // from now and only while the loop runs in the mode.
    virtual TimerId scheduleTimer(double seconds, const std::string& mode, std::function<void()> action) = 0;
    // Cancelling a timer that fired or was cancelled does nothing.
    virtual void cancelTimer(TimerId timer) = 0;

    // Adds an operation to the main operation queue; operations run one at a
    // time, in order, from the loop in the default mode.
    virtual void addOperation(std::function<void()> operation) = 0;

    // Runs the loop in the mode until stopModal is called from inside it.
    // Returns the code given to stopModal.
    virtual int runModal(const std::string& mode) = 0;
    virtual void stopModal(int code) = 0;
    // The mode of the innermost running loop.
    virtual std::string currentMode() const = 0;

    // Blocks the calling thread for the interval; nothing runs meanwhile.
    virtual void sleepForTimeInterval(double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};

} // namespace qv
