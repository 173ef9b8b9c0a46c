/*
 * Offers window capture on GTK by wrapping X11ScreenCapture. create refuses non-X11 displays and
 * Wayland sessions, and passes on any reason the X11 capture gives for not working. captureWindows
 * measures the box all monitors cover in device pixels and hands it to the X11 capture with the
 * window list.
 */
#include "platform/gtk/GtkScreenCapture.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <gdk/gdkx.h>

namespace qv::gtk {

std::unique_ptr<GtkScreenCapture> GtkScreenCapture::create(std::string& unavailableReason) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) {
        unavailableReason = "the display is not an X11 display";
        return nullptr;
    }
    // Under Wayland the X server (Xwayland) sees only X clients' windows.
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Either sign counts: XDG_SESSION_TYPE equal to "wayland", or a non-empty WAYLAND_DISPLAY.
    if ((session && std::string(session) == "wayland") || (wayland && *wayland)) {
        unavailableReason = "this is a Wayland session, whose windows X cannot capture";
        return nullptr;
    }
    auto capture = std::make_unique<X11ScreenCapture>(gdk_display_get_name(display));
    // A non-empty reason from the new capture means it cannot work here.
    if (!capture->unavailableReason().empty()) {
        unavailableReason = capture->unavailableReason();
        return nullptr;
    }
    return std::unique_ptr<GtkScreenCapture>(new GtkScreenCapture(std::move(capture)));
}

std::optional<CapturedImage> GtkScreenCapture::captureWindows(const std::vector<uint32_t>& windows) {
    // The screens' union in device pixels: GDK gives monitors in its own
    // (scaled) pixels.
    GdkDisplay* display = gdk_display_get_default();
    // Each monitor's origin and size are scaled by its own factor. For example, (0,0,1920,1080) at
    // scale 1 plus (1920,0,1280,720) at scale 2 give left 0, right 6400, top 0, bottom 1440.
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        left = std::min(left, geometry.x * scale);
        top = std::min(top, geometry.y * scale);
        right = std::max(right, (geometry.x + geometry.width) * scale);
        bottom = std::max(bottom, (geometry.y + geometry.height) * scale);
    }
    // With no display or no monitors the sentinels stay crossed, so a 0×0 area is passed.
    if (left >= right || top >= bottom) return capture_->captureWindows(windows, 0, 0, 0, 0);
    return capture_->captureWindows(windows, left, top, right - left, bottom - top);
}

} // namespace qv::gtk
