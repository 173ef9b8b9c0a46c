/*
 * Shows desktop notifications through the session's notification service over D-Bus, with every
 * step asynchronous. The first notify fetches the session bus, and onBus then asks the service for
 * its capabilities. Notifications that arrive in the meantime wait in a bounded queue. Once the
 * capabilities reply or its failure sets the Ready state, flush sends them. If the bus cannot be
 * had, the state becomes NoBus and later notifications are dropped. All calls share one
 * cancellable, and the callbacks return on cancellation before touching the object.
 */
#include "platform/gtk/GtkNotifications.h"

#include "support/QVJSON.h"
#include "support/QVLogger.h"

namespace qv::gtk {

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Notifications that wait for the bus; more than this while it does not come are dropped.
constexpr size_t kMaxWaiting = 32;
} // namespace

GtkDesktopNotifications::~GtkDesktopNotifications() {
    // Replies still on their way find no one.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    // bus_ is only set once onBus got a connection, so it can still be null here.
    if (bus_) g_object_unref(bus_);
}

void GtkDesktopNotifications::notify(const DesktopNotification& notification) {
    if (!QVNotificationKindEnabled(delegate_, notification.kind)) {
        QV_LOG_DEBUG("Not showing a notification of the kind %s: it is not registered and on",
                     QVLogExcerpt(notification.kind, 64).c_str());
        return;
    }
    // Idle is only seen by the first call. Connecting and AskingCapabilities take the default
    // branch and queue.
    switch (state_) {
    case State::NoBus:
        QV_LOG_DEBUG("No session bus: the notification is not shown");
        return;
    case State::Ready:
        send(notification);
        return;
    case State::Idle:
        // The state changes before the request, so further calls made before the bus arrives queue
        // instead of asking for the bus again.
        state_ = State::Connecting;
        g_bus_get(G_BUS_TYPE_SESSION, cancellable_, &GtkDesktopNotifications::onBus, this);
        [[fallthrough]];
    default:
        // Once 32 wait, each further notification is dropped without a log line.
        if (waiting_.size() < kMaxWaiting) waiting_.push_back(notification);
    }
}

void GtkDesktopNotifications::onBus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (!cancelled) QV_LOG_ERROR("Desktop notifications are off: no session bus (%s)", error->message);
        g_error_free(error);
        // Only a real failure reaches the lines below: NoBus is final, and the waiting
        // notifications are discarded.
        if (cancelled) return; // the object is gone
        auto* self = static_cast<GtkDesktopNotifications*>(data);
        self->state_ = State::NoBus;
        self->waiting_.clear();
        return;
    }
    auto* self = static_cast<GtkDesktopNotifications*>(data);
    // Holds the reference g_bus_get_finish returned; the destructor releases it.
    self->bus_ = bus;
    self->state_ = State::AskingCapabilities;
    // Whether the service reads markup decides how the text travels.
    g_dbus_connection_call(bus, kService, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, QVNotificationCallTimeoutMs, self->cancellable_,
                           &GtkDesktopNotifications::onCapabilities, self);
}

void GtkDesktopNotifications::onCapabilities(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Errors other than cancellation still lead to Ready, with bodyMarkup_ left false, so the text
    // goes out unescaped.
    if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;
    }
    auto* self = static_cast<GtkDesktopNotifications*>(data);
    if (reply) {
        GVariantIter* capabilities = nullptr;
        const char* capability = nullptr;
        g_variant_get(reply, "(as)", &capabilities);
        // "&s" borrows each string from the reply, so the loop must end before the reply is
        // released.
        while (g_variant_iter_next(capabilities, "&s", &capability))
            if (g_strcmp0(capability, "body-markup") == 0) self->bodyMarkup_ = true;
        g_variant_iter_free(capabilities);
        g_variant_unref(reply);
    } else {
        QV_LOG_DEBUG("The notification service did not tell its capabilities: %s", error->message);
        g_error_free(error);
    }
    self->state_ = State::Ready;
    self->flush();
}

void GtkDesktopNotifications::flush() {
    auto waiting = std::move(waiting_);
    // Makes the moved-from member definitely empty before anything new can be queued.
    waiting_.clear();
    for (const auto& notification : waiting) send(notification);
}

void GtkDesktopNotifications::send(const DesktopNotification& notification) {
    // The text is shown literally: a service that reads markup gets it escaped.
    gchar* body = bodyMarkup_ ? g_markup_escape_text(notification.description.c_str(), -1)
                              : g_strdup(notification.description.c_str());
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // Priority 0 is the normal urgency.
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(notification.priority > 0 ? 2 : 1));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktopEntry_.c_str()));
    if (notification.sticky) g_variant_builder_add(&hints, "{sv}", "resident", g_variant_new_boolean(TRUE));
    GVariantBuilder actions; // none: nothing comes back from a click
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    const char* application = g_get_application_name();
    // Replaces-id 0 asks for a new notification. The last value is the expiry: 0 keeps a sticky
    // notification until dismissed, and -1 lets the service decide.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", application ? application : "", 0u, "" /* no icon */,
                                         notification.title.c_str(), body, &actions, &hints,
                                         notification.sticky ? 0 : -1);
    // g_variant_new has taken its own copy of the text, so the buffer can go before the call.
    g_free(body);
    g_dbus_connection_call(bus_, kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, QVNotificationCallTimeoutMs, cancellable_,
                           &GtkDesktopNotifications::onNotified, nullptr);
}

void GtkDesktopNotifications::onNotified(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    // Cancelled calls are expected on destruction and are not logged.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        QV_LOG_INFO("The desktop's notification service did not show a notification: %s", error->message);
    g_error_free(error);
}

} // namespace qv::gtk
