/*
 * Clamps geometry values into the ±QVGeometryLimit range, converts points, sizes and rectangles to
 * and from JSON objects, and reads loosely typed JSON members as floats. Reading goes member
 * lookup, then QVFloatValue, then the clamp, so every value read back lies inside the limit, even
 * when a member is missing, is a text or a boolean, or is far out of range. Writing builds nested
 * objects with the dictionaryWith functions, and the JSONFor functions turn those objects into
 * compact text through QVJSON.
 */
#include "support/QVGeometry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "support/QVJSON.h"

using nlohmann::json;

float QVClampCoordinate(double value) {
    constexpr double limit = QVGeometryLimit;
    // std::clamp works by comparison, and every comparison with NaN is false, so NaN would pass
    // through unchanged; it is mapped to 0 before the clamp.
    if (std::isnan(value)) return 0;
    // The clamp runs in double and narrows only afterwards, so an input such as 1e300 becomes
    // 32767 and never reaches a float conversion it cannot represent.
    return static_cast<float>(std::clamp(value, -limit, limit));
}

float QVClampLength(double value) {
    constexpr double limit = QVGeometryLimit;
    if (std::isnan(value)) return 0;
    // Lengths have a floor of 0: for example -5 becomes 0 and 40000 becomes 32767.
    return static_cast<float>(std::clamp(value, 0.0, limit));
}

QVPoint QVClampPoint(QVPoint point) { return {QVClampCoordinate(point.x), QVClampCoordinate(point.y)}; }
QVSize QVClampSize(QVSize size) { return {QVClampLength(size.width), QVClampLength(size.height)}; }
QVRect QVClampRect(QVRect rect) { return {QVClampPoint(rect.origin), QVClampSize(rect.size)}; }

bool QVGeometry::isPoint(QVPoint point, QVRect frame) {
    // All four edges count as inside: with origin (0,0) and size (10,10), the point (10,10) is in
    // the frame. A negative width or height leaves no point inside.
    return frame.origin.x <= point.x && point.x <= frame.origin.x + frame.size.width &&
           frame.origin.y <= point.y && point.y <= frame.origin.y + frame.size.height;
}

namespace {

// Geometry is clamped where it comes in, so every value written is finite; a
// value that is not would otherwise become null, which no geometry reader
// takes. Finite values are written as they are.
double writtenValue(float value) {
    // A finite float widens to double exactly, so the value written reads back as the same float.
    // An infinity goes to ±32767 and NaN goes to 0.
    if (std::isfinite(value)) return value;
    return QVClampCoordinate(value);
}

} // namespace

json dictionaryWithPoint(QVPoint point) {
    return json{{"x", writtenValue(point.x)}, {"y", writtenValue(point.y)}};
}

json dictionaryWithSize(QVSize size) {
    return json{{"width", writtenValue(size.width)}, {"height", writtenValue(size.height)}};
}

json dictionaryWithRect(QVRect rect) {
    json origin = dictionaryWithPoint(rect.origin);
    json size = dictionaryWithSize(rect.size);
    return json{{"origin", std::move(origin)}, {"size", std::move(size)}};
}

namespace {

// The member under the plain key, else under its underscore spelling.
const json* member(const json& map, const char* key) {
    // A value that is not an object, such as null, an array or a number, has no members; callers
    // treat the nullptr as a missing member.
    if (!map.is_object()) return nullptr;
    auto plain = map.find(key);
    if (plain != map.end()) return &*plain;
    // The plain key is tried first, so when both "x" and "_x" are present the plain one is used.
    auto alternative = map.find(std::string("_") + key);
    if (alternative != map.end()) return &*alternative;
    return nullptr;
}

float floatMember(const json& map, const char* key) {
    const json* value = member(map, key);
    // A missing member reads as 0.
    return value ? QVFloatValue(*value) : 0.0f;
}

// The decimal number at the start of a text: optional blanks, sign, digits,
// fraction and exponent. Hexadecimal, "inf" and "nan" are not numbers here.
float leadingDecimal(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    // A text with no digit at all, such as "-", "." or "e5", reads as 0.
    if (digits == 0) return 0.0f;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t exponent = i + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        size_t exponentDigits = exponent;
        while (exponentDigits < text.size() && std::isdigit(static_cast<unsigned char>(text[exponentDigits])))
            ++exponentDigits;
        // An exponent is taken only when digits follow its marker. In "2e" or "2e+" the exponent
        // is dropped and 2 is read.
        if (exponentDigits > exponent) i = exponentDigits;
    }
    // Only the prefix that was checked is converted: "  -1.5e2px" becomes "-1.5e2", which gives
    // -150. strtof returns ±HUGE_VALF on overflow, so pointValue and sizeValue clamp the result
    // afterwards.
    return std::strtof(text.substr(start, i - start).c_str(), nullptr);
}

} // namespace

float QVFloatValue(const json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0f : 0.0f;
    if (value.is_number()) {
        // Narrowing a double beyond the float range is undefined; saturate to infinity instead.
        double number = value.get<double>();
        // A number such as 1e40 becomes infinity here; when it comes in through pointValue or
        // sizeValue, the clamp then brings it to ±QVGeometryLimit.
        if (number > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
        if (number < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
        return static_cast<float>(number);
    }
    if (value.is_string()) return leadingDecimal(value.get_ref<const std::string&>());
    return 0.0f;
}

QVPoint pointValue(const json& map) {
    return QVClampPoint({floatMember(map, "x"), floatMember(map, "y")});
}

QVSize sizeValue(const json& map) {
    return QVClampSize({floatMember(map, "width"), floatMember(map, "height")});
}

QVRect rectValue(const json& map) {
    // An origin or size that is missing is read through this shared empty object, so each of its
    // members reads as 0.
    static const json empty = json::object();
    const json* origin = member(map, "origin");
    const json* size = member(map, "size");
    return {pointValue(origin ? *origin : empty), sizeValue(size ? *size : empty)};
}

// Each of the three writers turns the dictionary form into compact text, so its numbers are
// printed with %.17g.
std::string JSONForRect(QVRect rect) { return QVJSON::compactText(dictionaryWithRect(rect)); }
std::string JSONForSize(QVSize size) { return QVJSON::compactText(dictionaryWithSize(size)); }
std::string JSONForPoint(QVPoint point) { return QVJSON::compactText(dictionaryWithPoint(point)); }
