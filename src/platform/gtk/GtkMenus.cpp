#include "platform/gtk/GtkMenus.h"

#include <cctype>

#include "platform/gtk/GtkWindowImpl.h"
#include "support/QVJSON.h"
#include "support/QVLogger.h"

namespace qv::gtk {

// ---- the menu

GtkMenus::~GtkMenus() {
    if (open_) gtk_widget_destroy(open_);
    if (anchor_) gtk_widget_destroy(anchor_);
    for (const auto& action : actions_) g_action_map_remove_action(G_ACTION_MAP(application_), action.c_str());
    if (model_) g_object_unref(model_);
}

std::string GtkMenus::acceleratorFor(const std::string& keyEquivalent) {
    std::string accelerator;
    std::string rest = keyEquivalent;
    for (size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
        std::string modifier = rest.substr(0, plus);
        if (modifier == "Ctrl") accelerator += "<Control>";
        else if (modifier == "Shift") accelerator += "<Shift>";
        else if (modifier == "Alt") accelerator += "<Alt>";
        rest = rest.substr(plus + 1);
    }
    if (rest.size() == 1) rest[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
    return accelerator + rest;
}

void GtkMenus::setMainMenu(const Menu& menu, MenuDelegate* delegate) {
    for (const auto& action : actions_) g_action_map_remove_action(G_ACTION_MAP(application_), action.c_str());
    actions_.clear();
    if (model_) g_object_unref(model_);
    menu_ = menu;
    delegate_ = delegate;
    model_ = g_menu_new();
    GMenu* section = g_menu_new();
    auto closeSection = [&] {
        if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) g_menu_append_section(model_, nullptr, G_MENU_MODEL(section));
        g_object_unref(section);
        section = g_menu_new();
    };
    for (const auto& item : menu_.items) {
        if (item.separator) {
            closeSection();
            continue;
        }
        std::string detailed = "app." + item.action;
        GMenuItem* entry = g_menu_item_new(item.title.c_str(), detailed.c_str());
        std::string accelerator = item.keyEquivalent.empty() ? "" : acceleratorFor(item.keyEquivalent);
        if (!accelerator.empty()) g_menu_item_set_attribute(entry, "accel", "s", accelerator.c_str());
        g_menu_append_item(section, entry);
        g_object_unref(entry);
        GSimpleAction* action = g_simple_action_new(item.action.c_str(), nullptr);
        g_signal_connect(action, "activate", G_CALLBACK(onActivate), this);
        g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action));
        g_object_unref(action);
        actions_.push_back(item.action);
        const char* accels[] = {accelerator.c_str(), nullptr};
        if (!accelerator.empty()) gtk_application_set_accels_for_action(application_, detailed.c_str(), accels);
    }
    closeSection();
    g_object_unref(section);
}

void GtkMenus::onActivate(GSimpleAction* action, GVariant*, gpointer data) {
    auto* self = static_cast<GtkMenus*>(data);
    // The delegate validates again: a key may come for an item that is off now.
    if (self->delegate_) self->delegate_->performAction(g_action_get_name(G_ACTION(action)));
}

void GtkMenus::setEnabledByValidation(bool validate) {
    for (const auto& item : menu_.items) {
        if (item.separator) continue;
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(application_), item.action.c_str());
        if (!action) continue;
        bool enabled = !validate || !delegate_ || delegate_->validateMenuItem(item);
        g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
        if (validate) QV_LOG_DEBUG("Menu item %s is %s", item.action.c_str(), enabled ? "enabled" : "disabled");
    }
}

void GtkMenus::popUpMainMenu(Window& window, QVPoint locationInWindow) {
    auto* gtkWindow = dynamic_cast<GtkWindowImpl*>(&window);
    GdkWindow* gdkWindow = gtkWindow ? gtk_widget_get_window(GTK_WIDGET(gtkWindow->gtkWindow())) : nullptr;
    if (!gdkWindow) return;
    // Window coordinates count from the bottom; X counts from the top.
    GdkRectangle rect{static_cast<int>(locationInWindow.x),
                      static_cast<int>(window.frame().size.height - locationInWindow.y), 1, 1};
    popUp(GTK_WIDGET(gtkWindow->gtkWindow()), gdkWindow, rect, GtkWindowImpl::currentPointerEvent());
}

void GtkMenus::popUpAtScreenPoint(int x, int y) {
    if (!anchor_) {
        anchor_ = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_set_application(GTK_WINDOW(anchor_), application_);
    }
    popUp(anchor_, gdk_get_default_root_window(), GdkRectangle{x, y, 1, 1}, nullptr);
}

void GtkMenus::popUp(GtkWidget* attachTo, GdkWindow* window, GdkRectangle rect, GdkEvent* trigger) {
    if (!model_ || open_) return;
    setEnabledByValidation(true);
    GtkWidget* menu = gtk_menu_new_from_model(G_MENU_MODEL(model_));
    gtk_menu_attach_to_widget(GTK_MENU(menu), attachTo, nullptr);
    open_ = menu;
    if (delegate_) delegate_->menuWillOpen(menu_);
    g_signal_connect(menu, "hide", G_CALLBACK(onMenuHidden), this);
    gtk_menu_popup_at_rect(GTK_MENU(menu), window, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    QV_LOG_DEBUG("Application menu opened at %d, %d", rect.x, rect.y);
}

void GtkMenus::onMenuHidden(GtkWidget* menu, gpointer data) {
    auto* self = static_cast<GtkMenus*>(data);
    if (self->open_ != menu) return;
    self->open_ = nullptr;
    self->setEnabledByValidation(false);
    QV_LOG_DEBUG("Application menu closed");
    if (self->delegate_) self->delegate_->menuDidClose(self->menu_);
    // Gone once the item chosen (if any) has run.
    g_idle_add([](gpointer widget) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(widget));
        return G_SOURCE_REMOVE;
    }, menu);
}

// ---- the status icon

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemXML = R"(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)";

GDBusNodeInfo* itemInterface() {
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemXML, nullptr);
    return info;
}

} // namespace

GtkStatusItem::GtkStatusItem(GtkMenus& menus, std::string id, std::string title, std::string iconName,
                             std::string iconThemePath, std::function<void()> activate)
    : menus_(menus), id_(std::move(id)), title_(std::move(title)), iconName_(std::move(iconName)),
      iconThemePath_(std::move(iconThemePath)), activate_(std::move(activate)) {}

GtkStatusItem::~GtkStatusItem() {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (watch_) g_bus_unwatch_name(watch_);
    if (bus_ && object_) g_dbus_connection_unregister_object(bus_, object_);
    if (bus_) g_object_unref(bus_);
}

void GtkStatusItem::start() { g_bus_get(G_BUS_TYPE_SESSION, cancellable_, &GtkStatusItem::onBus, this); }

void GtkStatusItem::onBus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (!cancelled) QV_LOG_DEBUG("No status icon: no session bus (%s)", error->message);
        g_error_free(error);
        return;
    }
    auto* self = static_cast<GtkStatusItem*>(data);
    self->bus_ = bus;
    static const GDBusInterfaceVTable vtable = {&GtkStatusItem::onMethodCall, &GtkStatusItem::onGetProperty, nullptr, {}};
    self->object_ = g_dbus_connection_register_object(bus, kItemPath, itemInterface()->interfaces[0], &vtable, self,
                                                      nullptr, &error);
    if (!self->object_) {
        QV_LOG_ERROR("No status icon: %s", error->message);
        g_error_free(error);
        return;
    }
    // The desktop's watcher may come and go (a panel restarts): register each time it appears.
    self->watch_ = g_bus_watch_name_on_connection(bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  &GtkStatusItem::onWatcherAppeared, &GtkStatusItem::onWatcherVanished,
                                                  self, nullptr);
}

void GtkStatusItem::onWatcherAppeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<GtkStatusItem*>(data);
    g_dbus_connection_call(bus, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", g_dbus_connection_get_unique_name(bus)), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, self->cancellable_, &GtkStatusItem::onRegistered, self);
}

void GtkStatusItem::onWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<GtkStatusItem*>(data);
    if (self->registered_) QV_LOG_DEBUG("The desktop's status icon host went away");
    self->registered_ = false;
}

void GtkStatusItem::onRegistered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            QV_LOG_INFO("The desktop did not take the status icon: %s", error->message);
        g_error_free(error);
        return;
    }
    g_variant_unref(reply);
    static_cast<GtkStatusItem*>(data)->registered_ = true;
    QV_LOG_INFO("Status icon registered with the desktop");
}

void GtkStatusItem::onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<GtkStatusItem*>(data);
    gint32 x = 0, y = 0;
    if (g_strcmp0(method, "Scroll") != 0) g_variant_get(parameters, "(ii)", &x, &y);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Answered first: what they do may run a while, and the host waits for no result.
    if (g_strcmp0(method, "ContextMenu") == 0) self->menus_.popUpAtScreenPoint(x, y);
    else if (g_strcmp0(method, "Activate") == 0 && self->activate_) self->activate_();
}

GVariant* GtkStatusItem::onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                       GError**, gpointer data) {
    auto* self = static_cast<GtkStatusItem*>(data);
    std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(self->id_.c_str());
    if (name == "Title") return g_variant_new_string(self->title_.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName") return g_variant_new_string(self->iconName_.c_str());
    if (name == "IconThemePath") return g_variant_new_string(self->iconThemePath_.c_str());
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    return nullptr;
}

} // namespace qv::gtk
