#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <deque>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "webext/BridgeProtocol.h"

namespace qv::gtk {

// One web process's end of the bridge, as the application sees it. Writes
// never block: what the socket does not take now is sent when it can.
class BridgeConnection : public std::enable_shared_from_this<BridgeConnection> {
public:
    BridgeConnection(int fd, class BridgeServer& server);
    ~BridgeConnection();

    bool isOpen() const { return fd_ >= 0; }
    bool isAuthenticated() const { return authenticated_; }
    // Queues a push (Define, Eval, Invoke with its arguments, Ping) behind
    // everything sent before it. A push larger than the channel carries is not
    // sent (false, with an error logged): the web process would take it for a
    // broken application.
    bool push(qvbridge::Kind kind, uint64_t generation, std::string_view text,
              const std::vector<nlohmann::json>* arguments = nullptr);
    int pendingRequests() const { return pendingRequests_; }

private:
    friend class BridgeServer;
    void start();
    void close();
    void flush();
    static gboolean readable(gint fd, GIOCondition condition, gpointer self);
    static gboolean writable(gint fd, GIOCondition condition, gpointer self);
    static gboolean unproven(gpointer self);
    void handle(const qvbridge::Message& message);

    int fd_;
    BridgeServer& server_;
    bool authenticated_ = false;
    int pendingRequests_ = 0;
    qvbridge::FrameDecoder decoder_;
    std::string output_;
    // One received body and one answer per level of nested handling, kept
    // from call to call so that a call allocates nothing (a deque: a nested
    // level added must not move the outer ones).
    std::deque<std::string> bodies_;
    std::deque<std::string> answers_;
    GSource* readSource_ = nullptr;
    GSource* writeSource_ = nullptr;
    guint proofDeadline_ = 0;
};

// The application's end of the bridge: a Unix socket under a random name in
// a private directory, accepting only processes of the same user that know
// the per-launch secret.
class BridgeServer {
public:
    // Answers a request from a web process by writing one value (nothing
    // written answers null); the value goes back as the reply.
    using RequestHandler = std::function<void(const std::shared_ptr<BridgeConnection>&, const qvbridge::Message& request,
                                              qvbridge::Writer& answer)>;

    BridgeServer() = default;
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // False, with the reason logged, when the socket cannot be made.
    bool start();
    const std::string& socketPath() const { return socketPath_; }
    const std::string& secret() const { return secret_; }
    void setRequestHandler(RequestHandler handler) { handler_ = std::move(handler); }
    size_t connectionCount() const { return connections_.size(); }

    // A connection must prove itself within this time; at most this many may
    // be waiting to, so that silent connections cannot use up descriptors.
    static constexpr guint kProofSeconds = 3;
    static constexpr size_t kMaxUnprovenConnections = 16;

private:
    friend class BridgeConnection;
    static gboolean acceptable(gint fd, GIOCondition condition, gpointer self);
    // While a call is being handled (an alert may hold it for long), the
    // waiting page hears every second that the application is alive. The
    // source wakes the loop only then: an idle application has no timer.
    static gboolean pingPrepare(GSource* source, gint* timeout);
    static gboolean pingCheck(GSource* source);
    static gboolean pingDispatch(GSource* source, GSourceFunc, gpointer);
    void requestStarted();
    void requestFinished();
    void connectionClosed(BridgeConnection* connection);
    size_t unprovenCount() const;
    // One log line for a burst of turned-away connections, not one each.
    void noteTurnedAway(const char* why);

    int listenFd_ = -1;
    std::string directory_;
    std::string socketPath_;
    std::string secret_;
    GSource* acceptSource_ = nullptr;
    GSource* pingSource_ = nullptr;
    int pendingTotal_ = 0;
    gint64 pingDue_ = 0;
    guint acceptRetry_ = 0;
    RequestHandler handler_;
    std::vector<std::shared_ptr<BridgeConnection>> connections_;
    size_t turnedAwaySinceLog_ = 0;
    gint64 lastTurnedAwayLog_ = 0;
};

} // namespace qv::gtk
