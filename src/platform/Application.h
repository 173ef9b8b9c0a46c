#pragma once

#include <string>

namespace qv {

class Window;

// What the desktop tells the application, on the main thread.
class ApplicationEvents {
public:
    virtual ~ApplicationEvents() = default;
    virtual void applicationDidFinishLaunching() = 0;
    // The user asked for the application again (launched it while it runs).
    virtual void applicationReopenRequested(bool hasVisibleWindows) = 0;
};

// The running application as the desktop sees it.
class Application {
public:
    virtual ~Application() = default;
    virtual void setEvents(ApplicationEvents* events) = 0;
    // Adds a window to the application's Windows menu under a title, or
    // renames its entry; removing happens when the window closes.
    virtual void addWindowsItem(Window& window, const std::string& title) = 0;
    virtual void removeWindowsItem(Window& window) = 0;
    virtual void terminate() = 0;
    // The application's menu bar, where the desktop has one on the primary screen.
    virtual void setMenuBarVisible(bool visible) = 0;
    virtual bool isMenuBarVisible() const = 0;

    // Takes every window of the application off the screen (not merely
    // behind others), as the desktop's Hide command does.
    virtual void hide() = 0;
    // Brings the hidden windows back and makes the application active.
    virtual void unhide() = 0;
    // Brings them back without taking the focus from the active application.
    virtual void unhideWithoutActivation() = 0;
    virtual bool isHidden() const = 0;
    // Asks the application for itself again, as launching it once more does:
    // the events hear a reopen request.
    virtual void requestReopen() = 0;
};

// The application's user defaults.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    virtual void setBool(const std::string& key, bool value) = 0;
    virtual bool boolForKey(const std::string& key) const = 0;
    // The text under the key; empty when there is none.
    virtual std::string stringForKey(const std::string& key) const = 0;
    // Writes the defaults out; false when they could not be written.
    virtual bool synchronize() = 0;
};

} // namespace qv
