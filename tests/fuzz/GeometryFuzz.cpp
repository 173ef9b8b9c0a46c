// The geometry readers on any JSON text the page might send: every value they
// give is a finite number within what the window system takes, and writing it
// and reading it back gives the same value.

#include <cmath>

#include "FuzzCheck.h"
#include "support/QVGeometry.h"
#include "support/QVJSON.h"

using nlohmann::json;

namespace {

// Fails the run when the value is NaN or infinite, or lies beyond QVGeometryLimit in either sign.
// For widths and heights it also fails on anything below zero; -0 passes because -0 >= 0 holds.
void checkCoordinate(float value, bool isLength) {
    FUZZ_CHECK(std::isfinite(value), "a coordinate is not finite");
    FUZZ_CHECK(std::fabs(value) <= QVGeometryLimit, "a coordinate is beyond the limit: " + std::to_string(value));
    if (isLength) FUZZ_CHECK(value >= 0, "a length is negative: " + std::to_string(value));
}

// Runs all three readers on the same value whatever its shape, so objects without the expected
// keys, arrays, strings and numbers are fed to each reader too. Each result is then written as
// JSON, parsed again and read back, and it must compare exactly equal, so any precision lost in
// the written text fails here.
void checkReaders(const json& map) {
    QVPoint point = pointValue(map);
    QVSize size = sizeValue(map);
    QVRect rect = rectValue(map);
    for (float v : {point.x, point.y, rect.origin.x, rect.origin.y}) checkCoordinate(v, false);
    for (float v : {size.width, size.height, rect.size.width, rect.size.height}) checkCoordinate(v, true);

    QVJSONReader reader;
    auto rectBack = reader.parse(JSONForRect(rect));
    // The rectangle is checked in two steps so that a parse failure and a value mismatch give
    // different messages.
    FUZZ_CHECK(rectBack.value, "the rectangle's JSON does not parse: " + JSONForRect(rect));
    FUZZ_CHECK(rectValue(*rectBack.value) == rect, "the rectangle does not read back: " + JSONForRect(rect));
    auto sizeBack = reader.parse(JSONForSize(size));
    FUZZ_CHECK(sizeBack.value && sizeValue(*sizeBack.value) == size, "the size does not read back: " + JSONForSize(size));
    auto pointBack = reader.parse(JSONForPoint(point));
    FUZZ_CHECK(pointBack.value && pointValue(*pointBack.value) == point,
               "the point does not read back: " + JSONForPoint(point));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto parsed = QVJSONReader().parse(text);
    // Refusing a text is allowed, but the refusal must carry a non-empty error.
    if (!parsed.value) {
        FUZZ_CHECK(!parsed.error.empty(), "a refused text has no reason");
        return 0;
    }
    checkReaders(*parsed.value);
    // Goes one level down: each member of an object or array goes through the readers too.
    // QVFloatValue's result is discarded, so only crashes and sanitizer reports count for it.
    if (parsed.value->is_object() || parsed.value->is_array())
        for (const auto& member : *parsed.value) {
            checkReaders(member);
            (void)QVFloatValue(member);
        }
    return 0;
}
