#include "platform/gtk/GtkScreens.h"

#include <algorithm>
#include <cmath>

#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace qv::gtk {

namespace {

// The screens as last read. GDK keeps the monitors' geometry itself, but asks
// X for each work area every time (a round trip); the work areas change only
// when the root window's _NET_WORKAREA or current desktop does, or the
// monitors do, and each of those empties this.
struct ScreenCache {
    bool watching = false;
    bool valid = false;
    std::vector<Screen> screens;
    Atom workarea = 0;
    Atom currentDesktop = 0;
} gCache;

void forgetScreens() { gCache.valid = false; }

GdkFilterReturn rootPropertyChanged(GdkXEvent* xevent, GdkEvent*, gpointer) {
    const auto* event = static_cast<const XEvent*>(xevent);
    if (event->type == PropertyNotify &&
        (event->xproperty.atom == gCache.workarea || event->xproperty.atom == gCache.currentDesktop))
        forgetScreens();
    return GDK_FILTER_CONTINUE;
}

// Whether the cache can be trusted: only once the events that empty it are watched.
bool watchScreens(GdkDisplay* display) {
    if (gCache.watching) return true;
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    GdkScreen* screen = gdk_display_get_default_screen(display);
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(+[](GdkScreen*, gpointer) { forgetScreens(); }), nullptr);
    g_signal_connect(screen, "size-changed", G_CALLBACK(+[](GdkScreen*, gpointer) { forgetScreens(); }), nullptr);
    GdkWindow* root = gdk_screen_get_root_window(screen);
    gCache.workarea = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WORKAREA");
    gCache.currentDesktop = gdk_x11_get_xatom_by_name_for_display(display, "_NET_CURRENT_DESKTOP");
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root, rootPropertyChanged, nullptr);
    gCache.watching = true;
    return true;
}

GdkMonitor* primaryMonitor(GdkDisplay* display) {
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
    return primary;
}

// The primary screen in X11 coordinates: global x counts from its left
// edge and global y up from its bottom edge.
GdkRectangle primaryGeometry() {
    GdkRectangle geometry{0, 0, 0, 0};
    GdkDisplay* display = gdk_display_get_default();
    if (GdkMonitor* primary = display ? primaryMonitor(display) : nullptr) gdk_monitor_get_geometry(primary, &geometry);
    return geometry;
}

int primaryBottom() {
    GdkRectangle geometry = primaryGeometry();
    return geometry.y + geometry.height;
}

int primaryLeft() { return primaryGeometry().x; }

Screen screenOf(GdkMonitor* monitor) {
    GdkDisplay* display = gdk_monitor_get_display(monitor);
    int number = 0;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        if (gdk_display_get_monitor(display, i) == monitor) number = i;
    GdkRectangle geometry, workarea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workarea);
    Screen screen;
    screen.number = number;
    screen.frame = globalFromX11({geometry.x, geometry.y, geometry.width, geometry.height});
    screen.visibleFrame = globalFromX11({workarea.x, workarea.y, workarea.width, workarea.height});
    screen.backingScaleFactor = static_cast<float>(gdk_monitor_get_scale_factor(monitor));
    return screen;
}

} // namespace

QVRect globalFromX11(const X11Rect& r) {
    return QVMakeRect(static_cast<float>(r.x - primaryLeft()), static_cast<float>(primaryBottom() - (r.y + r.height)),
                      static_cast<float>(r.width), static_cast<float>(r.height));
}

int x11Coordinate(double value) {
    // X11 positions are 16-bit; values the page may send beyond that, or not
    // numbers at all, end at the nearest position X can take.
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

int x11Length(double value) {
    if (!std::isfinite(value)) return 1;
    return static_cast<int>(std::lround(std::clamp(value, 1.0, 32767.0)));
}

X11Rect x11FromGlobal(QVRect rect) {
    int width = x11Length(rect.size.width);
    int height = x11Length(rect.size.height);
    int x = x11Coordinate(static_cast<double>(rect.origin.x) + primaryLeft());
    int y = x11Coordinate(static_cast<double>(primaryBottom()) - rect.origin.y - height);
    return {x, y, width, height};
}

QVPoint globalPointFromX11(int x, int y) {
    return {static_cast<float>(x - primaryLeft()), static_cast<float>(primaryBottom() - y)};
}

std::vector<Screen> GtkScreens::screens() const {
    std::vector<Screen> result;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return result;
    bool cached = watchScreens(display);
    if (cached && gCache.valid) return gCache.screens;
    GdkMonitor* primary = primaryMonitor(display);
    if (primary) result.push_back(screenOf(primary));
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (monitor != primary) result.push_back(screenOf(monitor));
    }
    if (cached) {
        gCache.screens = result;
        gCache.valid = true;
    }
    return result;
}

std::optional<Screen> GtkScreens::mainScreen() const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    // The screen of the window with keyboard focus, else the primary one.
    GList* toplevels = gtk_window_list_toplevels();
    GdkMonitor* monitor = nullptr;
    for (GList* item = toplevels; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
        if (gtk_window_is_active(window) && gdkWindow) {
            monitor = gdk_display_get_monitor_at_window(display, gdkWindow);
            break;
        }
    }
    g_list_free(toplevels);
    if (!monitor) monitor = primaryMonitor(display);
    if (!monitor) return std::nullopt;
    int number = 0;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        if (gdk_display_get_monitor(display, i) == monitor) number = i;
    for (const auto& screen : screens())
        if (screen.number == number) return screen;
    return screenOf(monitor);
}

QVPoint GtkScreens::mouseLocation() const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return {};
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return globalPointFromX11(x, y);
}

namespace {

// The pointer's buttons, followed from XInput 2's raw button events on the
// root window, which come whichever window has the pointer: a window move asks
// for them every time, and asking X would be a round trip each. X is asked
// once, when they are first wanted, and again where the events cannot come.
struct ButtonWatch {
    bool started = false;
    bool watching = false;
    int opcode = -1;
    uint32_t buttons = 0;
    std::vector<unsigned char> map; // physical button → logical button, as X maps them
} gButtons;

uint32_t buttonBit(unsigned logical) {
    switch (logical) {
    case 1: return 1u;
    case 3: return 2u;
    case 2: return 4u;
    default: return 0u;
    }
}

void readButtonMap(Display* display) {
    unsigned char map[256];
    int count = XGetPointerMapping(display, map, sizeof map);
    gButtons.map.assign(map, map + std::max(count, 0));
}

GdkFilterReturn buttonEvent(GdkXEvent* xevent, GdkEvent*, gpointer) {
    auto* event = static_cast<XEvent*>(xevent);
    if (event->type == MappingNotify && event->xmapping.request == MappingPointer) {
        readButtonMap(event->xmapping.display);
        return GDK_FILTER_CONTINUE;
    }
    if (event->type != GenericEvent) return GDK_FILTER_CONTINUE;
    // GDK fetches an XInput event's data before its filters run.
    const XGenericEventCookie& cookie = event->xcookie;
    if (cookie.extension != gButtons.opcode || !cookie.data) return GDK_FILTER_CONTINUE;
    if (cookie.evtype != XI_RawButtonPress && cookie.evtype != XI_RawButtonRelease) return GDK_FILTER_CONTINUE;
    // A raw event carries the physical button; the state X reports is logical.
    auto physical = static_cast<unsigned>(static_cast<const XIRawEvent*>(cookie.data)->detail);
    unsigned logical = physical > 0 && physical <= gButtons.map.size() ? gButtons.map[physical - 1] : physical;
    if (cookie.evtype == XI_RawButtonPress)
        gButtons.buttons |= buttonBit(logical);
    else
        gButtons.buttons &= ~buttonBit(logical);
    return GDK_FILTER_CONTINUE;
}

uint32_t queryButtons(GdkDisplay* display) {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return 0;
    GdkModifierType state{};
    gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &state);
    uint32_t buttons = 0;
    if (state & GDK_BUTTON1_MASK) buttons |= buttonBit(1);
    if (state & GDK_BUTTON3_MASK) buttons |= buttonBit(3);
    if (state & GDK_BUTTON2_MASK) buttons |= buttonBit(2);
    return buttons;
}

void watchButtons(GdkDisplay* display) {
    gButtons.started = true;
    if (!GDK_IS_X11_DISPLAY(display)) return;
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    int event = 0, error = 0;
    if (!XQueryExtension(xdisplay, "XInputExtension", &gButtons.opcode, &event, &error)) return;
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawButtonPress);
    XISetMask(mask, XI_RawButtonRelease);
    XIEventMask events{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
    // GDK has settled XInput 2's version for this connection; where it is
    // below 2.1 the root takes no raw events and X refuses the choice.
    gdk_x11_display_error_trap_push(display);
    XISelectEvents(xdisplay, DefaultRootWindow(xdisplay), &events, 1);
    readButtonMap(xdisplay);
    if (gdk_x11_display_error_trap_pop(display) != 0) return;
    gdk_window_add_filter(nullptr, buttonEvent, nullptr);
    gButtons.watching = true;
    // Asked after the events are chosen: a change in between comes again as an event.
    gButtons.buttons = queryButtons(display);
}

} // namespace

uint32_t GtkScreens::pressedMouseButtons() const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return 0;
    if (!gButtons.started) watchButtons(display);
    return gButtons.watching ? gButtons.buttons : queryButtons(display);
}

} // namespace qv::gtk
