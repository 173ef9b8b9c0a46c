/*
 * Checks the support pieces on their own. The notification center delivers by name, in the order
 * observers were added, and stops delivering to a removed observer even in the middle of a post.
 * The URL origin parser lowercases scheme and host, fills in default ports and rejects malformed
 * text. The simulated run loop keeps default-mode timers and operations waiting while a modal loop
 * runs, and advances its clock from timer to timer.
 */
#include <gtest/gtest.h>

#include "SimFixture.h"
#include "support/QVNotificationCenter.h"
#include "support/QVURL.h"

TEST(NotificationCenter, DeliversByNameInOrderAndStopsAfterRemoval) {
    QVNotificationCenter center;
    std::vector<std::string> heard;
    int a = 0, b = 0;
    // Observers are keyed by an object pointer plus a name; a and b only serve as distinct
    // addresses.
    center.addObserver(&a, "N", [&](const QVNotification& n) { heard.push_back("a:" + n.name); });
    center.addObserver(&b, "N", [&](const QVNotification&) { heard.push_back("b"); });
    center.addObserver(&b, "M", [&](const QVNotification& n) { heard.push_back(std::any_cast<std::string>(n.userInfo)); });
    center.postNotificationName("N", nullptr);
    // The sender and a std::any user info travel with the notification; the M observer reads the
    // string back with any_cast.
    center.postNotificationName("M", &a, std::string("info"));
    EXPECT_EQ(heard, (std::vector<std::string>{"a:N", "b", "info"}));
    // Removing b drops both of its registrations, for N and for M.
    center.removeObserver(&b);
    heard.clear();
    center.postNotificationName("N", nullptr);
    center.postNotificationName("M", nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"a:N"}));
}

TEST(NotificationCenter, AnObserverRemovedDuringDeliveryIsNotCalled) {
    QVNotificationCenter center;
    int first = 0, second = 0;
    bool secondCalled = false;
    // The first observer removes the second during the same post, and the second must not then be
    // called.
    center.addObserver(&first, "N", [&](const QVNotification&) { center.removeObserver(&second); });
    center.addObserver(&second, "N", [&](const QVNotification&) { secondCalled = true; });
    center.postNotificationName("N", nullptr);
    EXPECT_FALSE(secondCalled);
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST(URLOrigin, ParsesSchemeHostAndPort) {
    struct Case {
        const char* url;
        std::optional<QVURLOrigin> origin;
    };
    // Scheme and host come out lowercased and userinfo is dropped. Brackets stay on an IPv6 host.
    // A missing port takes 80 for http and 443 for https, and a "://" inside the query does not
    // count. Ports above 65535 or with letters give no origin.
    const Case cases[] = {
        {"http://127.0.0.1:8080/my/polls", QVURLOrigin{"http", "127.0.0.1", 8080}},
        {"HTTPS://Polls.Example/x?y#z", QVURLOrigin{"https", "polls.example", 443}},
        {"http://user:pw@host:81", QVURLOrigin{"http", "host", 81}},
        {"http://[::1]:9000/", QVURLOrigin{"http", "[::1]", 9000}},
        {"http://host?q=http://other", QVURLOrigin{"http", "host", 80}},
        {"about:blank", std::nullopt},
        {"/relative/path", std::nullopt},
        {"http://", std::nullopt},
        {"http://host:99999/", std::nullopt},
        {"http://host:80a/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(QVOriginOfURL(c.url), c.origin) << c.url;
    EXPECT_EQ(QVOriginOfURL("http://a:8080")->text(), "http://a:8080");
    // text() leaves out a port that equals the scheme's default.
    EXPECT_EQ(QVOriginOfURL("https://a:443")->text(), "https://a");
}

// The modal loop runs only modal-mode timers. The 0.5 poll and the operation wait, and the clock
// jumps straight to the modal timer at 1.0.
TEST(SimRunLoop, DefaultModeTimersWaitWhileAModalLoopRuns) {
    qv::sim::SimRunLoop loop;
    std::vector<std::string> fired;
    loop.scheduleTimer(0.5, qv::QVDefaultRunLoopMode, [&] { fired.push_back("poll"); });
    loop.scheduleTimer(1.0, qv::QVModalPanelRunLoopMode, [&] {
        fired.push_back("modal timer");
        loop.stopModal(7);
    });
    loop.addOperation([&] { fired.push_back("operation"); });
    int code = loop.runModal(qv::QVModalPanelRunLoopMode);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(fired, std::vector<std::string>{"modal timer"});
    EXPECT_EQ(loop.now(), 1.0);
    loop.runUntilIdle();
    // Once idle running resumes, the queued operation runs before the overdue poll timer.
    EXPECT_EQ(fired, (std::vector<std::string>{"modal timer", "operation", "poll"}));
}

TEST(SimRunLoop, TimersFireInTimeOrderAsTheClockAdvances) {
    qv::sim::SimRunLoop loop;
    std::vector<double> at;
    auto record = [&] { at.push_back(loop.now()); };
    loop.scheduleTimer(0.25, qv::QVDefaultRunLoopMode, record);
    auto cancelled = loop.scheduleTimer(0.3, qv::QVDefaultRunLoopMode, record);
    loop.scheduleTimer(0.5, qv::QVDefaultRunLoopMode, [&] {
        record();
        loop.scheduleTimer(0.5, qv::QVDefaultRunLoopMode, record); // a poll scheduling the next one
    });
    loop.cancelTimer(cancelled);
    // Advancing to 0.4 fires only the 0.25 timer; the 0.3 one was cancelled.
    loop.advance(0.4);
    EXPECT_EQ(at, std::vector<double>{0.25});
    // The clock reaches 1.4. The 0.5 timer fires and schedules one at 0.5 + 0.5 = 1.0, which fires
    // in the same advance, leaving no timers pending.
    loop.advance(1.0);
    EXPECT_EQ(at, (std::vector<double>{0.25, 0.5, 1.0}));
    EXPECT_EQ(loop.pendingTimerCount(), 0u);
}

TEST(SimRunLoop, AModalLoopEndsWhenTheTestStopsItOrNothingIsLeft) {
    LogCapture log;
    qv::sim::SimRunLoop loop;
    int idle = 0;
    loop.setModalIdleHandler([&](const std::string& mode) {
        EXPECT_EQ(mode, qv::QVModalPanelRunLoopMode);
        ++idle;
    });
    // After this zero-delay timer fires, the modal loop has nothing left, so it calls the idle
    // handler once, logs and returns -1.
    loop.scheduleTimer(0, qv::QVModalPanelRunLoopMode, [] {});
    EXPECT_EQ(loop.runModal(qv::QVModalPanelRunLoopMode), -1);
    EXPECT_EQ(idle, 1);
    EXPECT_TRUE(log.contains("has nothing left to do"));

    // An idle handler can end the loop itself with its own code.
    loop.setModalIdleHandler([&](const std::string&) { loop.stopModal(3); });
    EXPECT_EQ(loop.runModal(qv::QVModalPanelRunLoopMode), 3);
}
