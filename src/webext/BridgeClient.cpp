#include "webext/BridgeClient.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using nlohmann::json;

namespace qvbridge {

BridgeClient::~BridgeClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool BridgeClient::connect(const std::string& socketPath, const std::string& secret, int timeoutMs) {
    timeoutMs_ = timeoutMs;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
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
    return send({{"t", "hello"}, {"secret", secret}});
}

void BridgeClient::breakBridge(const std::string& why) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (failure_.empty()) failure_ = why;
}

bool BridgeClient::send(const json& message) { return sendBody(messageBody(message)); }

bool BridgeClient::sendBody(const std::string& body) {
    if (fd_ < 0) return false;
    if (!writeAll(fd_, frameBody(body))) {
        breakBridge("the application closed the bridge");
        return false;
    }
    return true;
}

std::optional<json> BridgeClient::receive(bool wait) {
    for (;;) {
        bool broken = false;
        if (auto message = decoder_.next(broken)) return message;
        if (broken) {
            breakBridge("the application sent a malformed message");
            return std::nullopt;
        }
        if (fd_ < 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, wait ? timeoutMs_ : 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            if (wait) breakBridge("the application did not answer in time");
            return std::nullopt;
        }
        char buffer[65536];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            breakBridge("the application closed the bridge");
            return std::nullopt;
        }
        decoder_.append(buffer, static_cast<size_t>(n));
        wait = true; // the rest of a started message must follow
    }
}

std::optional<json> BridgeClient::request(json message) {
    callFailure_.clear();
    if (fd_ < 0) return std::nullopt;
    int64_t id = nextRequest_++;
    message["id"] = id;
    std::string body = messageBody(message);
    // The application would take a longer message for a broken peer; this call fails alone.
    if (!fitsOnChannel(body)) {
        callFailure_ = tooLargeText("the call", body.size());
        return std::nullopt;
    }
    if (!sendBody(body)) return std::nullopt;
    ++depth_;
    std::optional<json> reply;
    for (;;) {
        if (auto early = earlyReplies_.find(id); early != earlyReplies_.end()) {
            reply = std::move(early->second);
            earlyReplies_.erase(early);
            break;
        }
        auto incoming = receive(true);
        if (!incoming) break;
        if (textField(*incoming, "t") == "reply") {
            auto found = incoming->find("id");
            int64_t replyTo = found != incoming->end() && found->is_number_integer() ? found->get<int64_t>() : -1;
            if (replyTo == id) {
                reply = std::move(*incoming);
                break;
            }
            earlyReplies_[replyTo] = std::move(*incoming);
            continue;
        }
        auto in = incoming->find("in");
        if (in != incoming->end() && in->is_boolean() && in->get<bool>()) {
            if (pushHandler_) pushHandler_(*incoming);
        } else {
            waitingPushes_.push_back(std::move(*incoming));
        }
    }
    --depth_;
    if (reply) {
        if (auto error = reply->find("error"); error != reply->end()) {
            callFailure_ = error->is_string() ? error->get<std::string>() : "the application could not answer";
            return std::nullopt;
        }
    }
    return reply;
}

void BridgeClient::runArrivedPushes() {
    while (!waitingPushes_.empty()) {
        nlohmann::json push = std::move(waitingPushes_.front());
        waitingPushes_.pop_front();
        if (pushHandler_) pushHandler_(push);
    }
    while (auto message = receive(false)) {
        if (textField(*message, "t") == "reply") continue; // nobody waits for it any more
        if (pushHandler_) pushHandler_(*message);
    }
}

} // namespace qvbridge
