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
#include "SlideBench.h"

namespace {

// A generated picture with the label that goes into its printed row and into any mismatch line.
struct Slide {
    std::string name;
    cv::Mat image;
};

// Runs one search and returns its wall time in milliseconds on the steady clock. The box comes
// back through box[0..3] as x, y, width, height, so that the two searches can be compared.
template <typename Find> double timeOnce(const Find& find, const cv::Mat& image, int box[4]) {
    auto start = std::chrono::steady_clock::now();
    find(image, box[0], box[1], box[2], box[3]);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    // Any count below 1, or text that atoi cannot read, becomes 1 run, so each slide always has at
    // least one time for each search.
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    // With 0, every size is measured. A width not in the list below skips all sizes and leaves
    // only the final verdict line.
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
        // Seed 4 with makeSlide's last flag set gives the fourth picture of each size, labelled as
        // the grey one.
        slides.push_back({"grey slide", makeSlide(size, 4, true)});
        double plainTotal = 0, finderTotal = 0;
        for (const Slide& slide : slides) {
            std::vector<double> plainTimes, finderTimes;
            int plainBox[4], finderBox[4];
            for (int run = 0; run < runs; ++run) { // interleaved, so that drift hits both alike
                plainTimes.push_back(timeOnce(transcribedFind, slide.image, plainBox));
                finderTimes.push_back(timeOnce(finder, slide.image, finderBox));
                // The boxes are compared after every run, once both times are pushed. On a
                // mismatch this slide's remaining runs are dropped, the other slides still run,
                // and the program exits with status 1.
                if (!std::equal(plainBox, plainBox + 4, finderBox)) {
                    std::printf("MISMATCH on %dx%d %s: plain (%d,%d %dx%d), finder (%d,%d %dx%d)\n", size.width, size.height,
                                slide.name.c_str(), plainBox[0], plainBox[1], plainBox[2], plainBox[3], finderBox[0],
                                finderBox[1], finderBox[2], finderBox[3]);
                    allSame = false;
                    break;
                }
            }
            // Medians come from however many runs were done, which is fewer than runs after a
            // mismatch.
            double plain = medianOf(plainTimes), fast = medianOf(finderTimes);
            plainTotal += plain;
            finderTotal += fast;
            char label[64], box[64];
            std::snprintf(label, sizeof label, "%dx%d %s", size.width, size.height, slide.name.c_str());
            std::snprintf(box, sizeof box, "(%d,%d %dx%d)", finderBox[0], finderBox[1], finderBox[2], finderBox[3]);
            // A ratio below 1 means the finder was faster. For example, 4.00 ms plain and 1.00 ms
            // finder print 0.25.
            std::printf("%-22s %-28s %12.2f %12.2f %7.2f\n", label, box, plain, fast, fast / plain);
        }
        // The size's totals are sums of the per-slide medians, and its ratio is the ratio of those
        // sums.
        std::printf("%-22s %-28s %12.2f %12.2f %7.2f\n\n", (std::to_string(size.width) + "x" + std::to_string(size.height) + " all").c_str(),
                    "", plainTotal, finderTotal, finderTotal / plainTotal);
    }
    std::printf("identical boxes on every picture: %s\n", allSame ? "yes" : "NO");
    return allSame ? 0 : 1;
}
