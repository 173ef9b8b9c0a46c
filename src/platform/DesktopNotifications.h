#pragma once

#include <string>
#include <vector>

namespace qv {

// One desktop notification: a title and a text, of one of the kinds the
// application registered. No icon and no click context: nothing comes back.
struct DesktopNotification {
    std::string title;
    std::string description;
    std::string kind;
    int priority = 0;
    bool sticky = false;
};

// The kinds of notification an application may post, and which of them are
// on until the user turns them off.
struct DesktopNotificationRegistration {
    std::vector<std::string> allKinds;
    std::vector<std::string> defaultKinds;
    int version = 1;
};

class DesktopNotificationsDelegate {
public:
    virtual ~DesktopNotificationsDelegate() = default;
    virtual DesktopNotificationRegistration registrationDictionary() = 0;
};

// Desktop notifications. Posting never blocks the main thread: when no
// notification service answers, nothing is shown and the call has returned.
class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;
    virtual void setDelegate(DesktopNotificationsDelegate* delegate) = 0;
    virtual DesktopNotificationsDelegate* delegate() const = 0;
    // Shows the notification when its kind is registered and on.
    virtual void notify(const DesktopNotification& notification) = 0;
};

// Whether the delegate's registration lets a kind be shown.
inline bool QVNotificationKindEnabled(DesktopNotificationsDelegate* delegate, const std::string& kind) {
    if (!delegate) return false;
    auto registration = delegate->registrationDictionary();
    for (const auto& enabled : registration.defaultKinds)
        if (enabled == kind) return true;
    return false;
}

// Hands a URL to the desktop's default handler (the browser for web URLs).
class URLOpener {
public:
    virtual ~URLOpener() = default;
    // False when the desktop could not open it.
    virtual bool openURL(const std::string& url) = 0;
};

} // namespace qv
