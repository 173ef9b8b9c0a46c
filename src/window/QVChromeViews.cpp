/*
 * Draws the poll window's chrome: a title bar with a close button over a rounded-top gradient, and
 * a translucent dark background view. The title bar makes both buttons in its constructor, adds
 * them to or removes them from its subviews through the show setters, and places them again on
 * every draw from the current show flags, so a flag change moves the buttons at the next redraw.
 */
#include "window/QVChromeViews.h"

#include "platform/Drawing.h"

namespace {
qv::QVColor grey(float white, float alpha = 1) { return {white, white, white, alpha}; }
// The close button stands in for the desktop's standard one: our own artwork at its size.
constexpr QVSize kButtonSize{13, 13};
} // namespace

QVMinimizeButton::QVMinimizeButton() : qv::Button(QVMakeRect(0, 0, kButtonSize.width, kButtonSize.height)) {
    setHighlighted(false);
    setImage("close_icon");
    setAlternateImage("close_pressed_icon");
}

QVTitleBarView::QVTitleBarView(QVRect frame) : qv::View(frame) {
    startingColor_ = grey(0.5f);
    endingColor_ = grey(0.1f);
    angle_ = 270;
    closeButton_ = std::make_shared<qv::Button>(QVMakeRect(0, 0, kButtonSize.width, kButtonSize.height));
    closeButton_->setImage("close_icon");
    closeButton_->setAlternateImage("close_pressed_icon");
    QVSize close = closeButton_->frame().size;
    // Pinned 4 points from the left and 3 below the top edge: for a 20-point-high view and the
    // 13-point button, y is 20 - 3 - 13 = 4.
    closeButton_->setFrame(QVMakeRect(4, frame.size.height - 3 - close.height, close.width, close.height));
    setShowCloseIcon(true);
    minimizeButton_ = std::make_shared<QVMinimizeButton>();
    QVSize minimize = minimizeButton_->frame().size;
    minimizeButton_->setFrame(QVMakeRect(19, frame.size.height - 3 - minimize.height, minimize.width, minimize.height));
    setShowMinimizeIcon(false);
}

void QVTitleBarView::setShowCloseIcon(bool show) {
    // The superview checks make repeated calls harmless: the button is never added twice and is
    // only removed when it is present.
    if (show && !closeButton_->superview()) addSubview(closeButton_);
    else if (!show && closeButton_->superview()) closeButton_->removeFromSuperview();
    showCloseIcon_ = show;
}

void QVTitleBarView::setShowMinimizeIcon(bool show) {
    if (show && !minimizeButton_->superview()) addSubview(minimizeButton_);
    else if (!show && minimizeButton_->superview()) minimizeButton_->removeFromSuperview();
    showMinimizeIcon_ = show;
}

void QVTitleBarView::draw(qv::DrawingContext& context, QVRect dirty) {
    QVRect b = bounds();
    // Reaching 5 points below the view, the rounded rectangle rounds only the top corners.
    QVRect r = QVMakeRect(b.origin.x, b.origin.y - 5, b.size.width, b.size.height + 5);
    context.clipToRoundedRect(r, 5, 5);
    if (startingColor_) {
        // A missing or identical ending colour gives a flat fill of just the dirty rect; otherwise
        // the gradient covers the whole clip rect. With no starting colour nothing is filled.
        if (!endingColor_ || *startingColor_ == *endingColor_) context.fill(dirty, *startingColor_);
        else context.linearGradient(r, *startingColor_, *endingColor_, static_cast<float>(angle_));
    }
    layOutButtons();
}

void QVTitleBarView::layOutButtons() {
    float height = frame().size.height;
    QVSize close = closeButton_->frame().size;
    closeButton_->setFrame(QVMakeRect(4, height - 3 - close.height, close.width, close.height));
    QVSize minimize = minimizeButton_->frame().size;
    // Both shown gives 19, two points past the 13-point close button at 4; the minimize button
    // alone takes the close button's slot at 4.
    float x = !showMinimizeIcon_ ? 0 : (showCloseIcon_ ? 19 : 4);
    minimizeButton_->setFrame(QVMakeRect(x, height - 3 - minimize.height, minimize.width, minimize.height));
}

QVContentBackgroundView::QVContentBackgroundView(QVRect frame) : qv::View(frame), fillColor_(grey(0.1f, 0.8f)) {}

void QVContentBackgroundView::draw(qv::DrawingContext& context, QVRect) { context.fill(bounds(), fillColor_); }
