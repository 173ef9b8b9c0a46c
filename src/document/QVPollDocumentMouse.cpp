// The pointer over the poll window, its moves and resizes, and the title
// bar's buttons, as the page hears of them; and the idle timer that notices
// when the pointer has come to rest.
#include <cmath>

#include "document/QVPollDocument.h"
#include "platform/Platform.h"
#include "support/QVLogger.h"
#include "window/QVChromeViews.h"
#include "window/QVPanel.h"

namespace {

constexpr double kMouseIdleSeconds = 0.25;

// Truncated towards zero, as the page is given the pointer and the window.
int32_t whole(float value) {
    double truncated = std::trunc(static_cast<double>(value));
    // Geometry stays within the window system's range; the clamp only guards the conversion.
    return static_cast<int32_t>(std::fmax(-2147483648.0, std::fmin(2147483647.0, std::isfinite(truncated) ? truncated : 0)));
}

} // namespace

void QVPollDocument::mouseMoved(const std::optional<qv::Event>& event) {
    if (mouseMoveMethodHandler_ && !mouseMoveMethodHandler_->empty() && panel_) {
        QVRect frame = panel_->window().frame();
        QVPoint location = event ? event->locationInWindow : QVPoint{};
        if (!event) {
            QVPoint pointer = qv::platform().screens().mouseLocation();
            location = {pointer.x - frame.origin.x, pointer.y - frame.origin.y};
        }
        callMethodHandler(mouseMoveMethodHandler_, {whole(location.x), whole(location.y), whole(frame.size.width),
                                                    whole(frame.size.height)});
    }
    resetWebViewMouseOverIdleTimer();
}

void QVPollDocument::mouseEntered(const std::optional<qv::Event>&) {
    runWebScript(windowBecomesActiveWebScript_);
    resetWebViewMouseOverIdleTimer();
}

void QVPollDocument::mouseExited(const std::optional<qv::Event>&) {
    runWebScript(windowBecomesInactiveWebScript_);
    resetWebViewMouseOverIdleTimer();
}

void QVPollDocument::cancelIdleTimer() {
    if (webViewMouseOverIdleTimer_) qv::platform().runLoop().cancelTimer(*webViewMouseOverIdleTimer_);
    webViewMouseOverIdleTimer_.reset();
}

void QVPollDocument::resetWebViewMouseOverIdleTimer() {
    cancelIdleTimer();
    std::weak_ptr<QVPollDocument> weak = weak_from_this();
    webViewMouseOverIdleTimer_ =
        qv::platform().runLoop().scheduleTimer(kMouseIdleSeconds, qv::QVDefaultRunLoopMode, [weak] {
            if (auto document = weak.lock()) document->mouseIsIdle();
        });
}

void QVPollDocument::mouseIsIdle() {
    webViewMouseOverIdleTimer_.reset(); // it fired; it does not repeat
    if (!panel_) return;
    if (panel_->frameContainsPoint(qv::platform().screens().mouseLocation())) return;
    if (panel_->isBorderHidden()) return;
    if (panel_->autoHideWindowBorder()) makeWindowActive();
}

void QVPollDocument::windowWillMove() { cancelIdleTimer(); }

void QVPollDocument::windowDidMove() {
    // A move that ends with a button still down (a drag) waits for the next pointer event.
    if (qv::platform().screens().pressedMouseButtons() == 0) resetWebViewMouseOverIdleTimer();
}

QVSize QVPollDocument::windowWillResize(QVSize proposed) {
    cancelIdleTimer();
    return proposed;
}

void QVPollDocument::windowDidResize() {
    resetWebViewMouseOverIdleTimer();
    if (panel_) panel_->arrangeSubviews();
}

bool QVPollDocument::windowShouldClose() {
    if (webView_) webView_->setEditable(false);
    return true;
}

void QVPollDocument::minimizeButtonPress() {
    QV_LOG_DEBUG("minimize button was pressed");
    // The page decides what minimizing means; the window itself stays.
    if (minimizeButtonWebScript_ && !minimizeButtonWebScript_->empty()) runWebScript(minimizeButtonWebScript_);
}

namespace {
QVTitleBarView* titleBarView(const std::shared_ptr<qv::View>& view) { return dynamic_cast<QVTitleBarView*>(view.get()); }
} // namespace

bool QVPollDocument::minimizeButtonEnabled() const {
    auto* bar = titleBarView(titleBar_);
    return bar && bar->showMinimizeIcon();
}

void QVPollDocument::setMinimizeButtonEnabled(bool enabled) {
    if (auto* bar = titleBarView(titleBar_)) bar->setShowMinimizeIcon(enabled);
}

bool QVPollDocument::closeButtonEnabled() const {
    auto* bar = titleBarView(titleBar_);
    return bar && bar->showCloseIcon();
}

void QVPollDocument::setCloseButtonEnabled(bool enabled) {
    if (auto* bar = titleBarView(titleBar_)) bar->setShowCloseIcon(enabled);
}
