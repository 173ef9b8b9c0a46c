#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "platform/ScreenCapture.h"

// Finds, in a picture of the screen, the largest axis-aligned rectangle of at
// least 300 × 200 pixels whose inside is one single colour: edge maps of each
// colour plane, their contours, quadrilaterals with near-right corners, then a
// size and solidity test of each quadrilateral's bounding box.
namespace QVSolidRectangleFinder {

// Upper hysteresis threshold of the edge detector.
inline constexpr int thresh = 50;
// Detection levels per colour plane: the dilated edge map is the only one.
inline constexpr int N = 1;

// The entry the poll document uses. x is the box's left edge, y its bottom
// edge counted upwards from the image's bottom row, both in image pixels; all
// four are 0 when no box is found or the image is empty. The image is 8-bit
// with 3 channels, in any channel order.
void findLargestSolidRectangleFromMat(int& x, int& y, int& width, int& height, const cv::Mat& image);

// The search without its candidate list.
void findRectangle(const cv::Mat& image, int& x, int& y, int& width, int& height);

// The search. squares receives the winning box's corners, (maxX, maxY),
// (minX, maxY), (minX, minY), (maxX, minY) in image rows and columns, as its
// only element, or stays empty when nothing is found. Of several boxes of the
// same area the one met first wins: lowest colour plane, then earliest contour.
void findRectangles(const cv::Mat& image, std::vector<std::vector<cv::Point>>& squares, int& x, int& y, int& width,
                    int& height);

// Cosine of the angle at pt0 between pt0→pt1 and pt0→pt2.
double angle(cv::Point pt1, cv::Point pt2, cv::Point pt0);

// Converts the desktop's capture (blue, green, red, alpha bytes, top row
// first) into the finder's 8-bit 3-channel matrix in red, green, blue order,
// a copy that owns its pixels. Empty when the capture is.
cv::Mat MatFromUIImage(const qv::CapturedImage& capture);

} // namespace QVSolidRectangleFinder
