#pragma once

#include <string>

#include "platform/Window.h"
#include "support/QVGeometry.h"

namespace qv {

// The drawing operations of the system's own views.
class DrawingContext {
public:
    virtual ~DrawingContext() = default;
    virtual void clipToRoundedRect(QVRect rect, float radiusX, float radiusY) = 0;
    virtual void fill(QVRect rect, QVColor color) = 0;
    // A linear gradient over the rectangle at the angle, in degrees
    // anticlockwise from the positive x axis, from the start to the end colour.
    virtual void linearGradient(QVRect rect, QVColor start, QVColor end, float angleDegrees) = 0;
    // An image of the application's resources, scaled into the rectangle.
    virtual void drawImage(const std::string& resourceName, QVRect rect) = 0;
    // A line of light text centred in the rectangle.
    virtual void drawText(const std::string& text, QVRect rect) = 0;
};

} // namespace qv
