#pragma once

#include <string>
#include <vector>

#include <gio/gio.h>

#include "platform/DesktopNotifications.h"

namespace qv::gtk {

// Desktop notifications through the session's notification service
// (org.freedesktop.Notifications). Every step is an asynchronous D-Bus call
// with a time limit, so a missing or hung service shows nothing and never
// holds the main thread.
class GtkDesktopNotifications : public DesktopNotifications {
public:
    // The desktop entry (the application id) names the application to the service.
    explicit GtkDesktopNotifications(std::string desktopEntry) : desktopEntry_(std::move(desktopEntry)) {}
    ~GtkDesktopNotifications() override;
    void setDelegate(DesktopNotificationsDelegate* delegate) override { delegate_ = delegate; }
    DesktopNotificationsDelegate* delegate() const override { return delegate_; }
    void notify(const DesktopNotification& notification) override;

    // How long a call to the service may take before it counts as failed.
    static constexpr int QVNotificationCallTimeoutMs = 5000;

private:
    enum class State { Idle, Connecting, AskingCapabilities, Ready, NoBus };
    static void onBus(GObject*, GAsyncResult* result, gpointer self);
    static void onCapabilities(GObject*, GAsyncResult* result, gpointer self);
    static void onNotified(GObject*, GAsyncResult* result, gpointer);
    void flush();
    void send(const DesktopNotification& notification);

    std::string desktopEntry_;
    DesktopNotificationsDelegate* delegate_ = nullptr;
    State state_ = State::Idle;
    GDBusConnection* bus_ = nullptr;
    GCancellable* cancellable_ = g_cancellable_new();
    bool bodyMarkup_ = false; // the service reads the text as markup: it is escaped
    std::vector<DesktopNotification> waiting_;
};

} // namespace qv::gtk
