/*
 * Checks poll window geometry and chrome on the simulated desktop. It covers frame setting and
 * fitting to size limits and to the screen's visible frame, resizing about an anchor, and the
 * 20-point title bar hidden, shown or auto-hidden with the pointer. It also covers view layout and
 * drawing, title bar buttons, saving and restoring state around full screen, the dance animation,
 * and menu-level handling. The fixture opens an untitled document without loading its page, places
 * the pointer at (5, 5) away from the window, sets the frame to (100, 100, 400, 300) and clears
 * the recorded frame changes, so every test starts from that window.
 */
#include <gtest/gtest.h>

#include "SimFixture.h"
#include "TempDirectory.h"
#include "app/QVDocumentController.h"
#include "document/QVPollDocument.h"
#include "keyboard/QVEventProxy.h"
#include "platform/Controls.h"
#include "window/QVChromeViews.h"
#include "window/QVMenuDelegate.h"
#include "window/QVPanel.h"
#include "window/QVWindowSettings.h"

using qv::sim::SimDrawingContext;
using qv::sim::SimWindow;

// A poll window as the document sets it up, at a known frame with the
// pointer away from it.
class Panel : public SimFixture {
protected:
    void SetUp() override {
        document = documents.openUntitledDocument();
        ASSERT_TRUE(document);
        panel = document->panel();
        window = &static_cast<SimWindow&>(panel->window());
        pointerAt({5, 5});
        panel->setFrame(QVMakeRect(100, 100, 400, 300), true);
        window->clearFrameChanges();
    }
    void pointerAt(QVPoint point) { sim.simScreens().setMouseLocation(point); }
    QVRect frame() const { return window->frame(); }

    ScopedDataHome home;
    QVDocumentController documents;
    std::shared_ptr<QVPollDocument> document;
    QVPanel* panel = nullptr;
    SimWindow* window = nullptr;
};

TEST_F(Panel, FramesAreNeverRefusedForTheirSize) {
    // setFrame lowers the minimum size to a smaller request and raises the maximum to a larger one
    // instead of refusing the frame. The first call displays without animating, and the second
    // call's extra true animates.
    panel->setFrame(QVMakeRect(10, 10, 40, 30), true);
    EXPECT_EQ(frame(), QVMakeRect(10, 10, 40, 30));
    EXPECT_EQ(window->minSize(), (QVSize{40, 30}));
    panel->setFrame(QVMakeRect(0, 0, 20000, 15000), true, true);
    EXPECT_EQ(window->maxSize(), (QVSize{20000, 15000}));
    ASSERT_EQ(window->frameChanges().size(), 2u);
    EXPECT_TRUE(window->frameChanges()[0].display);
    EXPECT_FALSE(window->frameChanges()[0].animate);
    EXPECT_TRUE(window->frameChanges()[1].animate);
}

TEST_F(Panel, FittingToTheLimitsKeepsTheTopEdgeAndX) {
    window->setMaxSize({1000, 800});
    // A 900-tall frame is cut to the 800 maximum and moved to y 200, so the top edge stays at
    // 1000. A 30-tall frame is raised to 64 at y 66, keeping the top at 130. Width changes keep x.
    EXPECT_EQ(panel->fitFrameToMinMaxBounds(QVMakeRect(7, 100, 300, 900)), QVMakeRect(7, 200, 300, 800));
    EXPECT_TRUE(log.contains("[debug] New frame size height 900.000000 is greater than max size height 800.000000"));
    EXPECT_EQ(panel->fitFrameToMinMaxBounds(QVMakeRect(7, 100, 300, 30)), QVMakeRect(7, 66, 300, 64));
    EXPECT_EQ(panel->fitFrameToMinMaxBounds(QVMakeRect(7, 100, 2000, 300)), QVMakeRect(7, 100, 1000, 300));
    EXPECT_EQ(panel->fitFrameToMinMaxBounds(QVMakeRect(7, 100, 10, 300)), QVMakeRect(7, 100, 64, 300));
}

TEST_F(Panel, FittingToTheScreenUsesTheVisibleFrame) {
    // The visible frame is (0, 0, 1440, 875).
    EXPECT_EQ(panel->fitFrameToScreen(QVMakeRect(-50, -10, 300, 200)), QVMakeRect(0, 0, 300, 200));
    EXPECT_EQ(panel->fitFrameToScreen(QVMakeRect(100, 100, 2000, 200)), QVMakeRect(0, 100, 1440, 200));
    EXPECT_EQ(panel->fitFrameToScreen(QVMakeRect(1300, 100, 300, 200)), QVMakeRect(1140, 100, 300, 200));
    EXPECT_EQ(panel->fitFrameToScreen(QVMakeRect(100, 685, 300, 200)), QVMakeRect(100, 675, 300, 200));
    EXPECT_EQ(panel->fitFrameToScreen(QVMakeRect(100, 100, 300, 1000)), QVMakeRect(100, 0, 300, 875));
    panel->hideBorder();
    // With the border hidden the frame may reach only 855 high, 20 less than the visible frame.
    EXPECT_EQ(panel->fitFrameToScreen(QVMakeRect(100, 685, 300, 200)), QVMakeRect(100, 655, 300, 200));
    EXPECT_EQ(panel->fitFrameToScreen(QVMakeRect(100, 100, 300, 1000)), QVMakeRect(100, 0, 300, 855));
    // A window on no screen fits into the main screen.
    panel->setFrame(QVMakeRect(5000, 5000, 300, 200), true);
    // A frame on no screen is placed against the upper right of the main screen, with the 855
    // limit that applies while the border is hidden.
    EXPECT_EQ(panel->fitFrameToScreen(QVMakeRect(5000, 5000, 300, 200)), QVMakeRect(1140, 655, 300, 200));
}

TEST_F(Panel, AnchoredResizeKeepsTheNamedPointInPlace) {
    // The web view is 400 × 280; it becomes 300 × 230 (100 narrower, 50 shorter).
    struct Case {
        std::optional<std::string> anchor;
        QVPoint origin;
    };
    // The width shrinks by 100 and the height by 50, and each anchor keeps its named point. For
    // example, "top_right" moves x to 200 and y to 150, and "left" moves y by half the height
    // change to 125. "Top" in the wrong case, an empty anchor and no anchor behave as
    // "bottom_left". The frame is the web view plus the 20-point title bar.
    const Case cases[] = {
        {"bottom_left", {100, 100}}, {"top_left", {100, 150}},  {"top", {150, 150}},   {"top_right", {200, 150}},
        {"right", {200, 125}},       {"bottom_right", {200, 100}}, {"bottom", {150, 100}}, {"left", {100, 125}},
        {"Top", {100, 100}},         {"", {100, 100}},          {std::nullopt, {100, 100}},
    };
    for (const auto& c : cases) {
        panel->setFrame(QVMakeRect(100, 100, 400, 300), true);
        panel->resizeWithAnchorPosition(c.anchor, {300, 230}, false);
        EXPECT_EQ(frame(), (QVRect{c.origin, {300, 250}})) << c.anchor.value_or("(none)");
        EXPECT_EQ(document->webView()->frame().size, (QVSize{300, 230}));
    }
    panel->hideBorder();
    panel->resizeWithAnchorPosition(std::string("bottom_left"), {300, 230}, false);
    EXPECT_EQ(frame().size, (QVSize{300, 230})); // no title bar: exactly the web view
    panel->resizeWithAnchorPosition(std::string("bottom_left"), {1400, 1000}, true);
    // Keeping the frame on screen puts the right edge at 1440 (x 40) and limits the height to 855.
    EXPECT_EQ(frame(), QVMakeRect(40, 0, 1400, 855)); // kept inside the screen
}

TEST_F(Panel, TheAnchoredResizeRefusesInFullScreen) {
    panel->setIsInFullScreenMode(true);
    // In full screen the anchored resize leaves the frame unchanged and logs an error.
    QVRect full = frame();
    panel->resizeWithAnchorPosition(std::string("top"), {100, 100}, true);
    EXPECT_EQ(frame(), full);
    EXPECT_TRUE(log.contains("[error] Refusing to resize window while in full screen mode"));
}

TEST_F(Panel, TheBorderIsTheTopTwentyPoints) {
    panel->hideBorder();
    EXPECT_TRUE(panel->isBorderHidden());
    // Hiding the border removes 20 points from the top, keeps the origin and drops the shadow. The
    // web view then fills the window.
    EXPECT_EQ(frame(), QVMakeRect(100, 100, 400, 280)); // the top edge came down
    EXPECT_FALSE(window->hasShadow());
    EXPECT_EQ(document->webView()->frame(), QVMakeRect(0, 0, 400, 280));
    panel->showBorder();
    EXPECT_FALSE(panel->isBorderHidden());
    EXPECT_EQ(frame(), QVMakeRect(100, 100, 400, 300));
    EXPECT_TRUE(window->hasShadow());
    // A running resize blocks hiding the border.
    panel->setIsResizing(true);
    panel->hideBorder();
    EXPECT_FALSE(panel->isBorderHidden()); // not under a running resize
}

TEST_F(Panel, AutoHideFollowsThePointer) {
    pointerAt({300, 200}); // over the window
    // Auto-hide hides the border only while the pointer is away from the window.
    panel->setAutoHideWindowBorder(true);
    EXPECT_FALSE(panel->isBorderHidden());
    panel->setAutoHideWindowBorder(false);
    pointerAt({5, 5});
    panel->setAutoHideWindowBorder(true);
    EXPECT_TRUE(panel->isBorderHidden());
    EXPECT_EQ(frame(), QVMakeRect(100, 100, 400, 280));

    // Shown while the pointer is away: hidden again by the same frame change.
    window->clearFrameChanges();
    // Showing the border while the pointer is away makes two frame changes: it grows to 300 and is
    // hidden again at 280.
    panel->showBorder();
    EXPECT_TRUE(panel->isBorderHidden());
    ASSERT_EQ(window->frameChanges().size(), 2u);
    EXPECT_EQ(window->frameChanges()[0].frame.size.height, 300);
    EXPECT_EQ(window->frameChanges()[1].frame.size.height, 280);

    auto before = panel->lastActivated();
    panel->setAutoHideWindowBorder(false);
    EXPECT_FALSE(panel->isBorderHidden());
    // Turning auto-hide off shows the border and refreshes the panel's activation time.
    EXPECT_GE(panel->lastActivated(), before);
}

TEST_F(Panel, LayoutFollowsTheFrameAndBorder) {
    auto field = panel->titleBarTextField();
    ASSERT_TRUE(field);
    // Origins are at the lower left, so the title bar sits at y 280 above the 280-high content.
    // The text field keeps 40 points on each side, leaving 320 of the 400. The resize handle sits
    // 15 points in from the right edge and is the last subview of the background view, drawn above
    // the web view.
    EXPECT_EQ(document->titleBar()->frame(), QVMakeRect(0, 280, 400, 20));
    EXPECT_EQ(panel->backgroundView()->frame(), QVMakeRect(0, 0, 400, 280));
    EXPECT_EQ(document->webView()->frame(), QVMakeRect(0, 0, 400, 280));
    EXPECT_EQ(field->frame().origin.x, 40);
    EXPECT_EQ(field->frame().size.width, 320);
    ASSERT_TRUE(panel->resizeHandleView());
    EXPECT_EQ(panel->resizeHandleView()->frame(), QVMakeRect(385, 3, 12, 12));
    EXPECT_EQ(panel->resizeHandleView()->superview(), panel->backgroundView().get());
    EXPECT_EQ(panel->backgroundView()->subviews().back(), panel->resizeHandleView()); // above the web view

    panel->setIsResizable(false);
    EXPECT_TRUE(panel->resizeHandleView()->isHidden());
    panel->setIsResizable(true);
    EXPECT_FALSE(panel->resizeHandleView()->isHidden());

    panel->hideBorder();
    // A hidden border collapses the title bar to zero size at the same y.
    EXPECT_EQ(document->titleBar()->frame(), QVMakeRect(0, 280, 0, 0));
    EXPECT_EQ(panel->backgroundView()->frame(), QVMakeRect(0, 0, 400, 280));
    panel->showBorder();
    panel->setFrame(QVMakeRect(100, 100, 70, 300), true);
    EXPECT_EQ(field->frame().origin.x, 40);
    // At width 70 the 80 points of margin leave the field a width of 0 and no less.
    EXPECT_EQ(field->frame().size.width, 0);
}

TEST_F(Panel, TheTitleBarDrawsAGradientAndTheBackgroundAFlatFill) {
    auto* titleBar = static_cast<QVTitleBarView*>(document->titleBar().get());
    SimDrawingContext context;
    // The title bar first clips to a rectangle extending 5 points below its bounds, then draws a
    // gradient at 270 between the two colours.
    titleBar->draw(context, titleBar->bounds());
    ASSERT_EQ(context.operations.size(), 2u);
    EXPECT_EQ(context.operations[0].kind, SimDrawingContext::Operation::Clip);
    EXPECT_EQ(context.operations[0].rect, QVMakeRect(0, -5, 400, 25));
    EXPECT_EQ(context.operations[0].value, 5);
    EXPECT_EQ(context.operations[1].kind, SimDrawingContext::Operation::Gradient);
    EXPECT_EQ(context.operations[1].color, (qv::QVColor{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(context.operations[1].endColor, (qv::QVColor{0.1f, 0.1f, 0.1f, 1}));
    EXPECT_EQ(context.operations[1].value, 270);

    titleBar->setEndingColor(titleBar->startingColor());
    SimDrawingContext flat;
    // With equal start and end colours, the title bar fills only the rectangle it was asked to
    // draw.
    titleBar->draw(flat, QVMakeRect(10, 0, 50, 20));
    ASSERT_EQ(flat.operations.size(), 2u);
    EXPECT_EQ(flat.operations[1].kind, SimDrawingContext::Operation::Fill);
    EXPECT_EQ(flat.operations[1].rect, QVMakeRect(10, 0, 50, 20));

    auto* background = static_cast<QVContentBackgroundView*>(panel->backgroundView().get());
    SimDrawingContext fill;
    // The background fills its whole bounds with translucent dark grey whatever rectangle is
    // passed.
    background->draw(fill, QVMakeRect(0, 0, 1, 1));
    ASSERT_EQ(fill.operations.size(), 1u);
    EXPECT_EQ(fill.operations[0].rect, background->bounds()); // the whole view, not just the dirty part
    EXPECT_EQ(fill.operations[0].color, (qv::QVColor{0.1f, 0.1f, 0.1f, 0.8f}));

    SimDrawingContext handle;
    panel->resizeHandleView()->draw(handle, {});
    ASSERT_EQ(handle.operations.size(), 1u);
    EXPECT_EQ(handle.operations[0].text, "resize_icon");
}

TEST_F(Panel, TitleBarButtonsComeAndGo) {
    // A standalone title bar shows the close button by default at (4, 4), 13 × 13, and hides the
    // minimize button.
    QVTitleBarView titleBar(QVMakeRect(0, 0, 400, 20));
    EXPECT_TRUE(titleBar.showCloseIcon());
    EXPECT_FALSE(titleBar.showMinimizeIcon());
    EXPECT_EQ(titleBar.closeButton()->frame(), QVMakeRect(4, 4, 13, 13));
    titleBar.setShowCloseIcon(true);
    // Setting the close icon again adds no second subview.
    EXPECT_EQ(titleBar.subviews().size(), 1u); // added once
    titleBar.setShowCloseIcon(false);
    titleBar.setShowMinimizeIcon(true);
    SimDrawingContext context;
    titleBar.draw(context, titleBar.bounds());
    // Button positions are set at draw time: the minimize button sits at x 4 alone and at x 19
    // when the close button precedes it.
    EXPECT_EQ(titleBar.minimizeButton()->frame().origin.x, 4);
    titleBar.setShowCloseIcon(true);
    titleBar.draw(context, titleBar.bounds());
    EXPECT_EQ(titleBar.minimizeButton()->frame().origin.x, 19);
    EXPECT_EQ(titleBar.minimizeButton()->image(), "close_icon");
    EXPECT_EQ(titleBar.minimizeButton()->alternateImage(), "close_pressed_icon");
}

TEST_F(Panel, FullScreenSavesAndRestoresTheWindowedState) {
    pointerAt({5, 5});
    panel->setAutoHideWindowBorder(true); // border hides: the pointer is away
    QVRect windowed = frame();
    // Auto-hide with the pointer away gives the 280-high windowed frame.
    EXPECT_EQ(windowed, QVMakeRect(100, 100, 400, 280));
    panel->setIsInFullScreenMode(true);
    EXPECT_TRUE(panel->isInFullScreenMode());
    // Entering full screen saves the borderless, auto-hide, shadow and frame state. The window
    // then takes the whole screen frame (1440 × 900, not the 875 visible frame), hides the menu
    // bar and turns auto-hide and the full-screen toggle off.
    auto saved = panel->beforeFullScreenWindowSettings();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->borderlessWindow());
    EXPECT_TRUE(saved->autoHideWindowBorder());
    EXPECT_FALSE(saved->hasShadow()); // a hidden border has no shadow
    EXPECT_EQ(saved->windowFrame(), windowed);
    EXPECT_TRUE(log.contains("[debug] On save of before fullscreen state, window was borderless: 1"));
    EXPECT_EQ(frame(), QVMakeRect(0, 0, 1440, 900));
    EXPECT_TRUE(panel->isBorderHidden());
    EXPECT_FALSE(window->hasShadow());
    EXPECT_FALSE(panel->autoHideWindowBorder());
    EXPECT_FALSE(panel->shouldAllowFullScreenModeToggle());
    EXPECT_FALSE(sim.simApplication().isMenuBarVisible());
    EXPECT_TRUE(window->coversScreen());
    EXPECT_EQ(document->webView()->frame(), QVMakeRect(0, 0, 1440, 900));

    panel->setIsInFullScreenMode(false);
    EXPECT_FALSE(panel->isInFullScreenMode());
    // Leaving full screen restores the saved frame exactly, along with auto-hide and the hidden
    // border.
    EXPECT_EQ(frame(), windowed); // not a point shorter after the round trip
    EXPECT_FALSE(window->hasShadow());
    EXPECT_TRUE(panel->autoHideWindowBorder());
    EXPECT_TRUE(panel->isBorderHidden());
    EXPECT_EQ(document->webView()->frame().size, (QVSize{400, 280}));

    // With the border shown when saved, the shadow and frame come back as they were.
    panel->setAutoHideWindowBorder(false);
    // With the border shown when full screen began, the shadow, border and menu bar all return.
    QVRect shown = frame();
    panel->setIsInFullScreenMode(true);
    panel->setIsInFullScreenMode(false);
    EXPECT_EQ(frame(), shown);
    EXPECT_TRUE(window->hasShadow());
    EXPECT_FALSE(panel->isBorderHidden());
    EXPECT_TRUE(sim.simApplication().isMenuBarVisible());
    EXPECT_FALSE(window->coversScreen());
    EXPECT_FALSE(panel->shouldAllowFullScreenModeToggle()); // auto-hide is off now
}

TEST_F(Panel, FullScreenOnASecondScreenLeavesTheMenuBar) {
    // On a non-main screen, full screen takes that screen's frame and leaves the menu bar visible.
    // Leaving full screen restores the frame on that screen.
    sim.simScreens().setScreens({qv::Screen{1, QVMakeRect(0, 0, 1440, 900), QVMakeRect(0, 0, 1440, 875), 1},
                                 qv::Screen{2, QVMakeRect(1440, 0, 1920, 1080), QVMakeRect(1440, 0, 1920, 1080), 2}});
    panel->setFrame(QVMakeRect(2000, 100, 400, 300), true);
    panel->setIsInFullScreenMode(true);
    EXPECT_EQ(frame(), QVMakeRect(1440, 0, 1920, 1080));
    EXPECT_TRUE(sim.simApplication().isMenuBarVisible());
    panel->setIsInFullScreenMode(false);
    EXPECT_EQ(frame(), QVMakeRect(2000, 100, 400, 300));
}

TEST_F(Panel, CancellingFullScreenLeavesIt) {
    panel->setIsInFullScreenMode(true);
    // Cancelling full screen leaves it and restores the fixture's 400 × 300 frame.
    panel->fullScreenCancelOperation();
    EXPECT_FALSE(panel->isInFullScreenMode());
    EXPECT_EQ(frame(), QVMakeRect(100, 100, 400, 300));
}

TEST_F(Panel, DanceGrowsAboutTheCentreAndBack) {
    panel->dance();
    ASSERT_EQ(window->frameChanges().size(), 2u);
    // The first step grows the frame to 600 × 450 about the centre (300, 250), giving the origin
    // (0, 25), and animates. The second step returns the frame, and the maximum size is raised to
    // allow the larger frame.
    EXPECT_EQ(window->frameChanges()[0].frame, QVMakeRect(0, 25, 600, 450));
    EXPECT_TRUE(window->frameChanges()[0].animate);
    EXPECT_EQ(window->frameChanges()[1].frame, QVMakeRect(100, 100, 400, 300));
    EXPECT_GE(window->maxSize().width, 600);
    EXPECT_GE(window->maxSize().height, 450);

    // A count of zero or less does no dance. A count of 3 makes 6 frame changes, two per dance.
    for (auto [count, changes] : {std::pair{0, 0u}, std::pair{-2, 0u}, std::pair{3, 6u}}) {
        window->clearFrameChanges();
        panel->setDanceCount(count);
        panel->dance();
        EXPECT_EQ(window->frameChanges().size(), changes) << count;
    }
    panel->setDanceCount(1);
    panel->setDanceVigor(0.5f);
    window->clearFrameChanges();
    panel->dance();
    // With a vigor of 0.5, the first step is 200 × 150 about the same centre, at (200, 175).
    EXPECT_EQ(window->frameChanges()[0].frame, QVMakeRect(200, 175, 200, 150)); // shrinks first
}

TEST_F(Panel, OpenMenusKeepWindowsBelowTheMenuLevel) {
    QVMenuDelegate menus([this] { return std::vector<QVPanel*>{panel}; });
    int menu = 0, submenu = 0;
    struct Case {
        int level;
        int whileOpen;
        bool logged;
    };
    // While any menu is open, a window above level 23 is lowered to 23, and a submenu closing does
    // not restore it. The level returns only when the last menu closes. Levels of 23 or below are
    // left alone and logged neither way.
    for (const Case& c : {Case{500, 23, true}, Case{24, 23, true}, Case{23, 23, false}, Case{0, 0, false}}) {
        window->setLevel(c.level);
        log.lines.clear();
        menus.menuWillOpen(&menu);
        EXPECT_EQ(window->level(), c.whileOpen) << c.level;
        menus.menuWillOpen(&submenu);
        menus.menuDidClose(&submenu);
        EXPECT_EQ(window->level(), c.whileOpen) << c.level;
        menus.menuDidClose(&menu);
        EXPECT_EQ(window->level(), c.level);
        EXPECT_EQ(log.contains("[debug] Menu opened.  Reducing <QVPanel: "), c.logged) << c.level;
        EXPECT_EQ(log.contains("[debug] All menus closed, restoring <QVPanel: "), c.logged) << c.level;
    }
    // Lowered by the page after an earlier menu: a later menu leaves it where the page put it.
    window->setLevel(500);
    menus.menuWillOpen(&menu);
    menus.menuDidClose(&menu);
    window->setLevel(3);
    menus.menuWillOpen(&menu);
    menus.menuDidClose(&menu);
    // The level the page set between menus (3) is kept, not the one saved at an earlier menu.
    EXPECT_EQ(window->level(), 3);
    // Raised by the page while a menu is open: left alone when the menus close.
    window->setLevel(500);
    menus.menuWillOpen(&menu);
    window->setLevel(600);
    menus.menuDidClose(&menu);
    // A level the page raised while a menu was open stays when the menus close, and the delegate
    // then tracks no open menus.
    EXPECT_EQ(window->level(), 600);
    EXPECT_TRUE(menus.openMenus().empty());
}
