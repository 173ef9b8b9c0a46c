#include "platform/gtk/X11CoverWatch.h"

#include <cairo.h>
#include <gdk/gdkx.h>

namespace qv::gtk {

namespace {
// How long after a change of the desktop's windows the cover is looked at: a
// window dragged or animated over the desktop costs a look per this, not one
// per step.
constexpr guint kLookDelayMs = 150;
} // namespace

X11CoverWatch::X11CoverWatch(GtkWidget* window, std::function<void(bool)> changed)
    : window_(window), changed_(std::move(changed)) {
    GdkDisplay* display = gtk_widget_get_display(window_);
    if (!GDK_IS_X11_DISPLAY(display)) return;
    root_ = gdk_screen_get_root_window(gtk_widget_get_screen(window_));
    // The root's children are the other programs' windows (or their window
    // manager frames): their maps, unmaps, moves, resizes and restacking.
    gdk_window_set_events(root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_SUBSTRUCTURE_MASK));
    gdk_window_add_filter(root_, &X11CoverWatch::rootEvent, this);
    // A window shown again starts uncovered rather than blank until the next look.
    g_signal_connect(window_, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer self) {
        static_cast<X11CoverWatch*>(self)->uncover();
    }), this);
}

void X11CoverWatch::uncover() {
    if (lookSource_) g_source_remove(lookSource_);
    lookSource_ = 0;
    if (!covered_) return;
    covered_ = false;
    changed_(false);
}

X11CoverWatch::~X11CoverWatch() {
    if (!root_) return;
    g_signal_handlers_disconnect_by_data(window_, this);
    gdk_window_remove_filter(root_, &X11CoverWatch::rootEvent, this);
    if (lookSource_) g_source_remove(lookSource_);
}

void X11CoverWatch::schedule() {
    if (!root_ || lookSource_) return;
    lookSource_ = g_timeout_add(kLookDelayMs, &X11CoverWatch::look, this);
}

GdkFilterReturn X11CoverWatch::rootEvent(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11CoverWatch*>(data);
    switch (static_cast<const XEvent*>(xevent)->type) {
    case MapNotify:
    case UnmapNotify:
    case ConfigureNotify:
    case CirculateNotify:
    case DestroyNotify:
    case ReparentNotify:
        self->schedule();
        break;
    default:
        break;
    }
    return GDK_FILTER_CONTINUE;
}

gboolean X11CoverWatch::look(gpointer data) {
    auto* self = static_cast<X11CoverWatch*>(data);
    self->lookSource_ = 0;
    bool covered = self->isCovered();
    if (covered != self->covered_) {
        self->covered_ = covered;
        self->changed_(covered);
    }
    return G_SOURCE_REMOVE;
}

bool X11CoverWatch::isCovered() const {
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    if (!gdkWindow || !gdk_window_is_viewable(gdkWindow)) return false; // hidden is not covered
    GdkDisplay* gdkDisplay = gtk_widget_get_display(window_);
    Display* display = gdk_x11_display_get_xdisplay(gdkDisplay);
    Window root = GDK_WINDOW_XID(root_);
    Window own = GDK_WINDOW_XID(gdkWindow);
    bool covered = false;
    gdk_x11_display_error_trap_push(gdkDisplay); // any window may go away meanwhile
    // The window's area on the root, and the root's child it lies in (its
    // window manager's frame, or itself).
    XWindowAttributes attributes;
    Window top = own, parent = 0, rootReturn = 0, child = 0, *children = nullptr;
    unsigned count = 0;
    int x = 0, y = 0;
    if (XGetWindowAttributes(display, own, &attributes) &&
        XTranslateCoordinates(display, own, root, 0, 0, &x, &y, &child)) {
        while (XQueryTree(display, top, &rootReturn, &parent, &children, &count)) {
            if (children) XFree(children);
            children = nullptr;
            if (!parent || parent == root) break;
            top = parent;
        }
        cairo_rectangle_int_t area{x, y, attributes.width, attributes.height};
        cairo_rectangle_int_t screen{0, 0, WidthOfScreen(attributes.screen), HeightOfScreen(attributes.screen)};
        cairo_region_t* shown = cairo_region_create_rectangle(&area);
        cairo_region_intersect_rectangle(shown, &screen);
        // Children come bottom to top: what follows the window's own lies above it.
        if (parent == root && XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
            bool above = false;
            for (unsigned i = 0; i < count && !cairo_region_is_empty(shown); ++i) {
                if (children[i] == top) {
                    above = true;
                    continue;
                }
                XWindowAttributes other;
                if (!above || !XGetWindowAttributes(display, children[i], &other)) continue;
                // Unseen windows, input-only ones and those with an alpha
                // channel (which may let the window show through) hide nothing.
                if (other.map_state != IsViewable || other.c_class == InputOnly || other.depth == 32) continue;
                cairo_rectangle_int_t r{other.x, other.y, other.width + 2 * other.border_width,
                                        other.height + 2 * other.border_width};
                cairo_region_subtract_rectangle(shown, &r);
            }
            covered = above && cairo_region_is_empty(shown);
            if (children) XFree(children);
        }
        cairo_region_destroy(shown);
    }
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    return covered;
}

} // namespace qv::gtk
