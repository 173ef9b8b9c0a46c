// Hostile values from the page: geometry that is not a number or too large
// for the window system, giant dances, titles of millions of characters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PageFixture.h"
#include "window/QVPanel.h"

using nlohmann::json;
using qv::PageValue;
using qv::sim::SimWindow;

namespace {

constexpr float L = QVGeometryLimit;

// Every number in a geometry text is a finite number within the limits
// (the JSON writer turns a non-finite number into null, which is no number).
::testing::AssertionResult isWithinLimits(const json& value) {
    if (value.is_object() || value.is_array()) {
        for (const auto& member : value) {
            auto result = isWithinLimits(member);
            if (!result) return result;
        }
        return ::testing::AssertionSuccess();
    }
    if (!value.is_number()) return ::testing::AssertionFailure() << value.dump() << " is no number";
    double number = value.get<double>();
    if (!std::isfinite(number) || std::fabs(number) > L)
        return ::testing::AssertionFailure() << number << " is beyond the limits";
    return ::testing::AssertionSuccess();
}

bool isWithinLimits(QVRect r) {
    for (float v : {r.origin.x, r.origin.y, r.size.width, r.size.height})
        if (!std::isfinite(v) || std::fabs(v) > L) return false;
    return r.size.width >= 0 && r.size.height >= 0;
}

} // namespace

class WindowHardening : public WindowFixture {
protected:
    // What every geometry getter answers, and every frame the window was given, is within limits.
    void expectEverythingWithinLimits(const std::string& what) {
        for (const char* getter : {"windowFrameJSON", "windowContentSizeJSON", "windowMinSizeJSON", "windowMaxSizeJSON",
                                   "appReopenWindowDanceThresholdSizeJSON", "defaultWindowFrameJSON"}) {
            std::string text = call(getter).get<std::string>();
            EXPECT_EQ(text.find("null"), std::string::npos) << what << ": " << getter << " answered " << text;
            EXPECT_TRUE(isWithinLimits(json::parse(text))) << what << ": " << getter << " answered " << text;
        }
        for (const auto& change : window->frameChanges())
            EXPECT_TRUE(isWithinLimits(change.frame)) << what << ": the window was given " << JSONForRect(change.frame);
        EXPECT_TRUE(isWithinLimits(webView->frame())) << what;
        EXPECT_TRUE(isWithinLimits(QVRect{{}, window->minSize()}) && isWithinLimits(QVRect{{}, window->maxSize()}))
            << what;
    }
};

TEST_F(WindowHardening, HostileGeometryTextsLeaveEveryGeometryFiniteAndWithinLimits) {
    struct Case {
        const char* operation;
        const char* text;
    };
    const Case cases[] = {
        {"setWindowFrameJSON", R"({"origin":{"x":0,"y":0},"size":{"width":1e39,"height":1e300}})"},
        {"setWindowFrameJSON", R"({"origin":{"x":-1e39,"y":1e300},"size":{"width":"1e999","height":500}})"},
        {"setWindowFrameJSON", R"({"origin":{"x":32767,"y":32767},"size":{"width":32767,"height":32767}})"},
        {"setWindowFrameJSON", R"({"origin":{"x":"-1e999","y":"-1e999"},"size":{"width":400,"height":300}})"},
        {"setWindowFrameJSON", R"({"_origin":{"_x":1e38,"_y":-1e38},"_size":{"_width":-1e38,"_height":1e38}})"},
        {"setWindowContentSizeJSON", R"({"width":1e39,"height":-1e39})"},
        {"setWindowContentSizeJSON", R"({"width":"1e999","height":"1e999"})"},
        {"setWindowMinSizeJSON", R"({"width":1e300,"height":"-1e999"})"},
        {"setWindowMaxSizeJSON", R"({"width":1e39,"height":1e39})"},
        {"setWindowMaxSizeJSON", R"({"width":-1e39,"height":-1e39})"},
        {"setAppReopenWindowDanceThresholdSizeJSON", R"({"width":1e39,"height":1e300})"},
    };
    // Each anchor computes the new origin from the size in its own way.
    for (const char* anchor : {"bottom_left", "top_right", "top", "left", "no such anchor"}) {
        call("setWindowContentResizeAnchor", {anchor});
        for (const auto& c : cases) {
            panel->setFrame(QVMakeRect(100, 100, 400, 300), true);
            window->clearFrameChanges();
            call(c.operation, {c.text});
            std::string what = std::string(anchor) + " " + c.operation + " " + c.text;
            expectEverythingWithinLimits(what);
            // A dance of whatever frame came out stays within the limits too.
            call("makeWindowDance");
            expectEverythingWithinLimits(what + ", then a dance");
        }
    }
    // The very texts of the fault: the largest size X takes, not null.
    call("setWindowFrameJSON", {R"({"origin":{"x":0,"y":0},"size":{"width":1e39,"height":1e300}})"});
    EXPECT_EQ(callJSON("windowFrameJSON"), json::parse(R"({"origin":{"x":0,"y":0},"size":{"width":32767,"height":32767}})"));
    call("setAppReopenWindowDanceThresholdSizeJSON", {R"({"width":1e39,"height":-1e300})"});
    EXPECT_EQ(callJSON("appReopenWindowDanceThresholdSizeJSON"), json::parse(R"({"width":32767,"height":0})"));
}

TEST_F(WindowHardening, ContentTallerThanTheWindowSystemTakesIsFittedToTheLimit) {
    for (float height : {1e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        webView->setContentHeight(height);
        call("resizeWindowToFitContent");
        expectEverythingWithinLimits("content height " + std::to_string(height));
    }
    webView->setContentHeight(1e30f);
    call("resizeWindowToFitContent");
    EXPECT_EQ(window->frame().size.height, L);
    EXPECT_EQ(webView->frame().size.height, L);
}

TEST_F(WindowHardening, DanceVigorAndCountStayBounded) {
    struct Case {
        float vigor;
        float kept;
    };
    const Case cases[] = {
        {1e30f, QVPanel::QVMaxDanceVigor},
        {std::numeric_limits<float>::infinity(), QVPanel::QVMaxDanceVigor},
        {-3, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0}, // not a number: the vigor stays as it was
        {2, 2},
    };
    for (const auto& c : cases) {
        panel->setDanceVigor(c.vigor);
        EXPECT_EQ(panel->danceVigor(), c.kept) << c.vigor;
    }

    // A window as large as X takes, at full vigor: the grown frame saturates at the limits.
    panel->setDanceVigor(QVPanel::QVMaxDanceVigor);
    panel->setFrame(QVMakeRect(-20000, -20000, 30000, 30000), true);
    window->clearFrameChanges();
    panel->dance();
    ASSERT_EQ(window->frameChanges().size(), 2u);
    EXPECT_EQ(window->frameChanges()[0].frame, QVMakeRect(-21383.5f, -21383.5f, L, L)); // about the same centre
    EXPECT_EQ(window->frameChanges()[1].frame, QVMakeRect(-20000, -20000, 30000, 30000));

    // Each cycle holds the main thread for two animations: a count of millions runs the bounded number.
    panel->setDanceCount(50'000'000);
    EXPECT_EQ(panel->danceCount(), QVPanel::QVMaxDanceCount);
    window->clearFrameChanges();
    panel->dance();
    EXPECT_EQ(window->frameChanges().size(), 2u * QVPanel::QVMaxDanceCount);
    panel->setDanceCount(-7); // no dance at all, as before
    window->clearFrameChanges();
    panel->dance();
    EXPECT_TRUE(window->frameChanges().empty());
}

TEST_F(WindowHardening, LongTitlesAreCutAtACharacterBoundary) {
    const size_t limit = QVPanel::QVMaxWindowTitleLength;
    const std::string euro = "\xE2\x82\xAC"; // three bytes, one character
    struct Case {
        std::string title;
        std::string kept;
        bool logged;
    };
    std::string accented;
    for (int i = 0; i < 5000; ++i) accented += "\xC3\xA9";
    const Case cases[] = {
        {std::string(limit, 'a'), std::string(limit, 'a'), false},
        {std::string(limit + 1, 'a'), std::string(limit, 'a'), true},
        {accented, accented.substr(0, 2 * limit), true},
        {std::string(limit - 1, 'a') + euro + "b", std::string(limit - 1, 'a') + euro, true},
        {std::string(limit - 2, 'a') + euro + euro + euro, std::string(limit - 2, 'a') + euro + euro, true},
        {"Live poll", "Live poll", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        log.lines.clear();
        call("setWindowTitle", {c.title});
        EXPECT_EQ(call("windowTitle"), PageValue(c.kept)) << c.title.size();
        EXPECT_EQ(sim.simApplication().windowsMenu().at(window), c.kept);
        EXPECT_EQ(log.contains("[info] Window title of "), c.logged) << c.title.size();
    }

    // The title of the fault: 17 million characters. The log tells its length, never the text.
    log.lines.clear();
    call("setWindowTitle", {std::string(17'000'000, 'x')});
    EXPECT_EQ(call("windowTitle"), PageValue(std::string(limit, 'x')));
    EXPECT_TRUE(log.contains("[info] Window title of 17000000 characters cut to 4096"));
    for (const auto& line : log.lines) EXPECT_LT(line.size(), 1000u);

    call("setWindowTitle", {PageValue()}); // absent stays absent
    EXPECT_EQ(call("windowTitle"), PageValue());
}
