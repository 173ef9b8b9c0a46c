/*
 * Keeps the web process's side of the bridge socket: connect sends the Hello frame, and request
 * stamps an id and length into a pooled frame buffer, sends it and reads until its reply comes.
 * receive cuts bodies out of the decoder and refills it from the socket. Replies for other ids are
 * parked in earlyReplies_, pushes flagged In run at once and may start nested requests counted by
 * depth_, and other pushes queue for runArrivedPushes. Any send or receive error, timeout or
 * malformed frame closes the socket through breakBridge, after which requests return none at once.
 */
#include "webext/BridgeClient.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace qvbridge {

BridgeClient::~BridgeClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool BridgeClient::connect(const std::string& socketPath, const std::string& secret, int timeoutMs) {
    timeoutMs_ = timeoutMs;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must keep room for the terminating NUL that the copy below includes.
    if (socketPath.size() >= sizeof address.sun_path) {
        failure_ = "the bridge's socket path is too long";
        return false;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        breakBridge(std::string("cannot connect to the application: ") + std::strerror(errno));
        return false;
    }
    // A blocking read that gives up after the timeout waits for a reply with
    // one system call instead of a poll and a read.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string hello;
    Writer writer(hello);
    writer.begin(Kind::Hello, 0, 0, 0, 0, 0, secret);
    writer.finish();
    return sendFrame(hello);
}

void BridgeClient::breakBridge(const std::string& why) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // The first reason is kept; later breaks of an already closed bridge do not replace it.
    if (failure_.empty()) failure_ = why;
}

std::string BridgeClient::takeBuffer() {
    if (spare_.empty()) return std::string();
    std::string buffer = std::move(spare_.back());
    spare_.pop_back();
    buffer.clear();
    return buffer;
}

void BridgeClient::giveBack(std::string&& buffer) {
    // The pool keeps at most eight buffers of at most 1 MiB capacity each; others are freed, so
    // one huge call does not pin its memory.
    if (spare_.size() < 8 && buffer.capacity() <= (1u << 20)) spare_.push_back(std::move(buffer));
}

bool BridgeClient::sendFrame(const std::string& frame) {
    if (fd_ < 0) return false;
    if (!writeAll(fd_, frame)) {
        breakBridge("the application closed the bridge");
        return false;
    }
    return true;
}

std::optional<Message> BridgeClient::receive(bool wait) {
    for (;;) {
        bool broken = false;
        // Bodies already decoded are served before the socket is read; a body whose length is good
        // but which fails parse breaks the bridge just like a bad length.
        if (auto body = decoder_.next(broken)) {
            if (auto message = parse(*body)) return message;
            broken = true;
        }
        if (broken) {
            breakBridge("the application sent a malformed message");
            return std::nullopt;
        }
        if (fd_ < 0) return std::nullopt;
        char buffer[65536];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, wait ? 0 : MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        // In a waiting read this is the SO_RCVTIMEO limit set in connect running out; in a
        // non-waiting one it only means nothing has arrived.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait) breakBridge("the application did not answer in time");
            return std::nullopt;
        }
        if (n <= 0) {
            breakBridge("the application closed the bridge");
            return std::nullopt;
        }
        decoder_.append(buffer, static_cast<size_t>(n));
        wait = true; // the rest of a started message must follow
    }
}

void BridgeClient::runPush(std::string_view body) {
    // The push's own copy: running it may call the bridge, which reads more into the decoder.
    std::string copy = takeBuffer();
    copy.assign(body);
    if (auto push = parse(copy); push && pushHandler_) pushHandler_(*push);
    giveBack(std::move(copy));
}

std::optional<Message> BridgeClient::request(std::string&& frame) {
    callFailure_.clear();
    if (fd_ < 0) {
        giveBack(std::move(frame));
        return std::nullopt;
    }
    int64_t id = nextRequest_++;
    // A frame too short for the fixed head and text length has no room for the id; it fails
    // without setting callFailure.
    if (frame.size() < kLengthBytes + kBodyMinimum) {
        giveBack(std::move(frame));
        return std::nullopt;
    }
    std::memcpy(frame.data() + kLengthBytes + kIdOffset, &id, 8);
    size_t body = frame.size() - kLengthBytes;
    // The application would take a longer message for a broken peer; this call fails alone.
    if (body > kMaxMessageBytes) {
        callFailure_ = tooLargeText("the call", body);
        giveBack(std::move(frame));
        return std::nullopt;
    }
    uint32_t length = static_cast<uint32_t>(body);
    std::memcpy(frame.data(), &length, 4);
    bool sent = sendFrame(frame);
    giveBack(std::move(frame));
    if (!sent) return std::nullopt;
    ++depth_;
    bool answered = false;
    for (;;) {
        // A nested request run by a push below may have read this call's reply first and parked
        // it: call 3 waits, a push makes call 4, which reads reply 3 before its own.
        if (auto early = earlyReplies_.find(id); early != earlyReplies_.end()) {
            reply_.swap(early->second);
            earlyReplies_.erase(early);
            answered = true;
            break;
        }
        auto incoming = receive(true);
        if (!incoming) break;
        if (incoming->kind == Kind::Reply || incoming->kind == Kind::Failure) {
            if (incoming->id == id) {
                // Copied because the body points into the decoder's buffer, which the next receive
                // may move; the returned Message points into reply_.
                reply_.assign(incoming->body);
                answered = true;
                break;
            }
            earlyReplies_[incoming->id].assign(incoming->body);
            continue;
        }
        if (incoming->has(Flag::In)) runPush(incoming->body);
        else waitingPushes_.emplace_back(incoming->body);
    }
    --depth_;
    // Unanswered means receive broke the bridge; failure() holds why.
    if (!answered) return std::nullopt;
    auto reply = parse(reply_);
    if (reply && reply->kind == Kind::Failure) {
        callFailure_ = reply->text.empty() ? "the application could not answer" : std::string(reply->text);
        return std::nullopt;
    }
    return reply;
}

void BridgeClient::runArrivedPushes() {
    // Pushes parked during calls run first, keeping them ahead of those still in the socket.
    while (!waitingPushes_.empty()) {
        std::string push = std::move(waitingPushes_.front());
        waitingPushes_.pop_front();
        if (auto message = parse(push); message && pushHandler_) pushHandler_(*message);
    }
    while (auto message = receive(false)) {
        if (message->kind == Kind::Reply || message->kind == Kind::Failure) continue; // nobody waits for it any more
        runPush(message->body);
    }
}

} // namespace qvbridge
