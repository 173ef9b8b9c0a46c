#pragma once

// The bridge channel between the application and the web process that shows
// its page: one Unix stream socket per web process, carrying length-prefixed
// JSON messages. Everything from the application to the page travels on it
// in one order: replies to the page's calls, and pushes (define the object,
// evaluate a script, call a page function).
//
// Web process to application:
//   {"t":"hello","secret":S}                          first message, authenticates the peer
//   {"t":"cleared","id":N,"wpid":W,"gen":G,"main":B,"url":U}   a frame has a new window object
//   {"t":"call","id":N,"wpid":W,"gen":G,"name":P,"args":[...]}  a page call, arguments typed by kind
//   {"t":"selection","id":N,"wpid":W,"range":B,"one":B,"editable":B}  may the selection change?
//   {"t":"drag","id":N,"wpid":W}                      which drag sources are allowed?
// Application to web process:
//   {"t":"reply","id":N,"value":V}
//   {"t":"define","gen":G,"object":O}                 publish the document object in page G
//   {"t":"eval","gen":G,"script":S}
//   {"t":"invoke","gen":G,"name":F,"args":[...]}
//   {"t":"ping"}                                      the application is alive; a call is still being handled
// W is the web page's id, G the generation of the main frame's window object
// in that web process (each new page gets a new one).

#include <cerrno>
#include <cstdint>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace qvbridge {

// Largest message either side accepts; a longer length means a broken peer.
inline constexpr uint32_t kMaxMessageBytes = 64u * 1024u * 1024u;

inline std::string frame(const nlohmann::json& message) {
    std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    uint32_t length = static_cast<uint32_t>(body.size());
    std::string framed(4, '\0');
    for (int i = 0; i < 4; ++i) framed[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    return framed + body;
}

// Accumulates received bytes and cuts them into messages.
class FrameDecoder {
public:
    void append(const char* data, size_t size) { buffer_.append(data, size); }
    // The next complete message, if one has arrived; sets broken on a bad frame.
    std::optional<nlohmann::json> next(bool& broken) {
        broken = false;
        if (buffer_.size() < 4) return std::nullopt;
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(static_cast<unsigned char>(buffer_[i])) << (8 * i);
        if (length > kMaxMessageBytes) {
            broken = true;
            return std::nullopt;
        }
        if (buffer_.size() < 4 + static_cast<size_t>(length)) return std::nullopt;
        std::string body = buffer_.substr(4, length);
        buffer_.erase(0, 4 + static_cast<size_t>(length));
        auto message = nlohmann::json::parse(body, nullptr, false);
        if (message.is_discarded() || !message.is_object()) {
            broken = true;
            return std::nullopt;
        }
        return message;
    }
    bool empty() const { return buffer_.empty(); }

private:
    std::string buffer_;
};

// Writes all bytes to a blocking socket; false when the peer is gone.
inline bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace qvbridge
