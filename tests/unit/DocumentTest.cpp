/*
 * Exercises the poll document, its panel and the document controller against a simulated platform,
 * covering defaults, environment-driven settings, window construction, selection rules and
 * lifetime. Documents made with QVPollDocument::create only set up state, while open() goes
 * through the controller and so also builds the panel, views and web page. Tests set environment
 * variables before the call or creation they should affect. Closing a document detaches it at
 * once, but it is freed only after the simulated run loop drains.
 */
#include <gtest/gtest.h>

#include "SimFixture.h"
#include "TempDirectory.h"
#include "app/QVAppDelegate.h"
#include "app/QVConstants.h"
#include "app/QVDocumentController.h"
#include "document/QVPollDocument.h"
#include "support/QVNotificationCenter.h"
#include "window/QVChromeViews.h"
#include "window/QVPanel.h"

using qv::sim::SimWebView;
using qv::sim::SimWindow;

// Fixture that pairs a scoped data home with a document controller, so each test starts with no
// open documents.
class Document : public SimFixture {
protected:
    // EXPECT_TRUE records a failure but lets the test go on, so callers get the possibly null
    // document back.
    std::shared_ptr<QVPollDocument> open() {
        auto document = documents.openUntitledDocument();
        EXPECT_TRUE(document);
        return document;
    }
    // Declared before the controller, so the data home is set up before it and torn down after it.
    ScopedDataHome home;
    QVDocumentController documents;
};

TEST_F(Document, WebViewDebuggingFollowsTheEnvironment) {
    struct Case {
        std::optional<std::string> value;
        bool enabled;
    };
    // Only "yes" in any letter case enables debugging; "1", "true", the empty string and an unset
    // variable all leave it off.
    const Case cases[] = {{"yes", true},  {"Yes", true},    {"YES", true},  {"1", false},
                          {"true", false}, {"no", false},   {"", false},    {std::nullopt, false}};
    for (const auto& c : cases) {
        if (c.value) sim.simEnvironment().set("QV_WEBVIEW_DEBUG", *c.value);
        else sim.simEnvironment().unset("QV_WEBVIEW_DEBUG");
        auto document = QVPollDocument::create();
        EXPECT_EQ(document->webViewDebuggingEnabled(), c.enabled) << c.value.value_or("(unset)");
    }
}

TEST_F(Document, InitialisationSetsItsDefaults) {
    auto document = QVPollDocument::create();
    EXPECT_TRUE(document->JSONParser());
    EXPECT_TRUE(document->showSpinner());
    // A zero threshold size is the expected starting value.
    EXPECT_EQ(document->appReopenWindowDanceThresholdSize(), (QVSize{0, 0}));
    EXPECT_FALSE(document->logoutMenuEnabled());
    EXPECT_FALSE(document->eventProxy());
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(document->displayName(), "Quorvia");
    // Creating even a bare document turns on the WebKitDeveloperExtras default and synchronises
    // the defaults, although the web view's own developer extras stay off unless debugging is
    // enabled.
    EXPECT_TRUE(sim.simUserDefaults().boolForKey("WebKitDeveloperExtras"));
    EXPECT_TRUE(sim.simUserDefaults().isSynchronized());
}

TEST_F(Document, IsNeverSavedButReadsAsAnOrdinaryDocument) {
    auto document = QVPollDocument::create();
    QVError error;
    // Writing always fails with code -4, and reading returns success yet still reports the same
    // code.
    EXPECT_FALSE(document->dataOfType("poll", &error));
    EXPECT_EQ(error.code, -4);
    error = {};
    EXPECT_TRUE(document->readFromData("anything", "poll", &error));
    EXPECT_EQ(error.code, -4);
    // A null error pointer must be accepted without a crash.
    EXPECT_FALSE(document->dataOfType("poll", nullptr));
}

// The base and path are joined as plain strings with no slash handling, so a trailing slash on the
// base gives "//". A variable that is set but empty is used as it is rather than falling back to
// its default: an empty base leaves only the path, and an empty path leaves only the base.
TEST_F(Document, URLsAreComposedFromTheEnvironmentEachTime) {
    auto document = QVPollDocument::create();
    std::string base = QVDefaultAppBaseURL;
    auto& env = sim.simEnvironment();
    EXPECT_EQ(document->appURL(), base + "/my/polls");
    EXPECT_EQ(document->helpURL(), base + "/macpresenter");
    env.set("QV_APP_PATH", "/present/123");
    EXPECT_EQ(document->appURL(), base + "/present/123");
    env.set("QV_APP_BASE_URL", "http://127.0.0.1:9000/");
    EXPECT_EQ(document->appURL(), "http://127.0.0.1:9000//present/123");
    env.set("QV_HELP_PATH", "/help");
    EXPECT_EQ(document->helpURL(), "http://127.0.0.1:9000//help");
    env.set("QV_APP_BASE_URL", "");
    EXPECT_EQ(document->appURL(), "/present/123");
    env.set("QV_APP_PATH", "");
    env.set("QV_APP_BASE_URL", "http://a");
    EXPECT_EQ(document->appURL(), "http://a");
}

TEST_F(Document, WindowSetUpLeavesThePanelAsTheResourceMadeIt) {
    sim.simEnvironment().set("QV_APP_BASE_URL", "http://127.0.0.1:8080");
    auto document = open();
    QVPanel& panel = *document->panel();
    auto& window = static_cast<SimWindow&>(panel.window());
    auto& webView = static_cast<SimWebView&>(*document->webView());

    EXPECT_EQ(sim.simApplication().windowsMenu().at(&window), "Quorvia");
    EXPECT_FALSE(panel.reloadWebviewShortcutEnabled());
    EXPECT_FALSE(panel.shouldAnimateWindowFrameChanges());
    EXPECT_EQ(document->windowContentAnchorPosition(), "bottom_left");
    EXPECT_TRUE(document->isWindowContentResizeBoundedByScreen());
    EXPECT_FALSE(panel.autoHideWindowBorder());
    EXPECT_EQ(panel.defaultMinSize(), (QVSize{64, 64}));
    EXPECT_EQ(panel.defaultMaxSize(), (QVSize{32768, 32768}));
    // The panel keeps 32768 as its default maximum but does not apply it to the window.
    EXPECT_NE(window.maxSize(), (QVSize{32768, 32768})); // recorded only
    EXPECT_EQ(panel.defaultStyleMask(), qv::QVNonactivatingPanelMask);
    // This is the frame recorded at construction; the window frame checked at the end differs
    // because centring comes later.
    EXPECT_EQ(panel.defaultFrame(), QVMakeRect(0, 0, 480, 380)); // before centring
    EXPECT_EQ(panel.defaultLevel(), qv::QVNormalWindowLevel);
    EXPECT_EQ(panel.defaultWebViewOrigin(), (QVPoint{0, 0}));
    EXPECT_EQ(document->windowTitle(), "Quorvia");

    // The page loads the composed URL with the application's name in the user agent.
    EXPECT_EQ(webView.requestedURLs(), std::vector<std::string>{"http://127.0.0.1:8080/my/polls"});
    EXPECT_EQ(webView.applicationNameForUserAgent(), "QuorviaMacApp");
    EXPECT_FALSE(webView.developerExtrasEnabled()); // the inspector only while debugging
    EXPECT_TRUE(log.contains("[debug] Setting main frame URL to: http://127.0.0.1:8080/my/polls"));

    // The web view sits in the background view; the title bar is above it.
    const auto& content = window.contentView().subviews();
    // Subviews are listed back to front, so the background view that holds the web view is last
    // and drawn on top of the title bar and loading indicator.
    ASSERT_EQ(content.size(), 3u);
    EXPECT_EQ(content[0], document->loadingIndicator());
    EXPECT_EQ(content[1], document->titleBar());
    EXPECT_EQ(content[2], panel.backgroundView());
    ASSERT_EQ(panel.backgroundView()->subviews().size(), 2u); // the web view, then the resize handle above it
    EXPECT_EQ(panel.backgroundView()->subviews()[0], document->webView());
    EXPECT_EQ(panel.backgroundView()->subviews()[1], panel.resizeHandleView());
    EXPECT_TRUE(dynamic_cast<QVTitleBarView*>(document->titleBar().get()));
    EXPECT_TRUE(dynamic_cast<QVContentBackgroundView*>(panel.backgroundView().get()));
    EXPECT_FALSE(panel.backgroundView()->autoresizesSubviews());
    EXPECT_EQ(panel.titleBar(), document->titleBar());
    // The 380-point frame is split so the background takes the bottom 360 points and the 20-point
    // title bar sits at y 360, which adds up to 380.
    EXPECT_EQ(document->titleBar()->frame(), QVMakeRect(0, 360, 480, 20));
    EXPECT_EQ(panel.backgroundView()->frame(), QVMakeRect(0, 0, 480, 360));
    EXPECT_EQ(webView.frame(), QVMakeRect(0, 0, 480, 360));
    EXPECT_EQ(webView.editingDelegate(), document.get());
    EXPECT_FALSE(webView.allowsScrolling());
    EXPECT_FALSE(webView.drawsBackground());
    EXPECT_TRUE(webView.shouldUpdateWhileOffscreen());

    // Centred in the visible frame, a little above the middle, and shown.
    EXPECT_EQ(window.frame(), QVMakeRect(480, 330, 480, 380));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isKeyWindow());
}

TEST_F(Document, DebuggingEnablesTheReloadShortcut) {
    sim.simEnvironment().set("QV_WEBVIEW_DEBUG", "yes");
    auto document = open();
    EXPECT_TRUE(document->panel()->reloadWebviewShortcutEnabled());
    EXPECT_TRUE(document->webView()->developerExtrasEnabled());
}

TEST_F(Document, SelectionStaysInOneEditableContainerUnlessDebugging) {
    auto document = open();
    // Only a proposal with all three flags true is accepted; any false flag rejects it unless
    // debugging is enabled.
    qv::WebSelectionProposal editable{true, true, true};
    EXPECT_TRUE(document->shouldChangeSelectedRange(editable));
    EXPECT_FALSE(document->shouldChangeSelectedRange({true, true, false}));
    EXPECT_FALSE(document->shouldChangeSelectedRange({true, false, true}));
    EXPECT_FALSE(document->shouldChangeSelectedRange({false, false, false}));
    document->setWebViewDebuggingEnabled(true);
    EXPECT_TRUE(document->shouldChangeSelectedRange({false, false, false}));
}

TEST_F(Document, PanelConstructionIgnoresTheAskedStyle) {
    // The asked titled and resizable mask is replaced by the nonactivating panel mask, while the
    // content rect is kept as given.
    auto panel = QVPanel::initWithContentRect(QVMakeRect(10, 20, 300, 200), qv::QVTitledWindowMask | qv::QVResizableWindowMask);
    ASSERT_TRUE(panel);
    const qv::Window& window = panel->window();
    EXPECT_EQ(window.styleMask(), qv::QVNonactivatingPanelMask);
    EXPECT_EQ(window.frame(), QVMakeRect(10, 20, 300, 200));
    EXPECT_TRUE(window.hasShadow());
    EXPECT_FALSE(window.isOpaque());
    EXPECT_EQ(window.backgroundColor().alpha, 0);
    EXPECT_TRUE(window.acceptsMouseMovedEvents());
    EXPECT_EQ(window.minSize(), (QVSize{64, 64}));
    EXPECT_EQ(panel->danceVigor(), 1.5f);
    EXPECT_EQ(panel->danceCount(), 1);
    EXPECT_TRUE(panel->isResizable());
    EXPECT_FALSE(panel->isResizing());
    EXPECT_EQ(panel->defaultLevel(), window.level());
    EXPECT_EQ(panel->beforeMenuBarActivationLevel(), window.level());

    // The simulator refuses the next window, so construction must return null instead of a
    // half-built panel.
    sim.refuseNextWindow();
    EXPECT_FALSE(QVPanel::initWithContentRect(QVMakeRect(0, 0, 100, 100), 0));
}

TEST_F(Document, ARefusedWindowOpensNoDocument) {
    sim.refuseNextWindow();
    // A refused window must leave the controller empty and log an error instead of keeping a
    // document without a window.
    EXPECT_FALSE(documents.openUntitledDocument());
    EXPECT_TRUE(documents.documents().empty());
    EXPECT_TRUE(log.contains("[error] The poll window could not be created"));
}

TEST_F(Document, ClosingTheWindowDestroysTheDocumentInOrder) {
    size_t observersBefore = QVNotificationCenter::defaultCenter().observerCount();
    std::weak_ptr<QVPollDocument> weak = open();
    ASSERT_FALSE(weak.expired());
    EXPECT_GT(QVNotificationCenter::defaultCenter().observerCount(), observersBefore);
    auto* window = &weak.lock()->panel()->window();

    // Closing removes the document from the controller and the windows menu at once, but it is not
    // destroyed yet.
    weak.lock()->close();
    EXPECT_TRUE(documents.documents().empty());
    EXPECT_EQ(sim.simApplication().windowsMenu().count(window), 0u);
    // Only after the run loop drains is the document freed, its observers removed and its window
    // gone.
    sim.simRunLoop().runUntilIdle();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(log.contains("[debug] dealloc"));
    EXPECT_EQ(QVNotificationCenter::defaultCenter().observerCount(), observersBefore);
    EXPECT_TRUE(sim.windows().empty());
}

TEST_F(Document, ReopenOpensADocumentOnlyWhenNoneIsOpen) {
    QVAppDelegate delegate(documents);
    QVApplication application(delegate, documents);
    sim.simApplication().setEvents(&application);
    int reopenPosts = 0;
    const void* sender = nullptr;
    // Counts every reopen notification and remembers its sender, so the test can tell posting
    // apart from opening.
    QVNotificationCenter::defaultCenter().addObserver(this, QVApplicationShouldHandleReopen,
                                                      [&](const QVNotification& n) {
                                                          ++reopenPosts;
                                                          sender = n.object;
                                                      });

    sim.simApplication().launch();
    ASSERT_EQ(documents.documents().size(), 1u);

    // With one document already open, reopening posts the notification from the delegate but opens
    // nothing new.
    sim.simApplication().reopen(true);
    EXPECT_EQ(reopenPosts, 1);
    EXPECT_EQ(sender, &delegate);
    EXPECT_EQ(documents.documents().size(), 1u);

    documents.documents().front()->close();
    sim.simRunLoop().runUntilIdle();
    EXPECT_TRUE(documents.documents().empty());
    // With no documents left, reopening posts again and opens exactly one new document.
    sim.simApplication().reopen(false);
    EXPECT_EQ(reopenPosts, 2);
    EXPECT_EQ(documents.documents().size(), 1u);

    QVNotificationCenter::defaultCenter().removeObserver(this);
    sim.simApplication().setEvents(nullptr);
}
