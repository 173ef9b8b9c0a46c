// The poll window and the keyboard: the page's window shortcuts, the reload
// key while debugging, the cancel command, and the window commands.
#include "keyboard/QVEventProxy.h"
#include "platform/WebView.h"
#include "support/QVLogger.h"
#include "window/QVPanel.h"

namespace {

constexpr uint16_t kEscapeKeyCode = 53;
constexpr uint16_t kReloadKeyCode = 15; // R

QVKeyPress pressOf(const qv::Event& event) {
    return QVKeyPress{event.charactersIgnoringModifiers, event.keyCode, event.modifierFlags};
}

} // namespace

bool QVPanel::keyDown(const qv::Event& event) {
    QVKeyPress press = pressOf(event);
    if (eventProxy_ && eventProxy_->hasCallbackForContext(description(), "keyDown:", press)) {
        eventProxy_->invokeCallbackForContext(description(), "keyDown:", press);
        return false;
    }
    // Any modifiers: R alone and with them reloads.
    if (reloadWebviewShortcutEnabled_ && event.keyCode == kReloadKeyCode) {
        if (webView_) webView_->reload();
        return false;
    }
    return true;
}

bool QVPanel::keyUp(const qv::Event& event) {
    QVKeyPress press = pressOf(event);
    if (eventProxy_ && eventProxy_->hasCallbackForContext(description(), "keyUp:", press)) {
        eventProxy_->invokeCallbackForContext(description(), "keyUp:", press);
        return false;
    }
    return true;
}

void QVPanel::cancelOperation(const qv::Event& currentEvent) {
    QV_LOG_DEBUG("KeyCode of current event during cancelOperation: %d", static_cast<int>(currentEvent.keyCode));
    if (currentEvent.keyCode != kEscapeKeyCode) return; // the desktop's own cancel does nothing for this window
    keyDown(currentEvent);
    if (fullScreenMode_) fullScreenCancelOperation();
}

bool QVPanel::validateMenuItem(const std::string&) const {
    // Every command the window takes is enabled, the close command too,
    // although the window has no close button of the desktop's own.
    return true;
}
