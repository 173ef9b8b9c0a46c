#include "platform/gtk/DemoService.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/QVLogger.h"

namespace qv::gtk {

namespace {

const char* contentType(const std::string& path) {
    auto ends = [&](const char* suffix) {
        std::string s(suffix);
        return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".png")) return "image/png";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".json")) return "application/json";
    return "application/octet-stream";
}

} // namespace

DemoService::~DemoService() {
    if (server_) {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
}

std::optional<std::string> DemoService::start(const std::string& directory, const std::string& applicationPath,
                                              int port) {
    std::error_code error;
    auto canonical = std::filesystem::canonical(directory, error);
    if (error) {
        QV_LOG_ERROR("The demo pages are missing at %s", directory.c_str());
        return std::nullopt;
    }
    directory_ = canonical.string();
    applicationPath_ = applicationPath;
    server_ = soup_server_new("server-header", "quorvia-demo", nullptr);
    soup_server_add_handler(server_, nullptr, handle, this, nullptr);
    GError* listenError = nullptr;
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
    g_object_unref(loopback);
    bool listening = soup_server_listen(server_, address, SoupServerListenOptions(0), &listenError);
    g_object_unref(address);
    if (!listening) {
        QV_LOG_ERROR("The demo service cannot listen on 127.0.0.1:%d: %s", port, listenError->message);
        g_error_free(listenError);
        return std::nullopt;
    }
    GSList* uris = soup_server_get_uris(server_);
    int chosen = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : port;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    std::string base = "http://127.0.0.1:" + std::to_string(chosen);
    QV_LOG_INFO("Demo service at %s%s", base.c_str(), applicationPath_.c_str());
    return base;
}

void DemoService::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<DemoService*>(data);
    const char* method = soup_server_message_get_method(message);
    if (g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) {
        soup_server_message_set_status(message, SOUP_STATUS_NOT_IMPLEMENTED, nullptr);
        return;
    }
    std::string request = path ? path : "/";
    std::string file;
    if (request == self->applicationPath_ || request == "/") file = "index.html";
    else file = request.substr(1);
    // Only files that lie inside the demo folder are served.
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(self->directory_) / file, error);
    std::string resolvedText = resolved.string();
    bool inside = !error && resolvedText.rfind(self->directory_ + "/", 0) == 0;
    if (!inside || !std::filesystem::is_regular_file(resolved, error)) {
        soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
        soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_STATIC, "Not found\n", 10);
        return;
    }
    std::ifstream stream(resolved, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    std::string body = contents.str();
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Cache-Control", "no-store");
    soup_server_message_set_response(message, contentType(resolvedText), SOUP_MEMORY_COPY, body.data(), body.size());
}

} // namespace qv::gtk
