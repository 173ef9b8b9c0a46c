#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/Menu.h"

namespace qv::gtk {

// The application menu as one GMenuModel whose items are the application's
// actions ("app.<action>"), with GNOME's keys for them. It opens as a popup
// from the poll window's title bar and from the status icon. While it is
// open its items show what validation allows; while it is closed every
// action stays enabled for the keys, and choosing one validates it again.
class GtkMenus : public Menus {
public:
    explicit GtkMenus(GtkApplication* application) : application_(application) {}
    ~GtkMenus() override;

    void setMainMenu(const Menu& menu, MenuDelegate* delegate) override;
    void popUpMainMenu(Window& window, QVPoint locationInWindow) override;
    // Opens the menu at a point of the screen (X11 coordinates).
    void popUpAtScreenPoint(int x, int y);
    GMenuModel* model() const { return G_MENU_MODEL(model_); }
    bool isOpen() const { return open_ != nullptr; }

    // "Ctrl+Q" -> "<Control>q"; "F1" stays.
    static std::string acceleratorFor(const std::string& keyEquivalent);

private:
    void popUp(GtkWidget* attachTo, GdkWindow* window, GdkRectangle rect, GdkEvent* trigger);
    void setEnabledByValidation(bool validate);
    static void onActivate(GSimpleAction* action, GVariant*, gpointer self);
    static void onMenuHidden(GtkWidget* menu, gpointer self);

    GtkApplication* application_;
    Menu menu_;
    MenuDelegate* delegate_ = nullptr;
    GMenu* model_ = nullptr;
    std::vector<std::string> actions_;
    GtkWidget* open_ = nullptr;
    // A hidden window of the application that menus opened away from any
    // window (the status icon's) hang from, to reach the application's actions.
    GtkWidget* anchor_ = nullptr;
};

// A StatusNotifierItem on the session bus, carrying the application menu:
// registered with the desktop's org.kde.StatusNotifierWatcher when one runs;
// without one there is no icon and nothing is reported. Activating it asks
// for the application (a reopen); its context menu is the application menu.
class GtkStatusItem {
public:
    GtkStatusItem(GtkMenus& menus, std::string id, std::string title, std::string iconName, std::string iconThemePath,
                  std::function<void()> activate);
    ~GtkStatusItem();
    void start();
    bool isRegistered() const { return registered_; }

private:
    static void onBus(GObject*, GAsyncResult* result, gpointer self);
    static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer self);
    static void onRegistered(GObject* source, GAsyncResult* result, gpointer self);
    static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError**, gpointer self);

    GtkMenus& menus_;
    std::string id_, title_, iconName_, iconThemePath_;
    std::function<void()> activate_;
    GCancellable* cancellable_ = g_cancellable_new();
    GDBusConnection* bus_ = nullptr;
    guint object_ = 0;
    guint watch_ = 0;
    bool registered_ = false;
};

} // namespace qv::gtk
