#include "screens/QVSolidRectangleFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

namespace QVSolidRectangleFinder {

namespace {

static_assert(N == 1, "the search runs the edge-map level only");

constexpr double approximationAccuracy = 0.02; // of the contour's perimeter
constexpr double minimumContourArea = 1000;     // square pixels, exclusive
constexpr double cornerCosineLimit = 0.3;       // exclusive
constexpr int minimumWidth = 300;
constexpr int minimumHeight = 200;
constexpr int solidityMargin = 3; // pixels left out on each side: the outline's anti-aliasing and shadow

struct Box {
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    int width() const { return maxX - minX; }
    int height() const { return maxY - minY; }
};

// Whether the contour approximates a convex quadrilateral of some size with
// three near-right corners; gives its bounding box.
bool quadrilateralBox(const std::vector<cv::Point>& contour, std::vector<cv::Point>& approx, Box& box) {
    cv::approxPolyDP(contour, approx, cv::arcLength(contour, true) * approximationAccuracy, true);
    if (approx.size() != 4 || std::fabs(cv::contourArea(approx)) <= minimumContourArea || !cv::isContourConvex(approx))
        return false;
    double maxCosine = 0;
    for (int j = 2; j < 5; ++j)
        maxCosine = std::max(maxCosine, std::fabs(angle(approx[j % 4], approx[j - 2], approx[j - 1])));
    if (maxCosine >= cornerCosineLimit) return false;
    box.minX = box.maxX = approx[0].x;
    box.minY = box.maxY = approx[0].y;
    for (const cv::Point& v : approx) {
        box.minX = std::min(box.minX, v.x);
        box.maxX = std::max(box.maxX, v.x);
        box.minY = std::min(box.minY, v.y);
        box.maxY = std::max(box.maxY, v.y);
    }
    return true;
}

// Whether every pixel of the box, less the margin, has the colour of the
// margin's top-left pixel.
bool isSolid(const cv::Mat& image, const Box& box) {
    const int left = box.minX + solidityMargin, right = box.maxX - solidityMargin;
    const int top = box.minY + solidityMargin, bottom = box.maxY - solidityMargin;
    const uchar* reference = image.ptr<uchar>(top) + 3 * left;
    for (int column = left; column <= right; ++column)
        for (int row = top; row <= bottom; ++row) {
            const uchar* pixel = image.ptr<uchar>(row) + 3 * column;
            if (pixel[0] != reference[0] || pixel[1] != reference[1] || pixel[2] != reference[2]) return false;
        }
    return true;
}

} // namespace

double angle(cv::Point pt1, cv::Point pt2, cv::Point pt0) {
    double dx1 = pt1.x - pt0.x;
    double dy1 = pt1.y - pt0.y;
    double dx2 = pt2.x - pt0.x;
    double dy2 = pt2.y - pt0.y;
    return (dx1 * dx2 + dy1 * dy2) / std::sqrt((dx1 * dx1 + dy1 * dy1) * (dx2 * dx2 + dy2 * dy2) + 1e-10);
}

void findRectangles(const cv::Mat& image, std::vector<std::vector<cv::Point>>& squares, int& x, int& y, int& width,
                    int& height) {
    x = y = width = height = 0;
    squares.clear();
    long long bestArea = 0;
    Box best;

    cv::Mat plane(image.size(), CV_8U);
    cv::Mat edges;
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Point> approx;
    for (int c = 0; c < 3; ++c) {
        int fromTo[] = {c, 0};
        cv::mixChannels(&image, 1, &plane, 1, fromTo, 1);
        cv::Canny(plane, edges, 0, thresh, 5, false);
        cv::dilate(edges, edges, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
        for (const auto& contour : contours) {
            Box box;
            if (!quadrilateralBox(contour, approx, box)) continue;
            if (box.width() < minimumWidth || box.height() < minimumHeight) continue;
            long long area = static_cast<long long>(box.width()) * box.height();
            if (area <= bestArea || !isSolid(image, box)) continue;
            bestArea = area;
            best = box;
            width = box.width();
            height = box.height();
            x = box.minX;
            y = image.rows - height - box.minY;
        }
    }
    if (width > 0 && height > 0)
        squares.push_back({{best.maxX, best.maxY}, {best.minX, best.maxY}, {best.minX, best.minY}, {best.maxX, best.minY}});
}

void findRectangle(const cv::Mat& image, int& x, int& y, int& width, int& height) {
    std::vector<std::vector<cv::Point>> squares;
    findRectangles(image, squares, x, y, width, height);
}

void findLargestSolidRectangleFromMat(int& x, int& y, int& width, int& height, const cv::Mat& image) {
    cv::Mat header = image; // shares the caller's pixels
    if (!header.data || header.empty()) {
        x = y = width = height = 0;
        return;
    }
    findRectangle(header, x, y, width, height);
}

cv::Mat MatFromUIImage(const qv::CapturedImage& capture) {
    if (capture.width <= 0 || capture.height <= 0 ||
        capture.bgra.size() < static_cast<size_t>(capture.width) * capture.height * 4)
        return cv::Mat();
    // A header over the capture's bytes; the conversion writes the one copy.
    cv::Mat bgra(capture.height, capture.width, CV_8UC4, const_cast<uint8_t*>(capture.bgra.data()));
    cv::Mat rgb;
    cv::cvtColor(bgra, rgb, cv::COLOR_BGRA2RGB);
    return rgb;
}

} // namespace QVSolidRectangleFinder
