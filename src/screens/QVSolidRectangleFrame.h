#pragma once

#include <vector>

#include "platform/Screen.h"
#include "support/QVGeometry.h"

// From the finder's box in capture pixels to a frame in the global space.
// The capture covers the union of the screens at the largest backing scale,
// its bottom-left pixel at the smallest frame x and y among the screens.

// The largest backing scale factor among the screens, and never less than 1.
float QVCaptureScale(const std::vector<qv::Screen>& screens);

// The bottom-left corner of the captured area in screen points.
QVPoint QVCaptureOrigin(const std::vector<qv::Screen>& screens, float scale);

struct QVSolidRectangleFrameConversion {
    QVPoint unadjusted; // the frame's origin before truncation
    QVRect frame;
};

// The box (x from the left, y up from the bottom row, in capture pixels) as
// a frame in points: the origin divided by the scale, moved by the capture's
// origin and truncated towards zero; the size divided by the scale only. In
// 32-bit floats throughout.
QVSolidRectangleFrameConversion QVSolidRectangleFrame(int x, int y, int width, int height, float scale, QVPoint origin);
