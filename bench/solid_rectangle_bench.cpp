// The solid rectangle finder on generated slide-like screen pictures, beside a
// plain step-by-step version of the same search. Checks that both report the
// same box on every picture (exits with status 1 if not) and prints the
// median time of each over many runs.
//   solid_rectangle_bench [runs] [picture width: only that size]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

struct Slide {
    std::string name;
    cv::Mat image;
};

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

template <typename Find> double timeOnce(const Find& find, const cv::Mat& image, int box[4]) {
    auto start = std::chrono::steady_clock::now();
    find(image, box[0], box[1], box[2], box[3]);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    int onlyWidth = argc > 2 ? std::atoi(argv[2]) : 0;
    auto finder = [](const cv::Mat& image, int& x, int& y, int& w, int& h) {
        QVSolidRectangleFinder::findLargestSolidRectangleFromMat(x, y, w, h, image);
    };
    bool allSame = true;
    std::printf("%-22s %-28s %12s %12s %7s\n", "picture", "box (x,y w x h)", "plain ms", "finder ms", "ratio");
    for (cv::Size size : {cv::Size(1280, 800), cv::Size(1440, 900), cv::Size(2880, 1800)}) {
        if (onlyWidth && size.width != onlyWidth) continue;
        std::vector<Slide> slides;
        for (unsigned seed : {1u, 2u, 3u})
            slides.push_back({"slide " + std::to_string(seed), makeSlide(size, seed, false)});
        slides.push_back({"grey slide", makeSlide(size, 4, true)});
        double plainTotal = 0, finderTotal = 0;
        for (const Slide& slide : slides) {
            std::vector<double> plainTimes, finderTimes;
            int plainBox[4], finderBox[4];
            for (int run = 0; run < runs; ++run) { // interleaved, so that drift hits both alike
                plainTimes.push_back(timeOnce(transcribedFind, slide.image, plainBox));
                finderTimes.push_back(timeOnce(finder, slide.image, finderBox));
                if (!std::equal(plainBox, plainBox + 4, finderBox)) {
                    std::printf("MISMATCH on %dx%d %s: plain (%d,%d %dx%d), finder (%d,%d %dx%d)\n", size.width, size.height,
                                slide.name.c_str(), plainBox[0], plainBox[1], plainBox[2], plainBox[3], finderBox[0],
                                finderBox[1], finderBox[2], finderBox[3]);
                    allSame = false;
                    break;
                }
            }
            double plain = medianOf(plainTimes), fast = medianOf(finderTimes);
            plainTotal += plain;
            finderTotal += fast;
            char label[64], box[64];
            std::snprintf(label, sizeof label, "%dx%d %s", size.width, size.height, slide.name.c_str());
            std::snprintf(box, sizeof box, "(%d,%d %dx%d)", finderBox[0], finderBox[1], finderBox[2], finderBox[3]);
            std::printf("%-22s %-28s %12.2f %12.2f %7.2f\n", label, box, plain, fast, fast / plain);
        }
        std::printf("%-22s %-28s %12.2f %12.2f %7.2f\n\n", (std::to_string(size.width) + "x" + std::to_string(size.height) + " all").c_str(),
                    "", plainTotal, finderTotal, finderTotal / plainTotal);
    }
    std::printf("identical boxes on every picture: %s\n", allSame ? "yes" : "NO");
    return allSame ? 0 : 1;
}
