#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/QVGeometry.h"

namespace qv {

class Window;

// Pixels of a capture, top row first, four bytes per pixel in blue, green,
// red, alpha order.
struct CapturedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // What the screen area shows without the given windows, in device pixels;
    // none when the desktop refuses the capture.
    virtual std::optional<CapturedImage> capture(QVRect area, const std::vector<const Window*>& leaveOut) = 0;
    // Frames of the desktop's notification windows on screen now.
    virtual std::vector<QVRect> notificationWindowFrames() const = 0;
};

} // namespace qv
