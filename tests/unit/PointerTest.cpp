/*
 * Drives simulated pointer events through a poll window and checks what the panel, its title bar
 * and the page make of them. It covers window moves from title-bar drags, resizes from the
 * lower-right corner square, the self-hiding border, the moves and enter/exit scripts passed on to
 * the page, and the idle timer that follows pointer rest. The Pointer fixture clears the page's
 * event record after setup, so each test sees only its own calls. Its drag helper queues a whole
 * gesture before posting the drag that starts the panel's tracking loop, which then reads the
 * queued events itself. Results are read back from the frame, the page's event record, the panel's
 * state and the simulated run loop.
 */
#include <gtest/gtest.h>

#include "PageFixture.h"
#include "platform/Controls.h"
#include "window/QVChromeViews.h"
#include "window/QVPanel.h"

using qv::EventType;
using qv::PageValue;
using qv::sim::PageEvent;
using qv::sim::SimWindow;

// The poll window at (100, 100) sized 400 × 300 with its title bar shown: the
// bar is the window strip from y 280 to 300, on screen from 380 to 400. The
// main screen is 1440 × 900 with its visible top at 875.
class Pointer : public WindowFixture {
protected:
    // Page events recorded while the fixture built the window are dropped here, so calls() and
    // evaluated() see only what the test itself caused.
    void SetUp() override {
        WindowFixture::SetUp();
        webView->clearPageEvents();
    }
    // Adds the current frame's origin to a window point: with the frame at (100, 100), window (50,
    // 290) is screen (150, 390). It reads the frame at call time, so it follows a frame the test
    // has changed.
    QVPoint onScreen(QVPoint inWindow) const { return {inWindow.x + frame().origin.x, inWindow.y + frame().origin.y}; }

    // A press at a window point, drags to the screen points, and the release at the last of them.
    void drag(QVPoint pressInWindow, const std::vector<QVPoint>& screenPoints) {
        QVPoint press = onScreen(pressInWindow);
        window->postMouseEvent(EventType::LeftMouseDown, press);
        // Every point after the first is queued, not posted, ending with the release on the last
        // point; they must already wait in the queue when the first drag is posted below, because
        // the loop that drag opens reads them.
        for (size_t i = 1; i < screenPoints.size(); ++i) window->queueMouseEvent(EventType::LeftMouseDragged, screenPoints[i]);
        window->queueMouseEvent(EventType::LeftMouseUp, screenPoints.back());
        // The first drag event starts the loop, which reads the rest itself.
        window->postMouseEvent(EventType::LeftMouseDragged, screenPoints.front());
    }

    // Collects every call the page received to the named function, with its arguments, in the
    // order recorded.
    std::vector<PageEvent> calls(const std::string& function) const {
        std::vector<PageEvent> found;
        for (const auto& event : webView->pageEvents())
            if (event.kind == PageEvent::CalledFunction && event.text == function) found.push_back(event);
        return found;
    }
    // True if the page was asked to evaluate exactly this script text since the last clear.
    bool evaluated(const std::string& script) const {
        for (const auto& event : webView->pageEvents())
            if (event.kind == PageEvent::EvaluatedScript && event.text == script) return true;
        return false;
    }
    // The document's title bar is cast to QVTitleBarView so the tests can reach its buttons.
    QVTitleBarView& titleBar() const { return static_cast<QVTitleBarView&>(*document->titleBar()); }
};

// Pressed at screen (150, 390) and released at (180, 350), so the frame moves by the pointer's
// offset from the press.
TEST_F(Pointer, ATitleBarDragMovesTheWindowByThePointersOffset) {
    call("setMouseMoveMethodHandler", {"onMove"});
    drag({50, 290}, {{151, 390}, {165, 370}, {180, 350}});
    EXPECT_EQ(frame(), QVMakeRect(130, 60, 400, 300)); // +30, -40
    // Zero left means the loop consumed the two queued drags and the release itself.
    EXPECT_EQ(window->queuedEventCount(), 0u);
    // The loop cleared the press, so a stray drag does nothing.
    EXPECT_EQ(panel->lastClickLocation(), QVPanel::QVNoClickLocation);
    window->postMouseEvent(EventType::LeftMouseDragged, {400, 300});
    EXPECT_EQ(frame(), QVMakeRect(130, 60, 400, 300));
    // The idle timer stopped when the move began and waits for the next pointer move.
    EXPECT_FALSE(document->webViewMouseOverIdleTimer());
    window->postMouseEvent(EventType::MouseMoved, {200, 200}); // the first move inside is the panel's alone
    EXPECT_FALSE(document->webViewMouseOverIdleTimer());
    // The second move inside restarts the idle timer.
    window->postMouseEvent(EventType::MouseMoved, {201, 200});
    EXPECT_TRUE(document->webViewMouseOverIdleTimer());
}

// Each case shows the border again, sets resizability and restores the frame, then drags 1 point
// right and ends (+50, +20) from the press in screen numbers: a move ends 50, 20 away, and a
// resize follows the last point.
TEST_F(Pointer, OnlyDragsFromTheTitleBarOrTheResizeCornerDoAnything) {
    struct Case {
        const char* what;
        QVPoint press; // window coordinates
        bool resizable;
        bool hideBorder;
        QVRect after;
    };
    // For the corner rows the expected sizes fit width = last x − 100 + 3 and height = 400 − last
    // y + 3, with the top kept at 400: pressed at screen (499, 105), the last point (549, 125)
    // gives 452 and 278, and origin y 400 − 278 = 122. With the border hidden, window (200, 270)
    // lies in the top 20 points of the 280-high frame, yet nothing moves.
    const Case cases[] = {
        {"title bar, bottom edge", {200, 280}, true, false, QVMakeRect(150, 120, 400, 300)},
        {"page", {200, 150}, true, false, QVMakeRect(100, 100, 400, 300)},
        {"title bar while the border is hidden", {200, 270}, true, true, QVMakeRect(100, 100, 400, 280)},
        {"corner, 1 point inside the right edge", {399, 5}, true, false, QVMakeRect(100, 122, 452, 278)},
        {"corner of a window that is not resizable", {399, 5}, false, false, QVMakeRect(100, 100, 400, 300)},
        {"just left of the corner square", {384, 5}, true, false, QVMakeRect(100, 100, 400, 300)},
    };
    for (const auto& c : cases) {
        panel->showBorder();
        panel->setIsResizable(c.resizable);
        panel->setFrame(QVMakeRect(100, 100, 400, 300), true);
        // Hiding comes after the frame is set and takes 20 points off the height with the origin
        // kept, as the expected 400 × 280 shows.
        if (c.hideBorder) panel->hideBorder();
        QVPoint press = onScreen(c.press);
        drag(c.press, {{press.x + 1, press.y}, {press.x + 50, press.y + 20}});
        EXPECT_EQ(frame(), c.after) << c.what;
        while (window->queuedEventCount()) window->nextEventMatchingMask(~0ull); // drops what a refused drag left
    }
}

TEST_F(Pointer, HeldAboveTheVisibleTopTheWindowRestsThere) {
    // The grabbed point 10 points above where the window's top would meet the visible top.
    std::vector<QVPoint> held(6, QVPoint{300, 875});
    // Only this first point lies far below. It is the drag that starts the loop, and the checks
    // below expect that no recorded frame change ever puts the top anywhere but 875.
    held[0] = {301, 500};
    drag({50, 290}, held);
    for (const auto& change : window->frameChanges())
        EXPECT_EQ(change.frame.origin.y + change.frame.size.height, 875) << "the top jumped";
    // The press at screen y 390 is 10 below the top at 400, so the pointer held at 875 would put
    // the top at 885; y is held while x moves the full 300 − 150 = 150 points.
    EXPECT_EQ(frame().origin.y + frame().size.height, 875);
    EXPECT_EQ(frame().origin.x, 250);
}

// Pressed at screen (499, 105). The last point (600, 50) gives width 500 + 3 = 503 and height 350
// + 3 = 353, with the top 47 + 353 staying at 400; the resize state is cleared after the release.
TEST_F(Pointer, ACornerDragResizesWithTheTopLeftFixedWithinTheLimits) {
    drag({399, 5}, {{500, 105}, {600, 50}});
    EXPECT_EQ(frame(), QVMakeRect(100, 47, 503, 353));
    EXPECT_FALSE(panel->isResizing());
    // Shorter than the minimum height: it stops there, the top edge staying.
    panel->setFrame(QVMakeRect(100, 100, 400, 300), true);
    // The last point (300, 395) would ask for height 400 − 395 + 3 = 8, so the height stops at the
    // minimum 64 while the width, 200 + 3 = 203, still follows the pointer.
    drag({399, 5}, {{500, 105}, {300, 395}});
    EXPECT_EQ(frame().size.height, 64);
    EXPECT_EQ(frame().origin.y + frame().size.height, 400);
    EXPECT_EQ(frame().size.width, 203);
}

TEST_F(Pointer, AfterAResizeTheBorderSettlesForWhereThePointerEnded) {
    // Auto-hide is on and the move inside shows the border before the gesture begins.
    call("setWindowBorderAutoHide", {"true"});
    window->postMouseEvent(EventType::MouseMoved, {300, 300}); // in: the border shows
    ASSERT_FALSE(panel->isBorderHidden());
    QVRect before = frame();
    // The release lands outside the smaller window: the border hides once the loop ends.
    window->postMouseEvent(EventType::LeftMouseDown, {before.origin.x + 399, before.origin.y + 5});
    // Queued before the starting drag below, so the loop it opens reads them: the drag shrinks the
    // window toward (300, 300), and the release at (700, 700) falls outside the resized frame.
    window->queueMouseEvent(EventType::LeftMouseDragged, {300, 300});
    window->queueMouseEvent(EventType::LeftMouseUp, {700, 700});
    window->postMouseEvent(EventType::LeftMouseDragged, {before.origin.x + 398, before.origin.y + 5});
    EXPECT_TRUE(panel->isBorderHidden());
}

// With auto-hide on and no pointer inside, the border starts hidden. Showing it adds 20 points of
// height at the same origin, and hiding it restores the frame exactly.
TEST_F(Pointer, TheSelfHidingTitleBarFollowsThePointerInAndOut) {
    call("setWindowBorderAutoHide", {"true"});
    ASSERT_TRUE(panel->isBorderHidden());
    QVRect hidden = frame();
    window->postMouseEvent(EventType::MouseEntered, {300, 200});
    window->postMouseEvent(EventType::MouseMoved, {300, 200});
    EXPECT_FALSE(panel->isBorderHidden());
    EXPECT_EQ(frame(), QVMakeRect(hidden.origin.x, hidden.origin.y, hidden.size.width, hidden.size.height + 20));
    // Leaving reports no move outside on this desktop; the exit settles the border.
    window->postMouseEvent(EventType::MouseExited, {700, 700});
    EXPECT_TRUE(panel->isBorderHidden());
    EXPECT_EQ(frame(), hidden);
}

// The width 400.9 and the screen point (110.7, 120.2), which is (10.7, 20.2) in the window, reach
// the page as 10, 20, 400, 300: fractions are dropped, so 10.7 becomes 10, not 11.
TEST_F(Pointer, MovesReachThePageFromTheSecondOneInsideWithWholeNumbers) {
    panel->setFrame(QVMakeRect(100, 100, 400.9f, 300), true);
    // onMove is defined on the page's window object before it is named as the handler.
    webView->mainWindowObject()->defineFunction("onMove");
    call("setMouseMoveMethodHandler", {"onMove"});
    window->postMouseEvent(EventType::MouseMoved, {50, 50});             // outside
    window->postMouseEvent(EventType::MouseMoved, {110.7f, 120.2f});     // first inside: not reported
    EXPECT_TRUE(calls("onMove").empty());
    window->postMouseEvent(EventType::MouseMoved, {110.7f, 120.2f});
    auto reported = calls("onMove");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].arguments, (std::vector<PageValue>{10, 20, 400, 300}));
    // Out and in again: the first one inside is not reported again.
    window->postMouseEvent(EventType::MouseExited, {50, 50});
    // The pointer location is moved outside too, so the next move at (150, 150) counts as a first
    // move inside again and is not reported, leaving one call.
    sim.simScreens().setMouseLocation({50, 50});
    window->postMouseEvent(EventType::MouseMoved, {150, 150});
    EXPECT_EQ(calls("onMove").size(), 1u);
}

TEST_F(Pointer, EnterAndLeaveRunThePagesScriptsUnlessEmpty) {
    // The inactive callback is empty, so the exit evaluates nothing; the loop below checks that no
    // page event of any kind carries empty text.
    call("setWindowBecomesActiveCallback", {"entered()"});
    call("setWindowBecomesInactiveCallback", {""});
    window->postMouseEvent(EventType::MouseEntered, {300, 200});
    window->postMouseEvent(EventType::MouseExited, {50, 50});
    EXPECT_TRUE(evaluated("entered()"));
    for (const auto& event : webView->pageEvents()) EXPECT_NE(event.text, "");
}

TEST_F(Pointer, TheIdleCheckWaitsForAQuarterSecondOfRest) {
    // The first move starts the timer and a second move at 0.2 s restarts it. At 0.4 s only 0.2 s
    // of rest has passed and it is still pending; at 0.46 s, 0.26 s after the last move, it has
    // fired and is gone.
    window->postMouseEvent(EventType::MouseMoved, {300, 200});
    auto& loop = sim.simRunLoop();
    loop.advance(0.2);
    window->postMouseEvent(EventType::MouseMoved, {301, 200}); // postpones it
    loop.advance(0.2);
    EXPECT_TRUE(document->webViewMouseOverIdleTimer());
    loop.advance(0.06);
    EXPECT_FALSE(document->webViewMouseOverIdleTimer());
}

TEST_F(Pointer, TheIdleCheckRenewsActivationOnlyOutsideWithTheBorderShownAndAutoHideOn) {
    struct Case {
        const char* what;
        QVPoint pointer;
        bool autoHide;
        bool borderHidden;
        bool renews;
    };
    // Only the first row renews: the pointer outside, the border shown and auto-hide on. Changing
    // any one of the three leaves lastActivated at its reset value.
    const Case cases[] = {
        {"outside, shown, auto-hide", {50, 50}, true, false, true},
        {"pointer inside", {300, 200}, true, false, false},
        {"border hidden", {50, 50}, true, true, false},
        {"auto-hide off", {50, 50}, false, false, false},
    };
    for (const auto& c : cases) {
        // Set up with the pointer inside, then the pointer goes without a move being reported.
        sim.simScreens().setMouseLocation({300, 200});
        panel->setAutoHideWindowBorder(c.autoHide);
        if (c.borderHidden) panel->hideBorder();
        else panel->showBorder();
        sim.simScreens().setMouseLocation(c.pointer);
        // lastActivated is reset to a default Date so that any renewal shows as a different value.
        panel->setLastActivated({});
        // The idle check is called directly rather than waited for on the run loop.
        document->mouseIsIdle();
        EXPECT_EQ(panel->lastActivated() != QVPanel::Date{}, c.renews) << c.what;
    }
}

TEST_F(Pointer, MovesOfTheWindowRestartTheIdleTimerOnlyWithNoButtonDown) {
    // windowWillMove stops the timer. windowDidMove restarts it only once no mouse button is down,
    // and windowWillResize hands back the proposed size unchanged while stopping the timer.
    document->windowWillMove();
    EXPECT_FALSE(document->webViewMouseOverIdleTimer());
    sim.simScreens().setPressedMouseButtons(1);
    document->windowDidMove();
    EXPECT_FALSE(document->webViewMouseOverIdleTimer());
    sim.simScreens().setPressedMouseButtons(0);
    document->windowDidMove();
    EXPECT_TRUE(document->webViewMouseOverIdleTimer());
    EXPECT_EQ(document->windowWillResize({10, 20}), (QVSize{10, 20}));
    EXPECT_FALSE(document->webViewMouseOverIdleTimer());
}

TEST_F(Pointer, DragLoopsWaitInTheTrackingModeSoDefaultTimersWait) {
    bool fired = false;
    // A default-mode timer due after 0.01 s is scheduled before the drag. The modal idle handler
    // runs each time the drag loop waits, checks the mode it waits in, and feeds the loop a drag,
    // then a release; the timer not firing meanwhile shows the loop never waited in the default
    // mode.
    sim.simRunLoop().scheduleTimer(0.01, qv::QVDefaultRunLoopMode, [&] { fired = true; });
    bool sawTimerFire = false;
    int idleCalls = 0;
    sim.simRunLoop().setModalIdleHandler([&](const std::string& mode) {
        EXPECT_EQ(mode, qv::QVEventTrackingRunLoopMode);
        sawTimerFire = sawTimerFire || fired;
        if (++idleCalls == 1) window->queueMouseEvent(EventType::LeftMouseDragged, {160, 380});
        else window->queueMouseEvent(EventType::LeftMouseUp, {160, 380});
    });
    window->postMouseEvent(EventType::LeftMouseDown, onScreen({50, 290}));
    window->postMouseEvent(EventType::LeftMouseDragged, onScreen({51, 290}));
    EXPECT_TRUE(window->readInTrackingMode());
    // Pressed at screen (150, 390) and dragged to (160, 380), so the origin moves by (+10, −10) to
    // (110, 90).
    EXPECT_EQ(frame().origin, (QVPoint{110, 90}));
    EXPECT_FALSE(sawTimerFire);
}

TEST_F(Pointer, ThePageGetsItsPressesAndAPressMakesTheWindowKey) {
    window->resignKey();
    // A press on the page returns true and makes the resigned window key again; presses and
    // releases in the title bar return false.
    EXPECT_TRUE(window->postMouseEvent(EventType::LeftMouseDown, onScreen({200, 150})));
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_TRUE(window->postMouseEvent(EventType::LeftMouseUp, onScreen({200, 150})));
    // Presses on the title bar are the panel's.
    EXPECT_FALSE(window->postMouseEvent(EventType::LeftMouseDown, onScreen({200, 290})));
    EXPECT_FALSE(window->postMouseEvent(EventType::LeftMouseUp, onScreen({200, 290})));
}

TEST_F(Pointer, TheCloseButtonClosesOnAReleaseOverIt) {
    auto& close = *titleBar().closeButton();
    // The press point is window (4 + 6, 300 − 3 − 6) = (10, 291), inside the title bar strip from
    // 280 to 300.
    QVPoint centre = onScreen({4 + 6, 300 - 3 - 6});
    bool highlightedWhileHeld = false;
    // Pressed, dragged off and released elsewhere: nothing happens.
    window->queueMouseEvent(EventType::LeftMouseDragged, {centre.x + 100, centre.y});
    window->queueMouseEvent(EventType::LeftMouseUp, {centre.x + 100, centre.y});
    window->postMouseEvent(EventType::LeftMouseDown, centre);
    EXPECT_FALSE(window->isClosed());
    EXPECT_FALSE(close.isHighlighted());
    // Pressed and released on it: the window closes and the page is no longer editable.
    webView->setEditable(true);
    // Each time the button's tracking waits, the handler records the highlight and queues a
    // release at the centre, so the button is seen held before it acts.
    sim.simRunLoop().setModalIdleHandler([&](const std::string&) {
        highlightedWhileHeld = close.isHighlighted();
        window->queueMouseEvent(EventType::LeftMouseUp, centre);
    });
    window->postMouseEvent(EventType::LeftMouseDown, centre);
    EXPECT_TRUE(highlightedWhileHeld);
    EXPECT_TRUE(window->isClosed());
    EXPECT_FALSE(webView->isEditable());
}

TEST_F(Pointer, TheMinimizeButtonRunsThePagesScriptAndLeavesTheWindow) {
    call("setMinimizeButtonEnabled", {true});
    EXPECT_EQ(call("minimizeButtonEnabled"), PageValue(true));
    // Once enabled, the minimize button sits at x 19 in the bar, and its centre is taken 6 points
    // further.
    EXPECT_EQ(titleBar().minimizeButton()->frame().origin.x, 19);
    QVPoint centre = onScreen({19 + 6, 300 - 3 - 6});
    // Each pass presses and releases on the centre with a fresh page record and log. The debug
    // line is logged every time, but the page gets an evaluation only when the script is not
    // empty.
    for (const char* script : {"", "minimized()"}) {
        call("setMinimizeButtonCallback", {script});
        webView->clearPageEvents();
        log.lines.clear();
        window->queueMouseEvent(EventType::LeftMouseUp, centre);
        window->postMouseEvent(EventType::LeftMouseDown, centre);
        EXPECT_TRUE(log.contains("[debug] minimize button was pressed"));
        EXPECT_EQ(webView->pageEvents().size(), std::string(script).empty() ? 0u : 1u) << script;
    }
    EXPECT_TRUE(evaluated("minimized()"));
    EXPECT_FALSE(window->isClosed());
    call("setCloseButtonEnabled", {false});
    EXPECT_EQ(call("closeButtonEnabled"), PageValue(false));
    // Disabling the close button removes it from the title bar's view tree.
    EXPECT_EQ(titleBar().closeButton()->superview(), nullptr);
}

TEST_F(Pointer, TitleBarStripOfWindowsWithoutTheirOwn) {
    // A titled window's content is 22 points shorter on this desktop: the strip is the top 22 points.
    auto plain = sim.createWindow(QVMakeRect(10, 20, 300, 200), 0);
    // A plain window at (10, 20) sized 300 × 200 has its strip from 220 − 22 = 198 up to 220. The
    // lower edge 198 counts as inside and 197.5 does not, and the pointer at the top-right corner
    // (310, 220) is over it.
    EXPECT_EQ(plain->titleBarFrame(), QVMakeRect(10, 198, 300, 22));
    EXPECT_TRUE(plain->titleBarContainsPoint({10, 198}));
    EXPECT_FALSE(plain->titleBarContainsPoint({10, 197.5f}));
    sim.simScreens().setMouseLocation({310, 220});
    EXPECT_TRUE(plain->isMouseOverTitleBar());
}
