#pragma once

// The bridge channel between the application and the web process that shows
// its page: one Unix stream socket per web process, carrying length-prefixed
// binary frames. Everything from the application to the page travels on it
// in one order: replies to the page's calls, and pushes (define the object,
// evaluate a script, call a page function).
//
// A frame is its body's length (4 bytes) and the body. Every body has the same
// fixed head, then a text, then at most one value:
//   kind (1) flags (1) id (8) wpid (8) gen (8) number (8) | text length (4) text | value
// Numbers are in the host's byte order: both ends run on the same machine.
//
// Web process to application:
//   Hello      text: the per-launch secret; first frame, authenticates the peer
//   Cleared    id, wpid, gen, Main flag, text: the frame's URL   (a frame has a new window object)
//   Call       id, wpid, gen, text: page name, value: array of arguments typed by kind,
//              number: the page's content height when the HasNumber flag is set
//   Selection  id, wpid, flags Range, One, Editable                (may the selection change?)
//   Drag       id, wpid                                            (which drag sources are allowed?)
// Application to web process:
//   Reply      id, value
//   Failure    id, text: why the call failed (its answer did not fit); the page gets it
//   Define     gen, text: the object's name                       (publish the document object in page G)
//   Eval       gen, text: the script
//   Invoke     gen, text: the function's name, value: array of arguments
//   Ping       the application is alive; a call is still being handled
// W is the web page's id, G the generation of the main frame's window object
// in that web process (each new page gets a new one).
// A push the application makes while it handles a call from the same web
// process carries the In flag: it belongs to that call and runs before the call
// returns, as if the call had run it. Any other push runs when the page's
// current script is done, in the order sent, even when it arrives while the
// page waits for a reply (a callback calling the bridge must not see later
// events run inside its own call).
//
// Values: a tag byte, then Null, False, True (nothing more), Integer (8-byte
// signed), Double (8 bytes), Text (4-byte length, bytes), Array (4-byte count,
// elements). A frame is checked whole before anything reads it: bounds,
// tags, nesting; anything else makes it malformed.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace qvbridge {

// Largest message either side accepts; a longer length means a broken peer.
// Neither side sends a longer one: it fails that one call (or drops that one
// push) instead, and the bridge goes on.
inline constexpr uint32_t kMaxMessageBytes = 64u * 1024u * 1024u;

// Deepest nesting of arrays a frame's value may have; deeper values would
// only cost stack.
inline constexpr int kMaxNesting = 16;

enum class Kind : uint8_t {
    Hello = 1,
    Cleared,
    Call,
    Selection,
    Drag,
    Reply,
    Failure,
    Define,
    Eval,
    Invoke,
    Ping,
};
inline constexpr uint8_t kLastKind = static_cast<uint8_t>(Kind::Ping);

enum Flag : uint8_t {
    In = 1,
    Main = 2,
    Range = 4,
    One = 8,
    Editable = 16,
    HasNumber = 32,
};

enum class Tag : uint8_t { Null, BooleanFalse, BooleanTrue, Integer, Double, Text, Array };
inline constexpr uint8_t kLastTag = static_cast<uint8_t>(Tag::Array);

inline constexpr size_t kLengthBytes = 4;
inline constexpr size_t kIdOffset = 2;       // in the body
inline constexpr size_t kHeadBytes = 34;     // kind, flags, id, wpid, gen, number
inline constexpr size_t kBodyMinimum = kHeadBytes + 4;

// Why a message of this size was not sent.
inline std::string tooLargeText(const char* what, size_t bytes) {
    return std::string(what) + " is too large for the bridge (" + std::to_string(bytes) + " bytes; at most " +
           std::to_string(kMaxMessageBytes / (1024 * 1024)) + " MiB)";
}

// Appends frames to a buffer that is reused from call to call.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    // Starts a frame; finish() writes its length.
    void begin(Kind kind, uint8_t flags = 0, int64_t id = 0, uint64_t wpid = 0, uint64_t gen = 0, double number = 0,
               std::string_view text = {}) {
        start_ = out_.size();
        char head[kLengthBytes + kHeadBytes + 4];
        std::memset(head, 0, kLengthBytes);
        head[4] = static_cast<char>(kind);
        head[5] = static_cast<char>(flags);
        std::memcpy(head + 6, &id, 8);
        std::memcpy(head + 14, &wpid, 8);
        std::memcpy(head + 22, &gen, 8);
        std::memcpy(head + 30, &number, 8);
        uint32_t length = static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX));
        std::memcpy(head + 38, &length, 4);
        out_.append(head, sizeof head);
        out_.append(text.data(), text.size());
    }
    // The frame's body size so far.
    size_t bodySize() const { return out_.size() - start_ - kLengthBytes; }
    // Writes the length; false (and the frame taken back) when it is more than the channel carries.
    bool finish() {
        size_t body = bodySize();
        if (body > kMaxMessageBytes) {
            out_.resize(start_);
            return false;
        }
        uint32_t length = static_cast<uint32_t>(body);
        std::memcpy(out_.data() + start_, &length, 4);
        return true;
    }
    size_t start() const { return start_; }

    void null() { tag(Tag::Null); }
    void boolean(bool value) { tag(value ? Tag::BooleanTrue : Tag::BooleanFalse); }
    void integer(int64_t value) {
        tag(Tag::Integer);
        raw(&value, 8);
    }
    void number(double value) {
        tag(Tag::Double);
        raw(&value, 8);
    }
    void text(std::string_view value) {
        tag(Tag::Text);
        uint32_t length = static_cast<uint32_t>(std::min<size_t>(value.size(), UINT32_MAX));
        raw(&length, 4);
        out_.append(value.data(), value.size());
    }
    void array(uint32_t count) {
        tag(Tag::Array);
        raw(&count, 4);
    }
    // Appends bytes that already hold one whole value.
    void encoded(std::string_view value) { out_.append(value.data(), value.size()); }
    // A JSON value: arrays stay arrays, objects become null (the page's values have none).
    void json(const nlohmann::json& value, int depth = 0) {
        switch (value.type()) {
        case nlohmann::json::value_t::boolean: boolean(value.get<bool>()); break;
        case nlohmann::json::value_t::number_integer: integer(value.get<int64_t>()); break;
        case nlohmann::json::value_t::number_unsigned:
            if (value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) integer(value.get<int64_t>());
            else number(value.get<double>());
            break;
        case nlohmann::json::value_t::number_float: number(value.get<double>()); break;
        case nlohmann::json::value_t::string: text(value.get_ref<const std::string&>()); break;
        case nlohmann::json::value_t::array:
            if (depth >= kMaxNesting) {
                null();
                break;
            }
            array(static_cast<uint32_t>(value.size()));
            for (const auto& element : value) json(element, depth + 1);
            break;
        default: null(); break;
        }
    }

private:
    void tag(Tag t) { out_.push_back(static_cast<char>(t)); }
    void raw(const void* data, size_t size) { out_.append(static_cast<const char*>(data), size); }

    std::string& out_;
    size_t start_ = 0;
};

// A value inside a checked frame. Reading never fails: the frame was checked.
class Value {
public:
    Value() = default;
    explicit Value(const char* at) : at_(at) {}
    bool present() const { return at_ != nullptr; }
    Tag tag() const { return at_ ? static_cast<Tag>(*at_) : Tag::Null; }
    bool isNull() const { return tag() == Tag::Null; }
    bool isBoolean() const { return tag() == Tag::BooleanTrue || tag() == Tag::BooleanFalse; }
    bool isNumber() const { return tag() == Tag::Integer || tag() == Tag::Double; }
    bool isText() const { return tag() == Tag::Text; }
    bool isArray() const { return tag() == Tag::Array; }
    bool boolean() const { return tag() == Tag::BooleanTrue; }
    double number() const {
        if (tag() == Tag::Integer) return static_cast<double>(read<int64_t>(1));
        if (tag() == Tag::Double) return read<double>(1);
        return 0;
    }
    std::string_view text() const {
        if (!isText()) return {};
        return {at_ + 5, read<uint32_t>(1)};
    }
    uint32_t count() const { return isArray() ? read<uint32_t>(1) : 0; }
    // The first element of an array; next() walks on.
    Value first() const { return Value(at_ + 5); }
    Value next() const { return Value(at_ + size()); }
    size_t size() const {
        switch (tag()) {
        case Tag::Integer:
        case Tag::Double: return 9;
        case Tag::Text: return 5 + read<uint32_t>(1);
        case Tag::Array: {
            Value element = first();
            for (uint32_t i = count(); i > 0; --i) element = element.next();
            return static_cast<size_t>(element.at_ - at_);
        }
        default: return at_ ? 1 : 0;
        }
    }
    std::string_view bytes() const { return {at_, size()}; }
    nlohmann::json json() const {
        switch (tag()) {
        case Tag::BooleanFalse: return false;
        case Tag::BooleanTrue: return true;
        case Tag::Integer: return read<int64_t>(1);
        case Tag::Double: return read<double>(1);
        case Tag::Text: return std::string(text());
        case Tag::Array: {
            nlohmann::json array = nlohmann::json::array();
            Value element = first();
            for (uint32_t i = count(); i > 0; --i, element = element.next()) array.push_back(element.json());
            return array;
        }
        default: return nullptr;
        }
    }

private:
    template <typename T> T read(size_t offset) const {
        T value;
        std::memcpy(&value, at_ + offset, sizeof value);
        return value;
    }
    const char* at_ = nullptr;
};

// One checked frame's body; it points into bytes the caller keeps.
struct Message {
    Kind kind = Kind::Ping;
    uint8_t flags = 0;
    int64_t id = 0;
    uint64_t wpid = 0;
    uint64_t gen = 0;
    double number = 0;
    std::string_view text;
    Value value; // absent when the frame carries none
    std::string_view body; // the whole body

    bool has(Flag flag) const { return (flags & flag) != 0; }
};

namespace detail {
// Checks one value; returns the byte after it, or null when it is malformed.
inline const char* checkValue(const char* at, const char* end, int depth) {
    if (at >= end) return nullptr;
    uint8_t tag = static_cast<uint8_t>(*at);
    if (tag > kLastTag) return nullptr;
    switch (static_cast<Tag>(tag)) {
    case Tag::Integer:
    case Tag::Double: return end - at >= 9 ? at + 9 : nullptr;
    case Tag::Text: {
        if (end - at < 5) return nullptr;
        uint32_t length;
        std::memcpy(&length, at + 1, 4);
        return static_cast<size_t>(end - at - 5) >= length ? at + 5 + length : nullptr;
    }
    case Tag::Array: {
        if (end - at < 5 || depth >= kMaxNesting) return nullptr;
        uint32_t count;
        std::memcpy(&count, at + 1, 4);
        // Each element takes a byte at least: a count beyond the bytes left is a lie.
        if (static_cast<size_t>(end - at - 5) < count) return nullptr;
        at += 5;
        for (uint32_t i = 0; i < count && at; ++i) at = checkValue(at, end, depth + 1);
        return at;
    }
    default: return at + 1;
    }
}
} // namespace detail

// Reads and checks a body; none when it is malformed.
inline std::optional<Message> parse(std::string_view body) {
    if (body.size() < kBodyMinimum) return std::nullopt;
    const char* p = body.data();
    const char* end = p + body.size();
    Message m;
    m.body = body;
    uint8_t kind = static_cast<uint8_t>(p[0]);
    if (kind == 0 || kind > kLastKind) return std::nullopt;
    m.kind = static_cast<Kind>(kind);
    m.flags = static_cast<uint8_t>(p[1]);
    std::memcpy(&m.id, p + 2, 8);
    std::memcpy(&m.wpid, p + 10, 8);
    std::memcpy(&m.gen, p + 18, 8);
    std::memcpy(&m.number, p + 26, 8);
    uint32_t length;
    std::memcpy(&length, p + 34, 4);
    p += kBodyMinimum;
    if (static_cast<size_t>(end - p) < length) return std::nullopt;
    m.text = std::string_view(p, length);
    p += length;
    if (p == end) return m;
    const char* after = detail::checkValue(p, end, 0);
    if (after != end) return std::nullopt; // a broken value, or bytes after it
    m.value = Value(p);
    return m;
}

// Accumulates received bytes and cuts them into bodies.
class FrameDecoder {
public:
    void append(const char* data, size_t size) {
        // Taken messages are dropped in bulk, not one by one from the front.
        if (offset_ == buffer_.size()) {
            buffer_.clear();
            offset_ = 0;
        } else if (offset_ > (1u << 20)) {
            buffer_.erase(0, offset_);
            offset_ = 0;
        }
        buffer_.append(data, size);
    }
    // The next complete body, if one has arrived; sets broken on a bad length.
    // The view holds until the next append.
    std::optional<std::string_view> next(bool& broken) {
        broken = false;
        if (buffered() < kLengthBytes) return std::nullopt;
        uint32_t length;
        std::memcpy(&length, buffer_.data() + offset_, 4);
        if (length > kMaxMessageBytes || length < kBodyMinimum) {
            broken = true;
            return std::nullopt;
        }
        if (buffered() < kLengthBytes + static_cast<size_t>(length)) return std::nullopt;
        std::string_view body(buffer_.data() + offset_ + kLengthBytes, length);
        offset_ += kLengthBytes + static_cast<size_t>(length);
        return body;
    }
    bool empty() const { return buffered() == 0; }
    size_t buffered() const { return buffer_.size() - offset_; }

private:
    std::string buffer_;
    size_t offset_ = 0;
};

// Writes all bytes to a socket; false when the peer is gone.
inline bool writeAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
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
inline bool writeAll(int fd, const std::string& data) { return writeAll(fd, data.data(), data.size()); }

} // namespace qvbridge
