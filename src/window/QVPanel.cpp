#include "window/QVPanel.h"

#include "platform/Platform.h"
#include "platform/WebView.h"

std::unique_ptr<QVPanel> QVPanel::initWithContentRect(QVRect contentRect, uint32_t /*styleMask*/) {
    auto window = qv::platform().createWindow(contentRect, qv::QVNonactivatingPanelMask);
    if (!window) return nullptr;
    std::unique_ptr<QVPanel> panel(new QVPanel(std::move(window)));
    qv::Window& w = *panel->window_;
    // Only the panel's own views draw; the window itself is clear.
    w.setOpaque(false);
    w.setBackgroundColor(qv::QVColor{0, 0, 0, 0});
    w.setHasShadow(true);
    w.setAcceptsMouseMovedEvents(true);
    panel->danceVigor_ = 1.5f;
    panel->danceCount_ = 1;
    panel->defaultLevel_ = w.level();
    panel->beforeMenuBarActivationLevel_ = w.level();
    panel->lastMouseMovedWasInFrame_ = false;
    w.setMinSize({64, 64});
    panel->resizeHandleView_ = nullptr;
    panel->isResizing_ = false;
    panel->isResizable_ = true;
    panel->lastActivated_ = std::chrono::system_clock::now();
    return panel;
}

void QVPanel::setAutoHideWindowBorder(bool autoHide) {
    if (autoHide == autoHideWindowBorder_) return;
    autoHideWindowBorder_ = autoHide;
}

void QVPanel::setIsResizable(bool resizable) {
    isResizable_ = resizable;
    arrangeSubviews();
}

bool QVPanel::isBorderHidden() const { return titleBar_ && titleBar_->isHidden(); }

void QVPanel::arrangeSubviews() {
    QVRect frame = window_->frame();
    float width = frame.size.width;
    float height = frame.size.height;
    bool hidden = isBorderHidden();
    QVRect content = hidden ? QVMakeRect(0, 0, width, height) : QVMakeRect(0, 0, width, height - QVTitleBarHeight);
    QVRect titleBarFrame =
        hidden ? QVMakeRect(0, height, 0, 0) : QVMakeRect(0, height - QVTitleBarHeight, width, QVTitleBarHeight);
    if (titleBar_) titleBar_->setFrame(titleBarFrame);
    if (backgroundView_) backgroundView_->setFrame(content);
    if (webView_) webView_->setFrame(content);
    if (titleBar_) titleBar_->setNeedsDisplay(true);
    if (backgroundView_) backgroundView_->setNeedsDisplay(true);
    if (webView_) webView_->setNeedsDisplay(true);
}
