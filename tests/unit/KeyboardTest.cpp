/*
 * Checks how keyboard shortcuts are named, stored and dispatched. It covers the canonical key-code
 * strings built from presses and given strings, and the proxy's callback registry, keyed by
 * context, selector and either a string or a key number. It also covers the page's twelve shortcut
 * operations, the order in which application shortcuts, window shortcuts and the page receive a
 * press, and global monitoring. The Keyboard fixture starts from a loaded page whose window is key
 * and whose recorded page events are cleared, so scripts() reports only the scripts evaluated
 * during the test itself.
 */
#include <gtest/gtest.h>

#include "PageFixture.h"
#include "keyboard/QVEventController.h"
#include "keyboard/QVEventProxy.h"
#include "window/QVPanel.h"

using qv::KeyEvent;
using qv::PageValue;
using qv::sim::PageEvent;
using qv::sim::SimPlatform;
using qv::sim::SimWindow;

namespace {

// From the expected strings below, these masks print as prefixes: Control is "C-", Option is "M-",
// Command is "S-" and Shift is "s-".
constexpr uint32_t kShift = qv::QVShiftKeyMask, kControl = qv::QVControlKeyMask, kOption = qv::QVAlternateKeyMask,
                   kCommand = qv::QVCommandKeyMask;

// Passes the same text for both character fields of KeyEvent, so a test names a press by its text,
// key code and modifier mask only.
KeyEvent key(const std::string& characters, uint16_t code, uint32_t flags = 0) {
    return KeyEvent{code, flags, characters, characters};
}

} // namespace

// In these cases a single printable ASCII character stands for itself. Anything else, such as
// control characters, DEL, an empty or multi-character string, non-ASCII or a private-use
// function-key character, becomes "#" plus the key code. Shift is written only with the numeric
// form: "Q" with Command and Shift gives "S-Q".
TEST(KeyCodeStrings, KeyPressesGiveCanonicalStrings) {
    struct Case {
        QVKeyPress press;
        const char* expected;
    };
    const Case cases[] = {
        {{"\x1b", 53, 0}, "#53"},
        {{"\x1b", 53, kCommand}, "S-#53"},
        {{"q", 12, kCommand}, "S-q"},
        {{"Q", 12, kCommand | kShift}, "S-Q"},
        {{" ", 49, kControl | kOption}, "C-M- "},
        {{"\r", 36, kShift}, "s-#36"},
        {{"\xef\x9c\x88", 96, kCommand | kShift}, "S-s-#96"}, // F5's private-use character
        {{"\xef\x9c\x82", 123, kControl | kCommand}, "C-S-#123"},
        {{"", 7, 0}, "#7"},
        {{"ab", 0, 0}, "#0"},
        {{"\x7f", 51, 0}, "#51"},
        {{"é", 9, 0}, "#9"},
        {{"a", 0, kControl | 1u << 16}, "C-a"}, // caps lock is ignored
    };
    // Streaming the expected string makes each failure name its case.
    for (const auto& c : cases)
        EXPECT_EQ(QVEventProxy::keyCodeAbbreviationForKeyboardEvent(c.press), c.expected) << c.expected;
}

// Prefixes are reordered to C-, M-, S-, s- and a repeated prefix collapses, as "C-C-a" becomes
// "C-a". In "C--" the second dash is the key itself, and the empty string stays empty.
TEST(KeyCodeStrings, GivenStringsNormaliseAndNameTheirModifiers) {
    const std::pair<const char*, const char*> cases[] = {
        {"s-C-#36", "C-s-#36"}, {"S-C-a", "C-S-a"}, {"M-S-C-s-#96", "C-M-S-s-#96"}, {"C-C-a", "C-a"},
        {"a", "a"},             {"#53", "#53"},     {"", ""},                       {"C--", "C--"},
        {"s-a", "s-a"},
    };
    for (const auto& [given, canonical] : cases)
        EXPECT_EQ(QVEventProxy::normalizedKeyCodeAbbreviationForKeyCodeAbbreviation(given), canonical) << given;
    // Modifier flags come only from the prefixes, so a string with no prefix, like "#53", yields
    // zero.
    EXPECT_EQ(QVEventProxy::modifierFlagsForKeyCodeAbbreviation("C-S-x"), 0x140000u);
    EXPECT_EQ(QVEventProxy::modifierFlagsForKeyCodeAbbreviation("#53"), 0u);
    // The four prefixes are the C-, M-, S- and s- forms seen above.
    EXPECT_EQ(QVEventProxy::keyCodeAbbreviationModifierPrefixes().size(), 4u);
}

class Keyboard : public PageFixture {
protected:
    // The window is made key so that simulated key presses go to this panel. Page events from the
    // initial load are dropped so that scripts() starts empty.
    void SetUp() override {
        PageFixture::SetUp();
        proxy = document->eventProxy();
        ASSERT_TRUE(proxy);
        panel = document->panel();
        window = &static_cast<SimWindow&>(panel->window());
        window->makeKeyAndOrderFront();
        webView->clearPageEvents();
    }
    // Keeps only the evaluated-script events, in the order the page ran them.
    std::vector<std::string> scripts() const {
        std::vector<std::string> found;
        for (const auto& event : webView->pageEvents())
            if (event.kind == PageEvent::EvaluatedScript) found.push_back(event.text);
        return found;
    }

    std::shared_ptr<QVEventProxy> proxy;
    QVPanel* panel = nullptr;
    SimWindow* window = nullptr;
};

TEST_F(Keyboard, TheRegistryStoresByStringAndByNumberWithTheirOwnRules) {
    std::string context = panel->description();
    // The unordered "s-C-#36" is stored under its normalised form, so it is found by "C-s-#36" and
    // by a Return press with Control and Shift.
    proxy->setCallbackWebScript(std::string("enter()"), context, "keyDown:", "s-C-#36");
    EXPECT_EQ(proxy->callbackWebScriptForContext(context, "keyDown:", "C-s-#36"), "enter()");
    EXPECT_TRUE(proxy->hasCallbackForContext(context, "keyDown:", QVKeyPress{"\r", 36, kControl | kShift}));
    // By number 53, found as "#53" and as an Escape press; the empty script counts by number.
    proxy->setCallbackWebScript(std::string(""), context, "keyDown:", 53u);
    // An empty script stored by number is a real entry: it reads back as "" and still counts as a
    // callback for the Escape press.
    EXPECT_EQ(proxy->callbackWebScriptForContext(context, "keyDown:", "#53"), "");
    EXPECT_TRUE(proxy->hasCallbackForContext(context, "keyDown:", QVKeyPress{"\x1b", 53, 0}));
    // By number, only std::nullopt removes the entry.
    proxy->setCallbackWebScript(std::nullopt, context, "keyDown:", 53u);
    EXPECT_FALSE(proxy->hasCallbackForContext(context, "keyDown:", "#53"));
    // By string the empty script removes; storing twice keeps the second.
    proxy->setCallbackWebScript(std::string("a()"), context, "keyDown:", "S-p");
    proxy->setCallbackWebScript(std::string("b()"), context, "keyDown:", "S-p");
    EXPECT_EQ(proxy->callbackWebScriptForContext(context, "keyDown:", "S-p"), "b()");
    proxy->setCallbackWebScript(std::string(""), context, "keyDown:", "S-p");
    EXPECT_FALSE(proxy->hasCallbackForContext(context, "keyDown:", "S-p"));
    // Contexts and windows are apart.
    proxy->setCallbackWebScript(std::string("w()"), context, "keyDown:", "x");
    EXPECT_FALSE(proxy->hasCallbackForContext(QVLocalEventContext, "keyDown:", "x"));
    // Each panel's description serves as its context, so a second panel's lookups see nothing
    // stored for the first.
    auto other = QVPanel::initWithContentRect(QVMakeRect(0, 0, 100, 100), 0);
    EXPECT_NE(other->description(), context);
    EXPECT_FALSE(proxy->hasCallbackForContext(other->description(), "keyDown:", "x"));
    // After removing everything, lookups find nothing and write no line.
    proxy->removeAllCallbacksAndMonitors();
    // The log is cleared here so that any line written by the lookup below would be the only one
    // present.
    log.lines.clear();
    EXPECT_FALSE(proxy->callbackWebScriptForContext(context, "keyDown:", "x"));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Keyboard, OnlyLookupsByStringAreLogged) {
    // The stored line shows the normalised form "C-M-S-g", not the string that was given.
    proxy->setCallbackWebScript(std::string("go()"), QVLocalEventContext, "keyDown:", "M-S-C-g");
    EXPECT_TRUE(log.contains("[debug] context QVLocalEventContext selector keyDown: event key code string 'C-M-S-g' now "
                             "stored with callback go()"));
    log.lines.clear();
    // A lookup by press, even a matching one, writes nothing.
    proxy->callbackWebScriptForContext(QVLocalEventContext, "keyDown:", QVKeyPress{"g", 5, kControl | kOption | kCommand});
    EXPECT_TRUE(log.lines.empty());
    // A lookup by string logs both the given form and the normalised form it was matched under.
    proxy->callbackWebScriptForContext(QVLocalEventContext, "keyDown:", "S-C-M-g");
    EXPECT_TRUE(log.contains("event key code string 'S-C-M-g' (normalized to 'C-M-S-g') -- returning mapping to callback "
                             "go()"));
    proxy->setCallbackWebScript(std::nullopt, QVLocalEventContext, "keyDown:", "C-M-S-g");
    EXPECT_TRUE(log.contains("event removing callback for key code string 'C-M-S-g'"));
}

TEST_F(Keyboard, ThePagesTwelveOperations) {
    call("setCallbackForWindowKeyDownCode", {"w53()", 53});
    call("setCallbackForWindowKeyDownCodeString", {"wq()", "S-q"});
    call("setCallbackForApplicationKeyDownCodeString", {"aq()", "s-C-#36"});
    call("setCallbackForGlobalKeyDownCodeString", {"gq()", "M-C-p"});
    EXPECT_EQ(call("callbackForWindowKeyDownCode", {53}), PageValue("w53()"));
    // Registering by number 53 and looking up "#53" reach the same entry.
    EXPECT_EQ(call("callbackForWindowKeyDownCodeString", {"#53"}), PageValue("w53()"));
    EXPECT_EQ(call("callbackForWindowKeyDownCodeString", {"S-q"}), PageValue("wq()"));
    EXPECT_EQ(call("callbackForApplicationKeyDownCodeString", {"C-s-#36"}), PageValue("aq()"));
    EXPECT_EQ(call("callbackForGlobalKeyDownCodeString", {"C-M-p"}), PageValue("gq()"));
    call("removeCallbackForWindowKeyDownCode", {53});
    call("removeCallbackForWindowKeyDownCodeString", {"S-q"});
    call("removeCallbackForApplicationKeyDownCodeString", {"C-s-#36"});
    call("removeCallbackForGlobalKeyDownCodeString", {"C-M-p"});
    // "S-q" is only a probe here: after the four removals, no getter returns any script.
    for (const char* name : {"callbackForWindowKeyDownCodeString", "callbackForApplicationKeyDownCodeString",
                             "callbackForGlobalKeyDownCodeString"})
        EXPECT_EQ(call(name, {"S-q"}), PageValue()) << name;
    EXPECT_EQ(call("callbackForWindowKeyDownCode", {53}), PageValue());
    // A reload starts the new page without any of them.
    call("setCallbackForApplicationKeyDownCodeString", {"x()", "x"});
    // The application-level shortcut registered just before is gone once the new page loads.
    webView->loadPage(document->appURL());
    EXPECT_EQ(call("callbackForApplicationKeyDownCodeString", {"x"}), PageValue());
}

TEST_F(Keyboard, ApplicationShortcutsComeFirstAndTakeThePress) {
    call("setCallbackForWindowKeyDownCodeString", {"window()", "S-r"});
    // With only the window shortcut registered, Command-R runs window() and the window consumes
    // the press. Once an application shortcut exists for the same string, it runs instead, and
    // window() does not run a second time.
    EXPECT_EQ(sim.typeKey(key("r", 15, kCommand)), SimPlatform::KeyOutcome::ConsumedByWindow);
    call("setCallbackForApplicationKeyDownCodeString", {"application()", "S-r"});
    EXPECT_EQ(sim.typeKey(key("r", 15, kCommand)), SimPlatform::KeyOutcome::ConsumedByApplication);
    EXPECT_EQ(scripts(), (std::vector<std::string>{"window()", "application()"}));
    // A press nobody claimed reaches the page.
    EXPECT_EQ(sim.typeKey(key("z", 6)), SimPlatform::KeyOutcome::ReachedPage);
}

TEST_F(Keyboard, TheMostRecentlyActivatedWindowsPageFires) {
    auto second = documents.openUntitledDocument();
    auto* secondView = static_cast<qv::sim::SimWebView*>(second->webView().get());
    secondView->loadPage(second->appURL());
    call("setCallbackForApplicationKeyDownCodeString", {"first()", "S-p"});
    secondView->callPage("setCallbackForApplicationKeyDownCodeString", {"second()", "S-p"});
    // The second panel is stamped five minutes later, so it counts as the most recently activated
    // panel.
    panel->setLastActivated(QVPanel::Date{std::chrono::hours(10)});
    second->panel()->setLastActivated(QVPanel::Date{std::chrono::hours(10) + std::chrono::minutes(5)});
    secondView->clearPageEvents();
    sim.typeKey(key("p", 35, kCommand));
    // Both pages registered "S-p", but only the most recently activated page runs its script; the
    // first page runs nothing.
    EXPECT_TRUE(scripts().empty());
    ASSERT_EQ(secondView->pageEvents().size(), 1u);
    EXPECT_EQ(secondView->pageEvents()[0].text, "second()");
    // The proxies are ordered newest activation first.
    auto ordered = QVEventController::eventProxiesByLastPanelActivationDate();
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0], second->eventProxy());
}

TEST_F(Keyboard, SystemShortcutsFireOnlyForOtherApplicationsAndOnlyThenIsTheStreamOpen) {
    auto& monitors = sim.simKeyMonitors();
    // The local monitor exists from the start. The global monitor count follows whether any global
    // shortcut is registered.
    EXPECT_EQ(monitors.localMonitorCount(), 1u);
    EXPECT_EQ(monitors.globalMonitorCount(), 0u); // nothing registered: nothing typed elsewhere is watched
    call("setCallbackForGlobalKeyDownCodeString", {"vote()", "C-M-p"});
    EXPECT_EQ(monitors.globalMonitorCount(), 1u);
    // A global shortcut pressed inside this application reaches the page and runs nothing. The
    // false argument types the same press while another application is active, which does run
    // vote().
    EXPECT_EQ(sim.typeKey(key("p", 35, kControl | kOption)), SimPlatform::KeyOutcome::ReachedPage);
    EXPECT_TRUE(scripts().empty());
    EXPECT_EQ(sim.typeKey(key("p", 35, kControl | kOption), false), SimPlatform::KeyOutcome::OtherApplication);
    EXPECT_EQ(scripts(), std::vector<std::string>{"vote()"});
    call("removeCallbackForGlobalKeyDownCodeString", {"C-M-p"});
    EXPECT_EQ(monitors.globalMonitorCount(), 0u);
    call("setCallbackForGlobalKeyDownCodeString", {"vote()", "C-M-p"});
    // Reloading drops the registration, and with no global shortcut left the global monitor is
    // removed.
    webView->loadPage(document->appURL()); // a new page drops the shortcut, and the stream closes
    EXPECT_EQ(monitors.globalMonitorCount(), 0u);
}

TEST(KeyboardController, WithoutKeyMonitorsOnlyWindowShortcutsWork) {
    LogCapture log;
    qv::sim::SimPlatform sim;
    sim.setKeyMonitorsOffered(false);
    qv::setPlatform(&sim);
    {
        // Without key monitors, the proxy logs an error for the application and global shortcuts
        // but still stores window-context callbacks.
        auto proxy = QVEventProxy::eventProxyWithWebScriptObject(nullptr);
        EXPECT_TRUE(log.contains("[error] Unable to access shared event controller!  Application and Global keyboard "
                                 "shortcuts will not be functional!"));
        proxy->setCallbackWebScript(std::string("w()"), "<window>", "keyDown:", "x");
        EXPECT_TRUE(proxy->hasCallbackForContext("<window>", "keyDown:", "x"));
    }
    // sim is a local, so the platform is reset before it goes out of scope.
    qv::setPlatform(nullptr);
}

TEST_F(Keyboard, TheWindowsKeysTheReloadKeyAndEscape) {
    // Debugging off: R goes to the page.
    EXPECT_EQ(sim.typeKey(key("r", 15)), SimPlatform::KeyOutcome::ReachedPage);
    panel->setReloadWebviewShortcutEnabled(true);
    // Once the reload shortcut is enabled, Command-R reloads the web view and the window consumes
    // the press.
    EXPECT_EQ(sim.typeKey(key("r", 15, kCommand)), SimPlatform::KeyOutcome::ConsumedByWindow);
    EXPECT_EQ(webView->reloadCount(), 1);
    // A window shortcut for R wins over the reload.
    call("setCallbackForWindowKeyDownCodeString", {"r()", "r"});
    // With a window shortcut registered for plain "r", pressing R leaves the reload count at 1.
    sim.typeKey(key("r", 15));
    EXPECT_EQ(webView->reloadCount(), 1);
    // Escape in full screen leaves it and fires the window's Escape shortcut (from the key and from the cancel).
    call("setCallbackForWindowKeyDownCode", {"escape()", 53});
    panel->setIsInFullScreenMode(true);
    webView->clearPageEvents();
    // In full screen, one Escape press runs escape() twice, once for the key and once through the
    // cancel that leaves full screen.
    EXPECT_EQ(sim.typeKey(key("\x1b", 53)), SimPlatform::KeyOutcome::ReachedPage);
    EXPECT_FALSE(panel->isInFullScreenMode());
    EXPECT_EQ(scripts(), (std::vector<std::string>{"escape()", "escape()"}));
    // Out of full screen, once.
    webView->clearPageEvents();
    sim.typeKey(key("\x1b", 53));
    EXPECT_EQ(scripts(), std::vector<std::string>{"escape()"});
    // Releases are offered under "keyUp:", where the page registers nothing.
    EXPECT_TRUE(panel->keyUp(qv::Event{qv::EventType::KeyUp, {}, 53, 0, "\x1b"}));
}

TEST_F(Keyboard, TheCancelCommandAndTheWindowCommands) {
    call("setCallbackForWindowKeyDownCode", {"escape()", 53});
    log.lines.clear();
    // A cancel carrying key code 36 only logs the code; only key code 53 runs the Escape shortcut.
    panel->cancelOperation(qv::Event{qv::EventType::KeyDown, {}, 36, 0, "\r"});
    EXPECT_TRUE(log.contains("[debug] KeyCode of current event during cancelOperation: 36"));
    EXPECT_TRUE(scripts().empty());
    panel->cancelOperation(qv::Event{qv::EventType::KeyDown, {}, 53, 0, "\x1b"});
    EXPECT_EQ(scripts(), std::vector<std::string>{"escape()"});
    // performClose: is validated as available. Each perform call reaches the window exactly once,
    // and the close leaves the window closed.
    EXPECT_TRUE(panel->validateMenuItem("performClose:"));
    panel->performMiniaturize();
    panel->performZoom();
    EXPECT_EQ(window->miniaturizeCount(), 1);
    EXPECT_EQ(window->zoomCount(), 1);
    panel->performClose();
    EXPECT_TRUE(window->isClosed());
}
