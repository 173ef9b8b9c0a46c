#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Event.h"
#include "platform/Window.h"
#include "support/QVGeometry.h"

class QVEventProxy;
class QVWindowSettings;
namespace qv {
class Button;
class TextField;
}
namespace qv {
class WebView;
}

// What the panel tells its window's delegate about the pointer, when the
// delegate adopts it. The event is none for a move the panel settles itself.
class QVWindowMouseEventDelegate {
public:
    virtual ~QVWindowMouseEventDelegate() = default;
    virtual void mouseMoved(const std::optional<qv::Event>& event) = 0;
    virtual void mouseEntered(const std::optional<qv::Event>& event) = 0;
    virtual void mouseExited(const std::optional<qv::Event>& event) = 0;
};

// The area over the content view in which the window reports the pointer
// entering, leaving and moving: always, whatever is key, over the visible part.
struct QVTrackingArea {
    QVRect rect;
    uint32_t options = 0;
};
inline constexpr uint32_t QVTrackingMouseEnteredAndExited = 1;
inline constexpr uint32_t QVTrackingMouseMoved = 2;
inline constexpr uint32_t QVTrackingActiveAlways = 128;
inline constexpr uint32_t QVTrackingInVisibleRect = 512;

// The poll window: a borderless, non-activating panel that draws its own
// title bar and manages its own geometry. It wraps the desktop's window and
// handles its pointer events itself.
class QVPanel : public qv::WindowEventHandler {
public:
    using Date = std::chrono::system_clock::time_point;

    // The style mask asked for is not used: the panel is always a
    // non-activating panel without the desktop's title bar or border.
    static std::unique_ptr<QVPanel> initWithContentRect(QVRect contentRect, uint32_t styleMask);

    qv::Window& window() { return *window_; }
    const qv::Window& window() const { return *window_; }

    static constexpr float QVTitleBarHeight = 20;
    // The press location after a drag loop: a point no hit test matches.
    static constexpr QVPoint QVNoClickLocation{2147483648.0f, 2147483648.0f};

    // Identifies this window as a keyboard-callback context; stays the same
    // for the window's life and differs between live windows.
    std::string description() const;

    const std::shared_ptr<QVEventProxy>& eventProxy() const { return eventProxy_; }
    void setEventProxy(std::shared_ptr<QVEventProxy> proxy) { eventProxy_ = std::move(proxy); }
    const std::shared_ptr<QVWindowSettings>& beforeFullScreenWindowSettings() const {
        return beforeFullScreenWindowSettings_;
    }
    void setBeforeFullScreenWindowSettings(std::shared_ptr<QVWindowSettings> settings) {
        beforeFullScreenWindowSettings_ = std::move(settings);
    }
    bool lastMouseMovedWasInFrame() const { return lastMouseMovedWasInFrame_; }
    void setLastMouseMovedWasInFrame(bool value) { lastMouseMovedWasInFrame_ = value; }
    const std::shared_ptr<qv::WebView>& webView() const { return webView_; }
    void setWebView(std::shared_ptr<qv::WebView> webView) { webView_ = std::move(webView); }
    bool isInFullScreenMode() const { return fullScreenMode_; }
    bool autoHideWindowBorder() const { return autoHideWindowBorder_; }
    void setAutoHideWindowBorder(bool autoHide);
    bool shouldAnimateWindowFrameChanges() const { return shouldAnimateWindowFrameChanges_; }
    void setShouldAnimateWindowFrameChanges(bool value) { shouldAnimateWindowFrameChanges_ = value; }
    uint32_t defaultStyleMask() const { return defaultStyleMask_; }
    void setDefaultStyleMask(uint32_t mask) { defaultStyleMask_ = mask; }
    QVPoint defaultWebViewOrigin() const { return defaultWebViewOrigin_; }
    void setDefaultWebViewOrigin(QVPoint origin) { defaultWebViewOrigin_ = origin; }
    QVRect defaultFrame() const { return defaultFrame_; }
    void setDefaultFrame(QVRect frame) { defaultFrame_ = frame; }
    int32_t beforeMenuBarActivationLevel() const { return beforeMenuBarActivationLevel_; }
    void setBeforeMenuBarActivationLevel(int32_t level) { beforeMenuBarActivationLevel_ = level; }
    int32_t defaultLevel() const { return defaultLevel_; }
    void setDefaultLevel(int32_t level) { defaultLevel_ = level; }
    QVSize defaultMinSize() const { return defaultMinSize_; }
    void setDefaultMinSize(QVSize size) { defaultMinSize_ = size; }
    QVSize defaultMaxSize() const { return defaultMaxSize_; }
    void setDefaultMaxSize(QVSize size) { defaultMaxSize_ = size; }
    // The longest title, in characters, that the window is given: the window
    // system refuses very long names outright.
    static constexpr size_t QVMaxWindowTitleLength = 4096;
    const std::optional<std::string>& lastWindowTitle() const { return lastWindowTitle_; }
    void setLastWindowTitle(const std::optional<std::string>& title) { lastWindowTitle_ = title; }
    // Each dance cycle is two animations of the main thread's time; a count
    // beyond QVMaxDanceCount keeps that bound.
    static constexpr int32_t QVMaxDanceCount = 5;
    // The dance frame is clamped to the geometry limits whatever the vigor;
    // the vigor itself stays within 0 ... QVMaxDanceVigor.
    static constexpr float QVMaxDanceVigor = 10;
    int32_t danceCount() const { return danceCount_; }
    void setDanceCount(int32_t count);
    float danceVigor() const { return danceVigor_; }
    void setDanceVigor(float vigor);
    QVPoint lastClickLocation() const { return lastClickLocation_; }
    void setLastClickLocation(QVPoint location) { lastClickLocation_ = location; }
    const std::shared_ptr<qv::View>& titleBar() const { return titleBar_; }
    void setTitleBar(std::shared_ptr<qv::View> titleBar) { titleBar_ = std::move(titleBar); }
    const std::shared_ptr<qv::View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<qv::View> view) { backgroundView_ = std::move(view); }
    bool isResizable() const { return isResizable_; }
    void setIsResizable(bool resizable);
    bool isResizing() const { return isResizing_; }
    void setIsResizing(bool resizing) { isResizing_ = resizing; }
    const std::shared_ptr<qv::View>& resizeHandleView() const { return resizeHandleView_; }
    void setResizeHandleView(std::shared_ptr<qv::View> view) { resizeHandleView_ = std::move(view); }
    Date lastActivated() const { return lastActivated_; }
    void setLastActivated(Date date) { lastActivated_ = date; }
    bool reloadWebviewShortcutEnabled() const { return reloadWebviewShortcutEnabled_; }
    void setReloadWebviewShortcutEnabled(bool enabled) { reloadWebviewShortcutEnabled_ = enabled; }

    // Border: the 20-point title bar strip at the top of the window.
    bool isBorderHidden() const;
    void hideBorder();
    void showBorder();
    // Activation: shows the border (and stamps the time), or hides it when auto-hide is on.
    void makeActive();
    void makeInactive();

    // Frame setters: the frame is clamped to the geometry limits, the size
    // limits widen to admit it, the views are laid out again, and the border
    // hides when auto-hide wants it.
    void setFrame(QVRect frame, bool display);
    void setFrame(QVRect frame, bool display, bool animate);
    void adjustMinMaxSizeForSetFrame(QVRect frame);
    QVRect fitFrameToMinMaxBounds(QVRect requested);
    QVRect fitFrameToScreen(QVRect frame);
    // Gives the web view the size while the named point of the window stays put.
    void resizeWithAnchorPosition(const std::optional<std::string>& anchor, QVSize webViewSize, bool keepInsideScreen);
    bool frameContainsPoint(QVPoint point) const;
    bool isMouseOverFrame() const;

    // Lays out the title bar, the background view, the web view and the
    // resize handle for the current frame and border state.
    void arrangeSubviews();
    std::shared_ptr<qv::TextField> titleBarTextField() const;
    void addResizeHandleView();

    // Full screen: the panel's own mode over its whole screen.
    void setIsInFullScreenMode(bool fullScreen);
    void enterFullScreenMode();
    void exitFullScreenMode();
    void saveWindowedDisplayState();
    void restoreWindowedDisplayState();
    void fullScreenCancelOperation();
    bool shouldAllowFullScreenModeToggle() const { return autoHideWindowBorder_; }

    // Grows about its centre and shrinks back, danceCount times; returns when done.
    void dance();

    // Pointer events: routing, the press, release and drag handlers, the move
    // and resize drags (modal loops over the window's own events until the
    // release), the hit tests in window coordinates and the pointer moves
    // that activate the window.
    bool sendEvent(const qv::Event& event) override;
    void mouseDown(const qv::Event& event);
    void mouseUp(const qv::Event& event);
    void mouseDragged(const qv::Event& event);
    void handleMoveDrag(const qv::Event& event);
    void handleResizeDrag(const qv::Event& event);
    bool titleBarContainsPoint(QVPoint pointInWindow) const;
    bool resizeHandleContainsPoint(QVPoint pointInWindow) const;
    void addTrackingArea();
    const std::optional<QVTrackingArea>& trackingArea() const { return trackingArea_; }
    void mouseEntered(const std::optional<qv::Event>& event);
    void mouseExited(const std::optional<qv::Event>& event);
    void mouseMoved(const std::optional<qv::Event>& event);

    // Keys in the window: the page's window shortcuts first, then the reload
    // key while debugging; true when the page should get the key as well.
    bool keyDown(const qv::Event& event);
    bool keyUp(const qv::Event& event);
    // The desktop's cancel command, with the event that produced it.
    void cancelOperation(const qv::Event& currentEvent);

    // The window commands the panel answers itself.
    bool validateMenuItem(const std::string& action) const;
    bool windowShouldClose() const { return true; }
    void performClose();
    void performMiniaturize() { window_->miniaturize(); }
    void performZoom() { window_->zoom(); }

private:
    explicit QVPanel(std::unique_ptr<qv::Window> window) : window_(std::move(window)) {}

    std::unique_ptr<qv::Window> window_;

    // The web view's frame in window coordinates.
    QVRect webViewFrameInWindow() const;
    // A view's frame in window coordinates.
    static QVRect frameInWindow(const qv::View& view);
    // What the desktop's own dispatch does with an event the panel passed
    // on: true when the page gets it.
    bool dispatchEvent(const qv::Event& event);
    // A press on a button of the title bar: highlighted while the pointer is
    // on it, clicked by a release on it.
    void trackButton(qv::Button& button);
    QVWindowMouseEventDelegate* mouseDelegate() const;
    std::optional<qv::Screen> screenForFitting() const;

    std::shared_ptr<QVEventProxy> eventProxy_;
    std::shared_ptr<QVWindowSettings> beforeFullScreenWindowSettings_;
    bool lastMouseMovedWasInFrame_ = false;
    std::shared_ptr<qv::WebView> webView_;
    bool fullScreenMode_ = false;
    bool autoHideWindowBorder_ = false;
    bool shouldAnimateWindowFrameChanges_ = false;
    uint32_t defaultStyleMask_ = 0;
    QVPoint defaultWebViewOrigin_;
    QVRect defaultFrame_;
    int32_t beforeMenuBarActivationLevel_ = 0;
    int32_t defaultLevel_ = 0;
    QVSize defaultMinSize_;
    QVSize defaultMaxSize_;
    std::optional<std::string> lastWindowTitle_;
    int32_t danceCount_ = 0;
    float danceVigor_ = 0;
    QVPoint lastClickLocation_;
    std::shared_ptr<qv::View> titleBar_;
    std::shared_ptr<qv::View> backgroundView_;
    bool isResizable_ = false;
    bool isResizing_ = false;
    std::shared_ptr<qv::View> resizeHandleView_;
    Date lastActivated_{};
    std::optional<QVTrackingArea> trackingArea_;
    bool pressWentToPage_ = false;
    bool reloadWebviewShortcutEnabled_ = false;
};
