/*
 * Routes key presses to the open pages' event proxies through one process-wide controller, made
 * lazily under a mutex and never deleted. An application monitor is always installed, and a
 * system-wide monitor only while some proxy holds global callbacks; proxies call
 * updateGlobalEventMonitor whenever their global callbacks change. Each monitor callback walks the
 * proxies, most recently activated window first, and runs the first "keyDown:" callback that
 * matches the press. A handled application press is swallowed, while a system-wide press is only
 * observed. A changed monitor serial makes sharedEventController drop both monitor ids and install
 * the application monitor again.
 */
#include "keyboard/QVEventController.h"

#include <algorithm>
#include <mutex>

#include "app/QVDocumentController.h"
#include "document/QVPollDocument.h"
#include "keyboard/QVEventProxy.h"
#include "platform/Platform.h"
#include "support/QVLogger.h"
#include "window/QVPanel.h"

namespace {

// Guards only the creation and lookup of gController; the controller's own fields are not locked.
std::mutex gControllerLock;
QVEventController* gController = nullptr;

std::string describe(const qv::KeyEvent& event) {
    // Only the key code and flags are named, never the typed characters.
    return QVFormat("<key code %u, flags 0x%x>", static_cast<unsigned>(event.keyCode), event.modifierFlags);
}

QVKeyPress pressOf(const qv::KeyEvent& event) {
    return QVKeyPress{event.charactersIgnoringModifiers, event.keyCode, event.modifierFlags};
}

} // namespace

QVEventController* QVEventController::existingEventController() {
    std::lock_guard guard(gControllerLock);
    return gController;
}

QVEventController* QVEventController::sharedEventController() {
    std::lock_guard guard(gControllerLock);
    // Without a platform or key monitors nothing is made, and null is returned even when a
    // controller already exists.
    if (!qv::hasPlatform()) return nullptr;
    qv::KeyMonitors* monitors = qv::platform().keyMonitors();
    if (!monitors) return nullptr;
    // Made once and kept for the application's life.
    if (!gController) gController = new QVEventController();
    // A desktop set up anew (as tests do) gets its own monitors.
    if (gController->monitorsSerial_ != monitors->serial()) {
        gController->monitorsSerial_ = monitors->serial();
        // The old ids are forgotten, not removed. The system-wide monitor returns only on the next
        // updateGlobalEventMonitor call, while the application monitor is installed again at once.
        gController->localEventMonitor_.reset();
        gController->globalEventMonitor_.reset();
        gController->setupLocalEventMonitor(*monitors);
    }
    return gController;
}

void QVEventController::setupLocalEventMonitor(qv::KeyMonitors& monitors) {
    // The lambda captures this, which stays valid because the controller is never deleted.
    localEventMonitor_ = monitors.addLocalMonitor([this](const qv::KeyEvent& event) { return handleLocalEvent(event); });
}

void QVEventController::setupGlobalEventMonitor(qv::KeyMonitors& monitors) {
    globalEventMonitor_ = monitors.addGlobalMonitor([this](const qv::KeyEvent& event) { handleGlobalEvent(event); });
}

void QVEventController::updateGlobalEventMonitor() {
    if (!qv::hasPlatform()) return;
    qv::KeyMonitors* monitors = qv::platform().keyMonitors();
    // Monitors of a serial the controller has not yet taken over are left alone until
    // sharedEventController resynchronises.
    if (!monitors || monitors->serial() != monitorsSerial_) return;
    bool needed = false;
    for (const auto& proxy : eventProxiesByLastPanelActivationDate())
        if (proxy->hasCallbacksForContext(QVGlobalEventContext)) needed = true;
    // The monitor is opened when it is needed and missing, and closed when it is present and no
    // longer needed; otherwise nothing changes.
    if (needed && !globalEventMonitor_) {
        setupGlobalEventMonitor(*monitors);
    } else if (!needed && globalEventMonitor_) {
        monitors->removeMonitor(*globalEventMonitor_);
        globalEventMonitor_.reset();
    }
}

std::vector<std::shared_ptr<QVEventProxy>> QVEventController::eventProxiesByLastPanelActivationDate() {
    struct Entry {
        std::shared_ptr<QVEventProxy> proxy;
        QVPanel::Date activated;
    };
    std::vector<Entry> entries;
    // A document counts only if it has both an event proxy and a panel.
    if (auto* documents = QVDocumentController::sharedDocumentController())
        for (const auto& document : documents->documents())
            if (document->eventProxy() && document->panel())
                entries.push_back({document->eventProxy(), document->panel()->lastActivated()});
    // The comparator orders from the latest activation down, and the stable sort keeps document
    // order among equal dates.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return b.activated < a.activated; });
    std::vector<std::shared_ptr<QVEventProxy>> proxies;
    for (auto& entry : entries) proxies.push_back(std::move(entry.proxy));
    return proxies;
}

std::optional<qv::KeyEvent> QVEventController::handleLocalEvent(const qv::KeyEvent& event) {
    QVKeyPress press = pressOf(event);
    for (const auto& proxy : eventProxiesByLastPanelActivationDate()) {
        if (!proxy->hasCallbackForContext(QVLocalEventContext, "keyDown:", press)) continue;
        QV_LOG_DEBUG("EventProxy %s has callback for local event: %s", proxy->description().c_str(),
                     describe(event).c_str());
        proxy->invokeCallbackForContext(QVLocalEventContext, "keyDown:", press);
        return std::nullopt; // taken: no other page and no window sees it
    }
    // No proxy matched, so the event goes on to the windows.
    return event;
}

void QVEventController::handleGlobalEvent(const qv::KeyEvent& event) {
    QVKeyPress press = pressOf(event);
    for (const auto& proxy : eventProxiesByLastPanelActivationDate()) {
        if (!proxy->hasCallbackForContext(QVGlobalEventContext, "keyDown:", press)) continue;
        // What the user types elsewhere is named at debug level only.
        QV_LOG_DEBUG("EventProxy %s has callback for global event: %s", proxy->description().c_str(),
                     describe(event).c_str());
        proxy->invokeCallbackForContext(QVGlobalEventContext, "keyDown:", press);
        // Only the first matching proxy runs, and the event is not consumed.
        return;
    }
}
