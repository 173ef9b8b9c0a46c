/*
 * Converts the finder's box from capture pixels to a frame in global screen points. QVCaptureScale
 * picks the scale, and QVCaptureOrigin uses that scale to find the captured area's corner.
 * QVSolidRectangleFrame then divides the box by the scale and adds that origin.
 */
#include "screens/QVSolidRectangleFrame.h"

#include <cstdint>

float QVCaptureScale(const std::vector<qv::Screen>& screens) {
    float scale = 1.0f;
    // With no screens, or a first screen whose factor is not positive, the rest are not looked at.
    // Otherwise the result starts at 1, so factors of 1 or below still give 1.
    if (screens.empty() || screens.front().backingScaleFactor <= 0) return scale;
    for (const auto& screen : screens)
        if (screen.backingScaleFactor > scale) scale = screen.backingScaleFactor;
    return scale;
}

QVPoint QVCaptureOrigin(const std::vector<qv::Screen>& screens, float scale) {
    if (screens.empty()) return {0, 0};
    const qv::Screen& first = screens.front();
    QVPoint origin = first.frame.origin;
    // The first screen's origin seeds the minimum, scaled by its own factor only when that factor
    // is positive: (100, 50) at factor 2 starts as (200, 100).
    if (first.backingScaleFactor > 0) {
        origin.x *= first.backingScaleFactor;
        origin.y *= first.backingScaleFactor;
    }
    // Compared in capture pixels, where every screen is drawn at the largest scale.
    for (const auto& screen : screens) {
        const float x = screen.frame.origin.x * scale, y = screen.frame.origin.y * scale;
        if (x < origin.x) origin.x = x;
        if (y < origin.y) origin.y = y;
    }
    // Back to points: a minimum of (-2880, 0) capture pixels at scale 2 gives (-1440, 0).
    return {origin.x / scale, origin.y / scale};
}

QVSolidRectangleFrameConversion QVSolidRectangleFrame(int x, int y, int width, int height, float scale, QVPoint origin) {
    QVSolidRectangleFrameConversion conversion;
    conversion.unadjusted.x = static_cast<float>(x) / scale + origin.x;
    conversion.unadjusted.y = static_cast<float>(y) / scale + origin.y;
    // The int32_t cast truncates towards zero: 10.75 becomes 10, and -3.5 becomes -3, not -4.
    conversion.frame.origin.x = static_cast<float>(static_cast<int32_t>(conversion.unadjusted.x));
    conversion.frame.origin.y = static_cast<float>(static_cast<int32_t>(conversion.unadjusted.y));
    // The size is only scaled, never moved by the origin.
    conversion.frame.size.width = static_cast<float>(width) / scale;
    conversion.frame.size.height = static_cast<float>(height) / scale;
    return conversion;
}
