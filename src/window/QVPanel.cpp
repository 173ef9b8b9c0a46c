// The poll window: construction, border, activation and layout.
#include "window/QVPanel.h"

#include "platform/Controls.h"
#include "platform/Platform.h"
#include "platform/WebView.h"
#include "support/QVLogger.h"

// Returns null when the platform cannot create the window. The style mask is ignored and the
// window always gets the non-activating panel mask; the window holds a raw pointer to the panel as
// its event handler.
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
    // Both levels start at the window's initial level, so a level is on hand to restore before any
    // menu opens.
    panel->defaultLevel_ = w.level();
    panel->beforeMenuBarActivationLevel_ = w.level();
    panel->lastMouseMovedWasInFrame_ = false;
    w.setMinSize({64, 64});
    panel->resizeHandleView_ = nullptr;
    panel->isResizing_ = false;
    panel->isResizable_ = true;
    panel->lastActivated_ = std::chrono::system_clock::now();
    panel->lastClickLocation_ = QVNoClickLocation;
    // The panel sees every event of its window before the views do.
    w.setEventHandler(panel.get());
    return panel;
}

// Built from the object's address, so it stays fixed for the panel's life and differs between live
// panels.
std::string QVPanel::description() const { return QVFormat("<QVPanel: %p>", static_cast<const void*>(this)); }

void QVPanel::setIsResizable(bool resizable) {
    isResizable_ = resizable;
    arrangeSubviews();
}

bool QVPanel::isBorderHidden() const { return titleBar_ && titleBar_->isHidden(); }

QVRect QVPanel::webViewFrameInWindow() const {
    if (!webView_) return {};
    QVRect frame = webView_->frame();
    // Up through the views to the content view, whose origin is the window's.
    for (qv::View* view = webView_->superview(); view && view->superview(); view = view->superview()) {
        frame.origin.x += view->frame().origin.x;
        frame.origin.y += view->frame().origin.y;
    }
    return frame;
}

void QVPanel::hideBorder() {
    // A resize drag in progress leaves the border as it is.
    if (isResizing_) return;
    if (titleBar_) titleBar_->setHidden(true);
    QVRect frame = window_->frame();
    frame.size.height -= QVTitleBarHeight; // the top edge comes down
    window_->setHasShadow(false);
    setFrame(frame, true);
}

void QVPanel::showBorder() {
    if (titleBar_) {
        titleBar_->setHidden(false);
        titleBar_->setNeedsDisplay(true);
    }
    // The web view's window rect plus the window origin gives its screen rect; after
    // contentRectForFrameRect, it is grown by 20 points for the title bar and becomes the new
    // frame.
    QVRect webView = webViewFrameInWindow();
    QVPoint origin = window_->frame().origin;
    QVRect rect = QVMakeRect(webView.origin.x + origin.x, webView.origin.y + origin.y, webView.size.width,
                             webView.size.height);
    rect = window_->contentRectForFrameRect(rect);
    rect.size.height += QVTitleBarHeight;
    window_->setHasShadow(true);
    setFrame(rect, true);
}

void QVPanel::makeActive() {
    if (isBorderHidden()) showBorder();
    lastActivated_ = std::chrono::system_clock::now();
}

void QVPanel::makeInactive() {
    // Brings the border in line with auto-hide: hidden when it is on, shown when it is off; a
    // state that already matches does nothing.
    if (autoHideWindowBorder_ && !isBorderHidden()) hideBorder();
    else if (!autoHideWindowBorder_ && isBorderHidden()) showBorder();
}

void QVPanel::setAutoHideWindowBorder(bool autoHide) {
    if (autoHide == autoHideWindowBorder_) return;
    autoHideWindowBorder_ = autoHide;
    // Turning auto-hide on while the pointer is over the frame keeps the border for now; turning
    // it off shows the border and stamps the activation time through makeActive.
    if (autoHide && isMouseOverFrame()) return;
    if (autoHide) makeInactive();
    else makeActive();
}

std::shared_ptr<qv::TextField> QVPanel::titleBarTextField() const {
    if (!titleBar_) return nullptr;
    // Returns the first text field among the title bar's direct subviews, or null.
    for (const auto& subview : titleBar_->subviews())
        if (auto field = std::dynamic_pointer_cast<qv::TextField>(subview)) return field;
    return nullptr;
}

void QVPanel::addResizeHandleView() {
    auto handle = std::make_shared<qv::ImageView>(QVMakeRect(0, 0, 12, 12));
    handle->setImage("resize_icon");
    resizeHandleView_ = handle;
    // Added after the web view, so it lies above it.
    if (backgroundView_) backgroundView_->addSubview(handle);
}

void QVPanel::arrangeSubviews() {
    QVRect frame = window_->frame();
    float width = frame.size.width;
    float height = frame.size.height;
    bool hidden = isBorderHidden();
    // With the border hidden the content fills the window; with it shown, the content loses the
    // 20-point strip at the top, where the title bar sits at y = height - 20, and a hidden title
    // bar gets a zero-size frame on the top edge.
    QVRect content = hidden ? QVMakeRect(0, 0, width, height) : QVMakeRect(0, 0, width, height - QVTitleBarHeight);
    QVRect titleBarFrame =
        hidden ? QVMakeRect(0, height, 0, 0) : QVMakeRect(0, height - QVTitleBarHeight, width, QVTitleBarHeight);
    if (!hidden) {
        if (auto field = titleBarTextField()) {
            QVRect f = field->frame();
            if (width - 80 < 0) {
                f.origin.x = 40;
                f.size.width = 0;
            } else {
                // This always comes to 40: for width 200, 100 - 60 = 40 with width 120. A window
                // narrower than 80 collapses the field to zero width at 40.
                f.origin.x = static_cast<float>(width * 0.5 - (width - 80.0) * 0.5);
                f.size.width = width - 80;
            }
            field->setFrame(f);
        }
    }
    // The handle and the tracking area are made at the first layout, so later calls only place
    // them again.
    if (!resizeHandleView_) addResizeHandleView();
    if (!trackingArea_) addTrackingArea();
    if (isResizable_) {
        // Bottom-right corner, 3 points in from the right and bottom edges: for width 200, x = 200
        // - 12 - 3 = 185.
        resizeHandleView_->setFrame(QVMakeRect(static_cast<float>(static_cast<double>(width) - 12 - 3), 3, 12, 12));
        resizeHandleView_->setHidden(false);
        resizeHandleView_->setNeedsDisplay(true);
    } else {
        resizeHandleView_->setHidden(true);
    }
    if (titleBar_) titleBar_->setFrame(titleBarFrame);
    if (backgroundView_) backgroundView_->setFrame(content);
    if (webView_) webView_->setFrame(content);
    if (titleBar_) titleBar_->setNeedsDisplay(true);
    if (backgroundView_) backgroundView_->setNeedsDisplay(true);
    if (webView_) webView_->setNeedsDisplay(true);
}
