#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "support/QVGeometry.h"

namespace qv {

// Pixels of a capture, top row first, four bytes per pixel in blue, green,
// red, alpha order. The bytes are either in bgra or, when the desktop hands
// over memory it already holds (shared with the display server, say), behind
// pixels; the holder frees that memory when the capture goes.
struct CapturedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
    std::shared_ptr<const uint8_t> pixels = nullptr;
    size_t pixelBytes = 0; // the size of what pixels points at

    const uint8_t* data() const { return pixels ? pixels.get() : bgra.data(); }
    size_t size() const { return pixels ? pixelBytes : bgra.size(); }
};

// What the screens show, window by window. Window numbers are the desktop's
// numbers of its top-level windows, as a window's windowNumber gives them.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // Called before a capture is asked for, so that the desktop can start
    // keeping every window's contents, hidden parts too, if it does not yet.
    virtual void prepare() {}
    // The windows on screen now, front to back.
    virtual std::vector<uint32_t> onScreenWindowList() = 0;
    // The desktop's notification windows on screen now.
    virtual std::vector<uint32_t> notificationWindowNumbers() = 0;
    // The union of every screen at full pixel resolution, opaque: the
    // desktop's background with the listed windows (front to back) over it,
    // each with its own contents, whatever covers it on screen. None when
    // the desktop cannot capture.
    virtual std::optional<CapturedImage> captureWindows(const std::vector<uint32_t>& windows) = 0;
};

} // namespace qv
