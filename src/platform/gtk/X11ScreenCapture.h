#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ScreenCapture.h"

typedef struct _XDisplay Display;

namespace qv::gtk {

// The screen's contents window by window, from the X Composite extension:
// every top-level window's own pixels, whatever covers it, stacked over the
// root's background. Needs nothing of GTK; it talks to the X server over a
// connection of its own, which holds the redirection of the top-level windows
// for as long as it is open.
class X11ScreenCapture {
public:
    // Connects to the display (NULL: $DISPLAY); see unavailableReason.
    explicit X11ScreenCapture(const char* displayName);
    ~X11ScreenCapture();
    X11ScreenCapture(const X11ScreenCapture&) = delete;
    X11ScreenCapture& operator=(const X11ScreenCapture&) = delete;

    // Empty when capture works here, else why it cannot.
    const std::string& unavailableReason() const { return unavailable_; }
    Display* display() const { return display_; }

    // Without a compositing manager, asks the server to keep every top-level
    // window's contents off screen (automatic redirection: the screen looks
    // the same). Kept until release or the end of the capture. Windows drawn
    // before it get their hidden parts only when they repaint them.
    void prepare();
    // Hands the redirection back, if this capture set it.
    void release();
    bool compositingManagerRuns() const;

    // Top-level windows on screen, front to back, each by its client window
    // (a window manager's frame stands for the window it holds).
    std::vector<uint32_t> onScreenWindowList();
    // The clients among them whose window type is notification.
    std::vector<uint32_t> notificationWindowNumbers();
    // The area (root pixels: x, y from the top left) with the root's
    // background at the bottom and the listed windows over it, the first on
    // top. Windows not on screen any more are skipped.
    std::optional<CapturedImage> captureWindows(const std::vector<uint32_t>& windows, int x, int y, int width,
                                                int height);

private:
    struct TopLevel {
        unsigned long frame;  // the root's child
        unsigned long client; // the window it shows, or the frame itself
        int x, y, width, height, border;
        void* visual;
        bool notification;
    };
    const std::vector<TopLevel>& scan();
    // Paints the root's background at (x, y) of the root, of that size, onto
    // the picture at (toX, toY); false when it cannot tell what it is.
    bool paintBackground(unsigned long picture, int x, int y, int width, int height, int toX, int toY);
    std::optional<CapturedImage> read(unsigned long pixmap, int width, int height);
    std::optional<CapturedImage> readShared(unsigned long pixmap, int width, int height);
    // Memory shared with the server and a pixmap over it (sharedCanvas_).
    std::optional<CapturedImage> sharedCanvas(int width, int height);

    Display* display_ = nullptr;
    std::string unavailable_;
    unsigned long root_ = 0;
    int screen_ = 0;
    bool redirected_ = false;
    bool shm_ = false;
    bool sharedPixmaps_ = false;
    unsigned long sharedCanvas_ = 0;
    // The windows as the current request found them: listed once, used by
    // the capture, dropped when it ends.
    std::optional<std::vector<TopLevel>> scan_;
};

} // namespace qv::gtk
