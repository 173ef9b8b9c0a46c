#pragma once

#include <gtk/gtk.h>

namespace qv::gtk {

// A view that is a GTK widget of its own (the web view, the spinner). Other
// views become plain containers when their window shows them.
class NativeView {
public:
    virtual ~NativeView() = default;
    virtual GtkWidget* widget() const = 0;
    // Whether the widget shows when its view is not hidden.
    virtual bool nativeVisible() const { return true; }
};

// A container that places each child exactly at the rectangle stored on it
// and asks for no size of its own, so that the window's frame alone decides
// the size and the views' frames decide the layout.
GtkWidget* viewContainerNew();
bool isViewContainer(GtkWidget* widget);
void viewContainerPlace(GtkWidget* child, int x, int y, int width, int height);

} // namespace qv::gtk
