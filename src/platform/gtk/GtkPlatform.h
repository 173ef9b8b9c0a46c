#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/Platform.h"
#include "platform/ProcessEnvironment.h"
#include "platform/gtk/BridgeServer.h"
#include "platform/gtk/GtkKeyboard.h"
#include "platform/gtk/GtkMenus.h"
#include "platform/gtk/GtkNotifications.h"
#include "platform/gtk/GtkRunLoop.h"
#include "platform/gtk/GtkScreenCapture.h"
#include "platform/gtk/GtkScreens.h"
#include "platform/gtk/GtkScripting.h"

namespace qv::gtk {

class GtkWebViewImpl;
class GtkWindowImpl;

// The application as GTK runs it: one instance per user session; launching
// it again asks the running one to reopen.
class GtkApp : public Application {
public:
    explicit GtkApp(const std::string& applicationId);
    ~GtkApp() override;
    void setEvents(ApplicationEvents* events) override { events_ = events; }
    // The desktop's list of windows stands for the Windows menu: a window's
    // entry there is its title.
    void addWindowsItem(Window& window, const std::string& title) override;
    void removeWindowsItem(Window&) override {}
    void terminate() override;
    // An X11 desktop has no application menu bar across the primary screen;
    // the state is kept for the application's own logic.
    void setMenuBarVisible(bool visible) override { menuBarVisible_ = visible; }
    bool isMenuBarVisible() const override { return menuBarVisible_; }
    void hide() override;
    void unhide() override { showAgain(true); }
    void unhideWithoutActivation() override { showAgain(false); }
    bool isHidden() const override { return hidden_; }
    void requestReopen() override;
    // The application's own windows, for hiding and showing them.
    void setWindowList(std::function<std::vector<GtkWindowImpl*>()> windows) { windows_ = std::move(windows); }
    // What quitting must also end: modal loops that run inside the main loop.
    void setOnTerminate(std::function<void()> action) { onTerminate_ = std::move(action); }
    GtkApplication* gtkApplication() const { return application_; }
    std::string applicationId() const { return g_application_get_application_id(G_APPLICATION(application_)); }
    // Registers with the session; true when another instance already runs,
    // which then receives this launch as a reopen request.
    bool isAlreadyRunning();
    // Runs until terminated or interrupted; returns the exit status.
    int run(int argc, char** argv);

private:
    static void onActivate(GApplication*, gpointer self);
    static gboolean onSignal(gpointer self);

    void showAgain(bool activate);

    GtkApplication* application_;
    ApplicationEvents* events_ = nullptr;
    bool launched_ = false;
    bool menuBarVisible_ = true;
    bool hidden_ = false;
    std::function<std::vector<GtkWindowImpl*>()> windows_;
    std::function<void()> onTerminate_;
    // Other windows of ours (alerts) that hiding took off the screen.
    std::vector<GtkWidget*> hiddenOthers_;
};

// User defaults in a key file under the user's configuration directory.
// The file is written only when a value in it changed: every launch sets the
// same value again, and rewriting the file each time would wait for the disk
// (the write is synced to it) before the page could start loading.
class GtkUserDefaults : public UserDefaults {
public:
    GtkUserDefaults();
    // The defaults kept in the key file at the path.
    explicit GtkUserDefaults(std::string path);
    ~GtkUserDefaults() override;
    void setBool(const std::string& key, bool value) override;
    bool boolForKey(const std::string& key) const override;
    std::string stringForKey(const std::string& key) const override;
    bool synchronize() override;

private:
    GKeyFile* file_;
    std::string path_;
    // A value differs from what the file on disk holds.
    bool changed_ = false;
};

class GtkAlerts : public Alerts {
public:
    explicit GtkAlerts(RunLoop& runLoop) : runLoop_(runLoop) {}
    AlertResponse runModal(const AlertRequest& request) override;
    void beginSheet(Window& window, const AlertRequest& request, std::function<void(AlertResponse)> completion) override;

private:
    RunLoop& runLoop_;
};

class GtkURLOpener : public URLOpener {
public:
    bool openURL(const std::string& url) override;
};

// Where the application finds its parts at run time: beside the executable
// in the build tree, or under the installation prefix.
struct InstallLayout {
    std::string extensionDirectory; // <prefix>/lib/quorvia
    std::string dataDirectory;      // <prefix>/share/quorvia
    static InstallLayout ofExecutable();
};

class GtkPlatform : public Platform {
public:
    GtkPlatform(const std::string& applicationId, InstallLayout layout);
    ~GtkPlatform() override;
    // Opens the bridge; false when the page could get no bridge.
    bool startBridge();

    Environment& environment() override { return environment_; }
    Application& application() override { return application_; }
    GtkApp& gtkApplication() { return application_; }
    UserDefaults& userDefaults() override { return userDefaults_; }
    RunLoop& runLoop() override { return runLoop_; }
    Screens& screens() override { return screens_; }
    std::unique_ptr<Window> createWindow(QVRect contentRect, uint32_t styleMask) override;
    std::shared_ptr<WebView> createWebView(QVRect frame) override;
    std::shared_ptr<ProgressIndicator> createProgressIndicator(QVRect frame) override;
    Alerts& alerts() override { return alerts_; }
    URLOpener& urlOpener() override { return urlOpener_; }
    KeyMonitors* keyMonitors() override { return &keyMonitors_; }
    DesktopNotifications* desktopNotifications() override { return &notifications_; }
    Menus* menus() override { return &menus_; }
    GtkMenus& gtkMenus() { return menus_; }
    GtkKeyMonitors& gtkKeyMonitors() { return keyMonitors_; }
    Scripting* scripting() override { return &scripting_; }
    ScreenCapture* screenCapture() override;

    const InstallLayout& layout() const { return layout_; }

private:
    WebKitWebContext* webContext();
    static void initializeWebExtensions(WebKitWebContext* context, gpointer self);
    // The window of ours that a GDK toplevel shows, if any.
    GtkWindowImpl* windowForToplevel(GdkWindow* toplevel) const;
    static void onWindowDestroyed(GtkWidget* widget, gpointer self);

    ProcessEnvironment environment_;
    GtkApp application_;
    GtkUserDefaults userDefaults_;
    GtkRunLoop runLoop_;
    GtkScreens screens_;
    GtkAlerts alerts_{runLoop_};
    GtkURLOpener urlOpener_;
    GtkDesktopNotifications notifications_{application_.applicationId()};
    GtkMenus menus_{application_.gtkApplication()};
    InstallLayout layout_;
    BridgeServer bridge_;
    GtkScripting scripting_;
    WebKitWebContext* webContext_ = nullptr;
    std::vector<std::weak_ptr<GtkWebViewImpl>> webViews_;
    // Every window made here that still exists, for the keys the display reads.
    std::vector<GtkWindowImpl*> windows_;
    // Made on first use; none where capture is impossible.
    std::unique_ptr<GtkScreenCapture> capture_;
    bool captureTried_ = false;
    GtkKeyMonitors keyMonitors_{[this](GdkWindow* toplevel) { return windowForToplevel(toplevel); }};
};

} // namespace qv::gtk
