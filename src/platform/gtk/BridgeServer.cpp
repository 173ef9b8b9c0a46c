/*
 * Runs a Unix-socket server that web processes of the same user connect to. Each connection must
 * first send a Hello carrying the secret, within kProofSeconds and before it has buffered 4 KiB.
 * After that its requests go to the server's handler, and each answer goes back as a Reply with
 * the request's id. push() sends messages to the web process and flags them In while one of its
 * requests is being handled. A custom GSource sends a Ping every second to each connection that
 * has a request pending. start() must succeed before anything else runs, and connectionClosed() is
 * the one path that closes a connection and drops it from the server.
 */
#include "platform/gtk/BridgeServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>

#include "support/QVLogger.h"

using nlohmann::json;

namespace qv::gtk {

namespace {

// Fills the buffer with getrandom, retrying on EINTR, and writes two hex digits per byte. So
// randomHex(8) gives 16 characters and randomHex(32) gives 64.
std::string randomHex(size_t bytes) {
    std::string random(bytes, '\0');
    size_t filled = 0;
    while (filled < bytes) {
        ssize_t n = getrandom(random.data() + filled, bytes - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort(); // without randomness the channel cannot be kept private
        filled += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : random) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Compares without stopping at the first difference, so timing tells nothing.
bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Watches the descriptor on the default main context. The returned reference belongs to the caller
// and is released through drop().
GSource* watch(int fd, GIOCondition condition, GSourceFunc callback, gpointer data) {
    GSource* source = g_unix_fd_source_new(fd, condition);
    // A request handled inside a nested loop (an alert) may be followed by a
    // nested request from a callback; the watch must be able to run again.
    g_source_set_can_recurse(source, TRUE);
    g_source_set_callback(source, callback, data, nullptr);
    g_source_attach(source, nullptr);
    return source;
}

// One second, measured on the monotonic clock in microseconds.
constexpr gint64 kPingInterval = G_USEC_PER_SEC;

// The GSource must be the first member: g_source_new allocates sizeof(PingSource), and the
// callbacks cast the GSource* back to reach server.
struct PingSource {
    GSource source;
    BridgeServer* server;
};

// Nulls the pointer after it is released, so a second call does nothing.
void drop(GSource*& source) {
    if (!source) return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}

} // namespace

// The connection owns the descriptor; nothing watches it until start().
BridgeConnection::BridgeConnection(int fd, BridgeServer& server) : fd_(fd), server_(server) {}

BridgeConnection::~BridgeConnection() { close(); }

// Sets up reading plus a one-shot deadline. If the deadline fires before a valid Hello, unproven()
// closes the connection.
void BridgeConnection::start() {
    readSource_ = watch(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                        reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&BridgeConnection::readable)), this);
    proofDeadline_ = g_timeout_add_seconds(BridgeServer::kProofSeconds, &BridgeConnection::unproven, this);
}

// keep holds a reference because connectionClosed erases the server's copy. proofDeadline_ is
// zeroed first because the timer removes itself on return, so close() must not remove it again.
gboolean BridgeConnection::unproven(gpointer self) {
    auto* connection = static_cast<BridgeConnection*>(self);
    auto keep = connection->shared_from_this();
    connection->proofDeadline_ = 0;
    if (!connection->authenticated_) {
        connection->server_.noteTurnedAway("a connection sent no secret in time");
        connection->server_.connectionClosed(connection);
    }
    return G_SOURCE_REMOVE;
}

// Can be called more than once. Afterwards fd_ is -1, which callers test to see that the
// connection is gone.
void BridgeConnection::close() {
    if (proofDeadline_) g_source_remove(proofDeadline_);
    proofDeadline_ = 0;
    drop(readSource_);
    drop(writeSource_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

const char* kindName(qvbridge::Kind kind) {
    switch (kind) {
    case qvbridge::Kind::Define: return "define";
    case qvbridge::Kind::Eval: return "eval";
    case qvbridge::Kind::Invoke: return "invoke";
    case qvbridge::Kind::Ping: return "ping";
    default: return "other";
    }
}

// Appends one framed message to output_ and flushes. Returns false when the connection is closed
// or the message is too large.
bool BridgeConnection::push(qvbridge::Kind kind, uint64_t generation, std::string_view text,
                            const std::vector<json>* arguments) {
    if (fd_ < 0) return false;
    // Made while handling this web process's call: it runs inside that call.
    uint8_t flags = pendingRequests_ > 0 ? qvbridge::Flag::In : 0;
    // The writer appends after any bytes still unsent. writer.start() marks where this message
    // begins.
    qvbridge::Writer writer(output_);
    writer.begin(kind, flags, 0, 0, generation, 0, text);
    if (arguments) {
        writer.array(static_cast<uint32_t>(arguments->size()));
        for (const auto& argument : *arguments) writer.json(argument);
    }
    // Taken before finish() so the log can give the size that was refused.
    size_t bytes = writer.bodySize();
    if (text.size() > qvbridge::kMaxMessageBytes || !writer.finish()) {
        // Only the partial message is cut off; earlier queued messages stay.
        if (output_.size() > writer.start()) output_.resize(writer.start());
        std::string what = std::string("A bridge message (") + kindName(kind) + ")";
        QV_LOG_ERROR("%s; not sent", qvbridge::tooLargeText(what.c_str(), bytes).c_str());
        return false;
    }
    flush();
    return true;
}

// Sends until output_ is empty or the socket would block. On a block it adds a single write watch
// that resumes the flush. With 100 bytes queued and 60 sent, the first 60 are erased and the loop
// sends the remaining 40.
void BridgeConnection::flush() {
    while (fd_ >= 0 && !output_.empty()) {
        ssize_t n = ::send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!writeSource_)
                writeSource_ = watch(fd_, G_IO_OUT,
                                     reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&BridgeConnection::writable)),
                                     this);
            return;
        }
        // A zero send or any other error ends the connection through the server.
        if (n <= 0) {
            QV_LOG_INFO("A web process closed the bridge");
            server_.connectionClosed(this);
            return;
        }
        output_.erase(0, static_cast<size_t>(n));
    }
    drop(writeSource_);
}

// flush may close the connection and erase the server's reference; keep holds it alive until the
// callback returns.
gboolean BridgeConnection::writable(gint, GIOCondition, gpointer self) {
    auto* connection = static_cast<BridgeConnection*>(self);
    auto keep = connection->shared_from_this();
    connection->flush(); // drops the watch once everything is out
    return connection->writeSource_ ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// Reads in 64 KiB chunks up to a budget, then decodes and handles every complete message in the
// buffer.
gboolean BridgeConnection::readable(gint, GIOCondition, gpointer self) {
    auto* connection = static_cast<BridgeConnection*>(self);
    auto keep = connection->shared_from_this();
    char buffer[65536];
    // At most this much per turn, so that one web process cannot hold the main thread.
    size_t budget = 1u << 20;
    for (; budget > 0;) {
        if (connection->fd_ < 0) return G_SOURCE_REMOVE;
        ssize_t n = ::recv(connection->fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            connection->server_.connectionClosed(connection);
            return G_SOURCE_REMOVE;
        }
        connection->decoder_.append(buffer, static_cast<size_t>(n));
        // Subtracts without wrapping: sixteen full 64 KiB reads bring the 1 MiB budget to 0.
        budget = static_cast<size_t>(n) >= budget ? 0 : budget - static_cast<size_t>(n);
        // Before it proves itself a peer may send the greeting and nothing more.
        if (!connection->authenticated_ && connection->decoder_.buffered() > 4096) {
            connection->server_.noteTurnedAway("a process sent too much before the secret");
            connection->server_.connectionClosed(connection);
            return G_SOURCE_REMOVE;
        }
        // A short read took all there was: asking again would only say so.
        if (static_cast<size_t>(n) < sizeof buffer) break;
    }
    // Each message is copied off before it is handled: handling may nest and read more.
    for (;;) {
        bool broken = false;
        auto body = connection->decoder_.next(broken);
        std::optional<qvbridge::Message> message;
        if (body) {
            // Copies are kept per nesting depth. The outer request's message points into
            // bodies_[0], and a message read during its handling goes into bodies_[1], so the
            // outer text is not overwritten.
            size_t level = static_cast<size_t>(connection->pendingRequests_);
            if (connection->bodies_.size() <= level) connection->bodies_.resize(level + 1);
            std::string& copy = connection->bodies_[level];
            copy.assign(*body);
            // The parsed message refers into copy; a failed parse counts as broken.
            message = qvbridge::parse(copy);
            broken = !message;
        }
        if (broken) {
            if (!connection->authenticated_) connection->server_.noteTurnedAway("a process sent a malformed greeting");
            else QV_LOG_ERROR("A web process sent a malformed bridge message; closing its bridge");
            connection->server_.connectionClosed(connection);
            return G_SOURCE_REMOVE;
        }
        // No body and nothing broken: the decoder needs more bytes.
        if (!message) break;
        connection->handle(*message);
        // Handling may have closed the connection.
        if (connection->fd_ < 0) return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// Before authentication only a Hello with the secret is accepted, and anything else closes the
// connection. After it, messages with id 0 or less are ignored, and requests are answered through
// the handler.
void BridgeConnection::handle(const qvbridge::Message& message) {
    if (!authenticated_) {
        if (message.kind == qvbridge::Kind::Hello && sameSecret(std::string(message.text), server_.secret_)) {
            authenticated_ = true;
            if (proofDeadline_) g_source_remove(proofDeadline_);
            proofDeadline_ = 0;
            return;
        }
        server_.noteTurnedAway("a process connected without the secret");
        server_.connectionClosed(this);
        return;
    }
    if (message.id <= 0) return; // not a request
    // Answers are kept per depth for the same reason as bodies_: a nested request must not clear
    // an outer one's answer.
    size_t level = static_cast<size_t>(pendingRequests_);
    if (answers_.size() <= level) answers_.resize(level + 1);
    std::string& answer = answers_[level];
    answer.clear();
    // Raised before the handler runs, so that push() marks messages In and the ping source starts.
    ++pendingRequests_;
    server_.requestStarted();
    try {
        qvbridge::Writer writer(answer);
        // With no handler the answer stays empty and goes back as null.
        if (server_.handler_) server_.handler_(shared_from_this(), message, writer);
    } catch (const std::exception& error) {
        // A message that no handler could make sense of ends that web process's bridge.
        --pendingRequests_;
        server_.requestFinished();
        QV_LOG_ERROR("A web process sent a bridge request that could not be handled (%s); closing its bridge",
                     error.what());
        server_.connectionClosed(this);
        return;
    }
    --pendingRequests_;
    server_.requestFinished();
    // The handler may have closed the connection.
    if (fd_ < 0) return;
    qvbridge::Writer reply(output_);
    reply.begin(qvbridge::Kind::Reply, 0, message.id);
    if (answer.empty()) reply.null();
    else reply.encoded(answer);
    // An answer too large for the channel fails that one call in the page.
    if (!reply.finish()) {
        reply.begin(qvbridge::Kind::Failure, 0, message.id, 0, 0, 0, qvbridge::tooLargeText("the answer", answer.size()));
        reply.finish();
    }
    // A large answer's buffer is not kept for the next call.
    if (answer.capacity() > (1u << 20)) std::string().swap(answer);
    flush();
}

// Every connection is closed and every source removed. The socket is unlinked before rmdir,
// because rmdir removes only an empty directory.
BridgeServer::~BridgeServer() {
    for (auto& connection : connections_) connection->close();
    connections_.clear();
    drop(acceptSource_);
    if (acceptRetry_) g_source_remove(acceptRetry_);
    drop(pingSource_);
    if (listenFd_ >= 0) ::close(listenFd_);
    if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
    if (!directory_.empty()) ::rmdir(directory_.c_str());
}

// Uses XDG_RUNTIME_DIR when it names a directory and /tmp otherwise. It picks a random socket name
// and a 64-digit secret and listens with a backlog of 8. On false, the members already set are
// left for the destructor to clean up.
bool BridgeServer::start() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    std::string base = runtime && *runtime && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) ? runtime : "/tmp";
    std::string pattern = base + "/quorvia-XXXXXX";
    if (!mkdtemp(pattern.data())) { // mkdtemp makes it 0700: only this user may enter
        QV_LOG_ERROR("Cannot make the bridge's directory under %s: %s", base.c_str(), std::strerror(errno));
        return false;
    }
    directory_ = pattern;
    socketPath_ = directory_ + "/bridge-" + randomHex(8);
    secret_ = randomHex(32);

    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL.
    if (listenFd_ < 0 || socketPath_.size() >= sizeof address.sun_path) {
        QV_LOG_ERROR("Cannot make the bridge's socket at %s", socketPath_.c_str());
        return false;
    }
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 8) != 0) {
        QV_LOG_ERROR("Cannot listen on the bridge's socket %s: %s", socketPath_.c_str(), std::strerror(errno));
        return false;
    }
    ::chmod(socketPath_.c_str(), 0600);
    acceptSource_ = watch(listenFd_, G_IO_IN,
                          reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&BridgeServer::acceptable)), this);
    // Static because GLib keeps the pointer for as long as the source lives.
    static GSourceFuncs pingFuncs = {&BridgeServer::pingPrepare, &BridgeServer::pingCheck,
                                     &BridgeServer::pingDispatch, nullptr, nullptr, nullptr};
    pingSource_ = g_source_new(&pingFuncs, sizeof(PingSource));
    reinterpret_cast<PingSource*>(pingSource_)->server = this;
    g_source_attach(pingSource_, nullptr);
    return true;
}

// Accepts until the queue is empty. It refuses peers of another uid and refuses new ones while
// kMaxUnprovenConnections are still unproven.
gboolean BridgeServer::acceptable(gint, GIOCondition, gpointer self) {
    auto* server = static_cast<BridgeServer*>(self);
    for (;;) {
        int fd = ::accept4(server->listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // This returns G_SOURCE_REMOVE because drop() already destroyed the watch; the one-second
        // timer then makes a new one.
        if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
            // Out of descriptors: stop listening for a moment rather than spin.
            QV_LOG_ERROR("The bridge cannot accept a connection: %s", std::strerror(errno));
            drop(server->acceptSource_);
            server->acceptRetry_ = g_timeout_add_seconds(
                1,
                [](gpointer self) {
                    auto* s = static_cast<BridgeServer*>(self);
                    s->acceptRetry_ = 0;
                    s->acceptSource_ = watch(
                        s->listenFd_, G_IO_IN,
                        reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&BridgeServer::acceptable)), s);
                    return G_SOURCE_REMOVE;
                },
                server);
            return G_SOURCE_REMOVE;
        }
        // Other errors, including EAGAIN, end the loop and keep the watch.
        if (fd < 0) break;
        ucred peer{};
        socklen_t length = sizeof peer;
        // When getsockopt fails, the logged uid is the zero from the initialiser.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
            QV_LOG_ERROR("Refused a bridge connection from another user (uid %d)", static_cast<int>(peer.uid));
            ::close(fd);
            continue;
        }
        if (server->unprovenCount() >= kMaxUnprovenConnections) {
            ::close(fd);
            server->noteTurnedAway("too many connections are waiting to send the secret");
            continue;
        }
        // The server's list owns the connection from here on.
        auto connection = std::make_shared<BridgeConnection>(fd, *server);
        server->connections_.push_back(connection);
        connection->start();
    }
    return G_SOURCE_CONTINUE;
}

// The first pending request across all connections schedules a ping one second later. Nested
// requests do not move that time.
void BridgeServer::requestStarted() {
    if (pendingTotal_++ == 0) pingDue_ = g_get_monotonic_time() + kPingInterval;
}

void BridgeServer::requestFinished() { --pendingTotal_; }

// While no request is pending the source never becomes ready and sets no timeout. Otherwise the
// wait is given in milliseconds, rounded up: 1500 µs left gives 2 ms.
gboolean BridgeServer::pingPrepare(GSource* source, gint* timeout) {
    auto* server = reinterpret_cast<PingSource*>(source)->server;
    *timeout = -1;
    if (server->pendingTotal_ <= 0) return FALSE;
    gint64 left = server->pingDue_ - g_source_get_time(source);
    if (left <= 0) return TRUE;
    *timeout = static_cast<gint>((left + 999) / 1000);
    return FALSE;
}

gboolean BridgeServer::pingCheck(GSource* source) {
    auto* server = reinterpret_cast<PingSource*>(source)->server;
    return server->pendingTotal_ > 0 && g_source_get_time(source) >= server->pingDue_;
}

// Iterates over a copy, because push() may close a connection and erase it from connections_.
gboolean BridgeServer::pingDispatch(GSource* source, GSourceFunc, gpointer) {
    auto* server = reinterpret_cast<PingSource*>(source)->server;
    server->pingDue_ = g_source_get_time(source) + kPingInterval;
    auto connections = server->connections_;
    for (auto& connection : connections)
        if (connection->pendingRequests() > 0) connection->push(qvbridge::Kind::Ping, 0, {});
    return G_SOURCE_CONTINUE;
}

size_t BridgeServer::unprovenCount() const {
    return static_cast<size_t>(std::count_if(connections_.begin(), connections_.end(),
                                             [](const auto& c) { return !c->isAuthenticated(); }));
}

// Logs at most once every 10 seconds and counts the rest. The first call logs 1; three more within
// 10 seconds are only counted; the next call after that logs 4.
void BridgeServer::noteTurnedAway(const char* why) {
    ++turnedAwaySinceLog_;
    gint64 now = g_get_monotonic_time();
    if (lastTurnedAwayLog_ != 0 && now - lastTurnedAwayLog_ < 10 * G_USEC_PER_SEC) return;
    QV_LOG_ERROR("Turned away %zu bridge connection(s) that did not prove themselves (latest: %s); more in the next "
                 "10 seconds are counted, not logged",
                 turnedAwaySinceLog_, why);
    turnedAwaySinceLog_ = 0;
    lastTurnedAwayLog_ = now;
}

// Erasing may drop the last reference held by the server.
void BridgeServer::connectionClosed(BridgeConnection* connection) {
    connection->close();
    // The connection may be running; the caller holds a reference until it returns.
    std::erase_if(connections_, [connection](const std::shared_ptr<BridgeConnection>& c) { return c.get() == connection; });
}

} // namespace qv::gtk
