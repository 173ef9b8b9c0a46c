// The solid-rectangle frame: from the capture of the screens without the poll
// window, through the finder, to a frame in the global space.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "PageFixture.h"
#include "screens/QVSolidRectangleFrame.h"

using nlohmann::json;
using qv::Screen;

namespace {

// Passes the one rectangle as both rectangles that Screen carries, so every screen in these tests
// has the two equal.
Screen screenAt(int number, QVRect frame, float scale) { return Screen{number, frame, frame, scale}; }

const Screen primary = screenAt(1, QVMakeRect(0, 0, 1440, 900), 1);
const Screen primaryRetina = screenAt(1, QVMakeRect(0, 0, 1440, 900), 2);

// One row of the conversion table: the screens give the capture scale and origin, and the finder
// box in capture pixels must come out as the frame in points.
struct ConversionCase {
    const char* what;
    std::vector<Screen> screens;
    int x, y, width, height; // the finder's box in capture pixels
    QVRect frame;            // the answer in points
};

} // namespace

// Each box is divided by the capture scale and shifted by the capture origin. For example, with a
// screen at x -1920 the scale is 1 and the origin x is -1920, so 2020 becomes 2020 - 1920 = 100.
// At scale 2, the box 200, 900, 800, 600 halves to 100, 450, 400, 300. A fractional origin is
// truncated towards zero, so 901 / 2 = 450.5 becomes 450, while sizes keep their halves.
TEST(SolidRectangleFrame, FinderBoxesBecomeFramesInPoints) {
    const std::vector<ConversionCase> cases = {
        {"one screen at scale 1", {primary}, 100, 450, 400, 300, QVMakeRect(100, 450, 400, 300)},
        {"the same screen at scale 2", {primaryRetina}, 200, 900, 800, 600, QVMakeRect(100, 450, 400, 300)},
        {"a screen left of the primary one",
         {primary, screenAt(2, QVMakeRect(-1920, 0, 1920, 1080), 1)}, 2020, 450, 400, 300,
         QVMakeRect(100, 450, 400, 300)},
        {"a screen below the primary one",
         {primary, screenAt(2, QVMakeRect(0, -1080, 1920, 1080), 1)}, 100, 1530, 400, 300,
         QVMakeRect(100, 450, 400, 300)},
        {"scales 1 and 2: the box on the scale-1 screen is halved too",
         {primary, screenAt(2, QVMakeRect(1440, 0, 1440, 900), 2)}, 200, 900, 800, 600,
         QVMakeRect(100, 450, 400, 300)},
        {"scales 1 and 2, the scale-2 screen first",
         {screenAt(1, QVMakeRect(0, 0, 1440, 900), 2), screenAt(2, QVMakeRect(1440, 0, 1440, 900), 1)}, 3000, 900,
         800, 600, QVMakeRect(1500, 450, 400, 300)},
        {"an odd width at scale 2 is not rounded", {primaryRetina}, 200, 900, 801, 601,
         QVMakeRect(100, 450, 400.5f, 300.5f)},
        {"the origin truncates towards zero: -0.5 becomes 0",
         {primaryRetina, screenAt(2, QVMakeRect(-1, -1, 1, 1), 2)}, 1, 1, 800, 600, QVMakeRect(0, 0, 400, 300)},
        {"and -1.5 becomes -1, not -2",
         {primary, screenAt(2, QVMakeRect(-2, -3, 2, 3), 1)}, 0, 1, 400, 300, QVMakeRect(-2, -2, 400, 300)},
        {"and 450.5 becomes 450", {primaryRetina}, 201, 901, 800, 600, QVMakeRect(100, 450, 400, 300)},
        {"nothing found on one screen", {primary}, 0, 0, 0, 0, QVMakeRect(0, 0, 0, 0)},
        {"nothing found with a screen to the left: a 0 × 0 frame at the capture's origin",
         {primary, screenAt(2, QVMakeRect(-1920, -180, 1920, 1080), 1)}, 0, 0, 0, 0, QVMakeRect(-1920, -180, 0, 0)},
        {"no screens at all", {}, 100, 450, 400, 300, QVMakeRect(100, 450, 400, 300)},
    };
    for (const auto& c : cases) {
        // The scale comes first because the origin is computed from it.
        const float scale = QVCaptureScale(c.screens);
        const QVPoint origin = QVCaptureOrigin(c.screens, scale);
        EXPECT_EQ(QVSolidRectangleFrame(c.x, c.y, c.width, c.height, scale, origin).frame, c.frame) << c.what;
    }
}

TEST(SolidRectangleFrame, ScaleIsTheLargestAndAtLeastOne) {
    EXPECT_EQ(QVCaptureScale({}), 1.0f);
    EXPECT_EQ(QVCaptureScale({primary}), 1.0f);
    // A scale below 1 is raised to 1.
    EXPECT_EQ(QVCaptureScale({screenAt(1, QVMakeRect(0, 0, 10, 10), 0.5f)}), 1.0f);
    // The largest scale wins wherever it sits in the list.
    EXPECT_EQ(QVCaptureScale({primary, primaryRetina, screenAt(3, QVMakeRect(0, 0, 10, 10), 1.5f)}), 2.0f);
    // A first screen that reports no scale leaves the scale at 1, whatever the others say.
    EXPECT_EQ(QVCaptureScale({screenAt(1, QVMakeRect(0, 0, 10, 10), 0), primaryRetina}), 1.0f);
}

TEST(SolidRectangleFrame, UnadjustedOriginIsComputedInFloats) {
    // 16777217 is no float: the sum rounds as 32-bit arithmetic does.
    auto conversion = QVSolidRectangleFrame(16777217, 3, 0, 0, 1, QVPoint{0, 0.5f});
    // 16777217 is 2^24 + 1, which a 32-bit float cannot hold, so it rounds to 16777216 before the
    // origin is added.
    EXPECT_EQ(conversion.unadjusted.x, 16777216.0f);
    EXPECT_EQ(conversion.unadjusted.y, 3.5f);
    // The unadjusted point keeps the .5, and the frame truncates 3.5 to 3.
    EXPECT_EQ(conversion.frame.origin.y, 3.0f);
}

namespace {

// A capture as the desktop hands it over: blue, green, red, alpha.
qv::CapturedImage captureOf(int width, int height, cv::Scalar background) {
    // The cast makes width * height * 4 multiply in size_t, with four bytes per pixel, so a large
    // capture does not overflow int.
    qv::CapturedImage capture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    // The Mat is only a header over the vector's bytes, so setTo writes straight into
    // capture.bgra.
    cv::Mat(height, width, CV_8UC4, capture.bgra.data()).setTo(background);
    return capture;
}

void fill(qv::CapturedImage& capture, cv::Rect box, cv::Scalar colour) {
    // A fresh header over the same buffer, cut to box; the box is in capture pixels with rows
    // counted from the top.
    cv::Mat(capture.height, capture.width, CV_8UC4, capture.bgra.data())(box).setTo(colour);
}

class SolidRectangleFrameJSON : public WindowFixture {
protected:
    // Asks the page side for the frame and returns the parsed JSON text.
    json frameJSON() { return callJSON("solidRectangleFrameJSON"); }
    QVRect answer() {
        auto j = frameJSON();
        return QVMakeRect(j["origin"]["x"].get<float>(), j["origin"]["y"].get<float>(), j["size"]["width"].get<float>(),
                          j["size"]["height"].get<float>());
    }
    // The simulated capture that each test primes with a window list and an image.
    qv::sim::SimScreenCapture& capture() { return sim.simScreenCapture(); }
};

// The answer when nothing is found and the capture origin is 0, 0.
const json zeroFrame = json::parse(R"({"origin":{"x":0,"y":0},"size":{"width":0,"height":0}})");

// Whether the frame is the drawn box (in points) give or take what edge
// detection moves an outline (a few capture pixels).
testing::AssertionResult near(QVRect frame, QVRect drawn, float slack) {
    // Origins may be off by slack, and sizes by twice that, since both edges of an outline can
    // move.
    if (std::abs(frame.origin.x - drawn.origin.x) <= slack && std::abs(frame.origin.y - drawn.origin.y) <= slack &&
        std::abs(frame.size.width - drawn.size.width) <= 2 * slack &&
        std::abs(frame.size.height - drawn.size.height) <= 2 * slack)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "frame " << JSONForRect(frame) << " is not near " << JSONForRect(drawn);
}

} // namespace

TEST_F(SolidRectangleFrameJSON, LeavesOutThePollWindowAndNotificationsKeepingTheOrder) {
    const uint32_t own = window->windowNumber();
    ASSERT_NE(own, 0u);
    // The poll window's own number sits second, among other windows and notification windows.
    capture().setWindowList({40, own, 41, 77, 42, 78});
    // 99 is not in the window list, so it is neither requested nor logged.
    capture().setNotificationWindowNumbers({77, 78, 99});
    capture().setImage(std::nullopt);
    // Clearing the log first means only the lines of this call are checked.
    log.lines.clear();

    EXPECT_EQ(frameJSON(), zeroFrame);
    ASSERT_EQ(capture().requests().size(), 1u);
    // The single request keeps the listed order, minus the poll window and the notification
    // windows.
    EXPECT_EQ(capture().requests()[0], (std::vector<uint32_t>{40, 41, 42}));
    EXPECT_EQ(capture().prepareCount(), 1);
    // One wait of a quarter second comes before the capture.
    EXPECT_EQ(sim.simRunLoop().sleeps(), std::vector<double>{0.25});

    // The trace: the poll window's number, then every listed window in order, kept or not.
    EXPECT_TRUE(log.contains("[trace] Current Window ID: " + std::to_string(own)));
    std::vector<std::string> listed;
    for (const auto& line : log.lines)
        if (line.find("] Window ID: ") != std::string::npos) listed.push_back(line.substr(line.find("] Window ID: ") + 13));
    EXPECT_EQ(listed, (std::vector<std::string>{"40", std::to_string(own), "41", "77", "42", "78"}));
    EXPECT_TRUE(log.contains("[trace] Leaving out notification window ID: 77"));
    EXPECT_TRUE(log.contains("[trace] Leaving out notification window ID: 78"));
    EXPECT_FALSE(log.contains("notification window ID: 99"));
    EXPECT_TRUE(log.contains("[debug] Before origin and scale adjustment: (0,0) width = 0, height = 0"));
    // With no image the frame is all zeros, printed as floats.
    EXPECT_TRUE(log.contains("[debug] After origin and scale adjustment: (0.000000,0.000000)"));
}

TEST_F(SolidRectangleFrameJSON, FindsThePlaceholderInPointsAtScalesOneAndTwo) {
    struct Case {
        const char* what;
        std::vector<Screen> screens;
        cv::Size capture;
        cv::Rect drawn; // capture pixels, rows from the top
        QVRect frame;   // the drawn box in points
    };
    // A drawn box from the top flips to a bottom origin: at scale 1, 900 - 150 - 300 = 450. At
    // scale 2, (1800 - 300 - 600) / 2 = 450. With a screen to the left, 2020 - 1920 = 100.
    const std::vector<Case> cases = {
        {"scale 1", {primary}, {1440, 900}, {100, 150, 400, 300}, QVMakeRect(100, 450, 400, 300)},
        {"scale 2", {primaryRetina}, {2880, 1800}, {200, 300, 800, 600}, QVMakeRect(100, 450, 400, 300)},
        {"a second screen to the left",
         {primary, screenAt(2, QVMakeRect(-1920, 0, 1920, 1080), 1)}, {3360, 1080}, {2020, 330, 400, 300},
         QVMakeRect(100, 450, 400, 300)},
    };
    for (const auto& c : cases) {
        sim.simScreens().setScreens(c.screens);
        auto image = captureOf(c.capture.width, c.capture.height, cv::Scalar(235, 235, 235, 255));
        fill(image, c.drawn, cv::Scalar(200, 120, 20, 255));
        capture().setImage(std::move(image));
        // Each case has a single scale, so the first screen's scale is the capture's.
        const float scale = c.screens[0].backingScaleFactor;
        // Three capture pixels of slack, which is 1.5 points at scale 2.
        EXPECT_TRUE(near(answer(), c.frame, 3 / scale)) << c.what;
    }
}

TEST_F(SolidRectangleFrameJSON, NothingFoundGivesAZeroFrameAtTheCapturesOrigin) {
    auto image = captureOf(3360, 1080, cv::Scalar(235, 235, 235, 255));
    fill(image, {2020, 330, 280, 300}, cv::Scalar(200, 120, 20, 255)); // too narrow to count
    capture().setImage(std::move(image));
    // The screens put the capture origin at the smallest x and y, -1920 and -180.
    sim.simScreens().setScreens({primary, screenAt(2, QVMakeRect(-1920, -180, 1920, 1080), 1)});
    EXPECT_EQ(frameJSON(), json::parse(R"({"origin":{"x":-1920,"y":-180},"size":{"width":0,"height":0}})"));

    // A capture that is empty, or none at all, or no capture on this desktop: the same.
    sim.simScreens().setScreens({primary});
    // An image with no pixels counts the same as no image.
    capture().setImage(qv::CapturedImage{});
    EXPECT_EQ(frameJSON(), zeroFrame);
    capture().setImage(std::nullopt);
    EXPECT_EQ(frameJSON(), zeroFrame);
    // Capture not offered on this desktop.
    sim.setScreenCaptureOffered(false);
    EXPECT_EQ(frameJSON(), zeroFrame);
    // Four frameJSON calls, each waiting once.
    EXPECT_EQ(sim.simRunLoop().sleeps().size(), 4u); // the wait comes whether or not anything can be captured
}
