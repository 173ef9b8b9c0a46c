#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "webext/BridgeProtocol.h"

namespace qvbridge {

// The web process's end of the bridge. A request blocks until its reply
// arrives; a push that the application produced while handling the call
// runs on the way, so it runs before the call returns. Other pushes that
// arrive meanwhile wait, in order, until the page is idle again. A push may
// itself make a request (a callback calling the bridge): its reply may
// overtake the outer one, which is kept until asked for.
class BridgeClient {
public:
    using PushHandler = std::function<void(const Message& push)>;

    ~BridgeClient();
    // Connects and proves itself with the secret. Silence longer than the
    // timeout while waiting for a reply counts as a broken bridge.
    bool connect(const std::string& socketPath, const std::string& secret, int timeoutMs);
    void setPushHandler(PushHandler handler) { pushHandler_ = std::move(handler); }

    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Why the bridge broke, when it did.
    const std::string& failure() const { return failure_; }
    int depth() const { return depth_; }
    // Whether messages have arrived that nobody has run yet: the socket may
    // be empty while they wait in the buffer.
    bool hasArrivedMessages() const { return !decoder_.empty() || !waitingPushes_.empty(); }

    // A buffer to write one request frame into (Writer::begin, its value);
    // request() takes it back. Buffers are reused, so a call allocates nothing
    // once they have grown; a request built while another is being built (a
    // page's toString calling the bridge) gets its own.
    std::string takeBuffer();
    // Sends the request written into the buffer (its id is set here) and
    // returns its reply, which holds until the next request; none when the
    // bridge is broken or timed out, or when this one call failed and the
    // bridge goes on (see callFailure).
    std::optional<Message> request(std::string&& frame);
    // Why the last request failed while the bridge stayed open: the request or
    // its answer was too large to send. Empty after a request that succeeded.
    const std::string& callFailure() const { return callFailure_; }
    // Runs the pushes that have arrived, without waiting for more.
    void runArrivedPushes();

private:
    bool sendFrame(const std::string& frame);
    // The next whole body that arrived, checked; it holds until the next receive.
    std::optional<Message> receive(bool wait);
    void giveBack(std::string&& buffer);
    void runPush(std::string_view body);
    void breakBridge(const std::string& why);

    int fd_ = -1;
    int timeoutMs_ = 10000;
    int depth_ = 0;
    int64_t nextRequest_ = 1;
    std::string failure_;
    std::string callFailure_;
    FrameDecoder decoder_;
    std::string reply_; // the last reply's body
    std::map<int64_t, std::string> earlyReplies_;
    // Pushes that arrived during a call but do not belong to it.
    std::deque<std::string> waitingPushes_;
    std::vector<std::string> spare_;
    PushHandler pushHandler_;
};

} // namespace qvbridge
