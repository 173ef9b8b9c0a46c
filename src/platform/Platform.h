#pragma once

#include <memory>

#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/DesktopNotifications.h"
#include "platform/Drawing.h"
#include "platform/KeyMonitor.h"
#include "platform/Menu.h"
#include "platform/ScreenCapture.h"
#include "platform/Scripting.h"
#include "platform/Environment.h"
#include "platform/RunLoop.h"
#include "platform/Screen.h"
#include "platform/WebView.h"
#include "platform/Window.h"

namespace qv {

// Progress indicator shown while a page loads.
class ProgressIndicator : public View {
public:
    using View::View;
    virtual void startAnimation() = 0;
    virtual void stopAnimation() = 0;
    virtual bool isAnimating() const = 0;
};

// Everything the system's logic asks of a desktop. One instance is set at
// start: by main for the real application, by the fixture for tests. The
// concerns declared beside it (alerts, key monitors, capture, notifications,
// URL opening, scripting, menus, drawing) are reached through it as the
// system's logic comes to use them.
class Platform {
public:
    virtual ~Platform() = default;

    virtual Environment& environment() = 0;
    virtual Application& application() = 0;
    virtual UserDefaults& userDefaults() = 0;
    virtual RunLoop& runLoop() = 0;
    virtual Screens& screens() = 0;

    // A new hidden window with the content rectangle and style mask; none
    // when the desktop refuses.
    virtual std::unique_ptr<Window> createWindow(QVRect contentRect, uint32_t styleMask) = 0;
    virtual std::shared_ptr<WebView> createWebView(QVRect frame) = 0;
    virtual std::shared_ptr<ProgressIndicator> createProgressIndicator(QVRect frame) = 0;

    virtual Alerts& alerts() = 0;
    virtual URLOpener& urlOpener() = 0;
    // Desktop notifications and the application menu, or none where the
    // desktop offers them not.
    virtual DesktopNotifications* desktopNotifications() { return nullptr; }
    virtual Menus* menus() { return nullptr; }
    // The application-wide and system-wide key monitors, or none when the
    // desktop offers neither.
    virtual KeyMonitors* keyMonitors() = 0;
    // The slideshow applications' scripting interface, or none where the
    // desktop has no way to reach them.
    virtual Scripting* scripting() { return nullptr; }
    // What the screens show, window by window, or none where the desktop
    // cannot capture them.
    virtual ScreenCapture* screenCapture() { return nullptr; }
};

// The platform set at start. Using it before one is set is a programming error.
Platform& platform();
void setPlatform(Platform* platform);
bool hasPlatform();

} // namespace qv
