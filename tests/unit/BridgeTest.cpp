#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "PageFixture.h"
#include "app/QVConstants.h"
#include "app/QVDocumentController.h"
#include "document/QVBridgeDispatcher.h"
#include "document/QVPageNameTable.h"
#include "document/QVPollDocument.h"
#include "keyboard/QVEventProxy.h"
#include "support/QVNotificationCenter.h"
#include "window/QVPanel.h"

using nlohmann::json;
using qv::PageValue;
using qv::sim::PageEvent;

namespace {

const char* kindText(QVValueKind kind) {
    switch (kind) {
    case QVValueKind::None: return "None";
    case QVValueKind::Text: return "Text";
    case QVValueKind::Boolean: return "Boolean";
    case QVValueKind::Integer: return "Integer";
    case QVValueKind::UnsignedInteger: return "UnsignedInteger";
    case QVValueKind::TextList: return "TextList";
    }
    return "?";
}

} // namespace

TEST(PageNameTable, MatchesThePublishedOperationsRowByRow) {
    std::ifstream fixture(std::string(QV_TEST_FIXTURES) + "/page_names.txt");
    ASSERT_TRUE(fixture);
    std::vector<std::string> expected;
    for (std::string line; std::getline(fixture, line);)
        if (!line.empty() && line[0] != '#') expected.push_back(line);
    ASSERT_EQ(expected.size(), QVPageOperationCount);
    for (size_t i = 0; i < QVPageOperationCount; ++i) {
        const auto& row = QVPageNameTable()[i];
        std::string arguments;
        for (size_t a = 0; a < row.argumentCount; ++a) arguments += std::string(a ? "," : "") + kindText(row.arguments[a]);
        std::string actual = std::string(row.pageName) + "|" + std::string(row.operation) + "|" +
                             std::string(row.overload) + "|" + arguments + "|" + kindText(row.result);
        EXPECT_EQ(actual, expected[i]) << "row " << i;
    }
}

TEST(PageNameTable, NamesAreUniqueAndKeepTheirOddSpellings) {
    std::set<std::string_view> names, identities;
    for (const auto& row : QVPageNameTable()) {
        names.insert(row.pageName);
        identities.insert(row.operation.data()); // distinct rows, even where operations share a name
    }
    EXPECT_EQ(names.size(), QVPageOperationCount);
    EXPECT_EQ(QVPageOperationNamed("refreshWindowLayhout")->operation, "refreshWindowLayout");
    EXPECT_EQ(QVPageOperationNamed("currenScreenVisibleFrameJSON")->operation, "currentScreenVisibleFrameJSON");
    EXPECT_EQ(QVPageOperationNamed("setWindowFrameJSON")->operation, "setMainWindowFrameJSON");
    EXPECT_EQ(QVOperationIdentity(*QVPageOperationNamed("setCallbackForWindowKeyDownCode")),
              "setCallbackWebScript (for window key down code)");
    EXPECT_EQ(QVPageOperationNamed("refreshWindowLayout"), nullptr);
    EXPECT_EQ(QVPageOperationNamed("loadAppURL"), nullptr);
    for (const auto& row : QVPageNameTable()) EXPECT_NE(row.operation, "loadAppURL");
}

TEST(PageNameTable, NamingOperationsAnswerFromTheTable) {
    EXPECT_EQ(QVPollDocument::selectorWebScriptNameMap().size(), QVPageOperationCount);
    EXPECT_EQ(QVPollDocument::webScriptNameForSelector("setMainWindowFrameJSON"), "setWindowFrameJSON");
    EXPECT_EQ(QVPollDocument::webScriptNameForSelector("setCallbackWebScript (for global key down code string)"),
              "setCallbackForGlobalKeyDownCodeString");
    EXPECT_FALSE(QVPollDocument::isSelectorExcludedFromWebScript("logJavaScriptString"));
    for (const char* hidden : {"loadAppURL", "helpURL", "setCallbackWebScript", "removeAllCallbacksAndMonitors"})
        EXPECT_TRUE(QVPollDocument::isSelectorExcludedFromWebScript(hidden)) << hidden;
}

TEST(BridgeConversion, PageValuesBecomeTypedArguments) {
    using K = QVValueKind;
    using Text = std::optional<std::string>;
    struct Case {
        PageValue value;
        K kind;
        QVBridgeValue expected;
    };
    const Case cases[] = {
        {"hello", K::Text, Text("hello")},
        {"", K::Text, Text("")},
        {nullptr, K::Text, Text()},
        {5, K::Text, Text("5")},
        {-0.0, K::Text, Text("0")},
        {2.5, K::Text, Text("2.5")},
        {0.1, K::Text, Text("0.1")},
        {1e21, K::Text, Text("1e+21")},
        {true, K::Text, Text("true")},
        {json::array({1, "a", nullptr}), K::Text, Text("1,a,")},
        {true, K::Boolean, true},
        {0, K::Boolean, false},
        {0.5, K::Boolean, true},
        {"", K::Boolean, false},
        {"false", K::Boolean, true},
        {nullptr, K::Boolean, false},
        {json::array(), K::Boolean, true},
        {42, K::Integer, int32_t{42}},
        {-7.9, K::Integer, int32_t{-7}},
        {2147483648.0, K::Integer, int32_t{-2147483647 - 1}},
        {4294967297.0, K::Integer, int32_t{1}},
        {"  12  ", K::Integer, int32_t{12}},
        {"12abc", K::Integer, int32_t{0}},
        {"0x10", K::Integer, int32_t{16}},
        {"", K::Integer, int32_t{0}},
        {true, K::Integer, int32_t{1}},
        {nullptr, K::Integer, int32_t{0}},
        {json::array({7}), K::Integer, int32_t{7}},
        {1e300, K::Integer, int32_t{0}},
        {-1, K::UnsignedInteger, uint32_t{4294967295u}},
        {53, K::UnsignedInteger, uint32_t{53}},
        {"53", K::UnsignedInteger, uint32_t{53}},
        {json::array({"a", 1, nullptr}), K::TextList, std::vector<std::string>{"a", "1", ""}},
        {"a", K::TextList, std::vector<std::string>{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVConvertPageValue(c.value, c.kind), c.expected) << c.value.dump() << " as " << kindText(c.kind);
}

TEST(BridgeConversion, ResultsBecomePageValues) {
    EXPECT_EQ(QVPageValueForResult(std::optional<std::string>("x"), QVValueKind::Text), PageValue("x"));
    EXPECT_EQ(QVPageValueForResult(std::optional<std::string>(), QVValueKind::Text), PageValue());
    EXPECT_EQ(QVPageValueForResult(true, QVValueKind::Boolean), PageValue(true));
    EXPECT_EQ(QVPageValueForResult(int32_t{-3}, QVValueKind::Integer), PageValue(-3));
    EXPECT_EQ(QVPageValueForResult(std::vector<std::string>{"titled"}, QVValueKind::TextList), json::array({"titled"}));
    EXPECT_EQ(QVPageValueForResult(std::monostate{}, QVValueKind::None), PageValue());
}

// A document with its window set up and the application's page loaded.
class Bridge : public PageFixture {};

TEST_F(Bridge, PublishesExactlyTheTableOnTheMainFrame) {
    auto object = webView->mainWindowObject()->value("QVPollDocument");
    ASSERT_TRUE(object);
    auto names = object->publishedNames();
    ASSERT_EQ(names.size(), QVPageOperationCount);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], QVPageNameTable()[i].pageName);
    EXPECT_FALSE(webView->callPage("loadAppURL", {}));
    EXPECT_FALSE(webView->callPage("logJavaScriptString", {"x"}));
    EXPECT_FALSE(webView->callPage("panel", {}));
}

TEST_F(Bridge, LogAnswersTrueForAnyText) {
    EXPECT_EQ(call("log", {"hello page"}), PageValue(true));
    EXPECT_EQ(call("log", {}), PageValue(true));
    EXPECT_EQ(call("log", {42}), PageValue(true));
    EXPECT_TRUE(log.contains("[info] JSLog - hello page"));
    EXPECT_TRUE(log.contains("[info] JSLog - (null)"));
    EXPECT_TRUE(log.contains("[info] JSLog - 42"));
}

TEST_F(Bridge, EveryRowOfTheTableReachesAnOperation) {
    const auto& operations = QVPollDocumentBridgeOperations();
    for (const auto& row : QVPageNameTable())
        EXPECT_TRUE(operations.count(QVOperationIdentity(row))) << row.pageName << " is not alive";
}

TEST_F(Bridge, EveryCallbackFieldStoresWhatThePageGives) {
    // setter page name, getter page name
    const std::pair<const char*, const char*> pairs[] = {
        {"setLogoutMenuCallback", "logoutMenuCallback"},
        {"setMinimizeButtonCallback", "minimizeButtonCallback"},
        {"setWindowBecomesActiveCallback", "windowBecomesActiveCallback"},
        {"setWindowBecomesInactiveCallback", "windowBecomesInactiveCallback"},
        {"setMouseMoveMethodHandler", "mouseMoveMethodHandler"},
        {"setWindowWentFullScreenCallback", "windowWentFullScreenCallback"},
        {"setWindowWentOutOfFullScreenCallback", "windowWentOutOfFullScreenCallback"},
        {"setKeynoteDidLaunchCallback", "keynoteDidLaunchCallback"},
        {"setKeynoteDidQuitCallback", "keynoteDidQuitCallback"},
        {"setKeynoteDidStartSlideshowCallback", "keynoteDidStartSlideshowCallback"},
        {"setKeynoteDidStopSlideshowCallback", "keynoteDidStopSlideshowCallback"},
        {"setKeynoteDidSwitchSlidesMethodHandler", "keynoteDidSwitchSlidesMethodHandler"},
        {"setPowerPointDidLaunchCallback", "powerPointDidLaunchCallback"},
        {"setPowerPointDidQuitCallback", "powerPointDidQuitCallback"},
        {"setPowerPointDidStartSlideshowCallback", "powerPointDidStartSlideshowCallback"},
        {"setPowerPointDidStopSlideshowCallback", "powerPointDidStopSlideshowCallback"},
        {"setPowerPointDidSwitchSlidesMethodHandler", "powerPointDidSwitchSlidesMethodHandler"},
    };
    std::set<std::string> stored;
    for (const auto& [setter, getter] : pairs) {
        EXPECT_EQ(call(getter), PageValue()) << getter;
        std::string script = std::string("cb_") + setter + "()";
        EXPECT_EQ(call(setter, {script}), PageValue()) << setter;
        EXPECT_EQ(call(getter), PageValue(script)) << getter;
        stored.insert(script);
    }
    // Each pair has a field of its own: no setter overwrote another field.
    for (const auto& [setter, getter] : pairs)
        EXPECT_EQ(call(getter), PageValue(std::string("cb_") + setter + "()")) << getter;
    // The empty text is stored as it is; null or nothing clears.
    call("setMinimizeButtonCallback", {""});
    EXPECT_EQ(call("minimizeButtonCallback"), PageValue(""));
    call("setMinimizeButtonCallback", {nullptr});
    EXPECT_EQ(call("minimizeButtonCallback"), PageValue());
    call("setKeynoteDidLaunchCallback", {"x"});
    call("setKeynoteDidLaunchCallback");
    EXPECT_EQ(call("keynoteDidLaunchCallback"), PageValue());
}

TEST_F(Bridge, RemoveAllCallbacksClearsEveryCallbackButNotFlags) {
    call("setKeynoteDidSwitchSlidesMethodHandler", {"onSlide"});
    call("setMinimizeButtonCallback", {"minimize()"});
    call("setWindowWentFullScreenCallback", {"full()"});
    call("setLogoutMenuCallback", {"logout()"});
    auto proxy = document->eventProxy();
    call("removeAllCallbacks");
    for (const char* getter : {"keynoteDidSwitchSlidesMethodHandler", "minimizeButtonCallback",
                               "windowWentFullScreenCallback", "logoutMenuCallback"})
        EXPECT_EQ(call(getter), PageValue()) << getter;
    EXPECT_TRUE(log.contains("[debug] Removing all callbacks"));
    EXPECT_EQ(document->eventProxy(), proxy); // the page keeps its proxy
    EXPECT_EQ(document->windowTitle(), "Quorvia");
}

TEST_F(Bridge, EveryNewPageStartsWithoutCallbacksAndAFreshProxy) {
    auto firstProxy = document->eventProxy();
    ASSERT_TRUE(firstProxy);
    EXPECT_EQ(document->panel()->eventProxy(), firstProxy);
    EXPECT_EQ(firstProxy->webScriptObject(), webView->mainWindowObject());
    EXPECT_FALSE(log.contains("Removing all callbacks")); // nothing to clear on the first page

    call("setKeynoteDidSwitchSlidesMethodHandler", {"onSlide"});
    call("setPowerPointDidQuitCallback", {"quit()"});
    webView->loadPage(document->appURL() + "?reload");

    EXPECT_TRUE(log.contains("[debug] Removing all callbacks"));
    EXPECT_EQ(call("keynoteDidSwitchSlidesMethodHandler"), PageValue());
    EXPECT_EQ(call("powerPointDidQuitCallback"), PageValue());
    EXPECT_NE(document->eventProxy(), firstProxy);
    EXPECT_EQ(document->panel()->eventProxy(), document->eventProxy());
    EXPECT_EQ(document->eventProxy()->webScriptObject(), webView->mainWindowObject());
}

TEST_F(Bridge, InnerFramesGetNothingAndClearNothing) {
    auto proxy = document->eventProxy();
    call("setKeynoteDidLaunchCallback", {"launched()"});
    webView->loadInnerFrame(document->appURL() + "/frame");
    ASSERT_EQ(webView->innerFrameObjects().size(), 1u);
    EXPECT_FALSE(webView->innerFrameObjects()[0]->hasValue("QVPollDocument"));
    EXPECT_EQ(document->eventProxy(), proxy);
    EXPECT_EQ(call("keynoteDidLaunchCallback"), PageValue("launched()"));
}

TEST_F(Bridge, PagesOfOtherOriginsGetNoObject) {
    call("setKeynoteDidLaunchCallback", {"launched()"});
    const char* foreign[] = {"http://localhost:8080/my/polls", "https://127.0.0.1:8080/my/polls",
                             "http://127.0.0.1:8081/my/polls", "http://127.0.0.1/my/polls",
                             "http://evil.example/?u=http://127.0.0.1:8080", "about:blank",
                             "http://127.0.0.1:8080@evil.example/"};
    for (const char* url : foreign) {
        log.lines.clear();
        webView->loadPage(url);
        EXPECT_FALSE(webView->mainWindowObject()->hasValue("QVPollDocument")) << url;
        EXPECT_TRUE(log.contains("[info] Not publishing QVPollDocument to a page of another origin")) << url;
        EXPECT_EQ(document->eventProxy(), nullptr) << url;
    }
    // What the previous page registered does not follow the window elsewhere.
    EXPECT_EQ(document->keynoteDidLaunchWebScript(), std::nullopt);

    // Same origin, any path, any case of scheme and host: published.
    for (const char* url : {"http://127.0.0.1:8080/other/page", "HTTP://127.0.0.1:8080", "http://user@127.0.0.1:8080/x"}) {
        webView->loadPage(url);
        EXPECT_TRUE(webView->mainWindowObject()->hasValue("QVPollDocument")) << url;
    }
}

TEST_F(Bridge, DefaultPortsBelongToTheOrigin) {
    sim.simEnvironment().set("QV_APP_BASE_URL", "https://polls.example");
    webView->loadPage("https://polls.example:443/my/polls");
    EXPECT_TRUE(webView->mainWindowObject()->hasValue("QVPollDocument"));
    webView->loadPage("http://polls.example/my/polls");
    EXPECT_FALSE(webView->mainWindowObject()->hasValue("QVPollDocument"));
}

TEST_F(Bridge, WebScriptsRunTheStoredTextAtTheMomentOfTheEvent) {
    auto& center = QVNotificationCenter::defaultCenter();
    webView->clearPageEvents();
    center.postNotificationName(QVKeynoteDidLaunchNotification, nullptr); // never set
    call("setKeynoteDidLaunchCallback", {""});
    center.postNotificationName(QVKeynoteDidLaunchNotification, nullptr); // empty
    EXPECT_TRUE(webView->pageEvents().empty());

    call("setKeynoteDidLaunchCallback", {"first()"});
    call("setKeynoteDidLaunchCallback", {"second()"});
    call("setPowerPointDidStopSlideshowCallback", {"stopped()"});
    center.postNotificationName(QVKeynoteDidLaunchNotification, nullptr);
    center.postNotificationName(QVPowerPointDidStopSlideshowNotification, nullptr);
    ASSERT_EQ(webView->pageEvents().size(), 2u);
    EXPECT_EQ(webView->pageEvents()[0].kind, PageEvent::EvaluatedScript);
    EXPECT_EQ(webView->pageEvents()[0].text, "second()");
    EXPECT_EQ(webView->pageEvents()[1].text, "stopped()");
}

TEST_F(Bridge, EachNotificationRunsItsOwnScript) {
    const std::pair<const char*, const char*> pairs[] = {
        {QVKeynoteDidLaunchNotification, "setKeynoteDidLaunchCallback"},
        {QVKeynoteDidQuitNotification, "setKeynoteDidQuitCallback"},
        {QVKeynoteDidStartSlideshowNotification, "setKeynoteDidStartSlideshowCallback"},
        {QVKeynoteDidStopSlideshowNotification, "setKeynoteDidStopSlideshowCallback"},
        {QVPowerPointDidLaunchNotification, "setPowerPointDidLaunchCallback"},
        {QVPowerPointDidQuitNotification, "setPowerPointDidQuitCallback"},
        {QVPowerPointDidStartSlideshowNotification, "setPowerPointDidStartSlideshowCallback"},
        {QVPowerPointDidStopSlideshowNotification, "setPowerPointDidStopSlideshowCallback"},
    };
    for (const auto& [notification, setter] : pairs) call(setter, {std::string("run_") + setter});
    for (const auto& [notification, setter] : pairs) {
        webView->clearPageEvents();
        QVNotificationCenter::defaultCenter().postNotificationName(notification, nullptr);
        ASSERT_EQ(webView->pageEvents().size(), 1u) << notification;
        EXPECT_EQ(webView->pageEvents()[0].text, std::string("run_") + setter);
    }
}

TEST_F(Bridge, MethodHandlersCallTheNamedPageFunction) {
    webView->mainWindowObject()->defineFunction("onMove");
    webView->clearPageEvents();
    document->callMethodHandler(std::nullopt, {1});
    document->callMethodHandler(std::string(), {1});
    document->callMethodHandler(std::string("noSuchFunction"), {1});
    EXPECT_TRUE(webView->pageEvents().empty());

    document->callMethodHandler(std::string("onMove"), {"body", "", -1, true, false});
    ASSERT_EQ(webView->pageEvents().size(), 1u);
    EXPECT_EQ(webView->pageEvents()[0].kind, PageEvent::CalledFunction);
    EXPECT_EQ(webView->pageEvents()[0].text, "onMove");
    EXPECT_EQ(webView->pageEvents()[0].arguments, (std::vector<PageValue>{"body", "", -1, true, false}));
}

TEST_F(Bridge, PreferencesTravelAsJSON) {
    EXPECT_EQ(call("preferencesJSON"), PageValue("{}"));
    call("setPreferencesJSON", {R"({"a": 1})"});
    EXPECT_EQ(json::parse(call("preferencesJSON").get<std::string>()), json::parse(R"({"a":1})"));
    call("setPreferencesJSON", {"not json"});
    call("setPreferencesJSON", {});
    EXPECT_EQ(json::parse(call("preferencesJSON").get<std::string>()), json::parse(R"({"a":1})"));
}

namespace {

// An argument as the real platform hands it over from the channel.
qv::PageArgument wireArgument(const PageValue& value) {
    qv::PageArgument argument;
    using Type = qv::PageArgument::Type;
    if (value.is_boolean()) argument.type = Type::Boolean, argument.boolean = value.get<bool>();
    else if (value.is_number()) argument.type = Type::Number, argument.number = value.get<double>();
    else if (value.is_string()) argument.type = Type::Text, argument.text = value.get_ref<const std::string&>();
    else if (!value.is_null()) argument.type = Type::Other, argument.other = value;
    return argument;
}

// What answerPageCall writes, as a page value.
class RecordedResult final : public qv::PageResult {
public:
    void null() override { value_ = nullptr; }
    void boolean(bool value) override { value_ = value; }
    void number(double value) override { value_ = value; }
    void text(std::string_view value) override { value_ = std::string(value); }
    void textList(const std::vector<std::string>& texts) override { value_ = texts; }
    void value(const PageValue& value) override { value_ = value; }
    const PageValue& recorded() const { return value_; }

private:
    PageValue value_ = "nothing written";
};

} // namespace

// The real platform's calls arrive in wire form: each argument, the second
// one and a missing one included, reaches its operation, and each answer
// comes back whole.
TEST_F(Bridge, CallsInWireFormReachTheirOperationsWithEveryArgument) {
    auto object = webView->mainWindowObject()->value("QVPollDocument");
    ASSERT_TRUE(object);
    const std::string longText(1024, 'x');
    struct Step {
        const char* name;
        std::vector<PageValue> arguments;
        PageValue answer;
    };
    const Step steps[] = {
        {"setWindowBecomesActiveCallback", {longText}, nullptr},
        {"windowBecomesActiveCallback", {}, longText},
        {"setWindowBecomesActiveCallback", {"short()"}, nullptr},
        {"windowBecomesActiveCallback", {}, "short()"},
        {"setWindowBecomesActiveCallback", {nullptr}, nullptr},
        {"windowBecomesActiveCallback", {}, nullptr},
        {"setWindowTitle", {"A title longer than a short string"}, nullptr},
        {"windowTitle", {}, "A title longer than a short string"},
        {"setShouldAnimateWindowFrameChanges", {true}, nullptr},
        {"shouldAnimateWindowFrameChanges", {}, true},
        {"setShouldAnimateWindowFrameChanges", {}, nullptr}, // a missing argument reads as undefined
        {"shouldAnimateWindowFrameChanges", {}, false},
        {"setWindowLevel", {3}, nullptr},
        {"windowLevel", {}, 3},
        {"setCallbackForWindowKeyDownCode", {"onKey()", 53}, nullptr},
        {"callbackForWindowKeyDownCode", {53}, "onKey()"},
        {"callbackForWindowKeyDownCode", {54}, nullptr},
        {"setCallbackForWindowKeyDownCode", {longText, 54.0}, nullptr},
        {"callbackForWindowKeyDownCode", {54}, longText},
        {"log", {"from the wire"}, true},
    };
    for (const auto& step : steps) {
        std::vector<qv::PageArgument> arguments;
        for (const auto& argument : step.arguments) arguments.push_back(wireArgument(argument));
        RecordedResult result;
        object->answerPageCall(step.name, arguments, result);
        EXPECT_EQ(result.recorded(), step.answer) << step.name << " " << PageValue(step.arguments).dump();
    }
    EXPECT_TRUE(log.contains("[info] JSLog - from the wire"));
}

TEST_F(Bridge, CallsAfterTheDocumentClosedDoNothing) {
    auto object = webView->mainWindowObject()->value("QVPollDocument");
    document->close();
    document.reset();
    sim.simRunLoop().runUntilIdle();
    EXPECT_EQ(object->callFromPage("log", {"late"}), PageValue(false));
    EXPECT_FALSE(log.contains("JSLog - late"));
}
