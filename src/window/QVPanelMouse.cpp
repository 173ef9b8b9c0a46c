// The poll window and the pointer: event routing, the move and resize drags,
// the hit tests, the title bar's buttons and the pointer moves that show and
// hide the self-hiding title bar.
#include "platform/Controls.h"
#include "platform/Platform.h"
#include "platform/WebView.h"
#include "support/QVJSON.h"
#include "support/QVLogger.h"
#include "window/QVPanel.h"

namespace {

QVPoint toScreen(QVPoint pointInWindow, QVPoint windowOrigin) {
    return {pointInWindow.x + windowOrigin.x, pointInWindow.y + windowOrigin.y};
}

constexpr uint64_t kDragLoopMask = qv::QVLeftMouseUpMask | qv::QVLeftMouseDraggedMask;
constexpr uint16_t QVEscapeKeyCode = 53;

} // namespace

QVRect QVPanel::frameInWindow(const qv::View& view) {
    QVRect frame = view.frame();
    // Up through the superviews to the content view, whose origin is the window's.
    for (qv::View* parent = view.superview(); parent && parent->superview(); parent = parent->superview()) {
        frame.origin.x += parent->frame().origin.x;
        frame.origin.y += parent->frame().origin.y;
    }
    return frame;
}

QVWindowMouseEventDelegate* QVPanel::mouseDelegate() const {
    return dynamic_cast<QVWindowMouseEventDelegate*>(window_->delegate());
}

bool QVPanel::sendEvent(const qv::Event& event) {
    using T = qv::EventType;
    bool escape = event.type == T::KeyDown && event.keyCode == QVEscapeKeyCode;
    if (escape) {
        keyDown(event);
        if (fullScreenMode_) fullScreenCancelOperation();
    }
    if (event.type == T::LeftMouseDown) lastClickLocation_ = event.locationInWindow;
    // A drag that starts on the title bar or the resize handle runs its whole loop here.
    if (event.type == T::LeftMouseDragged) mouseDragged(event);
    if (event.type == T::LeftMouseDown && !window_->isKeyWindow()) {
        if (fullScreenMode_) makeActive();
        // A press on the page of a window that is not key makes it key, and the page still gets the press.
        if (webView_ && !webView_->isHidden() && QVGeometry::isPoint(event.locationInWindow, webViewFrameInWindow()))
            window_->makeKeyAndOrderFront();
    }
    // Escape had its window shortcut above; the page still gets the key.
    bool forPage = escape ? true : dispatchEvent(event);
    arrangeSubviews();
    return forPage;
}

bool QVPanel::dispatchEvent(const qv::Event& event) {
    using T = qv::EventType;
    switch (event.type) {
    case T::MouseMoved:
        mouseMoved(event);
        return true; // the page sees the pointer move too
    case T::MouseEntered:
        mouseEntered(event);
        return true;
    case T::MouseExited:
        mouseExited(event);
        // The desktop reports no moves outside the window: settle the border
        // for where the pointer is now, as a move out of the frame would.
        mouseMoved(std::nullopt);
        return true;
    case T::LeftMouseDown: {
        pressWentToPage_ = false;
        // Buttons of the title bar first: they lie over everything else.
        if (titleBar_ && !titleBar_->isHidden())
            for (const auto& subview : titleBar_->subviews()) {
                auto button = std::dynamic_pointer_cast<qv::Button>(subview);
                if (button && !button->isHidden() && QVGeometry::isPoint(event.locationInWindow, frameInWindow(*button))) {
                    trackButton(*button);
                    return false;
                }
            }
        // The resize corner lies over the page: a press there is the panel's.
        bool onResizeCorner = isResizable_ && resizeHandleContainsPoint(event.locationInWindow);
        if (!onResizeCorner && webView_ && !webView_->isHidden() &&
            QVGeometry::isPoint(event.locationInWindow, webViewFrameInWindow())) {
            pressWentToPage_ = true;
            return true;
        }
        mouseDown(event);
        return false;
    }
    case T::RightMouseDown:
        // The title bar's context menu is the application's menu; the page has its own.
        if (titleBarContainsPoint(event.locationInWindow)) {
            if (auto* menus = qv::platform().menus()) menus->popUpMainMenu(*window_, event.locationInWindow);
            return false;
        }
        return true;
    case T::LeftMouseUp:
        if (pressWentToPage_) {
            pressWentToPage_ = false;
            return true;
        }
        mouseUp(event);
        return false;
    case T::LeftMouseDragged:
        return pressWentToPage_; // the panel's own drags were handled before
    case T::KeyDown:
        return keyDown(event);
    case T::KeyUp:
        return keyUp(event);
    }
    return true;
}

void QVPanel::trackButton(qv::Button& button) {
    button.setHighlighted(true);
    for (;;) {
        auto next = window_->nextEventMatchingMask(kDragLoopMask);
        bool inside = next && QVGeometry::isPoint(next->locationInWindow, frameInWindow(button));
        if (!next || next->type == qv::EventType::LeftMouseUp) {
            button.setHighlighted(false);
            if (inside) button.performClick();
            return;
        }
        button.setHighlighted(inside);
    }
}

void QVPanel::mouseDown(const qv::Event& event) { lastClickLocation_ = event.locationInWindow; }

void QVPanel::mouseUp(const qv::Event&) {
    isResizing_ = false;
    if (webView_) webView_->setHidden(false);
}

void QVPanel::mouseDragged(const qv::Event& event) {
    // Where the press landed decides, not where the pointer is now.
    if (isResizable_ && resizeHandleContainsPoint(lastClickLocation_)) handleResizeDrag(event);
    else if (titleBarContainsPoint(lastClickLocation_)) handleMoveDrag(event);
}

void QVPanel::handleMoveDrag(const qv::Event&) {
    if (window_->delegate()) window_->delegate()->windowWillMove();
    auto& screens = qv::platform().screens();
    for (;;) {
        auto next = window_->nextEventMatchingMask(kDragLoopMask);
        if (!next || next->type == qv::EventType::LeftMouseUp) break;
        QVPoint pointer = screens.mouseLocation();
        QVRect frame = window_->frame();
        // The grabbed point stays under the pointer.
        QVPoint origin{pointer.x - lastClickLocation_.x, pointer.y - lastClickLocation_.y};
        // While the pointer is on the main screen the window's top stays at or
        // below the visible top; held higher, the window rests there.
        if (auto main = screens.mainScreen()) {
            QVRect visible = main->visibleFrame;
            float visibleTop = visible.origin.y + visible.size.height;
            if (QVGeometry::isPoint(pointer, main->frame) && origin.y + frame.size.height > visibleTop)
                origin.y = visibleTop - frame.size.height;
        }
        window_->setFrameOrigin(origin);
    }
    lastClickLocation_ = QVNoClickLocation;
}

void QVPanel::handleResizeDrag(const qv::Event&) {
    isResizing_ = true;
    auto& screens = qv::platform().screens();
    for (;;) {
        auto next = window_->nextEventMatchingMask(kDragLoopMask);
        if (!next || next->type == qv::EventType::LeftMouseUp) break;
        QVPoint pointer = screens.mouseLocation();
        float bottom = pointer.y - 3;
        float right = pointer.x + 3;
        QVRect frame = window_->frame();
        // The left and top edges stay; the bottom-right corner follows the pointer.
        QVRect resized = QVMakeRect(frame.origin.x, bottom, right - frame.origin.x,
                                    frame.origin.y + frame.size.height - bottom);
        resized = fitFrameToMinMaxBounds(resized);
        if (window_->delegate()) window_->delegate()->windowWillResize(resized.size);
        setFrame(resized, true, false);
    }
    isResizing_ = false;
    lastClickLocation_ = QVNoClickLocation;
    if (window_->delegate()) window_->delegate()->windowDidResize();
    mouseMoved(std::nullopt); // the border as the pointer's final place wants it
}

bool QVPanel::titleBarContainsPoint(QVPoint pointInWindow) const {
    QVPoint origin = window_->frame().origin;
    QVPoint point = toScreen(pointInWindow, origin);
    if (isBorderHidden() || !titleBar_) return false;
    QVRect bar = titleBar_->frame();
    bar.origin = toScreen(bar.origin, origin);
    bool over = QVGeometry::isPoint(point, bar);
    if (over)
        QV_LOG_DEBUG("Point %s IS over title bar frame %s", QVJSON::compactText(dictionaryWithPoint(point)).c_str(),
                      QVJSON::compactText(dictionaryWithRect(bar)).c_str());
    return over;
}

bool QVPanel::resizeHandleContainsPoint(QVPoint pointInWindow) const {
    QVRect frame = window_->frame();
    QVPoint point = toScreen(pointInWindow, frame.origin);
    QVRect handle = QVMakeRect(frame.origin.x + frame.size.width - 15, frame.origin.y, 15, 15);
    bool over = QVGeometry::isPoint(point, handle);
    QV_LOG_DEBUG(over ? "Point IS over resize handle" : "Point IS NOT over resize handle");
    return over;
}

void QVPanel::addTrackingArea() {
    // The desktop window reports entering, leaving and moving over its whole
    // content at all times; the area records what the panel asks for.
    trackingArea_ = QVTrackingArea{window_->contentView().frame(), QVTrackingMouseEnteredAndExited |
                                                                       QVTrackingMouseMoved | QVTrackingActiveAlways |
                                                                       QVTrackingInVisibleRect};
}

void QVPanel::mouseEntered(const std::optional<qv::Event>& event) {
    if (auto* delegate = mouseDelegate()) delegate->mouseEntered(event);
}

void QVPanel::mouseExited(const std::optional<qv::Event>& event) {
    if (auto* delegate = mouseDelegate()) delegate->mouseExited(event);
}

void QVPanel::mouseMoved(const std::optional<qv::Event>& event) {
    QVPoint origin = window_->frame().origin;
    QVPoint screenPoint = event ? toScreen(event->locationInWindow, origin) : qv::platform().screens().mouseLocation();
    QVPoint windowPoint{screenPoint.x - origin.x, screenPoint.y - origin.y};
    bool inFrame = frameContainsPoint(screenPoint);
    bool overTitle = titleBarContainsPoint(windowPoint);
    if (inFrame || overTitle) makeActive();
    else makeInactive();
    if (auto* delegate = mouseDelegate()) {
        // The first move into the frame after one outside is not reported.
        if (inFrame) {
            if (lastMouseMovedWasInFrame_) delegate->mouseMoved(event);
            lastMouseMovedWasInFrame_ = true;
        } else {
            lastMouseMovedWasInFrame_ = false;
        }
    }
}

void QVPanel::performClose() {
    qv::WindowDelegate* delegate = window_->delegate();
    bool shouldClose = delegate ? delegate->windowShouldClose() : windowShouldClose();
    if (shouldClose) window_->close();
}
