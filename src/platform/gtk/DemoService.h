#pragma once

#include <optional>
#include <string>

#include <libsoup/soup.h>

namespace qv::gtk {

// The embedded demo service: the demo pages over HTTP on 127.0.0.1 only.
// The application page is served at its path ("/my/polls" by default) and
// every other file of the folder under its own name.
class DemoService {
public:
    DemoService() = default;
    ~DemoService();
    DemoService(const DemoService&) = delete;
    DemoService& operator=(const DemoService&) = delete;

    // Starts serving the folder on a free port (or the given one); returns
    // the base URL, or none with the reason logged.
    std::optional<std::string> start(const std::string& directory, const std::string& applicationPath, int port = 0);

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);

    SoupServer* server_ = nullptr;
    std::string directory_;
    std::string applicationPath_;
};

} // namespace qv::gtk
