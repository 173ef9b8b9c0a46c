// The poll window's own full-screen mode and the windowed state it keeps.
#include "keyboard/QVEventProxy.h"
#include "platform/Platform.h"
#include "support/QVLogger.h"
#include "window/QVPanel.h"
#include "window/QVWindowSettings.h"

namespace {

// Whether the screen is the first of the desktop's list, the one with the menu bar.
bool isPrimary(const std::optional<qv::Screen>& screen) {
    auto screens = qv::platform().screens().screens();
    return screen && !screens.empty() && screens.front().number == screen->number;
}

} // namespace

void QVPanel::setIsInFullScreenMode(bool fullScreen) {
    if (fullScreenMode_ && !fullScreen) exitFullScreenMode();
    else if (!fullScreenMode_ && fullScreen) enterFullScreenMode();
}

void QVPanel::enterFullScreenMode() {
    lastActivated_ = std::chrono::system_clock::now();
    saveWindowedDisplayState();
    auto screen = screenForFitting();
    if (isPrimary(window_->screen())) qv::platform().application().setMenuBarVisible(false);
    setAutoHideWindowBorder(false);
    hideBorder();
    fullScreenMode_ = true;
    window_->setCoversScreen(true);
    if (screen) setFrame(window_->frameRectForContentRect(screen->frame), true, false);
}

void QVPanel::exitFullScreenMode() {
    lastActivated_ = std::chrono::system_clock::now();
    fullScreenMode_ = false;
    if (isPrimary(window_->screen())) qv::platform().application().setMenuBarVisible(true);
    window_->setCoversScreen(false);
    restoreWindowedDisplayState();
}

void QVPanel::saveWindowedDisplayState() {
    auto settings = std::make_shared<QVWindowSettings>();
    settings->setHasShadow(window_->hasShadow());
    settings->setWindowFrame(window_->frame());
    settings->setAutoHideWindowBorder(autoHideWindowBorder_);
    settings->setBorderlessWindow(isBorderHidden());
    beforeFullScreenWindowSettings_ = settings;
    QV_LOG_DEBUG("On save of before fullscreen state, window was borderless: %d", settings->borderlessWindow() ? 1 : 0);
}

void QVPanel::restoreWindowedDisplayState() {
    auto settings = beforeFullScreenWindowSettings_;
    if (!settings) return; // nothing was ever saved
    window_->setHasShadow(settings->hasShadow());
    if (settings->borderlessWindow()) makeInactive();
    else makeActive();
    // Either call shows the border. A frame saved without it gets the title
    // bar back on top, so that the page keeps its size and hiding the border
    // again returns exactly the saved frame.
    QVRect frame = settings->windowFrame();
    if (settings->borderlessWindow() && !isBorderHidden()) frame.size.height += QVTitleBarHeight;
    setFrame(fitFrameToScreen(frame), true, false);
    setAutoHideWindowBorder(settings->autoHideWindowBorder());
}

void QVPanel::fullScreenCancelOperation() {
    setIsInFullScreenMode(false);
    if (eventProxy_ && eventProxy_->hasCallbackForContext(description(), "keyDown:", QVEscapeKeyCodeString))
        eventProxy_->invokeCallbackForContext(description(), "keyDown:", QVEscapeKeyCodeString);
}
