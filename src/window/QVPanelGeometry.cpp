// The poll window's geometry: frame setters with their limits, fitting to
// the screen, the anchored resize and the dance.
#include <algorithm>
#include <cmath>

#include "platform/Platform.h"
#include "platform/WebView.h"
#include "support/QVLogger.h"
#include "window/QVPanel.h"

// Clamps the rect and widens the window's size limits to admit it, then sets it unanimated. The
// panel is made inactive when a self-hiding border is on and the pointer ends up outside the new
// frame.
void QVPanel::setFrame(QVRect frame, bool display) {
    frame = QVClampRect(frame);
    adjustMinMaxSizeForSetFrame(frame);
    window_->setFrame(frame, display, false);
    arrangeSubviews();
    // Asking where the pointer is costs a round trip to the display: only when it matters.
    if (autoHideWindowBorder_ && !isMouseOverFrame()) makeInactive();
}

void QVPanel::setFrame(QVRect frame, bool display, bool animate) {
    frame = QVClampRect(frame);
    adjustMinMaxSizeForSetFrame(frame);
    window_->setFrame(frame, display, animate);
    arrangeSubviews();
    // Asking where the pointer is costs a round trip to the display: only when it matters.
    if (autoHideWindowBorder_ && !isMouseOverFrame()) makeInactive();
}

// Only ever loosens the limits, so the window cannot refuse or alter a frame set here. With min
// 200×100, a 150×300 frame makes the min 150×100 and the max at least 150×300.
void QVPanel::adjustMinMaxSizeForSetFrame(QVRect frame) {
    QVSize min = window_->minSize();
    QVSize max = window_->maxSize();
    window_->setMinSize({std::min(frame.size.width, min.width), std::min(frame.size.height, min.height)});
    window_->setMaxSize({std::max(frame.size.width, max.width), std::max(frame.size.height, max.height)});
}

// Cuts a drag's requested size to the window's limits, first widened to admit the current frame. y
// grows upward, so a height cut raises origin.y by the cut and keeps the top edge: y 100, height
// 900, max 700 gives y 300, height 700. Growing to the minimum lowers origin.y the same way.
QVRect QVPanel::fitFrameToMinMaxBounds(QVRect requested) {
    adjustMinMaxSizeForSetFrame(window_->frame());
    QVSize min = window_->minSize();
    QVSize max = window_->maxSize();
    QVRect result = requested;
    if (requested.size.height > max.height) {
        QV_LOG_DEBUG("New frame size height %f is greater than max size height %f", requested.size.height, max.height);
        result.size.height = max.height;
        result.origin.y = requested.origin.y + (requested.size.height - max.height); // the top edge stays
    }
    if (requested.size.width > max.width) result.size.width = max.width;
    if (min.height > requested.size.height) {
        result.size.height = min.height;
        result.origin.y = requested.origin.y - (min.height - requested.size.height);
    }
    if (min.width > requested.size.width) result.size.width = min.width;
    result.origin.x = requested.origin.x;
    return result;
}

std::optional<qv::Screen> QVPanel::screenForFitting() const {
    // A window on no screen fits into the main screen.
    if (auto screen = window_->screen()) return screen;
    return qv::platform().screens().mainScreen();
}

// Shifts the frame into its screen's visible area and shrinks it only when shifting cannot make it
// fit. With no screen at all, the frame comes back unchanged.
QVRect QVPanel::fitFrameToScreen(QVRect f) {
    auto screen = screenForFitting();
    if (!screen) return f;
    QVRect v = screen->visibleFrame;
    bool hidden = isBorderHidden();
    if (f.origin.x < v.origin.x) f.origin.x = v.origin.x;
    if (f.origin.y < v.origin.y) f.origin.y = v.origin.y;
    // Overflow on the right moves the frame left by the excess: with visible x 0 to 1000, a frame
    // at 900 that is 300 wide lands at 700. If that passes the left edge, the frame takes the
    // visible width.
    if (f.origin.x + f.size.width > v.origin.x + v.size.width) {
        f.origin.x -= f.origin.x + f.size.width - (v.origin.x + v.size.width);
        if (f.origin.x < v.origin.x) {
            f.origin.x = v.origin.x;
            f.size.width = v.size.width;
        }
    }
    if (f.origin.y + f.size.height > v.origin.y + v.size.height) {
        f.origin.y -= f.origin.y + f.size.height - (v.origin.y + v.size.height);
        if (hidden) f.origin.y -= QVTitleBarHeight; // room above for the title bar to appear
        if (f.origin.y < v.origin.y) {
            f.origin.y = v.origin.y;
            f.size.height = hidden ? v.size.height - QVTitleBarHeight : v.size.height;
        }
    }
    return f;
}

// Sizes the page, not the window: the page's offset plus the requested size gives the content
// size, plus the title bar height while the border shows. The anchor names the edge or corner that
// stays. No anchor, or an unknown one, keeps the origin, which is the bottom-left corner.
void QVPanel::resizeWithAnchorPosition(const std::optional<std::string>& anchor, QVSize size, bool keepInsideScreen) {
    if (fullScreenMode_) {
        QV_LOG_ERROR("Refusing to resize window while in full screen mode");
        return;
    }
    QVRect v = webViewFrameInWindow();
    float newWidth = v.origin.x + size.width;
    float newHeight = v.origin.y + size.height;
    QVPoint o = window_->frame().origin;
    const std::string a = anchor.value_or("");
    // For a right anchor with the page 400 wide at offset 0 and a new width of 500, the origin
    // moves 100 left.
    if (a == "top_right" || a == "right" || a == "bottom_right") o.x += v.size.width - newWidth;
    if (a == "top_left" || a == "top" || a == "top_right") o.y += v.size.height - newHeight;
    if (a == "top" || a == "bottom") o.x += QVHalf(static_cast<double>(v.size.width) - newWidth);
    if (a == "left" || a == "right") o.y += QVHalf(static_cast<double>(v.size.height) - newHeight);
    QVRect f{o, {newWidth, newHeight + (isBorderHidden() ? 0 : QVTitleBarHeight)}};
    if (keepInsideScreen) f = fitFrameToScreen(f);
    setFrame(f, true, shouldAnimateWindowFrameChanges_);
}

bool QVPanel::frameContainsPoint(QVPoint point) const { return QVGeometry::isPoint(point, window_->frame()); }

bool QVPanel::isMouseOverFrame() const { return frameContainsPoint(qv::platform().screens().mouseLocation()); }

// A count of zero or less makes dance move nothing.
void QVPanel::setDanceCount(int32_t count) { danceCount_ = std::min(count, QVMaxDanceCount); }

void QVPanel::setDanceVigor(float vigor) {
    if (std::isnan(vigor)) return; // no factor at all: the vigor stays
    danceVigor_ = std::clamp(vigor, 0.0f, QVMaxDanceVigor);
}

// Swings the frame about its centre, scaled by danceVigor_, and back again, danceCount_ times,
// ending on the original frame. For example, 200×100 at (0,0) with vigor 1.5 swings to 300×150 at
// (-50,-25).
void QVPanel::dance() {
    QVRect o = window_->frame();
    QVRect b;
    // The products saturate at the limits, so a giant window dances no further than X can follow.
    b.size.width = QVClampLength(o.size.width * danceVigor_);
    b.size.height = QVClampLength(o.size.height * danceVigor_);
    b.origin.x = o.origin.x - QVHalf(static_cast<double>(b.size.width) - o.size.width);
    b.origin.y = o.origin.y - QVHalf(static_cast<double>(b.size.height) - o.size.height);
    b.origin = QVClampPoint(b.origin);
    for (int32_t i = 0; i < danceCount_; ++i) {
        setFrame(b, true, true);
        setFrame(o, true, true);
    }
}
