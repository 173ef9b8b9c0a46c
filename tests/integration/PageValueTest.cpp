// Page values through the web process's conversions, in a bare script engine
// (no web page needed): bounded before they are converted, texts whole.
#include <deque>

#include <gtest/gtest.h>

#include "webext/PageValues.h"

using nlohmann::json;

namespace {

// A page value written as the web process writes it, read back as JSON; none when refused.
std::optional<json> fromPageValue(JSCValue* value, QVValueKind kind, qvbridge::ConversionBudget& budget) {
    // The JSON is read while bytes is still in scope, because the returned Value is built from
    // bytes.data() and the string ends with this function.
    std::string bytes;
    qvbridge::Writer writer(bytes);
    // A false return is a refusal; the tests then read the reason from budget.refusal, so the
    // budget outlives the call.
    if (!qvbridge::writePageValue(value, kind, budget, writer)) return std::nullopt;
    return qvbridge::Value(bytes.data()).json();
}

// Like fromPageValue, but no kind is given, so the shape of the script value decides what is
// written; nested arrays keep their nesting.
std::optional<json> anyToJSON(JSCValue* value, qvbridge::ConversionBudget& budget) {
    std::string bytes;
    qvbridge::Writer writer(bytes);
    if (!qvbridge::writeAnyPageValue(value, budget, writer)) return std::nullopt;
    return qvbridge::Value(bytes.data()).json();
}

// Each test gets a fresh script context; every value that evaluate returns is kept in values and
// released in the destructor, which gtest runs after TearDown.
class PageValues : public testing::Test {
protected:
    void SetUp() override { context = jsc_context_new(); }
    void TearDown() override { g_object_unref(context); }

    // A thrown exception fails the test but the returned value is still kept and handed back, so
    // the cases go on running.
    JSCValue* evaluate(const std::string& script) {
        JSCValue* value = jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size()));
        EXPECT_EQ(jsc_context_get_exception(context), nullptr) << script;
        values.push_back(value);
        return value;
    }
    // A value as the application writes it; it lives as long as the test.
    qvbridge::Value wire(const json& value) {
        // written is a deque, so emplace_back leaves earlier strings where they are, and each
        // Value handed out before keeps pointing at live bytes.
        auto& bytes = written.emplace_back();
        qvbridge::Writer writer(bytes);
        writer.json(value);
        return qvbridge::Value(bytes.data());
    }
    ~PageValues() override {
        for (JSCValue* value : values) g_object_unref(value);
    }

    JSCContext* context = nullptr;
    std::vector<JSCValue*> values;
    std::deque<std::string> written;
};

} // namespace

// Each case must be refused, and its refusal text must contain the fragment. For example, a length
// of 4294967295 is reported with that count, while 2147483647 only gets "at most 4096 elements". A
// 100×100×100 nesting is refused by its total, though no single array is long.
TEST_F(PageValues, ValuesBeyondWhatACallCarriesAreRefusedBeforeTheyAreConverted) {
    struct Case {
        const char* script;
        QVValueKind kind;
        const char* refusal; // a part of the refusal's text
    };
    const Case cases[] = {
        {"var a = []; a.length = 4294967295; a", QVValueKind::TextList, "a list of 4294967295 elements"},
        {"({length: 4294967295})", QVValueKind::TextList, "a list of 4294967295 elements"},
        {"({length: 2147483647})", QVValueKind::TextList, "at most 4096 elements"},
        {"({length: Infinity})", QVValueKind::TextList, "countless"},
        // As a text an array joins its elements: the engine would walk all of them.
        {"var b = []; b.length = 4294967295; b", QVValueKind::Text, "a list of 4294967295 elements"},
        {"new Uint8Array(100000)", QVValueKind::Text, "a list of 100000 elements"},
        {"({length: 4294967295})", QVValueKind::Text, "a list of 4294967295 elements"},
        {"var c = []; c.length = 100; var d = new Array(100).fill(c); new Array(100).fill(d)", QVValueKind::Text,
         "at most 4096 elements"},
        {"var e = ['x']; e[0] = e; e", QVValueKind::Text, "arrays nest deeper"},
        {"[['x', new Array(5000)]]", QVValueKind::TextList, "a list of 5000 elements"},
    };
    for (const auto& c : cases) {
        // A fresh budget per case, so what one case used cannot make the next one fail.
        qvbridge::ConversionBudget budget;
        auto converted = fromPageValue(evaluate(c.script), c.kind, budget);
        EXPECT_FALSE(converted) << c.script;
        EXPECT_NE(budget.refusal.find(c.refusal), std::string::npos) << c.script << ": " << budget.refusal;
    }

    // The any-kind path also looks inside nested arrays: the huge sparse array is only the second
    // element and is still refused.
    qvbridge::ConversionBudget sparse;
    EXPECT_FALSE(anyToJSON(evaluate("var f = []; f.length = 4294967295; [1, f]"), sparse));
    EXPECT_NE(sparse.refusal.find("4294967295"), std::string::npos);

    // The budget is the call's: two lists that fit alone do not fit together.
    qvbridge::ConversionBudget shared;
    // 3000 elements alone fit under 4096; the second call brings the shared total to 6000, so it
    // is refused.
    EXPECT_TRUE(fromPageValue(evaluate("new Array(3000).fill('x')"), QVValueKind::TextList, shared));
    EXPECT_FALSE(fromPageValue(evaluate("new Array(3000).fill('y')"), QVValueKind::TextList, shared));
}

// Conversions follow the script's own rules. A text list turns each element into text (3 becomes
// "3") and takes array-likes by their length, with a negative length giving an empty list. A text
// joins nested arrays with commas, and null stays null.
TEST_F(PageValues, ValuesWithinTheLimitsConvertAsAScriptBridgeDoes) {
    struct Case {
        const char* script;
        QVValueKind kind;
        json expected;
    };
    const Case cases[] = {
        {"['a', 'b', 3]", QVValueKind::TextList, json{"a", "b", "3"}},
        {"({length: 2, 0: 'x', 1: 'y'})", QVValueKind::TextList, json{"x", "y"}},
        {"({length: -5})", QVValueKind::TextList, json::array()},
        {"'plain'", QVValueKind::Text, "plain"},
        {"[1, [2, 3], 'four']", QVValueKind::Text, "1,2,3,four"},
        {"null", QVValueKind::Text, nullptr},
        {"new Array(4096).fill('z').length", QVValueKind::Integer, 4096},
        {"4294967295", QVValueKind::UnsignedInteger, 4294967295u},
    };
    for (const auto& c : cases) {
        qvbridge::ConversionBudget budget;
        auto converted = fromPageValue(evaluate(c.script), c.kind, budget);
        ASSERT_TRUE(converted) << c.script << ": " << budget.refusal;
        EXPECT_EQ(*converted, c.expected) << c.script;
    }
    // A list of exactly the limit still passes.
    qvbridge::ConversionBudget budget;
    // 4096 is the limit itself, so the bound includes it.
    auto full = fromPageValue(evaluate("new Array(4096).fill('z')"), QVValueKind::TextList, budget);
    ASSERT_TRUE(full) << budget.refusal;
    EXPECT_EQ(full->size(), 4096u);

    qvbridge::ConversionBudget any;
    EXPECT_EQ(anyToJSON(evaluate("[1, [true, null], 'x']"), any), (json{1.0, json{true, nullptr}, "x"}));
}

TEST_F(PageValues, TextsWithNULCrossWholeBothWays) {
    // The std::string is built with an explicit length of 3, so the NUL in the middle is not cut
    // off.
    const std::string withNUL("a\0b", 3);
    qvbridge::ConversionBudget budget;
    EXPECT_EQ(fromPageValue(evaluate("'a\\u0000b'"), QVValueKind::Text, budget), json(withNUL));
    EXPECT_EQ(fromPageValue(evaluate("['a\\u0000b']"), QVValueKind::TextList, budget), json{withNUL});

    // What the application sends back: a text result, a list result, a page function's argument.
    JSCValue* global = jsc_context_get_global_object(context);
    // These three build script values from the written bytes; setting them as globals lets the
    // script below read them.
    JSCValue* text = qvbridge::toPageValue(context, wire(withNUL), QVValueKind::Text);
    JSCValue* list = qvbridge::toPageValue(context, wire(json{withNUL, "c"}), QVValueKind::TextList);
    JSCValue* argument = qvbridge::pushArgument(context, wire(withNUL));
    jsc_value_object_set_property(global, "text", text);
    jsc_value_object_set_property(global, "list", list);
    jsc_value_object_set_property(global, "argument", argument);
    // The global object keeps the three values through its properties, so the test's own
    // references can be dropped before the script reads them.
    for (JSCValue* value : {global, text, list, argument}) g_object_unref(value);
    JSCValue* seen = evaluate("JSON.stringify([text, list, argument, Array.isArray(list)])");
    EXPECT_EQ(qvbridge::textOf(seen), R"(["a\u0000b",["a\u0000b","c"],"a\u0000b",true])");
}
