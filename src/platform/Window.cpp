#include "platform/Window.h"

namespace qv {

void Window::center() {
    auto onScreen = screen();
    if (!onScreen) return;
    QVRect visible = onScreen->visibleFrame;
    QVRect frame = this->frame();
    frame.origin.x = visible.origin.x + QVHalf(static_cast<double>(visible.size.width) - frame.size.width);
    // Two thirds of the spare height below the window, one third above.
    frame.origin.y = visible.origin.y +
                     static_cast<float>((static_cast<double>(visible.size.height) - frame.size.height) * 2.0 / 3.0);
    setFrame(frame, true, false);
}

} // namespace qv
