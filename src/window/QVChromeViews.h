/*
 * Declares the title bar view, its minimize button and the content background view, each drawing
 * itself through a draw override of qv::View.
 */
#pragma once

#include <memory>
#include <optional>

#include "platform/Controls.h"
#include "platform/View.h"
#include "platform/Window.h"

// The minimize button of the title bar.
class QVMinimizeButton : public qv::Button {
public:
    QVMinimizeButton();
};

// The poll window's own title bar: a grey gradient with rounded top corners,
// a close button and an optional minimize button.
class QVTitleBarView : public qv::View {
public:
    explicit QVTitleBarView(QVRect frame);

    // Either colour may be none: no starting colour leaves the bar unfilled, and no ending colour
    // gives a flat fill.
    const std::optional<qv::QVColor>& startingColor() const { return startingColor_; }
    void setStartingColor(const std::optional<qv::QVColor>& color) { startingColor_ = color; }
    const std::optional<qv::QVColor>& endingColor() const { return endingColor_; }
    void setEndingColor(const std::optional<qv::QVColor>& color) { endingColor_ = color; }
    const std::shared_ptr<qv::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<QVMinimizeButton>& minimizeButton() const { return minimizeButton_; }
    int32_t angle() const { return angle_; }
    // Passed to the gradient as its angle; the constructor sets 270, and a change shows at the
    // next draw.
    void setAngle(int32_t angle) { angle_ = angle; }
    bool showCloseIcon() const { return showCloseIcon_; }
    // Adds or removes the button as a subview; the flag also decides where the minimize button
    // goes at the next layout.
    void setShowCloseIcon(bool show);
    bool showMinimizeIcon() const { return showMinimizeIcon_; }
    void setShowMinimizeIcon(bool show);

    void draw(qv::DrawingContext& context, QVRect dirty) override;

private:
    // Places both buttons against the current frame height; it runs inside draw, so it follows
    // frame changes.
    void layOutButtons();

    std::optional<qv::QVColor> startingColor_;
    std::optional<qv::QVColor> endingColor_;
    std::shared_ptr<qv::Button> closeButton_;
    std::shared_ptr<QVMinimizeButton> minimizeButton_;
    int32_t angle_ = 0;
    bool showCloseIcon_ = false;
    bool showMinimizeIcon_ = false;
};

// The translucent dark background behind the web view.
class QVContentBackgroundView : public qv::View {
public:
    explicit QVContentBackgroundView(QVRect frame);
    const qv::QVColor& fillColor() const { return fillColor_; }
    // Takes effect at the next draw; nothing here marks the view for display.
    void setFillColor(const qv::QVColor& color) { fillColor_ = color; }
    void draw(qv::DrawingContext& context, QVRect dirty) override;

private:
    qv::QVColor fillColor_;
};
