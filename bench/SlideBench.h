#pragma once

// Shared by the timing tools of the solid rectangle search: the plain version
// of the search that the finder is measured against, and slide-like pictures.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "screens/QVSolidRectangleFinder.h"

namespace {

// The search exactly as its steps read, kept simple on purpose: the measure
// the finder is compared with and the reference its answers must match.
void transcribedFind(const cv::Mat& image, int& x, int& y, int& width, int& height) {
    x = y = width = height = 0;
    cv::Mat plane(image.size(), CV_8U), edges;
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Point> approx;
    for (int c = 0; c < 3; ++c) {
        int fromTo[] = {c, 0};
        cv::mixChannels(&image, 1, &plane, 1, fromTo, 1);
        cv::Canny(plane, edges, 0, QVSolidRectangleFinder::thresh, 5, false);
        cv::dilate(edges, edges, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
        for (size_t i = 0; i < contours.size(); ++i) {
            cv::approxPolyDP(contours[i], approx, cv::arcLength(contours[i], true) * 0.02, true);
            if (approx.size() != 4 || std::fabs(cv::contourArea(approx)) <= 1000 || !cv::isContourConvex(approx))
                continue;
            double maxCosine = 0;
            for (int j = 2; j < 5; j++)
                maxCosine = std::max(maxCosine, std::fabs(QVSolidRectangleFinder::angle(approx[j % 4], approx[j - 2], approx[j - 1])));
            if (maxCosine >= 0.3) continue;
            int minX = approx[0].x, maxX = approx[0].x, minY = approx[0].y, maxY = approx[0].y;
            for (int k = 1; k < 4; ++k) {
                minX = std::min(minX, approx[k].x);
                maxX = std::max(maxX, approx[k].x);
                minY = std::min(minY, approx[k].y);
                maxY = std::max(maxY, approx[k].y);
            }
            int w = maxX - minX, h = maxY - minY;
            if (w < 300 || h < 200 || w * h <= width * height) continue;
            const uchar* reference = image.ptr<uchar>(minY + 3) + 3 * (minX + 3);
            bool solid = true;
            for (int col = minX + 3; col <= maxX - 3 && solid; ++col)
                for (int row = minY + 3; row <= maxY - 3; ++row) {
                    const uchar* p = image.ptr<uchar>(row) + 3 * col;
                    if (p[0] != reference[0] || p[1] != reference[1] || p[2] != reference[2]) {
                        solid = false;
                        break;
                    }
                }
            if (!solid) continue;
            width = w;
            height = h;
            x = minX;
            y = image.rows - height - minY;
        }
    }
}

// A presentation slide as a screen shows it: light background, a title in
// anti-aliased text, body text lines, outlined and filled shapes, "photos" of
// noise, and one solid placeholder. Sizes scale with the picture.
cv::Mat makeSlide(cv::Size size, unsigned seed, bool grey) {
    cv::RNG rng(seed);
    const double s = size.width / 1280.0;
    auto colour = [&](int lo, int hi) {
        int a = rng.uniform(lo, hi);
        return grey ? cv::Scalar(a, a, a) : cv::Scalar(a, rng.uniform(lo, hi), rng.uniform(lo, hi));
    };
    cv::Mat image(size, CV_8UC3, grey ? cv::Scalar(242, 242, 242) : cv::Scalar(250, 246, 240));
    auto at = [&](double x, double y) { return cv::Point(int(x * s), int(y * s)); };
    auto rect = [&](double x, double y, double w, double h) { return cv::Rect(at(x, y), at(x + w, y + h)); };
    // Title and body text.
    cv::putText(image, "Quarterly results and the road ahead", at(60, 80), cv::FONT_HERSHEY_DUPLEX, 1.6 * s,
                colour(10, 60), int(2 * s), cv::LINE_AA);
    for (int line = 0; line < 6; ++line)
        cv::putText(image, "Point " + std::to_string(line + 1) + ": growth in every region, costs steady", at(80, 150 + 34 * line),
                    cv::FONT_HERSHEY_SIMPLEX, 0.7 * s, colour(20, 90), std::max(1, int(s)), cv::LINE_AA);
    // Shapes: an outlined box, circles, arrows.
    cv::rectangle(image, rect(700, 130, 220, 150), colour(30, 120), int(3 * s), cv::LINE_AA);
    for (int i = 0; i < 4; ++i)
        cv::circle(image, at(rng.uniform(700, 1200), rng.uniform(330, 700)), int(rng.uniform(15, 50) * s), colour(40, 200),
                   cv::FILLED, cv::LINE_AA);
    for (int i = 0; i < 3; ++i)
        cv::arrowedLine(image, at(rng.uniform(60, 600), rng.uniform(360, 740)), at(rng.uniform(60, 600), rng.uniform(360, 740)),
                        colour(20, 120), int(2 * s), cv::LINE_AA);
    // Two photos: noise over a soft gradient.
    for (cv::Rect photo : {rect(960, 110, 260, 190), rect(1000, 520, 220, 220)}) {
        cv::Mat region = image(photo);
        cv::Mat noise(region.size(), grey ? CV_8UC1 : CV_8UC3);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
        if (grey) cv::cvtColor(noise, noise, cv::COLOR_GRAY2BGR);
        noise.copyTo(region);
    }
    // The placeholder.
    image(rect(60 + rng.uniform(0, 40), 380 + rng.uniform(0, 20), 520 + rng.uniform(0, 60), 340)).setTo(colour(60, 200));
    return image;
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace
