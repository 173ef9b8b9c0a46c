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
//   {"t":"reply","id":N,"error":E}                    the call failed (its answer did not fit); the page gets E
//   {"t":"define","gen":G,"object":O}                 publish the document object in page G
//   {"t":"eval","gen":G,"script":S}
//   {"t":"invoke","gen":G,"name":F,"args":[...]}
//   {"t":"ping"}                                      the application is alive; a call is still being handled
// W is the web page's id, G the generation of the main frame's window object
// in that web process (each new page gets a new one).
// A push the application makes while it handles a call from the same web
// process carries "in":true: it belongs to that call and runs before the call
// returns, as if the call had run it. Any other push runs when the page's
// current script is done, in the order sent, even when it arrives while the
// page waits for a reply (a callback calling the bridge must not see later
// events run inside its own call).

#include <cerrno>
#include <cstdint>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/QVJSON.h"

namespace qvbridge {

// Largest message either side accepts; a longer length means a broken peer.
// Neither side sends a longer one: it fails that one call (or drops that one
// push) instead, and the bridge goes on.
inline constexpr uint32_t kMaxMessageBytes = 64u * 1024u * 1024u;

inline std::string messageBody(const nlohmann::json& message) {
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline bool fitsOnChannel(const std::string& body) { return body.size() <= kMaxMessageBytes; }

// Why a message of this size was not sent.
inline std::string tooLargeText(const char* what, size_t bytes) {
    return std::string(what) + " is too large for the bridge (" + std::to_string(bytes) + " bytes; at most " +
           std::to_string(kMaxMessageBytes / (1024 * 1024)) + " MiB)";
}

// The body with its length before it; the body must fit on the channel.
inline std::string frameBody(const std::string& body) {
    uint32_t length = static_cast<uint32_t>(body.size());
    std::string framed;
    framed.reserve(4 + body.size());
    for (int i = 0; i < 4; ++i) framed.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
    framed.append(body);
    return framed;
}

inline std::string frame(const nlohmann::json& message) { return frameBody(messageBody(message)); }

// Deepest nesting of arrays and objects a message may have; the bridge's own
// messages need three levels, and deeper values would only cost stack.
inline constexpr int kMaxNesting = 16;

// Accumulates received bytes and cuts them into messages.
class FrameDecoder {
public:
    void append(const char* data, size_t size) { buffer_.append(data, size); }
    // The next complete message, if one has arrived; sets broken on a bad frame.
    std::optional<nlohmann::json> next(bool& broken) {
        broken = false;
        if (buffered() < 4) return std::nullopt;
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= static_cast<uint32_t>(static_cast<unsigned char>(buffer_[offset_ + i])) << (8 * i);
        if (length > kMaxMessageBytes) {
            broken = true;
            return std::nullopt;
        }
        if (buffered() < 4 + static_cast<size_t>(length)) return std::nullopt;
        std::string body = buffer_.substr(offset_ + 4, length);
        offset_ += 4 + static_cast<size_t>(length);
        // Taken messages are dropped in bulk, not one by one from the front.
        if (offset_ == buffer_.size() || offset_ > (1u << 20)) {
            buffer_.erase(0, offset_);
            offset_ = 0;
        }
        if (!QVJSON::textNestsAtMost(body, kMaxNesting)) {
            broken = true;
            return std::nullopt;
        }
        auto message = nlohmann::json::parse(body, nullptr, false);
        if (message.is_discarded() || !message.is_object()) {
            broken = true;
            return std::nullopt;
        }
        return message;
    }
    bool empty() const { return buffered() == 0; }
    size_t buffered() const { return buffer_.size() - offset_; }

private:
    std::string buffer_;
    size_t offset_ = 0;
};

// Field readers that never throw: a field of the wrong type reads as absent.
inline std::string textField(const nlohmann::json& message, const char* key) {
    auto found = message.find(key);
    return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
}
inline uint64_t unsignedField(const nlohmann::json& message, const char* key) {
    auto found = message.find(key);
    return found != message.end() && found->is_number_unsigned() ? found->get<uint64_t>() : 0;
}
inline bool flagField(const nlohmann::json& message, const char* key) {
    auto found = message.find(key);
    return found != message.end() && found->is_boolean() && found->get<bool>();
}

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
