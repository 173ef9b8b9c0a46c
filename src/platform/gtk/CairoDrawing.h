#pragma once

#include <map>
#include <string>

#include <cairo.h>

#include "platform/Drawing.h"

namespace qv::gtk {

// Draws the system's views with cairo, in the view's own coordinates (origin
// at its bottom-left, y upwards). Images come from the application's image
// resources, one PNG per name.
class CairoDrawingContext : public DrawingContext {
public:
    CairoDrawingContext(cairo_t* cr, float viewHeight, const std::string& imageDirectory);
    void clipToRoundedRect(QVRect rect, float radiusX, float radiusY) override;
    void fill(QVRect rect, QVColor color) override;
    void linearGradient(QVRect rect, QVColor start, QVColor end, float angleDegrees) override;
    void drawImage(const std::string& resourceName, QVRect rect) override;
    void drawText(const std::string& text, QVRect rect) override;

private:
    cairo_t* cr_;
    std::string imageDirectory_;
};

} // namespace qv::gtk
