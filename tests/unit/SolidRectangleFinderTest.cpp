#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "screens/QVSolidRectangleFinder.h"

using namespace QVSolidRectangleFinder;

namespace {

const cv::Scalar background(230, 230, 230);
const cv::Scalar placeholder(40, 90, 160);

struct Found {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::vector<cv::Point>> squares;
    bool found() const { return width > 0 && height > 0; }
    // The box in image rows and columns.
    int minX() const { return x; }
    int maxX() const { return x + width; }
};

Found search(const cv::Mat& image) {
    Found result;
    findRectangles(image, result.squares, result.x, result.y, result.width, result.height);
    return result;
}

cv::Mat slide(int width, int height, cv::Scalar colour = background) { return cv::Mat(height, width, CV_8UC3, colour); }

void fill(cv::Mat& image, cv::Rect rect, cv::Scalar colour = placeholder) { image(rect).setTo(colour); }

// Whether the reported box is the fill's outline: each edge within the few
// pixels that edge detection and dilation move it. The box's y counts upwards
// from the image's bottom row.
::testing::AssertionResult outlines(const Found& found, cv::Rect fill, int rows) {
    const int tolerance = 3;
    int fillBottomUp = rows - (fill.y + fill.height);
    if (found.found() && std::abs(found.x - fill.x) <= tolerance && std::abs(found.y - fillBottomUp) <= tolerance &&
        std::abs(found.width - fill.width) <= tolerance && std::abs(found.height - fill.height) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "box (" << found.x << "," << found.y << ") " << found.width << "x"
                                         << found.height << " for fill (" << fill.x << "," << fillBottomUp << ") "
                                         << fill.width << "x" << fill.height;
}

} // namespace

TEST(SolidRectangleFinder, FindsAFilledRectangleWithItsBottomEdgeCountedUpwards) {
    // Colour, grey (three equal planes), and standing out in the last plane only.
    const std::pair<cv::Scalar, cv::Scalar> schemes[] = {
        {background, placeholder},
        {{230, 230, 230}, {90, 90, 90}},
        {{230, 230, 230}, {230, 230, 90}},
    };
    for (const auto& [paper, ink] : schemes) {
        SCOPED_TRACE(testing::Message() << paper << " " << ink);
        cv::Mat image = slide(1280, 800, paper);
        fill(image, {100, 50, 400, 300}, ink);
        Found found = search(image);
        EXPECT_TRUE(outlines(found, {100, 50, 400, 300}, 800)); // x 100, y 800 - 350 = 450
        // The candidate list holds the winning box alone, corners from the bottom-right in image rows.
        ASSERT_EQ(found.squares.size(), 1u);
        int maxY = 800 - found.y, minY = maxY - found.height;
        EXPECT_EQ(found.squares[0], (std::vector<cv::Point>{{found.maxX(), maxY}, {found.minX(), maxY},
                                                            {found.minX(), minY}, {found.maxX(), minY}}));
    }
}

TEST(SolidRectangleFinder, SizeLimits) {
    struct Case {
        cv::Size fill;
        bool found;
    } cases[] = {
        {{296, 300}, false}, // the outline lies at most a pixel or two outside the fill: still under 300 wide
        {{400, 196}, false},
        {{300, 200}, true},
        {{304, 204}, true},
        {{900, 700}, true},
    };
    for (const Case& c : cases) {
        cv::Mat image = slide(1280, 800);
        cv::Rect rect({60, 40}, c.fill);
        fill(image, rect);
        Found found = search(image);
        SCOPED_TRACE(testing::Message() << c.fill.width << "x" << c.fill.height);
        if (c.found)
            EXPECT_TRUE(outlines(found, rect, 800));
        else
            EXPECT_FALSE(found.found()) << found.width << "x" << found.height;
    }
    // Whatever the outline's offset, no reported box is under the limits.
    for (int extra = -6; extra <= 6; ++extra) {
        cv::Mat image = slide(1280, 800);
        fill(image, {60, 40, 300 + extra, 200 - extra});
        Found found = search(image);
        if (found.found()) {
            EXPECT_GE(found.width, 300) << extra;
            EXPECT_GE(found.height, 200) << extra;
        }
    }
}

// A pixel of another colour inside the box rejects it unless it lies in the
// 3-pixel margin along the box's edges. The colour differs by one level, too
// little to move any edge, so only the solidity test can see it. The edge
// band has an outer and an inner outline; when the outer box is rejected, the
// inner one, a few pixels smaller, may still be found, and then the pixel
// must lie in its margin.
TEST(SolidRectangleFinder, SolidityIgnoresOnlyTheMargin) {
    cv::Mat clean = slide(1280, 800);
    fill(clean, {100, 50, 400, 300});
    Found reference = search(clean);
    ASSERT_TRUE(reference.found());
    const int minX = reference.minX(), maxX = reference.maxX();
    const int maxY = 800 - reference.y, minY = maxY - reference.height;
    const int midX = (minX + maxX) / 2, midY = (minY + maxY) / 2;
    enum Outcome { Ignored, RejectsTheBox, RejectsAll };
    struct Case {
        const char* where;
        cv::Point pixel;
        Outcome outcome;
    } cases[] = {
        {"centre", {midX, midY}, RejectsAll},
        {"first column scanned", {minX + 3, midY}, RejectsTheBox},
        {"last column scanned", {maxX - 3, midY}, RejectsTheBox},
        {"first row scanned", {midX, minY + 3}, RejectsTheBox},
        {"last row scanned", {midX, maxY - 3}, RejectsTheBox},
        {"left margin", {minX + 2, midY}, Ignored},
        {"right margin", {maxX - 2, midY}, Ignored},
        {"top margin", {midX, minY + 2}, Ignored},
        {"bottom margin", {midX, maxY - 2}, Ignored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        cv::Mat image = clean.clone();
        cv::Vec3b& pixel = image.at<cv::Vec3b>(c.pixel);
        pixel[2] = static_cast<uchar>(pixel[2] + 1);
        Found found = search(image);
        bool sameBox = found.x == reference.x && found.y == reference.y && found.width == reference.width &&
                       found.height == reference.height;
        switch (c.outcome) {
        case Ignored:
            EXPECT_TRUE(sameBox) << found.x << "," << found.y << " " << found.width << "x" << found.height;
            break;
        case RejectsTheBox: {
            EXPECT_FALSE(sameBox);
            if (!found.found()) break;
            int foundMaxY = 800 - found.y, foundMinY = foundMaxY - found.height;
            cv::Rect scanned(found.minX() + 3, foundMinY + 3, found.width - 5, found.height - 5);
            EXPECT_FALSE(scanned.contains(c.pixel)) << found.x << "," << found.y << " " << found.width << "x"
                                                    << found.height;
            break;
        }
        case RejectsAll:
            EXPECT_FALSE(found.found());
            EXPECT_TRUE(found.squares.empty());
            break;
        }
    }
}

TEST(SolidRectangleFinder, TheLargerOfTwoWins) {
    const cv::Rect large(50, 50, 560, 380), small(700, 420, 420, 320);
    for (bool largeFirst : {true, false}) {
        cv::Mat image = slide(1280, 800);
        // Place the larger one where the other was, so that neither place nor order decides.
        cv::Rect largeAt = largeFirst ? large : cv::Rect(700, 380, 560, 380);
        cv::Rect smallAt = largeFirst ? small : cv::Rect(50, 50, 420, 320);
        fill(image, largeAt, {30, 140, 60});
        fill(image, smallAt, {160, 40, 40});
        EXPECT_TRUE(outlines(search(image), largeAt, 800)) << largeFirst;
    }
}

// Of two boxes of one size, the one met first wins. Each rectangle here
// differs from the background in one colour plane only, so the one standing
// out in the lower plane is met first wherever it lies.
TEST(SolidRectangleFinder, OfEqualSizesTheLowerColourPlaneWins) {
    const cv::Scalar inPlane0(60, 230, 230), inPlane1(230, 60, 230);
    const cv::Rect left(80, 100, 450, 320), right(700, 300, 450, 320);
    // Alone, each gives a box of the same size, so only the order can decide.
    auto alone = [&](cv::Scalar colour, cv::Rect at) {
        cv::Mat image = slide(1280, 800);
        fill(image, at, colour);
        return search(image);
    };
    Found a = alone(inPlane0, left), b = alone(inPlane1, right);
    ASSERT_TRUE(a.found() && b.found());
    ASSERT_EQ(std::pair(a.width, a.height), std::pair(b.width, b.height));
    for (bool plane0Left : {true, false}) {
        cv::Mat image = slide(1280, 800);
        fill(image, plane0Left ? left : right, inPlane0);
        fill(image, plane0Left ? right : left, inPlane1);
        EXPECT_TRUE(outlines(search(image), plane0Left ? left : right, 800)) << plane0Left;
    }
}

// A tilted rectangle's corners still pass as right angles, but its upright
// bounding box takes in background at the corners and so is not solid.
TEST(SolidRectangleFinder, ATiltedRectangleIsRejected) {
    for (float degrees : {4.0f, 8.0f}) {
        cv::Mat image = slide(1280, 800);
        cv::Point2f corners[4];
        cv::RotatedRect({640, 400}, {500, 360}, degrees).points(corners);
        std::vector<cv::Point> polygon(corners, corners + 4);
        cv::fillConvexPoly(image, polygon, placeholder);
        Found found = search(image);
        EXPECT_FALSE(found.found()) << degrees << ": " << found.width << "x" << found.height;
    }
}

TEST(SolidRectangleFinder, NothingToFindGivesZeros) {
    cv::Mat withShapes = slide(1280, 800);
    cv::circle(withShapes, {400, 400}, 250, placeholder, cv::FILLED); // large and solid, but round
    cv::line(withShapes, {50, 50}, {1200, 60}, {0, 0, 0}, 3);
    struct Case {
        const char* what;
        cv::Mat image;
    } cases[] = {
        {"no edges", slide(1280, 800)},
        {"shapes that are no rectangles", withShapes},
        {"no pixels", cv::Mat()},
        {"no rows", cv::Mat(0, 100, CV_8UC3)},
    };
    for (const Case& c : cases) {
        int x = 7, y = 7, width = 7, height = 7;
        findLargestSolidRectangleFromMat(x, y, width, height, c.image);
        EXPECT_EQ(std::vector<int>({x, y, width, height}), std::vector<int>({0, 0, 0, 0})) << c.what;
    }
}

// The box is found in a region of a larger picture, in the region's own rows
// and columns, with its rows longer than its width.
// A picture that is not 8-bit with three channels is an error raised to the
// caller, not a crash.
TEST(SolidRectangleFinder, RejectsPicturesOfAnotherKind) {
    cv::Mat grey(800, 1280, CV_8UC1, cv::Scalar(230));
    grey(cv::Rect(100, 50, 400, 300)).setTo(90);
    Found found;
    EXPECT_THROW(findRectangles(grey, found.squares, found.x, found.y, found.width, found.height), cv::Exception);
}

TEST(SolidRectangleFinder, SearchesAViewOfALargerImage) {
    cv::Mat whole = slide(1600, 1000, {10, 10, 10});
    cv::Mat view = whole(cv::Rect(150, 120, 1280, 800));
    view.setTo(background);
    fill(view, {100, 50, 400, 300});
    Found found;
    findLargestSolidRectangleFromMat(found.x, found.y, found.width, found.height, view);
    EXPECT_TRUE(outlines(found, {100, 50, 400, 300}, 800));
}

TEST(SolidRectangleFinder, AngleIsTheCosineAtTheMiddlePoint) {
    struct Case {
        cv::Point pt1, pt2, pt0;
        double cosine;
    } cases[] = {
        {{10, 0}, {0, 10}, {0, 0}, 0.0},
        {{15, 5}, {5, 25}, {5, 5}, 0.0},
        {{10, 0}, {3, 0}, {0, 0}, 1.0},
        {{-4, 0}, {9, 0}, {0, 0}, -1.0},
        {{10, 0}, {10, 10}, {0, 0}, std::sqrt(0.5)},
        {{3, 1}, {2, 3}, {1, 1}, 1 / std::sqrt(5.0)},
        {{0, 0}, {5, 5}, {0, 0}, 0.0}, // a zero-length side: the guard keeps it a number
    };
    for (const Case& c : cases)
        EXPECT_NEAR(angle(c.pt1, c.pt2, c.pt0), c.cosine, 1e-9)
            << c.pt1 << " " << c.pt2 << " at " << c.pt0;
}

TEST(SolidRectangleFinder, CaptureBecomesARedGreenBlueMatrix) {
    qv::CapturedImage capture{3, 2, {}};
    for (int i = 0; i < 6; ++i) // blue, green, red, alpha
        capture.bgra.insert(capture.bgra.end(), {uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i), uint8_t(200 + i)});
    cv::Mat mat = MatFromUIImage(capture);
    ASSERT_EQ(mat.type(), CV_8UC3);
    ASSERT_EQ(mat.size(), cv::Size(3, 2));
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column) {
            int i = row * 3 + column;
            EXPECT_EQ(mat.at<cv::Vec3b>(row, column), cv::Vec3b(30 + i, 20 + i, 10 + i)) << row << "," << column;
        }
    // The matrix owns its pixels: the capture may go.
    capture.bgra.assign(capture.bgra.size(), 0);
    EXPECT_EQ(mat.at<cv::Vec3b>(1, 2), cv::Vec3b(35, 25, 15));

    EXPECT_TRUE(MatFromUIImage(qv::CapturedImage{}).empty());
    EXPECT_TRUE(MatFromUIImage(qv::CapturedImage{4, 4, std::vector<uint8_t>(4 * 4 * 4 - 1)}).empty());
}

TEST(SolidRectangleFinder, FindsTheRectangleInACapture) {
    qv::CapturedImage capture{1280, 800, std::vector<uint8_t>(1280 * 800 * 4, 240)};
    for (int row = 50; row < 350; ++row)
        for (int column = 100; column < 500; ++column) {
            uint8_t* pixel = &capture.bgra[(row * 1280 + column) * 4];
            pixel[0] = 200, pixel[1] = 120, pixel[2] = 20;
        }
    Found found;
    findLargestSolidRectangleFromMat(found.x, found.y, found.width, found.height, MatFromUIImage(capture));
    EXPECT_TRUE(outlines(found, {100, 50, 400, 300}, 800));
}

namespace {

// The search done the obvious way, with OpenCV's own edge detector over whole
// planes: the finder's edge maps, shortcuts and threads must not change what
// it reports.
Found obviousSearch(const cv::Mat& image) {
    Found found;
    long long bestArea = 0;
    cv::Mat plane(image.size(), CV_8U), edges;
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Point> approx;
    for (int c = 0; c < 3; ++c) {
        int fromTo[] = {c, 0};
        cv::mixChannels(&image, 1, &plane, 1, fromTo, 1);
        cv::Canny(plane, edges, 0, thresh, 5, false);
        cv::dilate(edges, edges, cv::Mat());
        cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
        for (const auto& contour : contours) {
            cv::approxPolyDP(contour, approx, cv::arcLength(contour, true) * 0.02, true);
            if (approx.size() != 4 || std::fabs(cv::contourArea(approx)) <= 1000 || !cv::isContourConvex(approx)) continue;
            double maxCosine = 0;
            for (int j = 2; j < 5; ++j)
                maxCosine = std::max(maxCosine, std::fabs(angle(approx[j % 4], approx[j - 2], approx[j - 1])));
            if (maxCosine >= 0.3) continue;
            cv::Rect box = cv::boundingRect(approx);
            const int w = box.width - 1, h = box.height - 1;
            if (w < 300 || h < 200 || static_cast<long long>(w) * h <= bestArea) continue;
            cv::Mat inside = image(cv::Rect(box.x + 3, box.y + 3, w - 5, h - 5));
            const cv::Vec3b reference = inside.at<cv::Vec3b>(0, 0);
            bool solid = true;
            for (int row = 0; row < inside.rows && solid; ++row)
                for (int column = 0; column < inside.cols && solid; ++column)
                    solid = inside.at<cv::Vec3b>(row, column) == reference;
            if (!solid) continue;
            bestArea = static_cast<long long>(w) * h;
            found.x = box.x;
            found.width = w;
            found.height = h;
            found.y = image.rows - h - box.y;
        }
    }
    return found;
}

// A busy picture: solid boxes among noise patches, text and lines over a
// plain paper; grey throughout when asked.
cv::Mat randomPicture(cv::RNG& rng, bool grey) {
    auto colour = [&] {
        int a = rng.uniform(0, 256);
        return grey ? cv::Scalar(a, a, a) : cv::Scalar(a, rng.uniform(0, 256), rng.uniform(0, 256));
    };
    cv::Mat image = slide(rng.uniform(700, 1100), rng.uniform(450, 750), colour());
    // Noise patches, text and short lines.
    auto clutter = [&](int n) {
        for (int i = 0; i < n; ++i) {
            cv::Point at(rng.uniform(0, image.cols), rng.uniform(0, image.rows));
            switch (rng.uniform(0, 3)) {
            case 0: {
                cv::Rect patch = cv::Rect(at, cv::Size(rng.uniform(20, 200), rng.uniform(20, 200))) & cv::Rect({}, image.size());
                cv::Mat region = image(patch), noise(patch.size(), grey ? CV_8UC1 : CV_8UC3);
                rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
                if (grey) cv::cvtColor(noise, noise, cv::COLOR_GRAY2BGR);
                noise.copyTo(region);
                break;
            }
            case 1:
                cv::putText(image, "Results 2026", at, cv::FONT_HERSHEY_SIMPLEX, rng.uniform(0.5, 2.0), colour(), 2, cv::LINE_AA);
                break;
            default:
                cv::line(image, at, at + cv::Point(rng.uniform(-150, 150), rng.uniform(-150, 150)), colour(), rng.uniform(1, 5),
                         cv::LINE_AA);
            }
        }
    };
    clutter(rng.uniform(0, 6));
    for (int i = 0, n = rng.uniform(1, 4); i < n; ++i) { // solid boxes, often large enough to count
        cv::Size size(rng.uniform(200, 600), rng.uniform(150, 420));
        fill(image, {{rng.uniform(10, image.cols - size.width - 10), rng.uniform(10, image.rows - size.height - 10)}, size},
             colour());
    }
    clutter(rng.uniform(0, 3));
    return image;
}

} // namespace

TEST(SolidRectangleFinder, ReportsWhatTheObviousSearchReports) {
    cv::RNG rng(2026);
    int found = 0;
    for (int i = 0; i < 24; ++i) {
        cv::Mat image = randomPicture(rng, i % 4 == 3);
        Found expected = obviousSearch(image), actual = search(image);
        EXPECT_EQ(std::vector<int>({actual.x, actual.y, actual.width, actual.height}),
                  std::vector<int>({expected.x, expected.y, expected.width, expected.height}))
            << "picture " << i;
        found += expected.found();
    }
    // The pictures must exercise both outcomes to mean anything.
    EXPECT_GT(found, 6);
    EXPECT_LT(found, 24);
}
