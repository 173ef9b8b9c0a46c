// The page's commands: alerts, desktop notifications, help pages, the logout
// item, showing and hiding, the accessibility warning and the application menu.
#include <fstream>

#include <gtest/gtest.h>

#include "PageFixture.h"
#include "app/QVAppDelegate.h"
#include "app/QVConstants.h"
#include "app/QVMainMenu.h"
#include "document/QVPollDocument.h"
#include "support/QVNotificationCenter.h"
#include "window/QVPanel.h"

using nlohmann::json;
using qv::PageValue;
using qv::sim::PageEvent;

namespace {

const char* const kWarning =
    "Access for assistive devices is not currently enabled in System Preferences. Without this enabled, the global "
    "keyboard shortcuts won't work.";

} // namespace

class Commands : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        sim.simMenus().setMainMenu(mainMenu.menu(), &mainMenu);
    }

    std::vector<std::string> scripts() const {
        std::vector<std::string> texts;
        for (const auto& event : webView->pageEvents())
            if (event.kind == PageEvent::EvaluatedScript) texts.push_back(event.text);
        return texts;
    }
    const std::vector<std::string>& opened() { return sim.simURLOpener().opened(); }
    std::string helpURL() const { return "http://127.0.0.1:8080/macpresenter"; }

    // Answers the synchronous sheet, when it shows, with a button and the check box.
    void answerSheetWith(size_t button, bool suppress) {
        sheetModes.clear();
        sim.simRunLoop().setModalIdleHandler([this, button, suppress](const std::string& mode) {
            sheetModes.push_back(mode);
            sim.simAlerts().answerSheet({button, suppress});
        });
    }
    json storedPreferences() { return json::parse(call("preferencesJSON").get<std::string>()); }

    QVMainMenu mainMenu{documents};
    std::vector<std::string> sheetModes;
};

TEST_F(Commands, AnAlertShowsTheTitleBoldTheMessageLiterallyAndOneOKOnTheWindow) {
    EXPECT_EQ(call("showAlert", {"Saved 100% of 5 %@ %d", "Done"}), PageValue());
    const auto& sheets = sim.simAlerts().shownSheets();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].window, &panel->window());
    EXPECT_EQ(sheets[0].request.messageText, "Done");
    EXPECT_EQ(sheets[0].request.informativeText, "Saved 100% of 5 %@ %d");
    EXPECT_EQ(sheets[0].request.buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(sheets[0].request.showsSuppressionButton);
    // The call returned before the user answered; the answer changes nothing.
    EXPECT_TRUE(sim.simAlerts().answerSheet({0, false}));
    EXPECT_TRUE(webView->pageEvents().empty());
    EXPECT_TRUE(opened().empty());

    call("showAlert", {PageValue(), PageValue()}); // null texts show as empty ones
    EXPECT_EQ(sim.simAlerts().shownSheets().back().request.messageText, "");
    EXPECT_EQ(sim.simAlerts().shownSheets().back().request.buttons, std::vector<std::string>{"OK"});
}

TEST_F(Commands, AMistMessageIsLoggedAndPostedAsAnInfoNotification) {
    call("showMistMessage", {"Poll closed: 42% voted"});
    EXPECT_TRUE(log.contains("[debug] Misting a message: Poll closed: 42% voted"));
    const auto& shown = sim.simNotifications().shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Quorvia");
    EXPECT_EQ(shown[0].description, "Poll closed: 42% voted");
    EXPECT_EQ(shown[0].kind, "info");
    EXPECT_EQ(shown[0].priority, 0);
    EXPECT_FALSE(shown[0].sticky);
    EXPECT_EQ(sim.simNotifications().delegate(), document.get());
    auto registration = document->registrationDictionary();
    EXPECT_EQ(registration.allKinds, (std::vector<std::string>{"info", "error"}));
    EXPECT_EQ(registration.defaultKinds, (std::vector<std::string>{"info", "error"}));
    EXPECT_EQ(registration.version, 1);

    // No service: nothing shows, the call still returns normally.
    sim.simNotifications().setServiceRunning(false);
    EXPECT_EQ(call("showMistMessage", {"unseen"}), PageValue());
    EXPECT_EQ(sim.simNotifications().shown().size(), 1u);

    // The framework does not keep a delegate that is gone.
    document->close();
    document.reset();
    sim.simRunLoop().runUntilIdle();
    EXPECT_EQ(sim.simNotifications().delegate(), nullptr);
}

TEST_F(Commands, HelpCommandsOpenTheHelpURLWithTheirAnchors) {
    struct Case {
        const char* action;
        const char* anchor;
    };
    const Case cases[] = {
        {QVShowMyHelpAction, ""},
        {QVShowGettingStartedHelpAction, "#getting_started"},
        {QVShowSettingUpPresentationsHelpAction, "#setting_up_presentations"},
        {QVShowLivePresentationHelpAction, "#live_presentation"},
        {QVShowTroubleshootingHelpAction, "#tips_troubleshooting"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(sim.simMenus().choose(c.action)) << c.action;
        ASSERT_FALSE(opened().empty());
        EXPECT_EQ(opened().back(), helpURL() + c.anchor) << c.action;
    }
    call("showMyHelp", {"ignored"});
    EXPECT_EQ(opened().back(), helpURL());
    sim.simEnvironment().set("QV_HELP_PATH", "/help/");
    EXPECT_TRUE(sim.simMenus().typeKeyEquivalent("F1"));
    EXPECT_EQ(opened().back(), "http://127.0.0.1:8080/help/");
    EXPECT_EQ(opened().size(), std::size(cases) + 2);
}

TEST_F(Commands, TheLogoutItemFollowsTheFlagAndRunsThePagesScript) {
    EXPECT_EQ(call("logoutMenuEnabled"), PageValue(false));
    EXPECT_FALSE(sim.simMenus().open()[QVLogoutAction]);
    sim.simMenus().close();
    EXPECT_FALSE(sim.simMenus().choose(QVLogoutAction));

    // Enabled without a script: choosing it does nothing.
    call("setLogoutMenuEnabled", {true});
    EXPECT_EQ(call("logoutMenuEnabled"), PageValue(true));
    EXPECT_TRUE(sim.simMenus().open()[QVLogoutAction]);
    EXPECT_TRUE(sim.simMenus().choose(QVLogoutAction));
    call("setLogoutMenuCallback", {""});
    EXPECT_TRUE(sim.simMenus().choose(QVLogoutAction));
    EXPECT_TRUE(scripts().empty());

    call("setLogoutMenuCallback", {"signOut()"});
    EXPECT_TRUE(sim.simMenus().choose(QVLogoutAction));
    EXPECT_EQ(scripts(), std::vector<std::string>{"signOut()"});
    EXPECT_TRUE(log.contains("[debug] evaluating logout menu javascript: signOut()"));

    // A new page keeps the flag and loses the script.
    webView->loadPage(document->appURL());
    webView->clearPageEvents();
    EXPECT_EQ(call("logoutMenuEnabled"), PageValue(true));
    EXPECT_EQ(call("logoutMenuCallback"), PageValue());
    EXPECT_TRUE(sim.simMenus().choose(QVLogoutAction));
    EXPECT_TRUE(scripts().empty());
}

TEST_F(Commands, ValidationOfTheMenusItems) {
    auto enabled = sim.simMenus().open();
    sim.simMenus().close();
    EXPECT_FALSE(enabled[QVToggleFullScreenModeAction]); // the border is not auto-hidden
    for (const char* action : {QVReopenAction, QVShowMyHelpAction, QVShowTroubleshootingHelpAction,
                               QVPerformMiniaturizeAction, QVPerformCloseAction, QVHideAction, QVTerminateAction})
        EXPECT_TRUE(enabled[action]) << action;

    call("setWindowBorderAutoHide", {"true"});
    EXPECT_TRUE(sim.simMenus().open()[QVToggleFullScreenModeAction]);
    EXPECT_TRUE(sim.simMenus().choose(QVToggleFullScreenModeAction));
    EXPECT_TRUE(panel->isInFullScreenMode());
    // Full screen turns auto-hide off, and so the toggle: Escape or the page leaves it.
    EXPECT_FALSE(sim.simMenus().typeKeyEquivalent("F11"));
    EXPECT_TRUE(panel->isInFullScreenMode());
    call("setIsInFullScreenMode", {false});
    EXPECT_TRUE(sim.simMenus().typeKeyEquivalent("F11"));
    EXPECT_TRUE(panel->isInFullScreenMode());
    call("setIsInFullScreenMode", {false});

    // Hidden, there is nothing more to hide.
    call("hide");
    EXPECT_FALSE(sim.simMenus().open()[QVHideAction]);
    sim.simMenus().close();

    // Without a document only the application's own items are enabled.
    document->close();
    sim.simRunLoop().runUntilIdle();
    enabled = sim.simMenus().open();
    sim.simMenus().close();
    for (const auto& [action, on] : enabled) {
        bool application = action == QVReopenAction || action == QVTerminateAction;
        EXPECT_EQ(on, application) << action;
    }
}

TEST_F(Commands, TheMenusKeysCloseAndQuitAndItOpensFromTheTitleBar) {
    // A right press on the title bar opens the menu there; one on the page is the page's.
    QVPoint onTitleBar{200, 290};
    EXPECT_FALSE(window->postMouseEvent(qv::EventType::RightMouseDown, {100 + onTitleBar.x, 100 + onTitleBar.y}));
    ASSERT_EQ(sim.simMenus().popUps().size(), 1u);
    EXPECT_EQ(sim.simMenus().popUps()[0].window, window);
    EXPECT_EQ(sim.simMenus().popUps()[0].location, onTitleBar);
    EXPECT_TRUE(window->postMouseEvent(qv::EventType::RightMouseDown, {300, 200}));
    EXPECT_EQ(sim.simMenus().popUps().size(), 1u);
    panel->hideBorder();
    EXPECT_TRUE(window->postMouseEvent(qv::EventType::RightMouseDown, {100 + onTitleBar.x, 100 + onTitleBar.y}));
    EXPECT_EQ(sim.simMenus().popUps().size(), 1u);

    EXPECT_TRUE(sim.simMenus().typeKeyEquivalent("Ctrl+W"));
    EXPECT_TRUE(window->isClosed());
    EXPECT_FALSE(sim.simApplication().terminated());
    EXPECT_TRUE(sim.simMenus().typeKeyEquivalent("Ctrl+Q"));
    EXPECT_TRUE(sim.simApplication().terminated());
}

TEST_F(Commands, AnOpenMenuLowersAWindowAboveTheMenuLevel) {
    call("setWindowLevel", {500});
    sim.simMenus().open();
    EXPECT_EQ(window->level(), 23);
    sim.simMenus().close();
    EXPECT_EQ(window->level(), 500);
    EXPECT_TRUE(log.contains("[debug] Menu opened.  Reducing"));
    EXPECT_TRUE(log.contains("window level to 500"));
}

TEST_F(Commands, ShowAgainAsksForAReopen) {
    QVAppDelegate delegate(documents);
    QVApplication application(delegate, documents);
    sim.simApplication().setEvents(&application);
    bool heard = false;
    QVNotificationCenter::defaultCenter().addObserver(this, QVApplicationShouldHandleReopen,
                                                      [&](const QVNotification&) { heard = true; });
    call("hide");
    EXPECT_TRUE(sim.simMenus().choose(QVReopenAction));
    EXPECT_TRUE(heard);
    EXPECT_FALSE(sim.simApplication().isHidden());
    EXPECT_EQ(documents.documents().size(), 1u); // the open document is enough
    document->close();
    sim.simRunLoop().runUntilIdle();
    EXPECT_TRUE(sim.simMenus().choose(QVReopenAction));
    EXPECT_EQ(documents.documents().size(), 1u); // a new one
    QVNotificationCenter::defaultCenter().removeObserver(this);
    sim.simApplication().setEvents(nullptr);
}

TEST_F(Commands, HideTakesEveryWindowAwayAndShowBringsItBackWithAMoveAtItsCentre) {
    webView->mainWindowObject()->defineFunction("moved");
    call("setMouseMoveMethodHandler", {"moved"});
    auto other = sim.createWindow(QVMakeRect(0, 0, 100, 100), 0);
    other->makeKeyAndOrderFront();
    window->makeKeyAndOrderFront();
    call("hide");
    EXPECT_TRUE(sim.simApplication().isHidden());
    EXPECT_FALSE(sim.simApplication().isActive());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(other->isVisible());

    // Without activation: back on screen, the active application stays active.
    webView->clearPageEvents();
    call("show", {false});
    EXPECT_TRUE(log.contains("[debug] Unhiding without activation"));
    EXPECT_FALSE(sim.simApplication().isHidden());
    EXPECT_FALSE(sim.simApplication().isActive());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(other->isVisible());
    // The move reaches the window's own handling after the call, at its
    // centre: the window is activated by it; the pointer stays put. As the
    // first move into the frame, the page hears nothing of it.
    panel->setLastActivated({});
    EXPECT_FALSE(panel->lastMouseMovedWasInFrame());
    sim.simRunLoop().runUntilIdle();
    EXPECT_TRUE(panel->lastMouseMovedWasInFrame());
    EXPECT_NE(panel->lastActivated(), QVPanel::Date{});
    EXPECT_TRUE(webView->pageEvents().empty());
    EXPECT_EQ(sim.simScreens().mouseLocation(), (QVPoint{5, 5}));

    // A second one, the window still under it, reaches the page's handler.
    call("hide");
    call("show", {true});
    EXPECT_TRUE(log.contains("[debug] Unhiding with activation"));
    EXPECT_TRUE(sim.simApplication().isActive());
    EXPECT_TRUE(window->isVisible());
    sim.simRunLoop().runUntilIdle();
    ASSERT_EQ(webView->pageEvents().size(), 1u);
    EXPECT_EQ(webView->pageEvents()[0].text, "moved");
    EXPECT_EQ(webView->pageEvents()[0].arguments, (std::vector<PageValue>{200, 150, 400, 300}));

    // Only windows over 50 × 50 get the move, and strictly so in both directions.
    struct Case {
        QVSize size;
        bool moves;
    };
    for (const Case c : {Case{{51, 51}, true}, Case{{50, 300}, false}, Case{{300, 50}, false}, Case{{20, 20}, false}}) {
        panel->setFrame({{100, 100}, c.size}, true);
        panel->setLastMouseMovedWasInFrame(false);
        call("show", {true});
        sim.simRunLoop().runUntilIdle();
        EXPECT_EQ(panel->lastMouseMovedWasInFrame(), c.moves) << c.size.width << " x " << c.size.height;
    }
}

TEST_F(Commands, AReopenMakesTheWindowDanceOnlyWhenStrictlySmallerThanTheThreshold) {
    QVAppDelegate delegate(documents);
    call("setAppReopenWindowDanceThresholdSizeJSON", {R"({"width":400,"height":300})"});
    struct Case {
        QVSize size;
        bool dances;
    };
    for (const Case c : {Case{{300, 200}, true}, Case{{400, 200}, false}, Case{{300, 300}, false}, Case{{399, 299}, true}}) {
        panel->setFrame({{100, 100}, c.size}, true);
        window->clearFrameChanges();
        EXPECT_FALSE(delegate.applicationShouldHandleReopen(true)); // a document is open: no new one
        EXPECT_EQ(window->frameChanges().size(), c.dances ? 2u : 0u) << c.size.width << " x " << c.size.height;
        if (c.dances) EXPECT_TRUE(window->frameChanges()[0].animate);
    }
}

class AccessibilityWarning : public Commands {};

TEST_F(AccessibilityWarning, NothingShowsWhileSystemWideKeysCanBeObserved) {
    sim.simKeyMonitors().setSystemMonitoringAvailable(true);
    EXPECT_EQ(call("checkAccessibilityAPI"), PageValue());
    EXPECT_TRUE(sim.simAlerts().shownSheets().empty());
}

TEST_F(AccessibilityWarning, TheSheetWaitsForTheAnswerAndItsButtonsGiveTheirCodes) {
    sim.simKeyMonitors().setSystemMonitoringAvailable(false);
    struct Case {
        size_t button;
        bool opensHelp;
    };
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        size_t openedBefore = opened().size();
        answerSheetWith(c.button, false);
        EXPECT_EQ(call("checkAccessibilityAPI"), PageValue());
        ASSERT_FALSE(sim.simAlerts().shownSheets().empty());
        const auto& sheet = sim.simAlerts().shownSheets().back();
        EXPECT_EQ(sheet.window, &panel->window());
        EXPECT_EQ(sheet.request.messageText, kWarning);
        EXPECT_EQ(sheet.request.informativeText, "");
        EXPECT_EQ(sheet.request.buttons, (std::vector<std::string>{"Continue Anyway", "Learn how to enable"}));
        EXPECT_EQ(sheet.request.style, qv::AlertStyle::Critical);
        EXPECT_TRUE(sheet.request.showsSuppressionButton);
        // The call waited in the sheet's own loop.
        EXPECT_EQ(sheetModes, std::vector<std::string>{qv::QVModalPanelRunLoopMode});
        EXPECT_EQ(opened().size(), openedBefore + (c.opensHelp ? 1 : 0)) << c.button;
        if (c.opensHelp) EXPECT_EQ(opened().back(), helpURL() + "#keyboard_shortcuts_not_working");
    }
    // Without key monitors at all there is no access either.
    sim.setKeyMonitorsOffered(false);
    answerSheetWith(0, false);
    call("checkAccessibilityAPI");
    EXPECT_EQ(sheetModes.size(), 1u);
}

TEST_F(AccessibilityWarning, DefaultModeTimersWaitWhileTheSheetIsUp) {
    sim.simKeyMonitors().setSystemMonitoringAvailable(false);
    bool fired = false;
    sim.simRunLoop().scheduleTimer(0.5, qv::QVDefaultRunLoopMode, [&] { fired = true; });
    bool firedWhileUp = true;
    sim.simRunLoop().setModalIdleHandler([&](const std::string&) {
        sim.simRunLoop().advance(2); // the user takes a while
        firedWhileUp = fired;
        sim.simAlerts().answerSheet({0, false});
    });
    call("checkAccessibilityAPI");
    EXPECT_FALSE(firedWhileUp);
    sim.simRunLoop().runUntilIdle();
    EXPECT_TRUE(fired);
}

TEST_F(AccessibilityWarning, TheSuppressionBoxIsSavedBesideThePagesOwnKeys) {
    sim.simKeyMonitors().setSystemMonitoringAvailable(false);
    call("setPreferencesJSON", {R"({"visits":3,"name":"Ann","nested":{"a":[1,2]}})"});
    answerSheetWith(1, true);
    call("checkAccessibilityAPI");
    EXPECT_EQ(storedPreferences(),
              json::parse(R"({"visits":3,"name":"Ann","nested":{"a":[1,2]},"SuppressAccessibilityWarning":true})"));
    EXPECT_EQ(opened().back(), helpURL() + "#keyboard_shortcuts_not_working"); // the answer still counts

    // Suppressed: nothing shows although access is still off.
    size_t sheets = sim.simAlerts().shownSheets().size();
    call("checkAccessibilityAPI");
    EXPECT_EQ(sim.simAlerts().shownSheets().size(), sheets);

    // The page writes preferences without the key: the warning comes back.
    call("setPreferencesJSON", {R"({"visits":4})"});
    answerSheetWith(0, false);
    call("checkAccessibilityAPI");
    EXPECT_EQ(sim.simAlerts().shownSheets().size(), sheets + 1);
    EXPECT_EQ(storedPreferences(), json::parse(R"({"visits":4})")); // an unticked box writes nothing

    // A stored false or 0 does not suppress; a number other than 0 does, as a property list reads it.
    struct Case {
        const char* preferences;
        bool shows;
    };
    for (const Case c : {Case{R"({"SuppressAccessibilityWarning":false})", true},
                         Case{R"({"SuppressAccessibilityWarning":0})", true},
                         Case{R"({"SuppressAccessibilityWarning":"yes"})", true},
                         Case{R"({"SuppressAccessibilityWarning":1})", false}}) {
        call("setPreferencesJSON", {c.preferences});
        size_t before = sim.simAlerts().shownSheets().size();
        answerSheetWith(0, false);
        call("checkAccessibilityAPI");
        EXPECT_EQ(sim.simAlerts().shownSheets().size(), before + (c.shows ? 1 : 0)) << c.preferences;
    }
}

TEST_F(AccessibilityWarning, UnreadablePreferencesAreNotReplacedByTheSuppression) {
    sim.simKeyMonitors().setSystemMonitoringAvailable(false);
    auto path = document->preferencesFile();
    ASSERT_TRUE(path);
    { std::ofstream(*path) << "not a property list"; }
    answerSheetWith(0, true);
    call("checkAccessibilityAPI");
    EXPECT_EQ(sheetModes.size(), 1u); // it still warns
    std::ifstream file(*path);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "not a property list");
    EXPECT_TRUE(log.contains("[error] Not saving the accessibility warning's suppression"));
}

TEST(SynchronousSheet, EachButtonAnswersWithItsCode) {
    qv::sim::SimPlatform sim;
    qv::setPlatform(&sim);
    auto window = sim.createWindow(QVMakeRect(0, 0, 200, 100), 0);
    qv::AlertRequest request{"Question", "", {"One", "Two", "Three"}, false};
    struct Case {
        size_t button;
        int code;
    };
    // A sheet that goes without a choice answers as its default button.
    for (const Case c : {Case{0, 1000}, Case{1, 1001}, Case{2, 1002}, Case{size_t(-1), 1000}}) {
        sim.simRunLoop().setModalIdleHandler([&](const std::string&) { sim.simAlerts().answerSheet({c.button, true}); });
        qv::AlertResponse response;
        EXPECT_EQ(sim.alerts().runModalSheetForWindow(*window, request, sim.runLoop(), &response), c.code);
        EXPECT_TRUE(response.suppressionChecked);
    }
    window.reset();
    qv::setPlatform(nullptr);
}
