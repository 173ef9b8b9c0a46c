/*
 * Checks the geometry helpers that test points against rects, write sizes, points and rects as
 * compact JSON, and read them back. Writers turn non-finite values into 0 or ±32767 so the output
 * is always numeric, and they leave finite values unchanged. Readers look up plain keys before
 * underscore spellings, convert member values of any JSON type to floats, and clamp the results to
 * QVGeometryLimit, with sizes kept at zero or above. The lower-level float reader does no
 * clamping, so values outside the limits survive a round trip through it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/QVGeometry.h"
#include "support/QVJSON.h"

using nlohmann::json;

TEST(Geometry, IsPointIncludesEdgesAndCorners) {
    QVRect frame = QVMakeRect(10, 20, 100, 50);
    // The test covers both x edges, 10 and 110, and both y edges, 20 and 70, so all four corners
    // count as inside.
    for (QVPoint inside : {QVPoint{10, 20}, QVPoint{110, 70}, QVPoint{10, 70}, QVPoint{110, 20}, QVPoint{60, 45},
                           QVPoint{10, 45}})
        EXPECT_TRUE(QVGeometry::isPoint(inside, frame)) << inside.x << "," << inside.y;
    // Going even 0.01 past any edge puts a point outside.
    for (QVPoint outside : {QVPoint{9.99f, 45}, QVPoint{110.01f, 45}, QVPoint{60, 19.99f}, QVPoint{60, 70.01f}})
        EXPECT_FALSE(QVGeometry::isPoint(outside, frame)) << outside.x << "," << outside.y;
}

TEST(Geometry, WritesCompactJSONWithIntegralNumbersBare) {
    // Keys come out in alphabetical order, so height is written before width.
    EXPECT_EQ(JSONForSize({640, 480}), R"({"height":480,"width":640})");
    EXPECT_EQ(JSONForRect(QVMakeRect(-12.5f, 300, 32768, 0)),
              R"({"origin":{"x":-12.5,"y":300},"size":{"height":0,"width":32768}})");
    // The float 0.1 is widened to double before it is written, so every digit of that double
    // appears.
    EXPECT_EQ(JSONForPoint({0.1f, 0}), R"({"x":0.10000000149011612,"y":0})");
}

TEST(Geometry, WritersNeverWriteNullForValuesThatAreNotNumbers) {
    // NaN becomes 0 and ±infinity becomes ±32767, even in a size field where a negative value
    // results.
    EXPECT_EQ(JSONForRect(QVMakeRect(NAN, INFINITY, -INFINITY, NAN)),
              R"({"origin":{"x":0,"y":32767},"size":{"height":0,"width":-32767}})");
    // 40000 is finite and is written unclamped, although readers would clamp it.
    EXPECT_EQ(JSONForSize({INFINITY, 40000}), R"({"height":40000,"width":32767})"); // finite values as they are
}

TEST(Geometry, FloatRoundTripsThroughJSONText) {
    QVJSONReader reader;
    for (float value : {0.1f, 0.3f, 1.0f / 3.0f, 12345.679f, 1e-7f, 32767.0f}) {
        auto parsed = reader.parse(JSONForRect(QVMakeRect(-value, value, value, value)));
        ASSERT_TRUE(parsed.value);
        EXPECT_EQ(rectValue(*parsed.value), QVMakeRect(-value, value, value, value)) << value;
    }
    // Beyond the geometry limits the text still carries every digit; the member reader gets the float back.
    for (float value : {123456.789f, -3.4e38f, 3.4e38f}) {
        // QVFloatValue reads the member directly, without the clamping that rectValue applies.
        auto parsed = reader.parse(JSONForPoint({value, 0}));
        ASSERT_TRUE(parsed.value);
        EXPECT_EQ(QVFloatValue((*parsed.value)["x"]), value) << value;
    }
}

TEST(Geometry, ReadersClampToTheGeometryLimits) {
    constexpr float L = QVGeometryLimit;
    struct Case {
        const char* text;
        QVRect rect;
    };
    // Origins clamp to ±L and sizes to 0..L. Strings that overflow, such as "1e999", clamp like
    // numbers, but "-inf" and "nan" read as 0. A negative width, such as -20, becomes 0, and 1e-30
    // stays because it is within range.
    const Case cases[] = {
        {R"({"origin":{"x":0,"y":0},"size":{"width":1e39,"height":1e300}})", QVMakeRect(0, 0, L, L)},
        {R"({"origin":{"x":-1e39,"y":1e300},"size":{"width":"1e999","height":"-1e999"}})", QVMakeRect(-L, L, L, 0)},
        {R"({"origin":{"x":"-inf","y":"nan"},"size":{"width":-20,"height":32768}})", QVMakeRect(0, 0, 0, L)},
        {R"({"origin":{"x":-32767,"y":32767},"size":{"width":32767,"height":0.5}})", QVMakeRect(-L, L, L, 0.5f)},
        {R"({"origin":{"x":-32767.5,"y":40000},"size":{"width":1e-30,"height":-0.0}})", QVMakeRect(-L, L, 1e-30f, 0)},
    };
    QVJSONReader reader;
    for (const auto& c : cases) {
        auto parsed = reader.parse(c.text);
        ASSERT_TRUE(parsed.value) << c.text;
        EXPECT_EQ(rectValue(*parsed.value), c.rect) << c.text;
    }
    EXPECT_EQ(sizeValue(json::parse(R"({"width":1e300,"height":-5})")), (QVSize{L, 0}));
    // "_y" is used because no plain "y" key exists.
    EXPECT_EQ(pointValue(json::parse(R"({"x":-1e300,"_y":1e39})")), (QVPoint{-L, L}));
    // Values that are not numbers at all, as only a program (not a JSON text) can make them.
    json nan = {{"x", std::nan("")}, {"y", -std::numeric_limits<double>::infinity()}};
    EXPECT_EQ(pointValue(nan), (QVPoint{0, -L}));
    // When a rect is clamped directly, a width of -infinity becomes 0 as the size floor requires,
    // where the writer would give -32767.
    EXPECT_EQ(QVClampRect(QVMakeRect(NAN, INFINITY, -INFINITY, NAN)), QVMakeRect(0, L, 0, 0));
}

TEST(Geometry, ReadersTakePlainKeysFirstThenUnderscoreSpellings) {
    struct Case {
        const char* text;
        QVRect rect;
    };
    const Case cases[] = {
        {R"({"origin":{"x":10,"y":20},"_size":{"width":300,"height":200}})", QVMakeRect(10, 20, 300, 200)},
        {R"({"_origin":{"_x":5,"y":7},"size":{"_width":1,"_height":2}})", QVMakeRect(5, 7, 1, 2)},
        {R"({"origin":{"x":1,"_x":5,"y":2},"_origin":{"x":9,"y":9}})", QVMakeRect(1, 2, 0, 0)},
        {R"({})", QVMakeRect(0, 0, 0, 0)},
        {R"([1,2,3])", QVMakeRect(0, 0, 0, 0)},
        {R"({"origin":null,"size":[1,2]})", QVMakeRect(0, 0, 0, 0)},
    };
    QVJSONReader reader;
    for (const auto& c : cases) {
        auto parsed = reader.parse(c.text);
        ASSERT_TRUE(parsed.value) << c.text;
        EXPECT_EQ(rectValue(*parsed.value), c.rect) << c.text;
    }
    EXPECT_EQ(pointValue(json::parse(R"({"_x":5,"y":7})")), (QVPoint{5, 7}));
    EXPECT_EQ(pointValue(json::parse(R"({"x":1,"_x":5})")), (QVPoint{1, 0}));
}

TEST(Geometry, MemberValuesReadAsNumbers) {
    struct Case {
        json value;
        float expected;
    };
    // Booleans read as 1 and 0, and strings are read from their leading numeric prefix after
    // skipping spaces. Because of that, "1e" gives 1 and "0x1A" stops after its "0". Null, objects
    // and arrays read as 0, and 1e300 overflows to float infinity with no clamping at this level.
    const Case cases[] = {
        {250, 250},
        {-12.5, -12.5f},
        {true, 1},
        {false, 0},
        {"250", 250},
        {"12.5px", 12.5f},
        {"  -3e2 wide", -300},
        {"1e", 1},
        {"abc", 0},
        {"", 0},
        {"0x1A", 0},
        {".5", 0.5f},
        {nullptr, 0},
        {json::object(), 0},
        {json::array({4}), 0},
        {1e300, std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases) EXPECT_EQ(QVFloatValue(c.value), c.expected) << c.value.dump();
    // Reading a size applies the same prefix rule to each member, so "12.5abc" gives 12.5.
    EXPECT_EQ(sizeValue(json::parse(R"({"width":"250","height":"12.5abc"})")), (QVSize{250, 12.5f}));
}

TEST(Geometry, MapBuildersUseTheSystemKeys) {
    // Comparing json values ignores key order, so this checks the keys and nesting only.
    json rect = dictionaryWithRect(QVMakeRect(1, 2, 3, 4));
    EXPECT_EQ(rect, json::parse(R"({"origin":{"x":1,"y":2},"size":{"width":3,"height":4}})"));
}

TEST(JSONReader, ReportsTheLibrarysErrorForBadText) {
    QVJSONReader reader;
    // For truncated or empty text the reader gives no value, and for the truncated case its error
    // message contains the library's "parse error" text.
    auto parsed = reader.parse("{\"width\": ");
    EXPECT_FALSE(parsed.value);
    EXPECT_NE(parsed.error.find("parse error"), std::string::npos) << parsed.error;
    EXPECT_FALSE(reader.parse("").value);
}
