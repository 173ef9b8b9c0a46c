#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Event.h"
#include "platform/Screen.h"
#include "platform/View.h"
#include "support/QVGeometry.h"

namespace qv {

// Style mask bits of a window.
enum QVWindowStyleMask : uint32_t {
    QVBorderlessWindowMask = 0,
    QVTitledWindowMask = 1 << 0,
    QVClosableWindowMask = 1 << 1,
    QVMiniaturizableWindowMask = 1 << 2,
    QVResizableWindowMask = 1 << 3,
    QVUtilityWindowMask = 1 << 4,
    QVNonactivatingPanelMask = 1 << 7,
    QVTexturedBackgroundWindowMask = 1 << 8,
    QVHUDWindowMask = 1 << 13,
};

// Window levels; higher levels float above lower ones.
inline constexpr int QVNormalWindowLevel = 0;
inline constexpr int QVFloatingWindowLevel = 3;
inline constexpr int QVMainMenuWindowLevel = 24;
inline constexpr int QVScreenSaverWindowLevel = 1000;

struct QVColor {
    float red = 0, green = 0, blue = 0, alpha = 0;
    friend bool operator==(const QVColor&, const QVColor&) = default;
};

// What a window tells its owner.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual bool windowShouldClose() { return true; }
    // The window is closing; its owner lets go of it after this.
    virtual void windowWillClose() {}
    // The user starts moving the window (a drag of its title bar).
    virtual void windowWillMove() {}
    // The window is about to take a new size; answers the size it should take.
    virtual QVSize windowWillResize(QVSize proposed) { return proposed; }
    virtual void windowDidResize() {}
    virtual void windowDidMove() {}
    virtual void windowDidBecomeKey() {}
    virtual void windowDidResignKey() {}
};

// Whoever handles the window's events: every mouse and key event of the
// window reaches it first, before the views under the pointer see it.
class WindowEventHandler {
public:
    virtual ~WindowEventHandler() = default;
    // True when the views under the pointer (the page's web view) should
    // receive the event as well; false when the handler dealt with it.
    virtual bool sendEvent(const Event& event) = 0;
};

// A top-level window of the desktop. Frames are in the global space.
class Window {
public:
    virtual ~Window() = default;

    virtual QVRect frame() const = 0;
    // Changes the frame; display asks for an immediate redraw, animate for a
    // short animation that ends before the call returns.
    virtual void setFrame(QVRect frame, bool display, bool animate) = 0;

    virtual QVSize minSize() const = 0;
    virtual void setMinSize(QVSize size) = 0;
    virtual QVSize maxSize() const = 0;
    virtual void setMaxSize(QVSize size) = 0;

    virtual int level() const = 0;
    virtual void setLevel(int level) = 0;
    virtual bool hasShadow() const = 0;
    virtual void setHasShadow(bool shadow) = 0;
    virtual uint32_t styleMask() const = 0;
    virtual void setStyleMask(uint32_t mask) = 0;
    virtual bool isOpaque() const = 0;
    virtual void setOpaque(bool opaque) = 0;
    virtual QVColor backgroundColor() const = 0;
    virtual void setBackgroundColor(QVColor color) = 0;
    virtual bool acceptsMouseMovedEvents() const = 0;
    virtual void setAcceptsMouseMovedEvents(bool accepts) = 0;
    virtual std::string title() const = 0;
    virtual void setTitle(const std::string& title) = 0;

    virtual bool isVisible() const = 0;
    virtual bool isKeyWindow() const = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void orderOut() = 0;
    // Closes the window: the delegate hears windowWillClose, the window goes.
    virtual void close() = 0;
    // The desktop's own minimize and zoom (maximize) of the window.
    virtual void miniaturize() = 0;
    virtual void zoom() = 0;

    // Whether the window covers the whole screen, above the desktop's own
    // panels; the frame itself is set by its owner.
    virtual void setCoversScreen(bool covers) = 0;
    virtual bool coversScreen() const = 0;

    // The screen that holds most of the window, or none when it is on no screen.
    virtual std::optional<Screen> screen() const = 0;
    // The desktop's number of the window, as screen captures list windows; 0
    // while the desktop has not made the window yet.
    virtual uint32_t windowNumber() const = 0;

    // The content rectangle for a frame of the current style, and back. A
    // borderless window's two rectangles are equal; the desktop's own title
    // bar and border, when the style asks for them, lie outside the frame.
    virtual QVRect contentRectForFrameRect(QVRect frame) const { return frame; }
    virtual QVRect frameRectForContentRect(QVRect content) const { return content; }
    // The content rectangle a window of the given style would have for the frame.
    virtual QVRect contentRectForFrameRect(QVRect frame, uint32_t /*styleMask*/) const { return frame; }

    // For windows without a title bar of their own: the strip at the top of
    // the window as tall as the desktop's own title bar, and whether a point
    // of the global space, or the pointer, is on it (edges included).
    QVRect titleBarFrame();
    bool titleBarContainsPoint(QVPoint screenPoint);
    bool isMouseOverTitleBar();

    // The root of the window's view tree, as large as the content rectangle.
    virtual View& contentView() = 0;
    // The view tree changed (a frame, a flag, the subviews); backends redraw.
    virtual void viewDidChange(View&) {}

    void setDelegate(WindowDelegate* delegate) { delegate_ = delegate; }
    WindowDelegate* delegate() const { return delegate_; }
    void setEventHandler(WindowEventHandler* handler) { eventHandler_ = handler; }
    WindowEventHandler* eventHandler() const { return eventHandler_; }

    // Waits for the window's next event of a type in the mask and takes it
    // off the window's queue; events of other types that come meanwhile are
    // dropped. While it waits the pointer belongs to the window (a drag that
    // leaves the window keeps coming), and the run loop runs in the event
    // tracking mode, so default-mode timers wait. None when the window can
    // deliver no more events (it closed).
    virtual std::optional<Event> nextEventMatchingMask(uint64_t mask) = 0;

    // Moves the window without changing its size.
    void setFrameOrigin(QVPoint origin) { setFrame({origin, frame().size}, true, false); }

    // Places the window in the middle of its screen's visible frame,
    // horizontally centred and a little above the vertical centre.
    void center();

private:
    WindowDelegate* delegate_ = nullptr;
    WindowEventHandler* eventHandler_ = nullptr;
};

} // namespace qv
