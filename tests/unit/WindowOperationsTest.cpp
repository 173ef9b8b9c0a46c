// The page's window operations, called by page name as the page calls them.
#include <gtest/gtest.h>

#include "PageFixture.h"
#include "app/QVConstants.h"
#include "document/QVPollDocument.h"
#include "support/QVNotificationCenter.h"
#include "window/QVPanel.h"
#include "window/QVWindowSettings.h"

using nlohmann::json;
using qv::PageValue;
using qv::sim::PageEvent;
using qv::sim::SimWebView;
using qv::sim::SimWindow;

using WindowOperations = WindowFixture;

// Each mask maps to its style names in one fixed order no matter which bits are set. Mask 0 reads
// as "borderless", and 64 matches no name, so it reads as an empty list. The default mask is
// checked separately and reads as "nonactivating" alone.
TEST_F(WindowOperations, StyleMasksReadAsNamesInAFixedOrder) {
    struct Case {
        uint32_t mask;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0, {"borderless"}},
        {1 | 2 | 8 | 256, {"titled", "closeable", "resizeable", "textured_background"}},
        {16 | 8192, {"hud", "utility"}},
        {64, {}},
        {128 | 4, {"miniaturizable", "nonactivating"}},
    };
    for (const auto& c : cases) {
        window->setStyleMask(c.mask);
        EXPECT_EQ(call("styleMaskStrings"), json(c.names)) << c.mask;
    }
    EXPECT_EQ(call("defaultWindowStyleMaskStrings"), json({"nonactivating"}));
}

TEST_F(WindowOperations, SettingTheStyleMaskAppliesItPerName) {
    struct Case {
        const char* json;
        std::vector<uint32_t> applied;
    };
    // Each name ORs its bit into the current mask and applies it as a separate change, so the mask
    // builds up cumulatively. For example, "titled" then "closeable" gives 1 then 3, and "hud",
    // "utility", "resizeable" give 8192, 8208 (plus 16) and 8216 (plus 8). An unknown name still
    // applies the unchanged mask, while an empty list or "borderless" applies nothing.
    const Case cases[] = {
        {R"(["titled", "closeable"])", {1, 3}},
        {R"(["titled", "no such style"])", {1, 1}},
        {R"(["no such style"])", {0}},
        {R"(["hud", "utility", "resizeable"])", {8192, 8208, 8216}},
        {R"([])", {}},
        {R"(["borderless"])", {}},
    };
    for (const auto& c : cases) {
        // Both change logs accumulate across cases, so only the entries added by this call are
        // compared.
        size_t before = window->styleMaskChanges().size();
        size_t hostsBefore = webView->hostWindowChanges().size();
        call("setWindowStyleMaskJSON", {c.json});
        std::vector<uint32_t> applied(window->styleMaskChanges().begin() + before, window->styleMaskChanges().end());
        EXPECT_EQ(applied, c.applied) << c.json;
        // The web view has a host window for exactly the duration of each change.
        std::vector<qv::Window*> hosts(webView->hostWindowChanges().begin() + hostsBefore,
                                       webView->hostWindowChanges().end());
        ASSERT_EQ(hosts.size(), 2 * c.applied.size()) << c.json;
        // Each applied change shows up as a pair: a non-null host window while the change is made,
        // then null once it is done.
        for (size_t i = 0; i < hosts.size(); i += 2) {
            EXPECT_NE(hosts[i], nullptr);
            EXPECT_EQ(hosts[i + 1], nullptr);
        }
    }
    // The log is cleared so that the checks below only see what the malformed JSON call writes.
    log.lines.clear();
    call("setWindowStyleMaskJSON", {"[titled"});
    EXPECT_TRUE(log.contains("[debug] Error parsing JSON to set window style mask: '"));
    EXPECT_TRUE(log.contains(".  Failing json string:[titled"));
}

TEST_F(WindowOperations, BorderlessShowsAHiddenBorder) {
    panel->hideBorder();
    uint32_t mask = window->styleMask();
    // "borderless" clears a hidden border rather than setting a mask, so the mask stays what it
    // was before the call.
    call("setWindowStyleMaskJSON", {R"(["borderless"])"});
    EXPECT_FALSE(panel->isBorderHidden());
    EXPECT_EQ(window->styleMask(), mask);
}

TEST_F(WindowOperations, LevelsAndShadow) {
    EXPECT_EQ(call("maximumWindowLevel"), PageValue(1001));
    EXPECT_EQ(call("defaultWindowLevel"), PageValue(0));
    call("setWindowLevel", {500});
    EXPECT_EQ(call("windowLevel"), PageValue(500));
    size_t changes = window->levelChanges().size();
    // Setting a level equal to the current one is not forwarded to the window.
    call("setWindowLevel", {500});
    EXPECT_EQ(window->levelChanges().size(), changes); // the same level does not touch the window
    call("setHasShadow", {false});
    EXPECT_EQ(call("hasShadow"), PageValue(false));
    call("setHasShadow", {true});
    // Once full screen is on, the shadow reads false even though it was just set to true.
    call("setIsInFullScreenMode", {true});
    call("setHasShadow", {true});
    EXPECT_EQ(call("hasShadow"), PageValue(false)); // ignored in full screen
}

TEST_F(WindowOperations, FlagTextsAreTrueOnlyForTrue) {
    struct Case {
        PageValue text;
        const char* reads;
    };
    // Only the exact text "true" or the boolean true turns a flag on. Other casings, "1", the
    // empty string and null all read back as "false", and the getter returns text rather than a
    // boolean.
    const Case cases[] = {{"true", "true"}, {"TRUE", "false"}, {"True", "false"}, {"1", "false"},
                          {"", "false"},    {nullptr, "false"}, {true, "true"}};
    for (const auto& c : cases) {
        call("setWebViewAllowsScrolling", {c.text});
        EXPECT_EQ(call("webViewAllowsScrolling"), PageValue(c.reads)) << c.text.dump();
        // The web view's own scrolling state follows the same rule, not just the value the page
        // reads back.
        EXPECT_EQ(webView->allowsScrolling(), std::string(c.reads) == "true");
        call("setWebViewDrawsBackground", {c.text});
        EXPECT_EQ(call("webViewDrawsBackground"), PageValue(c.reads)) << c.text.dump();
    }
    call("setWindowBorderAutoHide", {"true"});
    EXPECT_EQ(call("windowBorderAutoHide"), PageValue("true"));
    EXPECT_EQ(call("isWindowBorderHidden"), PageValue(true)); // the pointer is away
}

// In full screen, an auto-hide request is stored in the settings saved before full screen.
// Meanwhile it reads as "false" and leaves the full-screen frame alone; it only takes effect,
// hiding the border, once windowed mode returns.
TEST_F(WindowOperations, AutoHideChosenInFullScreenWaitsForWindowedMode) {
    call("setIsInFullScreenMode", {true});
    QVRect full = frame();
    call("setWindowBorderAutoHide", {"true"});
    EXPECT_EQ(call("windowBorderAutoHide"), PageValue("false"));
    EXPECT_EQ(frame(), full);
    EXPECT_TRUE(panel->beforeFullScreenWindowSettings()->autoHideWindowBorder());
    call("setIsInFullScreenMode", {false});
    EXPECT_EQ(call("windowBorderAutoHide"), PageValue("true"));
    EXPECT_TRUE(panel->isBorderHidden());
}

TEST_F(WindowOperations, ActivationTitleAndAnimation) {
    call("setWindowBorderAutoHide", {"true"});
    // The point (300, 200) lies inside the fixture's 100, 100, 400 by 300 frame, so becoming
    // active shows the border and becoming inactive hides it again.
    sim.simScreens().setMouseLocation({300, 200}); // over the window
    call("makeWindowActive");
    EXPECT_FALSE(panel->isBorderHidden());
    call("makeWindowInactive");
    EXPECT_TRUE(panel->isBorderHidden());
    call("makeWindowActive");
    call("resetDefaultWindowStyleMask"); // the same as making the window inactive
    EXPECT_TRUE(panel->isBorderHidden());
    // The pointer is moved back off the window so it cannot affect the checks that follow.
    sim.simScreens().setMouseLocation({5, 5});

    call("setWindowTitle", {"Live poll"});
    EXPECT_EQ(call("windowTitle"), PageValue("Live poll"));
    // The title is also used as the window's entry in the application's windows menu.
    EXPECT_EQ(sim.simApplication().windowsMenu().at(window), "Live poll");

    EXPECT_EQ(call("shouldAnimateWindowFrameChanges"), PageValue(false));
    call("setShouldAnimateWindowFrameChanges", {true});
    // Earlier frame changes are cleared so that back() is the change made by this call, which
    // carries the animate flag.
    window->clearFrameChanges();
    call("setWindowFrameJSON", {R"({"origin":{"x":50,"y":60},"size":{"width":300,"height":200}})"});
    ASSERT_FALSE(window->frameChanges().empty());
    EXPECT_TRUE(window->frameChanges().back().animate);
}

TEST_F(WindowOperations, TheReopenDanceThreshold) {
    // The default threshold is a zero size. This compares the exact text, key order included,
    // unlike the parsed comparison further down.
    EXPECT_EQ(call("appReopenWindowDanceThresholdSizeJSON"), PageValue(R"({"height":0,"width":0})"));
    EXPECT_TRUE(log.contains("[debug] Returning app reopen window dance threshold size: {\"height\":0,\"width\":0}"));
    auto reopen = [] { QVNotificationCenter::defaultCenter().postNotificationName(QVApplicationShouldHandleReopen, nullptr); };
    // A threshold equal to the fixture's 400 by 300 window causes no movement. A threshold one
    // larger in each dimension makes the reopen notification apply two frame changes.
    call("setAppReopenWindowDanceThresholdSizeJSON", {R"({"width":400,"height":300})"}); // equal: no dance
    reopen();
    EXPECT_TRUE(window->frameChanges().empty());
    call("setAppReopenWindowDanceThresholdSizeJSON", {R"({"width":401,"height":301})"});
    reopen();
    EXPECT_EQ(window->frameChanges().size(), 2u);
    // Malformed JSON is logged and the previous 401 by 301 threshold is kept.
    call("setAppReopenWindowDanceThresholdSizeJSON", {"{oops"});
    EXPECT_TRUE(log.contains("[debug] Error parsing JSON to set app reopen window dance threshold size: "));
    EXPECT_EQ(callJSON("appReopenWindowDanceThresholdSizeJSON"), json::parse(R"({"width":401,"height":301})"));
    // Asking for the dance directly adds another two frame changes, which brings the total to
    // four.
    call("makeWindowDance");
    EXPECT_EQ(window->frameChanges().size(), 4u);
}

TEST_F(WindowOperations, FramesTooSmallForThePageTakeItsHeight) {
    webView->setContentHeight(250);
    // A height of 19 is replaced with the page's content height of 250 plus the 20-point title
    // bar, giving 270.
    call("setWindowFrameJSON", {R"({"origin":{"x":200,"y":150},"size":{"width":400,"height":19}})"});
    EXPECT_EQ(frame(), QVMakeRect(200, 150, 400, 270)); // 250 of page and 20 of title bar, at the requested origin
    // A JSON with only an origin moves the window and keeps the current size.
    call("setWindowFrameJSON", {R"({"origin":{"x":300,"y":250}})"});
    EXPECT_EQ(frame(), QVMakeRect(300, 250, 400, 270));
    call("setWindowFrameJSON", {R"({"origin":{"x":10,"y":20},"size":{"width":20,"height":20}})"});
    EXPECT_EQ(frame(), QVMakeRect(10, 20, 20, 20)); // 20 is allowed
    EXPECT_EQ(callJSON("windowMinSizeJSON"), json::parse(R"({"width":20,"height":20})")); // limits widened
}

TEST_F(WindowOperations, FramesWhollyOffTheScreenComeBack) {
    struct Case {
        QVRect requested;
        std::optional<QVRect> corrected;
    };
    // The screen is 1440 by 900. A frame wholly past an edge is pulled back just inside it: x 1441
    // becomes 1440 - 300 = 1140, and y 901 becomes 900 - 200 = 700. A frame wholly before an edge
    // is clamped to 0. A frame that overlaps the screen at all, like x 1300, is left where it is.
    const Case cases[] = {
        {QVMakeRect(1441, 100, 300, 200), QVMakeRect(1140, 100, 300, 200)},
        {QVMakeRect(1300, 100, 300, 200), std::nullopt}, // overlaps: stays
        {QVMakeRect(100, -250, 300, 200), QVMakeRect(100, 0, 300, 200)},
        {QVMakeRect(100, 901, 300, 200), QVMakeRect(100, 700, 300, 200)},
        {QVMakeRect(-400, 100, 300, 200), QVMakeRect(0, 100, 300, 200)},
        {QVMakeRect(-400, -300, 300, 200), QVMakeRect(0, 0, 300, 200)},
    };
    for (const auto& c : cases) {
        // Every case starts from the same frame, with an empty change list and an empty log.
        panel->setFrame(QVMakeRect(100, 100, 400, 300), true);
        window->clearFrameChanges();
        log.lines.clear();
        call("setWindowFrameJSON", {JSONForRect(c.requested)});
        ASSERT_EQ(window->frameChanges().size(), c.corrected ? 2u : 1u) << JSONForRect(c.requested);
        // A corrected request still applies the requested frame first; the correction follows as a
        // second change.
        EXPECT_EQ(window->frameChanges()[0].frame, c.requested);
        EXPECT_EQ(frame(), c.corrected.value_or(c.requested)) << JSONForRect(c.requested);
        EXPECT_EQ(log.contains("[debug] Correcting the frame as we believe it is off-screen"), c.corrected.has_value());
    }
}

TEST_F(WindowOperations, FrameOperationsDoNothingInFullScreenOrOnBadText) {
    call("setWindowFrameJSON", {"{not json"});
    EXPECT_TRUE(log.contains("[debug] Error parsing JSON to set main window frame: "));
    EXPECT_TRUE(log.contains(", json string:{not json"));
    call("setIsInFullScreenMode", {true});
    QVRect full = frame();
    window->clearFrameChanges();
    // In full screen, setting a frame, fitting to content and resetting the default frame all
    // leave the frame untouched.
    call("setWindowFrameJSON", {R"({"origin":{"x":1,"y":1},"size":{"width":300,"height":300}})"});
    call("resizeWindowToFitContent");
    call("resetDefaultWindowFrame");
    EXPECT_TRUE(window->frameChanges().empty());
    EXPECT_EQ(frame(), full);
}

TEST_F(WindowOperations, FittingToTheContentKeepsTheTopAndNeverGoesBelowZero) {
    webView->setContentHeight(500);
    call("resizeWindowToFitContent");
    // The frame starts at y 100 with height 300, so its top is at 400. Content of 500 plus the
    // 20-point title bar gives 520, and keeping the top would put y at -120, so y is clamped to 0.
    // Content of 100 then gives height 120, and keeping the new top at 520 puts y at 400.
    EXPECT_EQ(frame(), QVMakeRect(100, 0, 400, 520)); // the top would stay at 400; y stops at 0
    EXPECT_EQ(webView->frame(), QVMakeRect(0, 0, 400, 500));
    webView->setContentHeight(100);
    call("resizeWindowToFitContent");
    EXPECT_EQ(frame(), QVMakeRect(100, 400, 400, 120));
}

TEST_F(WindowOperations, ContentSizeAboutTheAnchor) {
    EXPECT_EQ(call("windowContentResizeAnchor"), PageValue("bottom_left"));
    call("setWindowContentResizeAnchor", {"top_right"});
    EXPECT_EQ(call("windowContentResizeAnchor"), PageValue("top_right"));
    // With a top-right anchor and the 100, 100, 400 by 300 frame, the right edge stays at 500 and
    // the top at 400. Content of 300 by 230 becomes a 300 by 250 frame, so x = 500 - 300 = 200 and
    // y = 400 - 250 = 150.
    call("setWindowContentSizeJSON", {R"({"width":300,"height":230})"});
    EXPECT_EQ(frame(), QVMakeRect(200, 150, 300, 250));
    EXPECT_EQ(callJSON("windowContentSizeJSON"), json::parse(R"({"width":300,"height":230})"));
    call("setWindowContentSizeJSON", {"[bad"});
    EXPECT_TRUE(log.contains("[debug] Error parsing JSON to set webview size: "));
}

TEST_F(WindowOperations, LimitsAndDefaults) {
    EXPECT_EQ(callJSON("defaultWindowFrameJSON"), json::parse(R"({"origin":{"x":0,"y":0},"size":{"width":480,"height":380}})"));
    EXPECT_EQ(callJSON("defaultWindowMinSizeJSON"), json::parse(R"({"width":64,"height":64})"));
    EXPECT_EQ(callJSON("defaultWindowMaxSizeJSON"), json::parse(R"({"width":32768,"height":32768})"));
    call("setWindowMinSizeJSON", {R"({"width":200,"height":150})"});
    // Keys prefixed with an underscore are also accepted and read back under the plain names.
    call("setWindowMaxSizeJSON", {R"({"_width":900,"_height":700})"});
    EXPECT_EQ(callJSON("windowMinSizeJSON"), json::parse(R"({"width":200,"height":150})"));
    EXPECT_EQ(callJSON("windowMaxSizeJSON"), json::parse(R"({"width":900,"height":700})"));
    // Unparsable text is logged and the earlier minimum is kept.
    call("setWindowMinSizeJSON", {"nope"});
    EXPECT_TRUE(log.contains("[debug] Error parsing JSON to set min window size: "));
    EXPECT_EQ(callJSON("windowMinSizeJSON"), json::parse(R"({"width":200,"height":150})"));
    call("setWindowMaxSizeJSON", {"nope"});
    EXPECT_TRUE(log.contains("[debug] Error parsing JSON to set max window size: "));
    call("resetDefaultWindowFrame");
    EXPECT_EQ(frame(), QVMakeRect(0, 0, 480, 380));
    call("setIsResizable", {false});
    EXPECT_EQ(call("isResizable"), PageValue(false));
    EXPECT_TRUE(panel->resizeHandleView()->isHidden());
    // Refreshing the layout keeps the resize handle hidden while the window is not resizable.
    call("refreshWindowLayhout");
    EXPECT_TRUE(panel->resizeHandleView()->isHidden());
}

TEST_F(WindowOperations, FullScreenRunsTheScriptOfTheStateReached) {
    call("setWindowWentFullScreenCallback", {"entered()"});
    call("setWindowWentOutOfFullScreenCallback", {"left()"});
    webView->clearPageEvents();
    call("setIsInFullScreenMode", {true});
    // Setting full screen when it is already on still runs the entered script.
    call("setIsInFullScreenMode", {true}); // unchanged: the script runs again
    EXPECT_EQ(call("isInFullScreenMode"), PageValue(true));
    call("setIsInFullScreenMode", {false});
    std::vector<std::string> scripts;
    for (const auto& event : webView->pageEvents()) scripts.push_back(event.text);
    EXPECT_EQ(scripts, (std::vector<std::string>{"entered()", "entered()", "left()"}));
    EXPECT_TRUE(log.contains("[debug] evaluating window went fullscreen javascript: entered()"));
    EXPECT_TRUE(log.contains("[debug] evaluating window went out of fullscreen javascript: left()"));

    call("setWindowWentFullScreenCallback", {""});
    webView->clearPageEvents();
    log.lines.clear();
    // Toggling returns the state reached: true on entering and false on leaving. With an empty
    // script, entering neither evaluates nor logs anything.
    EXPECT_TRUE(document->toggleFullScreenMode());
    EXPECT_TRUE(webView->pageEvents().empty());
    EXPECT_FALSE(log.contains("evaluating window went fullscreen"));
    EXPECT_FALSE(document->toggleFullScreenMode());

    // Leaving by the panel itself (Escape) runs neither script.
    call("setIsInFullScreenMode", {true});
    webView->clearPageEvents();
    // Cancelling from the panel leaves full screen without running the left script.
    panel->fullScreenCancelOperation();
    EXPECT_TRUE(webView->pageEvents().empty());
}

TEST_F(WindowOperations, ScreensInTheDesktopsOrderWithTheMainOneMarked) {
    // The screens list reports the visible frame (height 875), while the current screen frame has
    // the full 900.
    EXPECT_EQ(callJSON("screensJSON"),
              json::parse(R"([{"type":"main","frame":{"origin":{"x":0,"y":0},"size":{"width":1440,"height":875}}}])"));
    EXPECT_EQ(callJSON("currentScreenFrameJSON"), json::parse(R"({"origin":{"x":0,"y":0},"size":{"width":1440,"height":900}})"));
    EXPECT_EQ(callJSON("currenScreenVisibleFrameJSON"),
              json::parse(R"({"origin":{"x":0,"y":0},"size":{"width":1440,"height":875}})"));

    // Two screens of equal geometry: the main one is told by identity.
    sim.simScreens().setScreens({qv::Screen{1, QVMakeRect(0, 0, 1440, 900), QVMakeRect(0, 0, 1440, 900), 1},
                                 qv::Screen{2, QVMakeRect(0, 0, 1440, 900), QVMakeRect(0, 0, 1440, 900), 1}});
    sim.simScreens().setKeyWindowScreen(1);
    // The two screens have identical frames, so the main one can only be picked out by identity.
    // After setKeyWindowScreen(1), it is the entry at index 1.
    auto screens = callJSON("screensJSON");
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0]["type"], "non-main");
    EXPECT_EQ(screens[1]["type"], "main");

    // A window far outside every screen has no current screen, so both frames read as an all-zero
    // rectangle.
    panel->setFrame(QVMakeRect(5000, 5000, 400, 300), true);
    json zero = json::parse(R"({"origin":{"x":0,"y":0},"size":{"width":0,"height":0}})");
    EXPECT_EQ(callJSON("currentScreenFrameJSON"), zero);
    EXPECT_EQ(callJSON("currenScreenVisibleFrameJSON"), zero);
}
