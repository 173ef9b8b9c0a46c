#pragma once

#include <gdk/gdk.h>

#include "platform/Screen.h"

namespace qv::gtk {

// The one place where the global space (origin at the bottom-left of the
// primary screen, y upwards) meets X11's space (origin at the top-left of
// the root window, y downwards).
struct X11Rect {
    int x, y, width, height;
};
QVRect globalFromX11(const X11Rect& rect);
X11Rect x11FromGlobal(QVRect rect);
QVPoint globalPointFromX11(int x, int y);
// A coordinate and a length as X11 can take them (16 bits, lengths at least 1).
int x11Coordinate(double value);
int x11Length(double value);

class GtkScreens : public Screens {
public:
    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    QVPoint mouseLocation() const override;
    uint32_t pressedMouseButtons() const override;
};

} // namespace qv::gtk
