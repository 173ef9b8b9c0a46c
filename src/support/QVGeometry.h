#pragma once

#include <string>

#include <nlohmann/json.hpp>

// Geometry in screen points of the global space: origin at the bottom-left
// corner of the primary screen, y upwards; a rectangle's origin is its
// bottom-left corner.
struct QVPoint {
    float x = 0;
    float y = 0;
    friend bool operator==(const QVPoint&, const QVPoint&) = default;
};

struct QVSize {
    float width = 0;
    float height = 0;
    friend bool operator==(const QVSize&, const QVSize&) = default;
};

struct QVRect {
    QVPoint origin;
    QVSize size;
    friend bool operator==(const QVRect&, const QVRect&) = default;
};

inline QVRect QVMakeRect(float x, float y, float width, float height) { return {{x, y}, {width, height}}; }

// The largest magnitude of any coordinate or length the system keeps or
// reports: X11 takes 16-bit positions and lengths up to 32767. Geometry from
// the page is brought within it on the way in, so no computed frame can
// overflow to a value that is not a number.
inline constexpr float QVGeometryLimit = 32767;

// A coordinate within ±QVGeometryLimit: infinities go to the nearer limit,
// a value that is not a number to 0.
float QVClampCoordinate(double value);
// A length within 0 ... QVGeometryLimit; negative lengths and values that are
// not numbers become 0.
float QVClampLength(double value);
QVPoint QVClampPoint(QVPoint point);
QVSize QVClampSize(QVSize size);
QVRect QVClampRect(QVRect rect);

class QVGeometry {
public:
    // Whether the point lies in the rectangle, edges included.
    static bool isPoint(QVPoint point, QVRect frame);
};

// Halves a value in double precision and rounds back to a float, as every
// centring step of the window geometry does.
inline float QVHalf(double value) { return static_cast<float>(value * 0.5); }

// Key-value maps of geometry values, as the JSON writer and reader see them.
nlohmann::json dictionaryWithPoint(QVPoint point);
nlohmann::json dictionaryWithSize(QVSize size);
nlohmann::json dictionaryWithRect(QVRect rect);

// Readers accept the underscore spellings ("_x", "_origin", ...); the plain
// key wins when both are there. Missing or unreadable members read as 0.
// Every value read is clamped: coordinates to ±QVGeometryLimit, lengths to
// 0 ... QVGeometryLimit.
QVPoint pointValue(const nlohmann::json& map);
QVSize sizeValue(const nlohmann::json& map);
QVRect rectValue(const nlohmann::json& map);

// A member value as a float: numbers as they are, true 1 and false 0, a text
// by the decimal number at its start (0 when none), anything else 0.
float QVFloatValue(const nlohmann::json& value);

std::string JSONForRect(QVRect rect);
std::string JSONForSize(QVSize size);
std::string JSONForPoint(QVPoint point);
