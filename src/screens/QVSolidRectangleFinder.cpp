#include "screens/QVSolidRectangleFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

#include <opencv2/core/hal/intrin.hpp>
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

namespace {

// The edge map the search needs is Canny's (5 × 5 Sobel aperture with a
// replicated border, L1 magnitude, thresholds 0 and thresh), bit for bit, but
// computed only where the plane is not flat. A pixel whose 5 × 5
// neighbourhood has one value has no gradient and can be no edge, and slides
// and desktops are mostly flat: testing for flatness costs far less than the
// filter, the suppression and the magnitude pass over every pixel. Gradients
// live only in small per-band buffers; fresh full-size buffers cost a page
// fault per 4 KiB, which on these machines costs as much as the filter.
class SparseCanny {
public:
    // The map is the plane's size plus a one-pixel frame; it is overwritten.
    SparseCanny(const cv::Mat& plane, cv::Mat& map) : plane_(plane), map_(map), rows_(plane.rows), columns_(plane.cols) {}

    // Leaves the edge map (255 on edges, 0 elsewhere) in the map's inside.
    void run() {
        tilesDown_ = (rows_ + tileRows - 1) / tileRows;
        tilesAcross_ = (columns_ + tileColumns - 1) / tileColumns;
        active_.assign(static_cast<size_t>(tilesDown_) * tilesAcross_, 0);
        map_.setTo(0);
        cv::parallel_for_(cv::Range(0, tilesDown_), [&](const cv::Range& r) {
            for (int tileRow = r.start; tileRow < r.end; ++tileRow)
                for (int t = 0; t < tilesAcross_; ++t) active_[tileRow * tilesAcross_ + t] = !flat(tileRow, t);
        });
        // A few bands per thread, each with its own buffers.
        const int chunks = std::min(tilesDown_, 4 * std::max(1, cv::getNumThreads()));
        std::vector<std::vector<uchar*>> weakPeaks(chunks);
        cv::parallel_for_(cv::Range(0, chunks), [&](const cv::Range& r) {
            for (int chunk = r.start; chunk < r.end; ++chunk)
                suppressBands(tilesDown_ * chunk / chunks, tilesDown_ * (chunk + 1) / chunks, weakPeaks[chunk]);
        });
        hysteresis(weakPeaks);
    }

private:
    static constexpr int tileRows = 32, tileColumns = 128, reach = 2;
    static constexpr uchar weak = 1, edge = 255;

    bool flat(int tileRow, int tileColumn) const {
        const int top = std::max(0, tileRow * tileRows - reach), bottom = std::min(rows_, (tileRow + 1) * tileRows + reach);
        const int left = std::max(0, tileColumn * tileColumns - reach);
        const int right = std::min(columns_, (tileColumn + 1) * tileColumns + reach);
        const uchar value = plane_.ptr<uchar>(top)[left];
        for (int row = top; row < bottom; ++row) {
            const uchar* p = plane_.ptr<uchar>(row);
            int column = left;
#if CV_SIMD128
            const cv::v_uint8x16 reference = cv::v_setall_u8(value), zero = cv::v_setzero_u8();
            cv::v_uint8x16 differs = zero;
            for (; column + 16 <= right; column += 16) differs = differs | (cv::v_load(p + column) ^ reference);
            if (cv::v_check_any(differs != zero)) return false;
#endif
            uchar rest = 0;
            for (; column < right; ++column) rest |= p[column] ^ value;
            if (rest) return false;
        }
        return true;
    }

    struct Band {
        int top = 0;                                  // image row of the first buffered row
        std::vector<short> magnitude, dx, dy;         // rows top..: magnitude with a zero column each side
        std::vector<short> smooth, derivative;        // one row of the columnwise pass
        size_t magnitudeStride = 0, stride = 0;
    };

    // Magnitudes of one image row (zeros beyond the image and in flat tiles)
    // and, where active, its derivatives.
    void gradientRow(int row, Band& band) {
        const size_t index = static_cast<size_t>(row - band.top);
        short* magnitude = band.magnitude.data() + index * band.magnitudeStride + 1;
        if (row < 0 || row >= rows_) {
            std::fill(magnitude - 1, magnitude + columns_ + 1, 0);
            return;
        }
        magnitude[-1] = magnitude[columns_] = 0;
        const char* active = active_.data() + static_cast<size_t>(row / tileRows) * tilesAcross_;
        for (int t = 0; t < tilesAcross_;) {
            int u = t;
            while (u < tilesAcross_ && active[u] == active[t]) ++u;
            const int x0 = t * tileColumns, x1 = std::min(columns_, u * tileColumns);
            if (active[t])
                sobelRow(row, x0, x1, band, magnitude, band.dx.data() + index * band.stride,
                         band.dy.data() + index * band.stride);
            else
                std::fill(magnitude + x0, magnitude + x1, 0);
            t = u;
        }
    }

    // One row of the 5 × 5 Sobel pair and its L1 magnitude: the columnwise
    // smoothing [1 4 6 4 1] and derivative [-1 -2 0 2 1], then the same
    // rowwise, crosswise. All sums fit 16 bits (at most 12240 each, 24480 for
    // the magnitude), so 16-bit lanes give the exact values.
    void sobelRow(int row, int x0, int x1, Band& band, short* magnitude, short* dx, short* dy) {
        short* smooth = band.smooth.data();
        short* derivative = band.derivative.data();
        const uchar* r[5];
        for (int k = 0; k < 5; ++k) r[k] = plane_.ptr<uchar>(std::clamp(row + k - 2, 0, rows_ - 1));
        const int left = x0 - reach, right = x1 + reach;
        const int begin = std::max(left, 0), end = std::min(right, columns_);
        int column = begin;
#if CV_SIMD128
        for (; column + 16 <= end; column += 16) {
            cv::v_uint16x8 lo[5], hi[5];
            for (int k = 0; k < 5; ++k) cv::v_expand(cv::v_load(r[k] + column), lo[k], hi[k]);
            for (int half = 0; half < 2; ++half) {
                const cv::v_uint16x8* v = half ? hi : lo;
                cv::v_int16x8 a = cv::v_reinterpret_as_s16(v[0]), b = cv::v_reinterpret_as_s16(v[1]);
                cv::v_int16x8 m = cv::v_reinterpret_as_s16(v[2]), d = cv::v_reinterpret_as_s16(v[3]);
                cv::v_int16x8 e = cv::v_reinterpret_as_s16(v[4]);
                cv::v_store(smooth + (column - left) + 8 * half, (a + e) + ((b + d) << 2) + (m << 2) + (m << 1));
                cv::v_store(derivative + (column - left) + 8 * half, (e - a) + ((d - b) << 1));
            }
        }
#endif
        for (; column < end; ++column) {
            const int a = r[0][column], b = r[1][column], m = r[2][column], d = r[3][column], e = r[4][column];
            smooth[column - left] = static_cast<short>(a + 4 * b + 6 * m + 4 * d + e);
            derivative[column - left] = static_cast<short>(e - a + 2 * (d - b));
        }
        // The replicated border.
        for (column = left; column < begin; ++column) {
            smooth[column - left] = smooth[begin - left];
            derivative[column - left] = derivative[begin - left];
        }
        for (column = end; column < right; ++column) {
            smooth[column - left] = smooth[end - 1 - left];
            derivative[column - left] = derivative[end - 1 - left];
        }
        column = x0;
#if CV_SIMD128
        for (; column + 8 <= x1; column += 8) {
            const short* s = smooth + (column - x0); // columns column - 2 to column + 2
            const short* v = derivative + (column - x0);
            cv::v_int16x8 gx = (cv::v_load(s + 4) - cv::v_load(s)) + ((cv::v_load(s + 3) - cv::v_load(s + 1)) << 1);
            cv::v_int16x8 v2 = cv::v_load(v + 2);
            cv::v_int16x8 gy = (cv::v_load(v) + cv::v_load(v + 4)) + ((cv::v_load(v + 1) + cv::v_load(v + 3)) << 2) +
                               (v2 << 2) + (v2 << 1);
            cv::v_store(dx + column, gx);
            cv::v_store(dy + column, gy);
            cv::v_store(magnitude + column,
                        cv::v_reinterpret_as_s16(cv::v_abs(gx)) + cv::v_reinterpret_as_s16(cv::v_abs(gy)));
        }
#endif
        for (; column < x1; ++column) {
            const short* s = smooth + (column - x0);
            const short* v = derivative + (column - x0);
            dx[column] = static_cast<short>(s[4] - s[0] + 2 * (s[3] - s[1]));
            dy[column] = static_cast<short>(v[0] + 4 * v[1] + 6 * v[2] + 4 * v[3] + v[4]);
            magnitude[column] = static_cast<short>(std::abs(int(dx[column])) + std::abs(int(dy[column])));
        }
    }

    // Gradients, then non-maximum suppression along the gradient direction,
    // over the tile rows [first, end). Peaks above the upper threshold are
    // edges; the weak ones are collected for the hysteresis.
    void suppressBands(int firstTileRow, int endTileRow, std::vector<uchar*>& weakPeaks) {
        Band band;
        band.magnitudeStride = columns_ + 2;
        band.stride = columns_;
        band.magnitude.resize((tileRows + 2) * band.magnitudeStride);
        band.dx.resize((tileRows + 2) * band.stride);
        band.dy.resize((tileRows + 2) * band.stride);
        band.smooth.resize(columns_ + 2 * reach);
        band.derivative.resize(columns_ + 2 * reach);
        constexpr int tan22 = 13573; // tan(22.5°) in 1/32768
        const int low = 0, high = thresh;
        for (int tileRow = firstTileRow; tileRow < endTileRow; ++tileRow) {
            const char* active = active_.data() + static_cast<size_t>(tileRow) * tilesAcross_;
            if (std::none_of(active, active + tilesAcross_, [](char a) { return a; })) continue;
            const int y0 = tileRow * tileRows, y1 = std::min(rows_, y0 + tileRows);
            // The rows above and below give the suppression its neighbours.
            band.top = y0 - 1;
            for (int row = y0 - 1; row <= y1; ++row) gradientRow(row, band);
            for (int t = 0; t < tilesAcross_; ++t) {
                if (!active[t]) continue;
                const int x0 = t * tileColumns, x1 = std::min(columns_, x0 + tileColumns);
                for (int row = y0; row < y1; ++row) {
                    const size_t index = static_cast<size_t>(row - band.top);
                    const short* here = band.magnitude.data() + index * band.magnitudeStride + 1;
                    const short* above = here - band.magnitudeStride;
                    const short* below = here + band.magnitudeStride;
                    const short* dxRow = band.dx.data() + index * band.stride;
                    const short* dyRow = band.dy.data() + index * band.stride;
                    uchar* state = map_.ptr<uchar>(row + 1) + 1;
                    for (int j = x0; j < x1; ++j) {
                        const int m = here[j];
                        if (m <= low) continue;
                        const short xs = dxRow[j], ys = dyRow[j];
                        const int x = std::abs(int(xs)), y = std::abs(int(ys)) << 15;
                        const int tan22x = x * tan22;
                        bool peak;
                        if (y < tan22x) {
                            peak = m > here[j - 1] && m >= here[j + 1];
                        } else if (y > tan22x + (x << 16)) {
                            peak = m > above[j] && m >= below[j];
                        } else {
                            const int s = (xs ^ ys) < 0 ? -1 : 1;
                            peak = m > above[j - s] && m > below[j + s];
                        }
                        if (!peak) continue;
                        if (m > high) {
                            state[j] = edge;
                        } else {
                            state[j] = weak;
                            weakPeaks.push_back(state + j);
                        }
                    }
                }
            }
        }
    }

    // Weak peaks joined to a strong one through weak peaks (8-connected)
    // become edges too; the others are no edges. Starting from the weak
    // peaks that touch an edge reaches the same set as growing from every
    // strong one, and there are far fewer of them.
    void hysteresis(std::vector<std::vector<uchar*>>& weakPeaks) {
        const ptrdiff_t step = static_cast<ptrdiff_t>(map_.step);
        const ptrdiff_t around[8] = {-step - 1, -step, -step + 1, -1, 1, step - 1, step, step + 1};
        std::vector<uchar*> stack;
        for (const auto& chunk : weakPeaks)
            for (uchar* p : chunk) {
                if (*p != weak) continue;
                bool touches = false;
                for (ptrdiff_t offset : around) touches |= p[offset] == edge;
                if (!touches) continue;
                *p = edge;
                stack.push_back(p);
                while (!stack.empty()) {
                    uchar* q = stack.back();
                    stack.pop_back();
                    for (ptrdiff_t offset : around)
                        if (q[offset] == weak) {
                            q[offset] = edge;
                            stack.push_back(q + offset);
                        }
                }
            }
        for (const auto& chunk : weakPeaks)
            for (uchar* p : chunk)
                if (*p == weak) *p = 0;
    }

    const cv::Mat& plane_;
    cv::Mat& map_;
    const int rows_, columns_;
    int tilesDown_ = 0, tilesAcross_ = 0;
    std::vector<char> active_;
};

// Canny's edge map of the plane, dilated, inside the framed map.
cv::Mat edgeMap(const cv::Mat& plane, cv::Mat& map) {
    map.create(plane.rows + 2, plane.cols + 2, CV_8U);
    SparseCanny(plane, map).run();
    cv::Mat edges = map(cv::Rect(1, 1, plane.cols, plane.rows));
    // The frame is 0, as neutral to the maximum as the default border.
    cv::dilate(edges, edges, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return edges;
}

// Whether channels c and earlier of the image hold the same bytes.
bool sameChannels(const cv::Mat& image, int c, int earlier) {
    for (int row = 0; row < image.rows; ++row) {
        const uchar* p = image.ptr<uchar>(row);
        for (int column = 0; column < image.cols; ++column, p += 3)
            if (p[c] != p[earlier]) return false;
    }
    return true;
}

} // namespace

void findRectangles(const cv::Mat& image, std::vector<std::vector<cv::Point>>& squares, int& x, int& y, int& width,
                    int& height) {
    x = y = width = height = 0;
    squares.clear();
    long long bestArea = 0;
    Box best;

    // A plane's contours are searched on a second thread while the next
    // plane's edge map is made, into the other of two maps; the searches
    // still run one after the other in plane order, so the first box found
    // among equals wins as before.
    auto search = [&](const cv::Mat& edges) {
        std::vector<std::vector<cv::Point>> contours;
        std::vector<cv::Point> approx;
        cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
        for (const auto& contour : contours) {
            // The approximation's corners are points of the contour, so its
            // box lies within the contour's: a contour whose box is too small
            // or cannot beat the best area gives no winner.
            const cv::Rect bounds = cv::boundingRect(contour);
            const int boundsWidth = bounds.width - 1, boundsHeight = bounds.height - 1;
            if (boundsWidth < minimumWidth || boundsHeight < minimumHeight ||
                static_cast<long long>(boundsWidth) * boundsHeight <= bestArea)
                continue;
            Box box;
            if (!quadrilateralBox(contour, approx, box)) continue;
            if (box.width() < minimumWidth || box.height() < minimumHeight) continue;
            const long long area = static_cast<long long>(box.width()) * box.height();
            if (area <= bestArea || !isSolid(image, box)) continue;
            bestArea = area;
            best = box;
        }
    };

    // The search reads three bytes a pixel; say so before any thread starts.
    CV_Assert(image.type() == CV_8UC3);
    cv::Mat plane(image.size(), CV_8U);
    cv::Mat maps[2];
    int mapsMade = 0;
    std::thread searching;
    std::exception_ptr failure;
    auto finishSearch = [&] {
        if (searching.joinable()) searching.join();
        if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
    };
    try {
        for (int c = 0; c < 3; ++c) {
            // A plane byte for byte equal to an earlier one gives the same
            // contours, so no box the earlier one did not: grey pictures are
            // searched once instead of three times.
            bool repeated = false;
            for (int earlier = 0; earlier < c && !repeated; ++earlier) repeated = sameChannels(image, c, earlier);
            if (repeated) continue;
            int fromTo[] = {c, 0};
            cv::mixChannels(&image, 1, &plane, 1, fromTo, 1);
            cv::Mat edges = edgeMap(plane, maps[mapsMade++ % 2]);
            finishSearch();
            searching = std::thread([&search, &failure, edges] {
                try {
                    search(edges);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
        }
        finishSearch();
    } catch (...) {
        if (searching.joinable()) searching.join();
        throw;
    }

    if (bestArea == 0) return;
    width = best.width();
    height = best.height();
    x = best.minX;
    y = image.rows - height - best.minY;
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
        capture.size() < static_cast<size_t>(capture.width) * capture.height * 4)
        return cv::Mat();
    // A header over the capture's bytes; the conversion writes the one copy.
    cv::Mat bgra(capture.height, capture.width, CV_8UC4, const_cast<uint8_t*>(capture.data()));
    cv::Mat rgb;
    cv::cvtColor(bgra, rgb, cv::COLOR_BGRA2RGB);
    return rgb;
}

} // namespace QVSolidRectangleFinder
