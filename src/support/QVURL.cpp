/*
 * Derives the web origin of an absolute URL: QVOriginOfURL checks the scheme, cuts out the
 * authority that ends at '/', '?' or '#', drops user info, splits host from port with IPv6
 * brackets kept, lowercases scheme and host and fills in the scheme's default port. text() prints
 * the origin back, leaving out a port equal to that default.
 */
#include "support/QVURL.h"

#include <cctype>

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int defaultPort(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return 0;
}

} // namespace

std::string QVURLOrigin::text() const {
    std::string result = scheme + "://" + host;
    if (port != defaultPort(scheme)) result += ":" + std::to_string(port);
    return result;
}

std::optional<QVURLOrigin> QVOriginOfURL(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
                  (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
        if (!ok) return std::nullopt;
    }
    if (url.compare(colon, 3, "://") != 0) return std::nullopt;
    QVURLOrigin origin;
    origin.scheme = lower(url.substr(0, colon));
    size_t start = colon + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // rfind drops everything up to the last '@', so "a@b@host" leaves "host".
    if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    std::string host = authority;
    std::string port;
    // Colons inside brackets are not a port: "[::1]:8080" gives host "[::1]" and port "8080".
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return std::nullopt;
            port = authority.substr(close + 2);
        }
    } else if (size_t portColon = authority.rfind(':'); portColon != std::string::npos) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    if (host.empty()) return std::nullopt;
    origin.host = lower(host);
    // A trailing colon, as in "host:", also leaves the port empty and takes the default.
    if (port.empty()) {
        origin.port = defaultPort(origin.scheme);
    } else {
        // Five digits at most keeps stoi from overflowing; "99999" passes here and is refused
        // below.
        if (port.size() > 5) return std::nullopt;
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        origin.port = std::stoi(port);
        if (origin.port > 65535) return std::nullopt;
    }
    return origin;
}
