#pragma once

#include <optional>
#include <string>

// The origin of a URL: scheme, host and port, as the web compares them.
struct QVURLOrigin {
    std::string scheme; // lower case
    std::string host;   // lower case, brackets kept for IPv6
    int port = 0;       // the scheme's default when the URL names none
    friend bool operator==(const QVURLOrigin&, const QVURLOrigin&) = default;
    std::string text() const;
};

// The origin of an absolute URL with an authority ("scheme://host..."), or
// none for anything else (relative texts, "about:blank", "data:" URLs).
std::optional<QVURLOrigin> QVOriginOfURL(const std::string& url);
