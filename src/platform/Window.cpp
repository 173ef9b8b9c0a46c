/*
 * Helpers for placing a window on the desktop. One helper picks the screen that overlaps a
 * rectangle the most. Others work out a title-bar strip for a window that draws none of its own
 * and test the pointer against it. center() moves a window to the middle of the visible frame of
 * its current screen.
 */
#include "platform/Window.h"

#include <algorithm>

#include "platform/Platform.h"

namespace qv {

// Keeps the screen with the largest overlap, and the first one on a tie. For a window at
// (0,0,100,100) and a screen at (50,0,200,200), w is 50 and h is 100, so the area is 5000. Screens
// that only touch the window (w or h of 0) never count, so a window off every screen gets none.
std::optional<Screen> screenHoldingMostOf(QVRect a, const std::vector<Screen>& screens) {
    std::optional<Screen> best;
    float bestArea = 0;
    for (const auto& screen : screens) {
        QVRect b = screen.frame;
        float w = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width) - std::max(a.origin.x, b.origin.x);
        float h = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height) - std::max(a.origin.y, b.origin.y);
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = screen;
        }
    }
    return best;
}

QVRect Window::titleBarFrame() {
    QVRect frame = this->frame();
    // The height of the content a titled window would have. If that is 378 for a 400-tall content
    // view, the strip starts 378 above the window's bottom edge and is 22 tall.
    float a = contentRectForFrameRect(contentView().frame(), QVTitledWindowMask).size.height;
    return QVMakeRect(frame.origin.x, frame.origin.y + a, frame.size.width, frame.size.height - a);
}

bool Window::titleBarContainsPoint(QVPoint screenPoint) { return QVGeometry::isPoint(screenPoint, titleBarFrame()); }

// The pointer location is read in the global space, the same space as frame().
bool Window::isMouseOverTitleBar() { return titleBarContainsPoint(platform().screens().mouseLocation()); }

void Window::center() {
    auto onScreen = screen();
    if (!onScreen) return;
    QVRect visible = onScreen->visibleFrame;
    QVRect frame = this->frame();
    // Example: a visible frame of 1000×800 and a window of 400×200 give x = 300 and y = 400, which
    // leaves 400 below the window and 200 above it.
    frame.origin.x = visible.origin.x + QVHalf(static_cast<double>(visible.size.width) - frame.size.width);
    // Two thirds of the spare height below the window, one third above.
    frame.origin.y = visible.origin.y +
                     static_cast<float>((static_cast<double>(visible.size.height) - frame.size.height) * 2.0 / 3.0);
    setFrame(frame, true, false);
}

} // namespace qv
