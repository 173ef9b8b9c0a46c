#pragma once

#include <string>

namespace qv {

// Desktop notifications. Posting never blocks the main thread.
class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;
    virtual void post(const std::string& title, const std::string& message) = 0;
};

// Hands a URL to the desktop's default handler (the browser for web URLs).
class URLOpener {
public:
    virtual ~URLOpener() = default;
    // False when the desktop could not open it.
    virtual bool openURL(const std::string& url) = 0;
};

} // namespace qv
