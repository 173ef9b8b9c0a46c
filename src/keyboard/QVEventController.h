#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/KeyMonitor.h"

class QVEventProxy;

// The one keyboard dispatcher of the application: key presses made while
// this application is active go to the pages' application shortcuts before
// any window sees them; presses made while another application is active go
// to their system shortcuts. Of several documents, the one whose window was
// activated last fires.
class QVEventController {
public:
    // The shared instance, made (with its application monitor) on first use;
    // none when the desktop offers no key monitors.
    static QVEventController* sharedEventController();
    // The shared instance if it exists already, without making it.
    static QVEventController* existingEventController();

    const std::optional<qv::KeyMonitorId>& localEventMonitor() const { return localEventMonitor_; }
    const std::optional<qv::KeyMonitorId>& globalEventMonitor() const { return globalEventMonitor_; }

    // The open documents' proxies, the most recently activated window's first.
    static std::vector<std::shared_ptr<QVEventProxy>> eventProxiesByLastPanelActivationDate();

    // The monitors' handlers: the application one answers the event to pass
    // on, or none when a shortcut took it.
    std::optional<qv::KeyEvent> handleLocalEvent(const qv::KeyEvent& event);
    void handleGlobalEvent(const qv::KeyEvent& event);

    // The system-wide stream sees everything the user types anywhere: it is
    // open only while some page has a system shortcut.
    void updateGlobalEventMonitor();

private:
    QVEventController() = default;
    void setupLocalEventMonitor(qv::KeyMonitors& monitors);
    void setupGlobalEventMonitor(qv::KeyMonitors& monitors);

    uint64_t monitorsSerial_ = 0;
    std::optional<qv::KeyMonitorId> localEventMonitor_;
    std::optional<qv::KeyMonitorId> globalEventMonitor_;
};
