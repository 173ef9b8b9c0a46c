// The presentation monitors against scripted Keynote and PowerPoint models,
// and the shell runner behind Keynote's preference check.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "PageFixture.h"
#include "SimFixture.h"
#include "TempDirectory.h"
#include "app/QVAppDelegate.h"
#include "app/QVConstants.h"
#include "presentation/QVImpressProfile.h"
#include "presentation/QVKeynoteMonitor.h"
#include "presentation/QVPowerPointMonitor.h"
#include "presentation/ShellTask.h"
#include "support/QVNotificationCenter.h"

using qv::QVFourCharCode;
using qv::sim::SimKeynote;
using qv::sim::SimPowerPoint;
using qv::sim::SimScriptingApplication;
using qv::sim::SimScriptingRequest;

namespace {

// What an observer heard: the notification and the slide it carried, if any.
struct Heard {
    std::string name;
    std::optional<QVSlideRecord> slide;
};

// Every notification the fixture listens for; the constructor adds one observer per entry, so a
// notification left out of this list never reaches heard_ and any test expecting it fails.
const char* const kNotifications[] = {
    QVKeynoteDidLaunchNotification,        QVKeynoteDidQuitNotification,
    QVKeynoteDidSwitchSlidesNotification,  QVKeynoteDidStartSlideshowNotification,
    QVKeynoteDidStopSlideshowNotification, QVPowerPointDidLaunchNotification,
    QVPowerPointDidQuitNotification,       QVPowerPointDidSwitchSlidesNotification,
    QVPowerPointDidStartSlideshowNotification, QVPowerPointDidStopSlideshowNotification,
};

// Base fixture for both monitors: it resets the shared monitors, records each presentation
// notification in heard_ in the order it is posted, and drives polls through the simulated run
// loop that SimFixture provides.
class PresentationTest : public SimFixture {
protected:
    PresentationTest() {
        // The shared singletons are reset here, in the base constructor, so the derived fixtures'
        // member initializers bind monitor to the fresh instance, and no running flag, slide or
        // timer carries over from an earlier test.
        QVKeynoteMonitor::resetSharedKeynoteMonitor();
        QVPowerPointMonitor::resetSharedPowerPointMonitor();
        for (const char* name : kNotifications) {
            // The observer is keyed by this, which the destructor uses to remove it; the lambda
            // also captures this, so it must not fire after the fixture is gone.
            QVNotificationCenter::defaultCenter().addObserver(this, name, [this](const QVNotification& n) {
                Heard heard{n.name, std::nullopt};
                // Only notifications that carry user info are looked into; that info is taken to
                // be a QVSlideUserInfo map, and std::any_cast throws if it holds any other type.
                if (n.userInfo.has_value()) {
                    const auto& info = std::any_cast<const QVSlideUserInfo&>(n.userInfo);
                    // Keynote and PowerPoint slides sit under different keys with different types;
                    // whichever key is present is assigned into the one optional record, so tests
                    // read both kinds through the same slide accessors.
                    if (auto it = info.find(QVKeynoteSlideKey); it != info.end())
                        heard.slide = std::any_cast<const QVKeynoteSlide&>(it->second);
                    if (auto it = info.find(QVPowerPointSlideKey); it != info.end())
                        heard.slide = std::any_cast<const QVPowerPointSlide&>(it->second);
                }
                // Appended in delivery order, which lets a test compare the exact sequence of one
                // poll, for example launch before switch.
                heard_.push_back(heard);
            });
        }
    }
    // Removing by token drops all the observers added in the constructor, one per kNotifications
    // entry, before heard_ is destroyed.
    ~PresentationTest() override { QVNotificationCenter::defaultCenter().removeObserver(this); }

    // Names only, so sequences can be compared without the slides they carried.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& h : heard_) result.push_back(h.name);
        return result;
    }
    // Runs the first poll, or the next one half a second on.
    void firstPoll() { sim.simRunLoop().runUntilIdle(); }
    // Advancing the simulated clock by exactly one monitor interval fires the rescheduled poll
    // timer once, so each call stands for one round of reads.
    void nextPoll() { sim.simRunLoop().advance(QVKeynotePPTMonitorInterval); }

    // Tests clear this between steps, so each expectation covers only the notifications of the
    // poll that follows.
    std::vector<Heard> heard_;
};

// ---- Keynote

class KeynoteFixture : public PresentationTest {
protected:
    // app is the scripting model found by the monitor's bundle identifier, keynote scripts that
    // model, and monitor is the shared instance the base constructor has just reset.
    KeynoteFixture()
        : app(*sim.simScripting().simApplication(QVKeynoteMonitor::bundleIdentifier)), keynote(app),
          monitor(QVKeynoteMonitor::sharedKeynoteMonitor()) {}

    // Every field derives from the number: slide(3) has id 103, body "Body of 3", slide number 3
    // and notes "notes" unless given; the initializer order is notes, id, body, number, as
    // PresentationEvents also uses.
    static SimKeynote::Slide slide(int number, std::string notes = "notes") {
        return {std::move(notes), 100 + number, "Body of " + std::to_string(number), number};
    }
    // Keynote running with one slideshow in the editor on the slide; polled once.
    void launchedOnSlide(int number) {
        app.setRunning(true);
        // The application is set not playing before its one slideshow exists, so the first poll
        // finds the editor and posts launch and a switch, but no start.
        keynote.setPlaying(false);
        keynote.addSlideshow(slide(number));
        monitor.startKeynoteEventLoop();
        firstPoll();
    }
    // The monitor reads playing from two places, the application and each slideshow; play sets
    // both, on slideshow 1. Tests below change only one of them to show that the application flag
    // drives start and stop, while a slideshow's flag decides whose slide is read.
    void play(bool playing) {
        keynote.setPlaying(playing);
        keynote.setSlideshowPlaying(1, playing);
    }

    // A reference into the simulator; the loop tests reset the shared monitor and go on using
    // these same references.
    SimScriptingApplication& app;
    SimKeynote keynote;
    QVKeynoteMonitor& monitor;
};

using PresentationKeynote = KeynoteFixture;

// With the application not running, no request is sent and no reconnect is made, yet one timer
// stays pending, so polling goes on and will notice a later launch.
TEST_F(PresentationKeynote, NotRunningPostsNothingAndSendsNothing) {
    monitor.startKeynoteEventLoop();
    firstPoll();
    nextPoll();
    EXPECT_TRUE(heard_.empty());
    EXPECT_FALSE(monitor.keynoteIsRunning());
    EXPECT_FALSE(monitor.keynoteIsInSlideshow());
    EXPECT_FALSE(monitor.keynoteSlide());
    EXPECT_TRUE(app.requests().empty());
    EXPECT_EQ(app.reconnectCount(), 0);
    EXPECT_EQ(sim.simRunLoop().pendingTimerCount(), 1u); // polling goes on
}

TEST_F(PresentationKeynote, LaunchInEditorAnnouncesTheSlideOnce) {
    launchedOnSlide(3);
    // Running is detected before slides are read, so within the first poll the launch comes before
    // the first switch.
    ASSERT_EQ(names(), (std::vector<std::string>{QVKeynoteDidLaunchNotification, QVKeynoteDidSwitchSlidesNotification}));
    ASSERT_TRUE(heard_[1].slide);
    EXPECT_EQ(heard_[1].slide->slideNumber(), 3);
    EXPECT_EQ(heard_[1].slide->uniqueId(), 103);
    EXPECT_EQ(heard_[1].slide->bodyText(), "Body of 3");
    EXPECT_EQ(heard_[1].slide->notes(), "notes");
    EXPECT_TRUE(log.contains("[debug] Keynote is now running"));
    EXPECT_TRUE(log.contains("[debug] Keynote slide changed to slideNumber = 3"));
    // One poll of an open slideshow: playing, the list, the slideshow's playing
    // twice, notes, id, body, slide number.
    EXPECT_EQ(app.requests().size(), 8u);
    // One reconnect for each poll that finds the application running;
    // StartingTwiceKeepsOnePollPerInterval shows the count reaching 2 after a second poll.
    EXPECT_EQ(app.reconnectCount(), 1);
}

TEST_F(PresentationKeynote, PlayingTheSameSlideOnlyStartsThenAdvancingSwitchesOnce) {
    launchedOnSlide(3);
    heard_.clear();
    // Slide 3 is already announced, so starting the show posts only a start: the record read is
    // equal to the last one and no switch follows.
    play(true);
    nextPoll();
    EXPECT_EQ(names(), std::vector<std::string>{QVKeynoteDidStartSlideshowNotification});
    EXPECT_TRUE(log.contains("Keynote is in slideshow mode"));
    heard_.clear();
    // Slideshow 1 moves to slide 4; the next poll posts exactly one switch, and the poll after it,
    // with nothing changed, posts nothing, leaving heard_ at one entry.
    keynote.setCurrentSlide(1, slide(4));
    nextPoll();
    ASSERT_EQ(names(), std::vector<std::string>{QVKeynoteDidSwitchSlidesNotification});
    EXPECT_EQ(heard_[0].slide->slideNumber(), 4);
    nextPoll();
    EXPECT_EQ(heard_.size(), 1u);
}

TEST_F(PresentationKeynote, EditedNotesAnnounceTheSameSlideAgain) {
    launchedOnSlide(3);
    heard_.clear();
    // The slide number stays 3 but the notes change; records compare every field, as
    // PresentationSlide checks, so a notes edit alone is announced as a switch.
    keynote.setCurrentSlide(1, slide(3, "new notes"));
    nextPoll();
    ASSERT_EQ(names(), std::vector<std::string>{QVKeynoteDidSwitchSlidesNotification});
    EXPECT_EQ(heard_[0].slide->slideNumber(), 3);
    EXPECT_EQ(heard_[0].slide->notes(), "new notes");
}

TEST_F(PresentationKeynote, ThePlayingSlideshowIsTracked) {
    app.setRunning(true);
    keynote.setPlaying(true);
    keynote.addSlideshow(slide(1));
    // Two slideshows, and only the second plays; the monitor reads slide 7 from the playing one
    // rather than slide 1 from the first, and on this first poll posts launch, then switch, then
    // start.
    int second = keynote.addSlideshow(slide(7));
    keynote.setSlideshowPlaying(second, true);
    monitor.startKeynoteEventLoop();
    firstPoll();
    ASSERT_EQ(names(), (std::vector<std::string>{QVKeynoteDidLaunchNotification, QVKeynoteDidSwitchSlidesNotification,
                                                 QVKeynoteDidStartSlideshowNotification}));
    EXPECT_EQ(heard_[1].slide->slideNumber(), 7);
    // setNotes sends its write at once as a Set request aimed at the tracked slideshow; the line
    // feed passes through as given.
    monitor.setNotes("spoken\nwords");
    EXPECT_EQ(app.requests().back().kind, SimScriptingRequest::Set);
    EXPECT_EQ(std::get<std::string>(*app.requests().back().value), "spoken\nwords"); // unchanged
    // Reading straight from the model at the index addSlideshow returned for the playing slideshow
    // confirms that the write went there and not to slideshow 1.
    auto stored = app.get(qv::ObjectSpecifier{}
                              .elements(QVFourCharCode("docu"))
                              .at(second)
                              .property(QVFourCharCode("KnCS"))
                              .property(QVFourCharCode("KnSn")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::get<std::string>(*stored), "spoken\nwords");
    EXPECT_EQ(monitor.keynoteSlide()->notes(), "notes"); // the announced record stays until the next poll
    heard_.clear();
    // The next poll reads back the written notes; the record now differs from the announced one,
    // so a switch carrying the new notes is posted.
    nextPoll();
    ASSERT_EQ(names(), std::vector<std::string>{QVKeynoteDidSwitchSlidesNotification});
    EXPECT_EQ(heard_[0].slide->notes(), "spoken\nwords");
}

TEST_F(PresentationKeynote, ClosingTheLastPlayingSlideshowSwitchesToNoneThenStops) {
    launchedOnSlide(3);
    play(true);
    nextPoll();
    heard_.clear();
    // Removing the only playing slideshow and clearing the application flag gives, in one poll, a
    // switch with no slide, then a stop.
    keynote.removeSlideshow(1);
    keynote.setPlaying(false);
    nextPoll();
    ASSERT_EQ(names(), (std::vector<std::string>{QVKeynoteDidSwitchSlidesNotification, QVKeynoteDidStopSlideshowNotification}));
    EXPECT_FALSE(heard_[0].slide);
    EXPECT_FALSE(monitor.keynoteSlide());
    EXPECT_TRUE(log.contains("No active Keynote slide anymore"));
}

TEST_F(PresentationKeynote, QuittingDuringAShowPostsOnlyQuitUntilKeynoteReturns) {
    launchedOnSlide(3);
    play(true);
    nextPoll();
    heard_.clear();
    // Quitting mid-show posts only quit; the monitor keeps its show flag and slide 3, as the
    // following checks show.
    app.setRunning(false);
    nextPoll();
    EXPECT_EQ(names(), std::vector<std::string>{QVKeynoteDidQuitNotification});
    EXPECT_TRUE(log.contains("Keynote is not running anymore"));
    EXPECT_FALSE(monitor.keynoteIsRunning());
    EXPECT_TRUE(monitor.keynoteIsInSlideshow());
    ASSERT_TRUE(monitor.keynoteSlide());
    EXPECT_EQ(monitor.keynoteSlide()->slideNumber(), 3);
    heard_.clear();
    // On return, one poll posts launch, then a switch because the new slideshow's slide 1 differs
    // from the kept slide 3, then a stop because the application no longer plays.
    app.setRunning(true);
    keynote.setPlaying(false);
    keynote.addSlideshow(slide(1));
    nextPoll();
    EXPECT_EQ(names(), (std::vector<std::string>{QVKeynoteDidLaunchNotification, QVKeynoteDidSwitchSlidesNotification,
                                                 QVKeynoteDidStopSlideshowNotification}));
}

TEST_F(PresentationKeynote, PlayingWithoutAPlayingSlideshowStartsButKeepsTheOldSlide) {
    launchedOnSlide(3);
    heard_.clear();
    // The application flag alone drives start; with no slideshow marked playing, no slide is read,
    // so the announced slide stays 3 although slideshow 1 now shows 5.
    keynote.setPlaying(true); // the application plays, no slideshow says so
    keynote.setCurrentSlide(1, slide(5));
    nextPoll();
    EXPECT_EQ(names(), std::vector<std::string>{QVKeynoteDidStartSlideshowNotification});
    EXPECT_EQ(monitor.keynoteSlide()->slideNumber(), 3);
}

TEST_F(PresentationKeynote, AFailedPlayingReadCountsAsNotPlaying) {
    launchedOnSlide(3);
    play(true);
    nextPoll();
    heard_.clear();
    // A failed playing read counts as false: the poll goes on and posts a stop rather than being
    // abandoned.
    app.failNextRequestTo(QVFourCharCode("Plng")); // the application's own playing read comes first
    nextPoll();
    EXPECT_EQ(names(), std::vector<std::string>{QVKeynoteDidStopSlideshowNotification});
}

// A request that is not answered in time is not a failed read: Keynote hangs,
// and the rest of the poll would only wait again.
TEST_F(PresentationKeynote, AHungRequestAbandonsThePollWhereAFailedOneWouldNot) {
    launchedOnSlide(3);
    play(true);
    nextPoll();
    heard_.clear();
    // Clearing first makes the request count below cover only the hung poll.
    app.clearRequests();
    // After the hung Plng request nothing else is sent, nothing is posted, and the show flag and
    // slide 3 are kept; the timer stays pending, and the next poll catches up with a switch to
    // slide 4 and no start or stop.
    app.timeOutNextRequestTo(QVFourCharCode("Plng"));
    keynote.setCurrentSlide(1, slide(4));
    nextPoll();
    EXPECT_TRUE(heard_.empty());
    EXPECT_EQ(app.requests().size(), 1u); // nothing after the hung request
    EXPECT_TRUE(monitor.keynoteIsInSlideshow());
    EXPECT_EQ(monitor.keynoteSlide()->slideNumber(), 3);
    EXPECT_EQ(sim.simRunLoop().pendingTimerCount(), 1u);
    nextPoll();
    EXPECT_EQ(names(), std::vector<std::string>{QVKeynoteDidSwitchSlidesNotification});
}

// A request whose failure has no meaning of its own abandons the poll,
// keeping flags and slide; the next poll catches up.
TEST_F(PresentationKeynote, AnUnansweredSlideshowListAbandonsThePoll) {
    // The same scenario runs once with a failure and once with a timeout; each run resets the
    // monitor, discards pending timers and operations, and marks the application not running, so
    // launchedOnSlide starts from scratch and posts a fresh launch.
    for (bool timeout : {false, true}) {
        SCOPED_TRACE(timeout ? "timeout" : "failure");
        QVKeynoteMonitor::resetSharedKeynoteMonitor();
        sim.simRunLoop().discardPending();
        app.setRunning(false);
        heard_.clear();
        launchedOnSlide(3);
        play(true);
        nextPoll();
        heard_.clear();
        keynote.setCurrentSlide(1, slide(4));
        play(false);
        // Unlike the playing read, a failed or timed-out read of the slideshow list ("docu")
        // abandons the poll; the next poll then posts both the switch to slide 4 and the stop.
        if (timeout) app.timeOutNextRequestTo(QVFourCharCode("docu"));
        else app.failNextRequestTo(QVFourCharCode("docu"));
        nextPoll();
        EXPECT_TRUE(heard_.empty());
        EXPECT_TRUE(monitor.keynoteIsInSlideshow());
        EXPECT_EQ(monitor.keynoteSlide()->slideNumber(), 3);
        EXPECT_EQ(sim.simRunLoop().pendingTimerCount(), 1u);
        nextPoll();
        EXPECT_EQ(names(), (std::vector<std::string>{QVKeynoteDidSwitchSlidesNotification,
                                                     QVKeynoteDidStopSlideshowNotification}));
    }
}

TEST_F(PresentationKeynote, NotesAreNotWrittenWithoutASlideshow) {
    // Before the loop starts and while nothing runs, writing notes is a no-op.
    monitor.setNotes("ignored");
    app.setRunning(true);
    monitor.startKeynoteEventLoop();
    firstPoll();
    // After a poll that found Keynote running with no slideshow, the requests are cleared so the
    // check below sees only what setNotes itself sends, which must hold no Set.
    app.clearRequests();
    monitor.setNotes("ignored");
    for (const auto& request : app.requests()) EXPECT_NE(request.kind, SimScriptingRequest::Set);
}

TEST_F(PresentationKeynote, StartingTwiceKeepsOnePollPerInterval) {
    app.setRunning(true);
    keynote.addSlideshow(slide(1));
    EXPECT_EQ(&QVKeynoteMonitor::sharedKeynoteMonitor(), &monitor);
    monitor.startKeynoteEventLoop();
    // A second start adds no timer: reconnects grow by one per poll, 1 then 2, and only one timer
    // is ever pending.
    monitor.startKeynoteEventLoop();
    EXPECT_TRUE(monitor.startedKeynoteEventLoop());
    firstPoll();
    EXPECT_EQ(app.reconnectCount(), 1);
    nextPoll();
    EXPECT_EQ(app.reconnectCount(), 2);
    EXPECT_EQ(sim.simRunLoop().pendingTimerCount(), 1u);
}

TEST_F(PresentationKeynote, NoPollRunsWhileAModalLoopRunsInAnotherMode) {
    monitor.startKeynoteEventLoop();
    firstPoll();
    app.setRunning(true);
    auto& loop = sim.simRunLoop();
    // 99 marks a callback that never ran, so a real zero can be told apart from a skipped
    // assignment.
    size_t heardDuringModal = 99;
    size_t queuedDuringModal = 99;
    // The modal loop runs two seconds in the modal panel mode, longer than a poll interval; the
    // poll timer is due but does not fire, queue work or reconnect in this mode.
    loop.scheduleTimer(2.0, qv::QVModalPanelRunLoopMode, [&] {
        heardDuringModal = heard_.size();
        queuedDuringModal = loop.pendingOperationCount(); // the poll timer has not even fired
        loop.stopModal(0);
    });
    loop.runModal(qv::QVModalPanelRunLoopMode);
    EXPECT_EQ(heardDuringModal, 0u);
    EXPECT_EQ(queuedDuringModal, 0u);
    EXPECT_EQ(app.reconnectCount(), 0);
    // Once the modal loop has ended, the overdue poll runs and announces the launch.
    loop.runUntilIdle(); // the overdue poll runs once the modal loop has ended
    EXPECT_EQ(names(), std::vector<std::string>{QVKeynoteDidLaunchNotification});
}

TEST_F(PresentationKeynote, WithoutScriptingNothingIsPolledAndOneLineIsLogged) {
    // With scripting not offered and the monitor reset so it sees that, neither
    // startKeynoteEventLoop nor runKeynoteEventLoop schedules a timer or operation, and the
    // message is logged once across both calls.
    sim.setScriptingOffered(false);
    QVKeynoteMonitor::resetSharedKeynoteMonitor();
    auto& bare = QVKeynoteMonitor::sharedKeynoteMonitor();
    bare.startKeynoteEventLoop();
    bare.runKeynoteEventLoop();
    EXPECT_EQ(sim.simRunLoop().pendingOperationCount(), 0u);
    EXPECT_EQ(sim.simRunLoop().pendingTimerCount(), 0u);
    int lines = 0;
    for (const auto& line : log.lines) lines += line.find("no way to reach Keynote") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

// ---- slide records

TEST(PresentationSlide, RecordsAreEqualOnlyWhenEveryFieldIs) {
    // A base record with every field set; each case below changes one field of a copy and expects
    // it to compare unequal.
    QVKeynoteSlide base;
    base.setBodyText("body");
    base.setUniqueId(7);
    base.setNotes("notes");
    base.setSlideNumber(2);
    struct Case {
        const char* change;
        void (*apply)(QVKeynoteSlide&);
    };
    const Case cases[] = {
        {"body", [](QVKeynoteSlide& s) { s.setBodyText("Body"); }},
        {"absent body", [](QVKeynoteSlide& s) { s.setBodyText(std::nullopt); }},
        {"id", [](QVKeynoteSlide& s) { s.setUniqueId(8); }},
        {"notes", [](QVKeynoteSlide& s) { s.setNotes("notes "); }},
        {"number", [](QVKeynoteSlide& s) { s.setSlideNumber(3); }},
    };
    for (const auto& c : cases) {
        QVKeynoteSlide other = base;
        c.apply(other);
        EXPECT_FALSE(base == other) << c.change;
    }
    QVKeynoteSlide same = base;
    EXPECT_TRUE(base == same);
    // Two default records: slide number 0, no body text, and equal to each other.
    QVKeynoteSlide a, b;
    EXPECT_TRUE(a == b); // absent texts match, so an unreadable slide is announced once
    EXPECT_EQ(a.slideNumber(), 0);
    EXPECT_FALSE(a.bodyText());
}

// ---- PowerPoint

class PowerPointFixture : public PresentationTest {
protected:
    // Mirrors KeynoteFixture: the base constructor has reset the shared monitor before monitor
    // binds to it.
    PowerPointFixture()
        : app(*sim.simScripting().simApplication(QVPowerPointMonitor::bundleIdentifier)), powerpoint(app),
          monitor(QVPowerPointMonitor::sharedPowerPointMonitor()) {}

    // slide(12, "Two") has one text shape "Two" and a notes page of two shapes, "slide image" then
    // "Notes of Two"; the second notes shape's text is what the monitor reports as notes.
    static SimPowerPoint::Slide slide(int64_t id, std::string title) {
        return {id, {title}, {"slide image", "Notes of " + title}};
    }
    // PowerPoint running with three slides, the editing window on the slide; polled once.
    void launchedOnSlide(int index) {
        app.setRunning(true);
        powerpoint.openPresentation({slide(11, "One"), slide(12, "Two"), slide(13, "Three")});
        powerpoint.selectSlide(index);
        monitor.startPowerPointEventLoop();
        firstPoll();
    }
    // Lines logged for an exception caught during a poll begin with "main: Caught "; rfind at
    // position 0 is a prefix test.
    std::vector<std::string> systemLogLines() const {
        std::vector<std::string> result;
        for (const auto& line : log.lines)
            if (line.rfind("main: Caught ", 0) == 0) result.push_back(line);
        return result;
    }

    SimScriptingApplication& app;
    SimPowerPoint powerpoint;
    QVPowerPointMonitor& monitor;
};

using PresentationPowerPoint = PowerPointFixture;

// Same as Keynote: with PowerPoint not running, no request, no reconnect and no notification.
TEST_F(PresentationPowerPoint, NotRunningPostsNothingAndSendsNothing) {
    monitor.startPowerPointEventLoop();
    firstPoll();
    nextPoll();
    EXPECT_TRUE(heard_.empty());
    EXPECT_TRUE(app.requests().empty());
    EXPECT_EQ(app.reconnectCount(), 0);
}

TEST_F(PresentationPowerPoint, EditingWindowSlideIsAnnouncedWithoutAShow) {
    launchedOnSlide(2);
    ASSERT_EQ(names(), (std::vector<std::string>{QVPowerPointDidLaunchNotification, QVPowerPointDidSwitchSlidesNotification}));
    EXPECT_EQ(heard_[1].slide->slideNumber(), 2);
    EXPECT_EQ(heard_[1].slide->uniqueId(), 12);
    // Body text is each shape's text followed by a line feed, so one shape "Two" becomes "Two\n".
    EXPECT_EQ(heard_[1].slide->bodyText(), "Two\n");
    EXPECT_EQ(heard_[1].slide->notes(), "Notes of Two");
    EXPECT_TRUE(log.contains("[debug] PowerPoint is now running"));
    EXPECT_TRUE(log.contains("[debug] PowerPoint slide changed to slideNumber = 2"));
    // The editing window's slide is read with its own limit.
    bool limited = false;
    // The last Get whose path ends in pSLD decides the result; it must have carried a 5-second
    // limit.
    for (const auto& r : app.requests())
        if (r.specifier.path.back().code == QVFourCharCode("pSLD") && r.kind == SimScriptingRequest::Get)
            limited = r.timeLimit == 5.0;
    EXPECT_TRUE(limited);
}

TEST_F(PresentationPowerPoint, TheEditingWindowReferenceFollowsTheSelection) {
    launchedOnSlide(2);
    heard_.clear();
    // The editing window's slide is read again on each poll, so changing the selection to 3 is
    // announced as a switch.
    powerpoint.selectSlide(3);
    nextPoll();
    ASSERT_EQ(names(), std::vector<std::string>{QVPowerPointDidSwitchSlidesNotification});
    EXPECT_EQ(heard_[0].slide->slideNumber(), 3);
}

TEST_F(PresentationPowerPoint, StartingTheShowSwitchesThenStartsInOnePoll) {
    launchedOnSlide(2);
    heard_.clear();
    // Starting the show on slide 1 posts, within one poll, a switch to slide 1 and then a start;
    // Keynote's show on the already-announced slide posts only a start.
    powerpoint.startShow(1);
    nextPoll();
    ASSERT_EQ(names(), (std::vector<std::string>{QVPowerPointDidSwitchSlidesNotification,
                                                 QVPowerPointDidStartSlideshowNotification}));
    EXPECT_EQ(heard_[0].slide->slideNumber(), 1);
    EXPECT_TRUE(log.contains("PowerPoint is in slideshow mode"));
}

TEST_F(PresentationPowerPoint, OnlyTheRunningStateCountsAsAShow) {
    // State values other than SimPowerPoint::running; each is expected to end the show.
    const uint32_t notRunning[] = {0x00D30002, 0x00D30003, 0x00D30004, 0x00D30005};
    launchedOnSlide(1);
    powerpoint.startShow(1);
    nextPoll();
    for (uint32_t state : notRunning) {
        SCOPED_TRACE(state);
        heard_.clear();
        // Each state is set from a playing show and posts a stop; running is then restored and
        // posts a start, so every value is tried from the same playing state.
        powerpoint.setShowState({QVFourCharCode("enum"), state});
        nextPoll();
        EXPECT_EQ(names(), std::vector<std::string>{QVPowerPointDidStopSlideshowNotification});
        EXPECT_FALSE(monitor.powerPointIsInSlideshow());
        heard_.clear();
        powerpoint.setShowState(SimPowerPoint::running);
        nextPoll();
        EXPECT_EQ(names(), std::vector<std::string>{QVPowerPointDidStartSlideshowNotification});
    }
    EXPECT_TRUE(log.contains("PowerPoint is not in slideshow mode anymore"));
}

TEST_F(PresentationPowerPoint, BodyTextSkipsShapesWithoutText) {
    app.setRunning(true);
    // The middle shape has no text and is skipped: "Title" and "Point A" give "Title\nPoint A\n".
    powerpoint.openPresentation({{5, {"Title", std::nullopt, "Point A"}, {"image"}}});
    monitor.startPowerPointEventLoop();
    firstPoll();
    ASSERT_TRUE(monitor.powerPointSlide());
    EXPECT_EQ(monitor.powerPointSlide()->bodyText(), "Title\nPoint A\n");
    // With a single notes-page shape there is no second shape to read, so notes are empty, and
    // setNotes below has no shape to write and sends no Set.
    EXPECT_EQ(monitor.powerPointSlide()->notes(), ""); // one notes shape: no notes
    app.clearRequests();
    monitor.setNotes("not written");
    for (const auto& request : app.requests()) EXPECT_NE(request.kind, SimScriptingRequest::Set);
}

// setNotes turns each bare line feed into a carriage return and line feed, while existing pairs
// and lone carriage returns stay: "one\ntwo\r\nthree\n" is stored as "one\r\ntwo\r\nthree\r\n".
TEST_F(PresentationPowerPoint, WrittenNotesHaveCarriageReturnLineFeeds) {
    struct Case {
        const char* given;
        const char* stored;
    };
    const Case cases[] = {
        {"one\r\ntwo\nthree", "one\r\ntwo\r\nthree"},
        {"one\ntwo\r\nthree\n", "one\r\ntwo\r\nthree\r\n"},
        {"lone\rreturn", "lone\rreturn"},
        {"\r\n\r\n", "\r\n\r\n"},
    };
    launchedOnSlide(2);
    for (const auto& c : cases) {
        monitor.setNotes(c.given);
        // The path addresses the second shape of slide 2's notes page, the shape the monitor reads
        // notes from.
        auto stored = app.get(qv::ObjectSpecifier{}
                                  .property(QVFourCharCode("AAPr"))
                                  .elements(QVFourCharCode("pSLD"))
                                  .at(2)
                                  .property(QVFourCharCode("sNsP"))
                                  .elements(QVFourCharCode("pShp"))
                                  .at(2)
                                  .property(QVFourCharCode("TxTF"))
                                  .property(QVFourCharCode("TObj"))
                                  .property(QVFourCharCode("pTdT")));
        ASSERT_TRUE(stored);
        EXPECT_EQ(std::get<std::string>(*stored), c.stored) << c.given;
    }
    // The next poll reads back the last write, "\r\n\r\n", unchanged; it differs from the
    // announced notes, so one switch is posted.
    heard_.clear();
    nextPoll();
    ASSERT_EQ(names(), std::vector<std::string>{QVPowerPointDidSwitchSlidesNotification});
    EXPECT_EQ(heard_[0].slide->notes(), "\r\n\r\n");
}

TEST_F(PresentationPowerPoint, NotesAreNotWrittenWhileNotRunning) {
    // With PowerPoint not running, notes are not written and no request goes out.
    monitor.setNotes("nothing");
    EXPECT_TRUE(app.requests().empty());
}

TEST_F(PresentationPowerPoint, ClosingTheLastPresentationMidShowSwitchesToNoneAndStops) {
    launchedOnSlide(1);
    powerpoint.startShow(2);
    nextPoll();
    heard_.clear();
    // Closing the only presentation mid-show gives a switch with no slide, then a stop, in one
    // poll.
    powerpoint.closePresentation();
    nextPoll();
    ASSERT_EQ(names(), (std::vector<std::string>{QVPowerPointDidSwitchSlidesNotification,
                                                 QVPowerPointDidStopSlideshowNotification}));
    EXPECT_FALSE(heard_[0].slide);
    EXPECT_TRUE(log.contains("No active PowerPoint slide anymore"));
}

TEST_F(PresentationPowerPoint, QuittingMidShowChangesOnlyTheRunningFlag) {
    launchedOnSlide(1);
    powerpoint.startShow(2);
    nextPoll();
    heard_.clear();
    // Quitting mid-show posts only quit; the show flag and slide 2 are kept.
    app.setRunning(false);
    nextPoll();
    EXPECT_EQ(names(), std::vector<std::string>{QVPowerPointDidQuitNotification});
    EXPECT_TRUE(log.contains("PowerPoint is not running anymore"));
    EXPECT_TRUE(monitor.powerPointIsInSlideshow());
    EXPECT_EQ(monitor.powerPointSlide()->slideNumber(), 2);
}

TEST_F(PresentationPowerPoint, AFailureAbandonsThePollAndPollingGoesOn) {
    struct Case {
        const char* what;
        const char* errorName;
        // arrange sets up the failure before the loop starts, so it strikes during the first poll,
        // right after launch is posted.
        void (*arrange)(SimScriptingApplication&, SimPowerPoint&);
    };
    const Case cases[] = {
        {"shape text gives no value", "QVInvalidArgumentException",
         [](SimScriptingApplication& app, SimPowerPoint&) { app.failNextRequestTo(QVFourCharCode("pTdT")); }},
        {"show position beyond the slides", "QVRangeException",
         [](SimScriptingApplication&, SimPowerPoint& pp) { pp.startShow(9); }},
        {"PowerPoint hangs", "QVRequestTimedOut",
         [](SimScriptingApplication& app, SimPowerPoint&) { app.timeOutNextRequestTo(QVFourCharCode("ScSp")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts over: monitor reset, pending timers and operations discarded,
        // notifications and log lines cleared, and a fresh three-slide presentation opened.
        QVPowerPointMonitor::resetSharedPowerPointMonitor();
        sim.simRunLoop().discardPending();
        app.setRunning(false);
        heard_.clear();
        log.lines.clear();
        app.setRunning(true);
        powerpoint.openPresentation({slide(11, "One"), slide(12, "Two"), slide(13, "Three")});
        c.arrange(app, powerpoint);
        monitor.startPowerPointEventLoop();
        firstPoll();
        // Launch came before the failure and stays; nothing after it is posted.
        EXPECT_EQ(names(), std::vector<std::string>{QVPowerPointDidLaunchNotification});
        EXPECT_TRUE(monitor.powerPointIsRunning());
        EXPECT_FALSE(monitor.powerPointSlide());
        auto lines = systemLogLines();
        ASSERT_EQ(lines.size(), 1u);
        // The caught line reads "main: Caught <name>: <message>"; the length check below requires
        // a non-empty message after the name.
        EXPECT_EQ(lines[0].rfind(std::string("main: Caught ") + c.errorName + ": ", 0), 0u) << lines[0];
        EXPECT_GT(lines[0].size(), std::string("main: Caught : ").size() + std::strlen(c.errorName));
        EXPECT_EQ(sim.simRunLoop().pendingTimerCount(), 1u);
        // The poll after the failure recovers fully: the show on slide 1 posts a switch and then a
        // start.
        powerpoint.startShow(1);
        heard_.clear();
        nextPoll();
        EXPECT_EQ(names(), (std::vector<std::string>{QVPowerPointDidSwitchSlidesNotification,
                                                     QVPowerPointDidStartSlideshowNotification}));
        // The show is ended and polled before the next case resets everything.
        powerpoint.endShow();
        nextPoll();
    }
}

TEST_F(PresentationPowerPoint, ATimedOutEditingSlideMeansNoSlide) {
    launchedOnSlide(2);
    heard_.clear();
    // Unlike the hung ScSp read above, a timed-out read of the editing window's slide does not
    // abandon the poll: it counts as no slide, so a switch with no slide is posted, and the
    // timed-out request kept its 5-second limit.
    app.timeOutNextRequestTo(QVFourCharCode("pSLD"));
    nextPoll();
    ASSERT_EQ(names(), std::vector<std::string>{QVPowerPointDidSwitchSlidesNotification});
    EXPECT_FALSE(heard_[0].slide);
    ASSERT_EQ(app.timedOutRequests().size(), 1u);
    EXPECT_EQ(app.timedOutRequests()[0].timeLimit, 5.0);
}

TEST_F(PresentationPowerPoint, NoPollRunsWhileAModalLoopRunsInAnotherMode) {
    monitor.startPowerPointEventLoop();
    firstPoll();
    app.setRunning(true);
    auto& loop = sim.simRunLoop();
    size_t queuedDuringModal = 99;
    // The same check in the event tracking mode, three seconds long: no poll runs until the modal
    // loop ends.
    loop.scheduleTimer(3.0, qv::QVEventTrackingRunLoopMode, [&] {
        queuedDuringModal = loop.pendingOperationCount();
        loop.stopModal(0);
    });
    loop.runModal(qv::QVEventTrackingRunLoopMode);
    EXPECT_TRUE(heard_.empty());
    EXPECT_EQ(queuedDuringModal, 0u);
    loop.runUntilIdle();
    EXPECT_EQ(names(), std::vector<std::string>{QVPowerPointDidLaunchNotification});
}

// ---- shell commands and Keynote's preferences

TEST(PresentationShellTask, PreparesAShellWithNullInput) {
    // The command goes to /bin/sh as the single argument after -c, and input comes from /dev/null,
    // so a command that reads input gets end of file at once.
    auto task = ShellTask::taskForShellCommand("echo hi");
    EXPECT_EQ(task.launchPath, "/bin/sh");
    EXPECT_EQ(task.arguments, (std::vector<std::string>{"-c", "echo hi"}));
    EXPECT_EQ(task.standardInputPath, "/dev/null");
}

// Standard output and standard error come back as one string in the order written; cat returns ""
// because its input is empty; the exit status is ignored; the last case returns no value at all
// rather than an empty string.
TEST(PresentationShellTask, SynchronousOutputJoinsBothStreams) {
    struct Case {
        const char* command;
        std::optional<std::string> output;
    };
    const Case cases[] = {
        {"printf out; printf err >&2; printf more", "outerrmore"},
        {"cat", ""}, // standard input is empty
        {"printf 'caf\\303\\251'; exit 3", "caf\xc3\xa9"}, // the exit status is not looked at
        {"printf '\\377'", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ShellTask::executeShellCommandSynchronously(c.command), c.output) << c.command;
}

TEST(PresentationShellTask, AsynchronousCommandRunsOnItsOwn) {
    TempDirectory dir;
    std::string file = dir.path() + "/made";
    // The call returns at once; the command writes to a .part file and renames it, so the file
    // appears only when complete and readFile never sees partial output.
    ShellTask::executeShellCommandAsynchronously("printf done > " + file + ".part && mv " + file + ".part " + file);
    // Up to 1000 waits of 10 ms, ten seconds in all, for the command to finish on its own.
    for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readFile(file), "done");
}

class PresentationPreferences : public KeynoteFixture {
protected:
    // A stand-in defaults program that keeps each value in a file and records its calls.
    std::string writeStandIn() {
        // For read, the third argument names the value file; a missing one prints the error on
        // standard error, which the synchronous runner joins into its output. For write, the
        // fourth argument plus a line feed goes to that file.
        std::string program = dir.path() + "/defaults";
        writeFile(program, "#!/bin/sh\n"
                           "echo \"$@\" >> '" + dir.path() + "/calls'\n"
                           "case \"$1\" in\n"
                           "read) if [ -f '" + dir.path() + "'/\"$3\" ]; then cat '" + dir.path() + "'/\"$3\";\n"
                           "      else echo \"The domain/default pair of ($2, $3) does not exist\" >&2; fi ;;\n"
                           "write) printf '%s\\n' \"$4\" > '" + dir.path() + "'/\"$3\" ;;\n"
                           "esac\n");
        // Without the execute bits the monitor could not run the program.
        chmod(program.c_str(), 0755);
        return program;
    }
    // Only write calls are kept, in order, so tests compare exactly which keys were written.
    std::vector<std::string> writes() const {
        std::vector<std::string> result;
        std::istringstream calls(readFile(dir.path() + "/calls"));
        for (std::string line; std::getline(calls, line);)
            if (line.rfind("write ", 0) == 0) result.push_back(line);
        return result;
    }
    TempDirectory dir;
};

// The wanted values are 1 for play-well-with-others and 2 for mouse visibility; only keys that
// differ are written, and an alert follows only when something was written while Keynote runs:
// "mouse differs, not running" writes but asks nothing.
TEST_F(PresentationPreferences, WritesWhatDiffersAndAsksForARestartWhileKeynoteRuns) {
    const std::string play = "write com.apple.iWork.Keynote PresentationModePlayWellWithOthers 1";
    const std::string mouse = "write com.apple.iWork.Keynote MouseVisibility 2";
    struct Case {
        const char* what;
        std::optional<std::string> play, mouse;
        bool running;
        std::vector<std::string> writes;
        bool alert;
    };
    const Case cases[] = {
        {"both right", "1", "2", true, {}, false},
        {"never set, running", std::nullopt, std::nullopt, true, {play, mouse}, true},
        {"mouse differs, not running", "1", "0", false, {mouse}, false},
        {"play differs, running", "0", "2", true, {play}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The directory is rebuilt for each case, so earlier calls and value files cannot count
        // toward this one.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        std::string program = writeStandIn();
        if (c.play) writeFile(dir.path() + "/PresentationModePlayWellWithOthers", *c.play + "\n");
        if (c.mouse) writeFile(dir.path() + "/MouseVisibility", *c.mouse + "\n");
        app.setRunning(c.running);
        // Alerts pile up across cases, so each case counts only the ones it adds.
        size_t alertsBefore = sim.simAlerts().modalRequests().size();
        monitor.checkAndSetKeynotePreferences(program);
        EXPECT_EQ(writes(), c.writes);
        // Whatever the case, both values end up at what the monitor wants.
        EXPECT_EQ(readFile(dir.path() + "/PresentationModePlayWellWithOthers"), "1\n");
        EXPECT_EQ(readFile(dir.path() + "/MouseVisibility"), "2\n");
        ASSERT_EQ(sim.simAlerts().modalRequests().size(), alertsBefore + (c.alert ? 1 : 0));
        if (c.alert) {
            const auto& alert = sim.simAlerts().modalRequests().back();
            EXPECT_EQ(alert.messageText, "We had to configure Keynote for you but Keynote is currently running. In "
                                         "order for the changes to take effect, please restart Keynote.");
            EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
            EXPECT_EQ(alert.informativeText, "");
        }
    }
}

TEST_F(PresentationPreferences, WithoutTheProgramNothingRuns) {
    app.setRunning(true);
    std::string missing = dir.path() + "/no-such-defaults";
    // With no program at the path nothing runs, which is why no calls file exists, no alert is
    // shown and one info line names the path.
    monitor.checkAndSetKeynotePreferences(missing);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/calls"));
    EXPECT_TRUE(sim.simAlerts().modalRequests().empty());
    int lines = 0;
    for (const auto& line : log.lines) lines += line.find("[info] No defaults program at " + missing) != std::string::npos;
    EXPECT_EQ(lines, 1);
}

// ---- Presentation events to the page

// The page of an open document, with the monitors started as launch starts
// them, and scripted Keynote and PowerPoint that are not running yet.
class PresentationEvents : public PageFixture {
protected:
    // The monitors are reset before the page is built; the two functions are defined so the page's
    // slide calls have a target; launching the delegate starts the monitors, and running until
    // idle lets the first poll find neither application running.
    void SetUp() override {
        QVKeynoteMonitor::resetSharedKeynoteMonitor();
        QVPowerPointMonitor::resetSharedPowerPointMonitor();
        PageFixture::SetUp();
        for (const char* name : {"onKeynoteSlide", "onPowerPointSlide"})
            webView->mainWindowObject()->defineFunction(name);
        delegate.applicationDidFinishLaunching();
        sim.simRunLoop().runUntilIdle();
    }
    void TearDown() override {
        // Reset again so nothing this page set in the shared monitors reaches later tests.
        QVKeynoteMonitor::resetSharedKeynoteMonitor();
        QVPowerPointMonitor::resetSharedPowerPointMonitor();
    }
    void poll() {
        // Page events are cleared first, so seen() shows only what this poll caused.
        webView->clearPageEvents();
        sim.simRunLoop().advance(QVKeynotePPTMonitorInterval);
    }
    // What the page saw, one line per event: a script's text, or a call's
    // function and its arguments as JSON.
    std::vector<std::string> seen() const {
        std::vector<std::string> lines;
        // A callback set as script text shows as that text; a method handler shows as its function
        // name followed by its arguments as a JSON array.
        for (const auto& event : webView->pageEvents()) {
            if (event.kind == qv::sim::PageEvent::EvaluatedScript) lines.push_back(event.text);
            else lines.push_back(event.text + nlohmann::json(event.arguments).dump());
        }
        return lines;
    }
    // The status functions return JSON text; parsing it lets the comparison ignore key order and
    // spacing.
    nlohmann::json status(const char* name) { return nlohmann::json::parse(call(name).get<std::string>()); }

    QVAppDelegate delegate{documents};
    // The scripting models the monitors reach, found by the same bundle identifiers.
    SimScriptingApplication& keynoteApp = *sim.simScripting().simApplication(QVKeynoteMonitor::bundleIdentifier);
    SimScriptingApplication& powerPointApp =
        *sim.simScripting().simApplication(QVPowerPointMonitor::bundleIdentifier);
    SimKeynote keynote{keynoteApp};
    SimPowerPoint powerpoint{powerPointApp};
};

TEST_F(PresentationEvents, AKeynoteShowReachesThePageInOrder) {
    call("setKeynoteDidLaunchCallback", {"launched()"});
    call("setKeynoteDidQuitCallback", {"quit()"});
    call("setKeynoteDidSwitchSlidesMethodHandler", {"onKeynoteSlide"});
    call("setKeynoteDidStartSlideshowCallback", {"started()"});
    // Set to an empty string, the stop callback runs nothing; the getters below return what was
    // set.
    call("setKeynoteDidStopSlideshowCallback", {""}); // set to nothing: runs nothing
    EXPECT_EQ(call("keynoteDidSwitchSlidesMethodHandler"), "onKeynoteSlide");
    EXPECT_EQ(call("keynoteDidStopSlideshowCallback"), "");

    // Launched straight into a show on a slide not yet announced: the switch
    // still sees the show as not running, then the show starts.
    keynoteApp.setRunning(true);
    keynote.setPlaying(true);
    keynote.addSlideshow({"Say hello", 102, "Welcome", 2});
    keynote.setSlideshowPlaying(1, true);
    // One poll posts launch, then the switch, then started; the switch's arguments are body,
    // notes, slide number, running and in-slideshow, and the in-slideshow flag is still false
    // because the start comes after it.
    poll();
    EXPECT_EQ(seen(), (std::vector<std::string>{"launched()", R"(onKeynoteSlide["Welcome","Say hello",2,true,false])",
                                                "started()"}));

    // A later switch during the show carries true for both flags.
    keynote.setCurrentSlide(1, {"Line one\nline two", 104, "Results", 4});
    poll();
    EXPECT_EQ(seen(), std::vector<std::string>{R"(onKeynoteSlide["Results","Line one\nline two",4,true,true])"});
    EXPECT_EQ(status("currentKeynoteStatus"), (nlohmann::json{{"bodyText", "Results"},
                                                              {"notes", "Line one\nline two"},
                                                              {"slideNumber", 4},
                                                              {"keynoteIsRunning", true},
                                                              {"keynoteIsInSlideshow", true}}));

    // Quitting mid-show: the show is still believed to run, the slide is kept.
    keynoteApp.setRunning(false);
    poll();
    EXPECT_EQ(seen(), std::vector<std::string>{"quit()"});
    // Status after quitting keeps the show flag and slide 4, matching what the monitor reported in
    // the quit test above.
    auto afterQuit = status("currentKeynoteStatus");
    EXPECT_EQ(afterQuit["keynoteIsRunning"], false);
    EXPECT_EQ(afterQuit["keynoteIsInSlideshow"], true);
    EXPECT_EQ(afterQuit["slideNumber"], 4);
    // PowerPoint heard nothing of it.
    EXPECT_EQ(status("currentPowerPointStatus")["powerPointIsRunning"], false);
}

TEST_F(PresentationEvents, ClosingTheLastSlideshowSwitchesToNoSlide) {
    call("setKeynoteDidSwitchSlidesMethodHandler", {"onKeynoteSlide"});
    keynoteApp.setRunning(true);
    keynote.setPlaying(false);
    keynote.addSlideshow({"", 103, "Agenda", 3});
    poll();
    // With the only slideshow closed, the page gets empty texts and slide number -1, and status
    // reports -1 too.
    keynote.removeSlideshow(1);
    poll();
    EXPECT_EQ(seen(), std::vector<std::string>{R"(onKeynoteSlide["","",-1,true,false])"});
    EXPECT_EQ(status("currentKeynoteStatus")["slideNumber"], -1);
    // An emptied handler runs nothing.
    call("setKeynoteDidSwitchSlidesMethodHandler", {""});
    keynote.addSlideshow({"", 103, "Agenda", 3});
    poll();
    EXPECT_TRUE(seen().empty());
}

TEST_F(PresentationEvents, StatusBeforeAnythingWasAnnounced) {
    // Before any application is found, both statuses report empty texts, slide -1 and both flags
    // false, and the polls so far sent no request to either model.
    EXPECT_EQ(status("currentKeynoteStatus"), (nlohmann::json{{"bodyText", ""},
                                                              {"notes", ""},
                                                              {"slideNumber", -1},
                                                              {"keynoteIsRunning", false},
                                                              {"keynoteIsInSlideshow", false}}));
    EXPECT_EQ(status("currentPowerPointStatus"), (nlohmann::json{{"bodyText", ""},
                                                                 {"notes", ""},
                                                                 {"slideNumber", -1},
                                                                 {"powerPointIsRunning", false},
                                                                 {"powerPointIsInSlideshow", false}}));
    EXPECT_TRUE(keynoteApp.requests().empty());
    EXPECT_TRUE(powerPointApp.requests().empty());
}

TEST_F(PresentationEvents, APowerPointShowReachesThePageAndNotesGoBack) {
    call("setPowerPointDidLaunchCallback", {"launched()"});
    call("setPowerPointDidSwitchSlidesMethodHandler", {"onPowerPointSlide"});
    call("setPowerPointDidStartSlideshowCallback", {"started()"});
    call("setPowerPointDidStopSlideshowCallback", {"stopped()"});
    call("setPowerPointDidQuitCallback", {"quit()"});

    // Notes written while PowerPoint does not run send nothing.
    call("setPowerPointNotes", {"lost"});
    EXPECT_TRUE(powerPointApp.requests().empty());

    powerPointApp.setRunning(true);
    // Slide 11's middle shape has no text, so its body is "Title\nPoint\n"; notes come from the
    // second notes-page shape.
    powerpoint.openPresentation({{11, {"Title", std::nullopt, "Point"}, {"image", "First notes"}},
                                 {12, {"Second"}, {"image", "Second notes"}}});
    poll();
    EXPECT_EQ(seen(), (std::vector<std::string>{
                          "launched()", R"(onPowerPointSlide["Title\nPoint\n","First notes",1,true,false])"}));
    // As with Keynote, the switch to slide 2 comes first with the in-slideshow flag false, then
    // started.
    powerpoint.startShow(2);
    poll();
    EXPECT_EQ(seen(), (std::vector<std::string>{R"(onPowerPointSlide["Second\n","Second notes",2,true,false])",
                                                "started()"}));

    call("setPowerPointNotes", {"one\ntwo\r\nthree"});
    // The write reached slide 2's second notes shape with its bare line feed turned into a
    // carriage return and line feed.
    auto written = powerpoint.shapeText(2, 2, true).properties.at(QVFourCharCode("pTdT"));
    EXPECT_EQ(std::get<qv::ScriptingValue>(written), qv::ScriptingValue{std::string("one\r\ntwo\r\nthree")});

    // Pausing ends the show; in that poll the switch carrying the written notes still shows
    // in-slideshow true, since the stop comes after it.
    powerpoint.setShowState(SimPowerPoint::paused);
    poll();
    EXPECT_EQ(seen(), (std::vector<std::string>{R"(onPowerPointSlide["Second\n","one\r\ntwo\r\nthree",2,true,true])",
                                                "stopped()"}));
    powerPointApp.setRunning(false);
    poll();
    EXPECT_EQ(seen(), std::vector<std::string>{"quit()"});
}

TEST_F(PresentationEvents, KeynoteNotesReachTheShownSlide) {
    keynoteApp.setRunning(true);
    keynote.setPlaying(false);
    keynote.addSlideshow({"old", 101, "Intro", 1});
    poll();
    // The notes go to the slideshow shown; the next poll reads them back and status reports them.
    call("setKeynoteNotes", {"new\nnotes"});
    keynoteApp.clearRequests();
    poll();
    EXPECT_EQ(status("currentKeynoteStatus")["notes"], "new\nnotes");
    // A null argument writes nothing, so the slide keeps "new\nnotes".
    call("setKeynoteNotes", {nullptr}); // no text: the slide keeps its notes
    poll();
    EXPECT_EQ(status("currentKeynoteStatus")["notes"], "new\nnotes");
}

// ---- LibreOffice Impress standing for PowerPoint: its profile's setting

namespace {
// The connection value the profile check looks for and the adder writes.
const std::string kAccept = "pipe,name=quorvia-impress;urp;StarOffice.ComponentContext";
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                          "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
// An unrelated setting, there to show the adder keeps existing items as they are.
const std::string kOther = "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
                           "oor:op=\"fuse\"><value>false</value></prop></item>\n";
// The exact item text the adder is expected to write for a given connection value.
std::string connectionItem(const std::string& accept) {
    return "<item oor:path=\"/org.openoffice.Setup/Office\"><prop oor:name=\"ooSetupConnectionURL\" "
           "oor:op=\"fuse\"><value>" + accept + "</value></prop></item>\n";
}
} // namespace

TEST(ImpressProfile, TheSettingIsAddedWithoutTouchingAnythingElse) {
    TempDirectory dir;
    struct Case {
        const char* what;
        std::optional<std::string> file; // none: no file yet
        QVImpressAcceptSetting before;
        std::optional<std::string> after; // none: the file stays as it was
    };
    // Missing covers both a missing file and a file without the item; a matching value reads as
    // Ours, another value as Other, and broken or foreign XML as Unreadable, and in those three
    // cases nothing is written.
    const Case cases[] = {
        {"no profile yet", std::nullopt, QVImpressAcceptSetting::Missing, kHead + connectionItem(kAccept) + "</oor:items>\n"},
        {"other settings", kHead + kOther + "</oor:items>\n", QVImpressAcceptSetting::Missing,
         kHead + kOther + connectionItem(kAccept) + "</oor:items>\n"},
        {"already set", kHead + kOther + connectionItem(kAccept) + "</oor:items>\n", QVImpressAcceptSetting::Ours, std::nullopt},
        {"the user's own connection", kHead + connectionItem("socket,host=localhost,port=2002;urp;") + "</oor:items>\n",
         QVImpressAcceptSetting::Other, std::nullopt},
        {"not XML", std::string("<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\">\n<item"),
         QVImpressAcceptSetting::Unreadable, std::nullopt},
        {"another kind of XML", std::string("<?xml version=\"1.0\"?>\n<plist><dict/></plist>\n"),
         QVImpressAcceptSetting::Unreadable, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own numbered directory; its parent directories are created only when a
        // file is written, so the "no profile yet" case also shows the adder succeeds with none
        // present.
        std::string path = dir.path() + "/" + std::to_string(++n) + "/user/registrymodifications.xcu";
        if (c.file) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            writeFile(path, *c.file);
        }
        EXPECT_EQ(QVReadImpressAcceptSetting(path, kAccept).setting, c.before);
        // Only a Missing setting is added; every other result leaves the file as it was.
        if (c.before != QVImpressAcceptSetting::Missing) continue;
        std::string error;
        ASSERT_TRUE(QVAddImpressAcceptSetting(path, kAccept, &error)) << error;
        EXPECT_EQ(readFile(path), *c.after);
        EXPECT_EQ(QVReadImpressAcceptSetting(path, kAccept).setting, QVImpressAcceptSetting::Ours);
    }
}

class ImpressPreferences : public PowerPointFixture {
protected:
    ImpressPreferences() {
        host.path = dir.path() + "/libreoffice/4/user/registrymodifications.xcu";
        // The simulated host points at a profile in the temporary directory; the destructor clears
        // it so the host's pointer does not outlive this fixture.
        sim.simScripting().setImpressHost(&host);
    }
    ~ImpressPreferences() override { sim.simScripting().setImpressHost(nullptr); }
    qv::sim::SimImpressHost host;
    TempDirectory dir;
};

TEST_F(ImpressPreferences, WhileLibreOfficeRunsTheSettingWaitsUntilItHasQuit) {
    std::filesystem::create_directories(std::filesystem::path(host.path).parent_path());
    writeFile(host.path, kHead + kOther + "</oor:items>\n");
    host.running = true;
    monitor.startPowerPointEventLoop();
    // While LibreOffice runs, the alert comes at once but the file is not written yet.
    monitor.checkAndSetImpressPreferences();
    ASSERT_EQ(sim.simAlerts().modalRequests().size(), 1u);
    EXPECT_EQ(sim.simAlerts().modalRequests()[0].messageText,
              "We had to configure LibreOffice for you but LibreOffice is currently running. In order for the "
              "changes to take effect, please restart LibreOffice.");
    // LibreOffice would write its own settings over ours when it quits.
    firstPoll();
    // Polls while it still runs leave the file alone.
    nextPoll();
    EXPECT_EQ(readFile(host.path), kHead + kOther + "</oor:items>\n");
    host.running = false;
    // The first poll after it has quit adds the setting, after the other item.
    nextPoll();
    EXPECT_EQ(readFile(host.path), kHead + kOther + connectionItem(kAccept) + "</oor:items>\n");
    // Once set, later checks neither write nor ask again.
    host.running = true;
    // The setting now reads as Ours, so a new check neither writes nor raises a second alert.
    monitor.checkAndSetImpressPreferences();
    EXPECT_EQ(sim.simAlerts().modalRequests().size(), 1u);
}

TEST_F(ImpressPreferences, AFileThatCannotBeReadIsLeftAlone) {
    std::filesystem::create_directories(std::filesystem::path(host.path).parent_path());
    writeFile(host.path, "garbage");
    // Unreadable content is left as it is; one log line names the path, and no alert is raised.
    monitor.checkAndSetImpressPreferences();
    EXPECT_EQ(readFile(host.path), "garbage");
    EXPECT_TRUE(log.contains("LibreOffice's settings in " + host.path + " are left untouched"));
    EXPECT_TRUE(sim.simAlerts().modalRequests().empty());
}

} // namespace
