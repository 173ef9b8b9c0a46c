// The bridge channel with real sockets: the application's server on this
// thread's GLib loop, the web process's client on another thread.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <poll.h>
#include <stdexcept>
#include <chrono>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

#include <gtest/gtest.h>

#include "platform/gtk/BridgeServer.h"
#include "platform/gtk/GtkScreens.h"
#include "webext/BridgeClient.h"

using qv::gtk::BridgeConnection;
using qv::gtk::BridgeServer;
using qvbridge::BridgeClient;
using qvbridge::Kind;
using qvbridge::Message;
using qvbridge::Writer;

namespace {

// A bare listening socket at the path, standing in for the application; -1 on failure.
int listenAt(const std::string& path) {
    // Makes a UNIX stream socket at path with nothing behind it, so a test can play the
    // application's side by hand with accept, recv and writes.
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ::unlink(path.c_str());
    // The path is unlinked first because bind refuses an existing file, which lets a rerun reuse
    // it. A backlog of 1 is enough because each test accepts one connection before it makes the
    // next.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

// A page call of that name with text arguments, written as the web process writes it.
std::string callFrame(BridgeClient& client, std::string_view name, const std::vector<std::string>& texts = {}) {
    // Builds the frame in the buffer the client hands out: a Call head carrying name, then an
    // array holding each text. The other head arguments are the same fixed values for every call
    // in these tests.
    std::string frame = client.takeBuffer();
    Writer writer(frame);
    writer.begin(Kind::Call, 0, 0, 1, 1, 0, name);
    writer.array(static_cast<uint32_t>(texts.size()));
    for (const auto& text : texts) writer.text(text);
    return frame;
}

// The result is empty when no reply comes, and the tests below rely on that for timeouts, closures
// and oversized messages.
std::optional<Message> call(BridgeClient& client, std::string_view name, const std::vector<std::string>& texts = {}) {
    return client.request(callFrame(client, name, texts));
}

// The text a reply carries.
std::string answered(const std::optional<Message>& reply) { return reply ? std::string(reply->value.text()) : "(none)"; }

// Runs the main loop until the client thread has finished its part.
void serveUntil(std::atomic<bool>& done, int seconds = 10) {
    // Turns the default GLib context without blocking, sleeping 200 µs between turns, so the
    // server's sources run on this thread while the client thread blocks in its calls. After
    // seconds it stops; the ASSERT then fails the test but returns only from this function.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(done) << "the client did not finish";
}

// Each test gets a new BridgeServer. Clients connect with its socketPath and secret, and its
// handler runs on this thread's loop.
class BridgeChannel : public testing::Test {
protected:
    // If the server cannot start, the test stops here before any client connects.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // Runs the client's part on its own thread while this one serves.
    void withClient(const std::function<void(BridgeClient&)>& part, int timeoutMs = 5000) {
        // The client runs on its own thread because request blocks until an answer, and the answer
        // needs this thread's loop. done is set whether or not connect succeeded, so serveUntil
        // always ends. The join comes after serving, which also keeps done and part alive while
        // the thread uses them by reference.
        std::atomic<bool> done{false};
        std::thread thread([&] {
            BridgeClient client;
            if (client.connect(server.socketPath(), server.secret(), timeoutMs)) part(client);
            else ADD_FAILURE() << client.failure();
            done = true;
        });
        serveUntil(done);
        thread.join();
    }

    BridgeServer server;
};

} // namespace

// The handler echoes the request's text. The second call, with a 1000-byte argument, checks that a
// larger frame is answered on the same connection.
TEST_F(BridgeChannel, ACallIsAnsweredByItsReply) {
    server.setRequestHandler([](const std::shared_ptr<BridgeConnection>&, const Message& request, Writer& answer) {
        answer.text(std::string(request.text) + " answered");
    });
    withClient([](BridgeClient& client) {
        EXPECT_EQ(answered(call(client, "log")), "log answered");
        EXPECT_EQ(answered(call(client, "again", {std::string(1000, 'x')})), "again answered");
    });
}

// Pushes made inside the handler must reach the client's push handler during the call, in the
// order they were made and before request returns the reply.
TEST_F(BridgeChannel, PushesMadeWhileHandlingACallRunBeforeItReturns) {
    server.setRequestHandler([](const std::shared_ptr<BridgeConnection>& connection, const Message&, Writer& answer) {
        connection->push(Kind::Eval, 0, "first()");
        connection->push(Kind::Eval, 0, "second()");
        answer.text("reply");
    });
    withClient([](BridgeClient& client) {
        std::vector<std::string> seen;
        client.setPushHandler([&](const Message& push) { seen.emplace_back(push.text); });
        auto reply = call(client, "any");
        ASSERT_TRUE(reply);
        seen.push_back(answered(reply));
        EXPECT_EQ(seen, (std::vector<std::string>{"first()", "second()", "reply"}));
    });
}

// An event the application sent before it saw the call (a slide change
// posted by a poll, say) is not part of the call: it runs after the page's
// current script, even though it arrives while the page waits.
TEST_F(BridgeChannel, PushesFromBeforeACallWaitUntilThePageIsIdle) {
    // The handler keeps the connection from the first call so this thread can push to it later; it
    // is assigned and read only on this thread, inside the loop.
    std::shared_ptr<BridgeConnection> connection;
    server.setRequestHandler([&](const std::shared_ptr<BridgeConnection>& c, const Message& request, Writer& answer) {
        connection = c;
        if (request.text == "status") c->push(Kind::Eval, 0, "during()");
        answer.text(std::string(request.text) + " reply");
    });
    std::atomic<bool> pushed{false};
    std::atomic<bool> done{false};
    std::thread thread([&] {
        BridgeClient client;
        ASSERT_TRUE(client.connect(server.socketPath(), server.secret(), 5000));
        // The first call makes the handler record the connection. The client then waits until
        // later() and last() have been pushed before it sends status.
        call(client, "first");
        while (!pushed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<std::string> seen;
        client.setPushHandler([&](const Message& push) { seen.emplace_back(push.text); });
        // during() is pushed while status is handled and runs inside the call. later() and last()
        // were pushed earlier and arrive while the call waits, but they stay buffered, as
        // hasArrivedMessages shows, until runArrivedPushes.
        auto reply = call(client, "status");
        ASSERT_TRUE(reply);
        seen.push_back(answered(reply));
        EXPECT_TRUE(client.hasArrivedMessages());
        client.runArrivedPushes();
        EXPECT_EQ(seen, (std::vector<std::string>{"during()", "status reply", "later()", "last()"}));
        done = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!connection && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    ASSERT_TRUE(connection);
    connection->push(Kind::Eval, 0, "later()");
    connection->push(Kind::Eval, 0, "last()");
    pushed = true;
    serveUntil(done);
    thread.join();
}

// A push that arrives during the outer call calls the bridge again from its handler. depth is 1
// inside that push and 0 afterwards, and the inner reply comes before the outer one.
TEST_F(BridgeChannel, ACallbackMayCallTheBridgeAgain) {
    server.setRequestHandler([](const std::shared_ptr<BridgeConnection>& connection, const Message& request, Writer& answer) {
        std::string name(request.text);
        if (name == "outer") connection->push(Kind::Eval, 0, "callInner()");
        answer.text(name + " reply");
    });
    withClient([](BridgeClient& client) {
        std::vector<std::string> seen;
        client.setPushHandler([&](const Message& push) {
            seen.emplace_back(push.text);
            EXPECT_EQ(client.depth(), 1);
            seen.push_back(answered(call(client, "inner")));
        });
        auto outer = call(client, "outer");
        ASSERT_TRUE(outer);
        seen.push_back(answered(outer));
        EXPECT_EQ(seen, (std::vector<std::string>{"callInner()", "inner reply", "outer reply"}));
        EXPECT_EQ(client.depth(), 0);
    });
}

// The handler answers with no text. The 50 Invoke pushes come with no call pending, and the client
// keeps draining them with runArrivedPushes until it has 50 or 5 s pass; they must arrive as 0
// through 49 in order.
TEST_F(BridgeChannel, PushesAtOtherTimesKeepTheirOrder) {
    std::shared_ptr<BridgeConnection> connection;
    server.setRequestHandler([&](const std::shared_ptr<BridgeConnection>& c, const Message&, Writer&) {
        connection = c;
    });
    std::atomic<bool> pushed{false};
    std::atomic<bool> done{false};
    std::thread thread([&] {
        BridgeClient client;
        ASSERT_TRUE(client.connect(server.socketPath(), server.secret(), 5000));
        call(client, "cleared");
        while (!pushed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<int> order;
        client.setPushHandler([&](const Message& push) { order.push_back(std::stoi(std::string(push.text))); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (order.size() < 50 && std::chrono::steady_clock::now() < deadline) client.runArrivedPushes();
        std::vector<int> expected;
        for (int i = 0; i < 50; ++i) expected.push_back(i);
        EXPECT_EQ(order, expected);
        done = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!connection && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    ASSERT_TRUE(connection);
    for (int i = 0; i < 50; ++i) connection->push(Kind::Invoke, 0, std::to_string(i));
    pushed = true;
    serveUntil(done);
    thread.join();
}

// connect succeeds with a wrong secret, since only the socket opens. The first call then gets no
// answer and the client is closed. The handler never runs and the server keeps no connection.
// handled is written only on the loop thread and read after the join.
TEST_F(BridgeChannel, AClientWithoutTheSecretIsTurnedAway) {
    bool handled = false;
    server.setRequestHandler([&](const std::shared_ptr<BridgeConnection>&, const Message&, Writer&) {
        handled = true;
    });
    std::atomic<bool> done{false};
    std::thread thread([&] {
        BridgeClient client;
        ASSERT_TRUE(client.connect(server.socketPath(), "not the secret", 5000));
        EXPECT_FALSE(call(client, "any"));
        EXPECT_FALSE(client.isOpen());
        done = true;
    });
    serveUntil(done);
    thread.join();
    EXPECT_FALSE(handled);
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(BridgeChannel, ALongCallStaysAliveWhileTheApplicationAnswersPings) {
    server.setRequestHandler([](const std::shared_ptr<BridgeConnection>&, const Message&, Writer& answer) {
        // As an alert would: a nested loop that keeps the call for longer than the client's timeout.
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        // The nested loop runs the same default context for 2500 ms, so the server's other sources
        // keep running during the handler. The client's 1500 ms timeout is shorter, so the reply
        // counts only if the wait is kept alive meanwhile.
        g_timeout_add(2500, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
        answer.text("finally");
    });
    withClient(
        [](BridgeClient& client) {
            auto reply = call(client, "long");
            ASSERT_TRUE(reply) << client.failure();
            EXPECT_EQ(answered(reply), "finally");
        },
        1500);
}

// No BridgeServer here, only a listener driven by hand. The first peer is accepted but never
// writes: the call must fail no sooner than the 200 ms timeout (190 allows for clock slack) and
// give the timeout text. The second peer is closed right after accept.
TEST(BridgeChannelFailures, SilenceAndClosingBecomeFailures) {
    // A peer that accepts and never answers.
    std::string path = "/tmp/quorvia-silent-" + std::to_string(getpid());
    int listener = listenAt(path);
    ASSERT_GE(listener, 0);

    BridgeClient silent;
    ASSERT_TRUE(silent.connect(path, "secret", 200));
    int peer = ::accept(listener, nullptr, nullptr);
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(call(silent, "any"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(190));
    EXPECT_EQ(silent.failure(), "the application did not answer in time");

    BridgeClient closing;
    ASSERT_TRUE(closing.connect(path, "secret", 5000));
    int second = ::accept(listener, nullptr, nullptr);
    ::close(second);
    EXPECT_FALSE(call(closing, "any"));
    EXPECT_EQ(closing.failure(), "the application closed the bridge");
    // After the closure, every later call fails as well.
    EXPECT_FALSE(call(closing, "any")); // and stays broken

    ::close(peer);
    ::close(listener);
    ::unlink(path.c_str());
}

namespace {

// A raw connection that sends whatever bytes a test gives it.
class RawPeer {
public:
    // Connects with no greeting. A failed connect does not throw; connected() reports it.
    explicit RawPeer(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawPeer() { ::close(fd_); }
    bool connected() const { return connected_; }
    // Adds a 4-byte little-endian length. For example, a 300-byte body gets 2C 01 00 00, so a
    // tampered body still carries a length that matches it.
    void sendBody(const std::string& body) {
        std::string framed(4, '\0');
        uint32_t length = static_cast<uint32_t>(body.size());
        for (int i = 0; i < 4; ++i) framed[i] = static_cast<char>((length >> (8 * i)) & 0xff);
        qvbridge::writeAll(fd_, framed + body);
    }
    // Sends bytes exactly as given, with no length added.
    void sendFrame(const std::string& frame) { qvbridge::writeAll(fd_, frame); }
    // Whether the application closed this end (reading gives end of stream).
    bool closedByPeer(int timeoutMs) {
        // Waits up to timeoutMs for readability, then drains without blocking. End of stream (recv
        // returns 0) means closed. An error, including having nothing left after unread data,
        // reports not closed.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        for (;;) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0) return false;
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

} // namespace

TEST_F(BridgeChannel, MalformedMessagesCloseTheirSenderAndNothingElse) {
    server.setRequestHandler([](const std::shared_ptr<BridgeConnection>&, const Message& request, Writer& answer) {
        if (request.text == "explode") throw std::runtime_error("no such thing");
        answer.text("fine");
    });
    // A body as the web process would write it, with whatever value bytes a case needs.
    auto body = [](Kind kind, int64_t id, std::string_view text, const std::string& value = {}) {
        std::string frame;
        Writer writer(frame);
        writer.begin(kind, 0, id, 1, 1, 0, text);
        frame += value;
        // The length prefix is cut off so that sendBody can prefix the altered body with its true
        // length.
        return frame.substr(qvbridge::kLengthBytes);
    };
    std::string deep;
    // 1000 one-element headers in a row, each the leading byte of the array case below followed by
    // a count of one, ended by a single zero byte.
    for (int i = 0; i < 1000; ++i) deep += std::string("\x06\x01\x00\x00\x00", 5);
    deep += '\0';
    std::string textTooLong = body(Kind::Call, 1, "name");
    // kHeadBytes counts from after the length prefix, since body already removed it.
    textTooLong[qvbridge::kHeadBytes] = 100; // the text claims more bytes than follow
    std::string noKind = body(Kind::Call, 1, "log");
    // The kind sits in the body's first byte; 0 and 99 give the two bad-kind cases.
    noKind[0] = 0;
    std::string unknownKind = noKind;
    unknownKind[0] = 99;
    struct Case {
        const char* what;
        // greet false sends the bodies before any Hello, to test what is allowed before the
        // secret.
        std::vector<std::string> bodies; // after the greeting, unless the first is raw
        bool greet;
    };
    const std::vector<Case> cases = {
        {"a kind that is none, before the secret", {noKind}, false},
        {"too much before the secret", {std::string(8000, ' ')}, false},
        {"a kind that does not exist", {unknownKind}, true},
        {"shorter than a frame's head", {"oops"}, true},
        {"a text longer than its frame", {textTooLong}, true},
        {"a value of no known kind", {body(Kind::Call, 1, "log", "\x7f")}, true},
        {"an array that claims more elements than it holds",
         {body(Kind::Call, 1, "log", std::string("\x06\xff\xff\xff\xff\x00", 6))}, true},
        {"bytes after the value", {body(Kind::Call, 1, "log", std::string("\x00\x00", 2))}, true},
        {"nested far too deep", {body(Kind::Call, 1, "log", deep)}, true},
        {"a request its handler cannot take", {body(Kind::Call, 2, "explode")}, true},
    };
    // Each case uses a new peer. It allows up to 200 turns of the loop, each followed by a 5 ms
    // poll, so about a second, for the server to close that peer.
    for (const auto& c : cases) {
        RawPeer peer(server.socketPath());
        ASSERT_TRUE(peer.connected());
        if (c.greet) peer.sendBody(body(Kind::Hello, 0, server.secret()));
        for (const auto& message : c.bodies) peer.sendBody(message);
        bool closed = false;
        for (int i = 0; i < 200 && !closed; ++i) {
            g_main_context_iteration(nullptr, FALSE);
            closed = peer.closedByPeer(5);
        }
        EXPECT_TRUE(closed) << c.what;
    }
    {
        // A length beyond what the channel carries.
        RawPeer peer(server.socketPath());
        ASSERT_TRUE(peer.connected());
        peer.sendBody(body(Kind::Hello, 0, server.secret()));
        // 0xFFFFFFFF as a length, sent raw so that nothing follows it.
        peer.sendFrame(std::string("\xff\xff\xff\xff", 4));
        bool closed = false;
        for (int i = 0; i < 200 && !closed; ++i) {
            g_main_context_iteration(nullptr, FALSE);
            closed = peer.closedByPeer(5);
        }
        EXPECT_TRUE(closed) << "a length beyond the channel's";
    }
    // The others' bridges go on.
    withClient([](BridgeClient& client) { EXPECT_EQ(answered(call(client, "after the bad ones")), "fine"); });
    // The client's connection may still be counted after its thread ends, hence at most one.
    EXPECT_LE(server.connectionCount(), 1u);
}

// The raw peer writes a Reply and an Eval in a single write, so both land in the client's read
// buffer together. request must return the reply without running the push, and hasArrivedMessages
// must still see the push although the socket is empty.
TEST(BridgeClientBuffer, PushesThatCameWithAReplyAreNotStranded) {
    std::string path = "/tmp/quorvia-buffer-" + std::to_string(getpid());
    int listener = listenAt(path);
    ASSERT_GE(listener, 0);
    BridgeClient client;
    ASSERT_TRUE(client.connect(path, "secret", 2000));
    int peer = ::accept(listener, nullptr, nullptr);
    // The application answers and pushes in one write.
    std::string both;
    Writer writer(both);
    writer.begin(Kind::Reply, 0, 1);
    writer.text("ok");
    writer.finish();
    writer.begin(Kind::Eval, 0, 0, 0, 0, 0, "afterwards()");
    writer.finish();
    std::thread answer([&] {
        char buffer[4096];
        ::recv(peer, buffer, sizeof buffer, 0); // the greeting and the request
        qvbridge::writeAll(peer, both);
    });
    std::vector<std::string> pushes;
    client.setPushHandler([&](const Message& push) { pushes.emplace_back(push.text); });
    auto reply = call(client, "any");
    answer.join();
    EXPECT_EQ(answered(reply), "ok");
    EXPECT_TRUE(pushes.empty());
    EXPECT_TRUE(client.hasArrivedMessages()); // the socket is empty now; the push waits in the buffer
    client.runArrivedPushes();
    EXPECT_EQ(pushes, std::vector<std::string>{"afterwards()"});
    ::close(peer);
    ::close(listener);
    ::unlink(path.c_str());
}

TEST(X11Geometry, WhateverThePageSendsStaysWithinWhatXCanTake) {
    // Huge, infinite, NaN and 2^31 inputs must all come out with x and y in -32768..32767 and a
    // width and height in 1..32767. A plain rectangle passes through unchanged.
    const float huge = 1e30f, inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (QVRect rect : {QVMakeRect(huge, -huge, huge, huge), QVMakeRect(inf, -inf, inf, -inf),
                        QVMakeRect(nan, nan, nan, nan), QVMakeRect(2147483648.0f, -2147483648.0f, 0, 0)}) {
        auto x11 = qv::gtk::x11FromGlobal(rect);
        EXPECT_GE(x11.x, -32768);
        EXPECT_LE(x11.x, 32767);
        EXPECT_GE(x11.y, -32768);
        EXPECT_LE(x11.y, 32767);
        EXPECT_GE(x11.width, 1);
        EXPECT_LE(x11.width, 32767);
        EXPECT_GE(x11.height, 1);
        EXPECT_LE(x11.height, 32767);
    }
    auto plain = qv::gtk::x11FromGlobal(QVMakeRect(100, 200, 500, 300));
    EXPECT_EQ(plain.x, 100);
    EXPECT_EQ(plain.width, 500);
    EXPECT_EQ(plain.height, 300);
}

TEST_F(BridgeChannel, AMessageTooLargeForTheChannelFailsItsCallAndTheBridgeGoesOn) {
    // One byte more than kMaxMessageBytes, so this text alone already exceeds the limit.
    const std::string huge(qvbridge::kMaxMessageBytes + 1, 'x');
    server.setRequestHandler([&](const std::shared_ptr<BridgeConnection>& connection, const Message& request, Writer& answer) {
        std::string name(request.text);
        if (name == "huge answer") return answer.text(huge);
        if (name == "huge push") {
            // An oversized push is refused (push returns false) and is not sent. The push after it
            // still goes out, which the client's pushes list checks.
            EXPECT_FALSE(connection->push(Kind::Eval, 0, huge)); // dropped, not sent
            connection->push(Kind::Eval, 0, "after the dropped one");
        }
        answer.text(name + " answered");
    });
    withClient([&](BridgeClient& client) {
        std::vector<std::string> pushes;
        client.setPushHandler([&](const Message& push) { pushes.emplace_back(push.text); });
        struct Step {
            std::string name;
            std::vector<std::string> arguments;
            const char* failure; // a part of the call's failure, or none for a call that answers
        };
        const Step steps[] = {
            {"log", {huge}, "the call is too large for the bridge"},
            {"normal", {}, nullptr},
            {"huge answer", {}, "the answer is too large for the bridge"},
            {"normal again", {}, nullptr},
            {"huge push", {}, nullptr},
        };
        for (const auto& step : steps) {
            auto reply = call(client, step.name, step.arguments);
            const std::string& name = step.name;
            // After every step, including the failed ones, the client must still be open. A
            // failure may come only through callFailure, which is empty after a call that
            // succeeds.
            ASSERT_TRUE(client.isOpen()) << name << ": " << client.failure();
            if (step.failure) {
                EXPECT_FALSE(reply) << name;
                EXPECT_NE(client.callFailure().find(step.failure), std::string::npos) << name << ": " << client.callFailure();
                EXPECT_NE(client.callFailure().find("at most 64 MiB"), std::string::npos) << client.callFailure();
            } else {
                ASSERT_TRUE(reply) << name << ": " << client.callFailure();
                EXPECT_EQ(answered(reply), name + " answered");
                EXPECT_EQ(client.callFailure(), "");
            }
        }
        EXPECT_EQ(pushes, std::vector<std::string>{"after the dropped one"});
    });
    // The whole sequence ran on one connection the server never dropped.
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(BridgeChannel, SilentConnectionsAreBoundedAndClosed) {
    server.setRequestHandler([](const std::shared_ptr<BridgeConnection>&, const Message&, Writer& answer) { answer.text("heard"); });
    // Connections that never send anything, many more than may wait at once.
    std::vector<std::unique_ptr<RawPeer>> silent;
    // Opens 64 connections that send nothing. After each one the loop turns 5 times, and the
    // server must never hold more than kMaxUnprovenConnections.
    for (int i = 0; i < 64; ++i) {
        silent.push_back(std::make_unique<RawPeer>(server.socketPath()));
        ASSERT_TRUE(silent.back()->connected());
        for (int turn = 0; turn < 5; ++turn) g_main_context_iteration(nullptr, FALSE);
        EXPECT_LE(server.connectionCount(), BridgeServer::kMaxUnprovenConnections);
    }
    // Every one of them is closed: the surplus at once, the others when their time to prove themselves is up.
    std::vector<bool> closed(silent.size(), false);
    // Waits up to kProofSeconds plus 5 s; closedByPeer(0) only polls, so the loop keeps turning.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(BridgeServer::kProofSeconds + 5);
    while (std::count(closed.begin(), closed.end(), false) > 0 && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        for (size_t i = 0; i < silent.size(); ++i)
            if (!closed[i]) closed[i] = silent[i]->closedByPeer(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(std::count(closed.begin(), closed.end(), false), 0);
    EXPECT_EQ(server.connectionCount(), 0u);
    // The web process's own connection, which proves itself at once, stays past the deadline.
    withClient([](BridgeClient& client) {
        // Sleeping past kProofSeconds shows that a greeted connection is not closed by the
        // deadline that closed the silent ones.
        std::this_thread::sleep_for(std::chrono::seconds(BridgeServer::kProofSeconds + 1));
        auto reply = call(client, "any");
        ASSERT_TRUE(reply) << client.failure();
        EXPECT_EQ(answered(reply), "heard");
    });
}
