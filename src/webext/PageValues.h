#pragma once

// Page values to bridge values and back, in the web process. Whatever a page
// passes is bounded before it is converted: a sparse array may claim four
// billion elements while holding none, and turning it into a text or a list
// would keep the page's process busy for minutes. Texts travel as bytes, so a
// NUL inside a page's text does not cut it short.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <jsc/jsc.h>

#include "document/QVPageNameTable.h"
#include "webext/BridgeProtocol.h"

namespace qvbridge {

// Elements one call may carry, over all its arguments and the arrays inside
// them (a text made of an array joins every element it nests).
inline constexpr size_t kMaxCallElements = 4096;
// Arrays inside arrays beyond this depth are refused; an array that holds
// itself would otherwise be walked forever.
inline constexpr int kMaxValueNesting = 8;

// What the values of one call may still take; the first refusal says why.
struct ConversionBudget {
    size_t elements = kMaxCallElements;
    size_t bytes = kMaxMessageBytes;
    std::string refusal;

    bool refuse(std::string why) {
        if (refusal.empty()) refusal = std::move(why);
        return false;
    }
    bool takeElements(double count) {
        if (count > static_cast<double>(elements)) {
            std::string shown = count < 1e15 ? std::to_string(static_cast<uint64_t>(count)) : "countless";
            return refuse("a list of " + shown + " elements is more than a call may carry (at most " +
                          std::to_string(kMaxCallElements) + " elements in all)");
        }
        elements -= static_cast<size_t>(count);
        return true;
    }
    bool refuseNesting() {
        return refuse("arrays nest deeper than a call may carry (at most " + std::to_string(kMaxValueNesting) +
                      " levels)");
    }
    bool takeBytes(size_t count) {
        if (count > bytes)
            return refuse("the texts are larger than a call may carry (at most " +
                          std::to_string(kMaxMessageBytes / (1024 * 1024)) + " MiB in all)");
        bytes -= count;
        return true;
    }
};

// The page's text of a value, whole: NUL characters included.
inline std::string textOf(JSCValue* value) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data ? data : "", data ? size : 0);
    g_bytes_unref(bytes);
    return text;
}

// The length an array-like value claims, as a number (lengths beyond 2^31
// must not wrap into small or negative counts); none for other values.
inline std::optional<double> claimedLength(JSCValue* value) {
    if (!jsc_value_is_object(value) || jsc_value_is_function(value)) return std::nullopt;
    if (jsc_value_is_typed_array(value)) return static_cast<double>(jsc_value_typed_array_get_length(value));
    JSCValue* length = jsc_value_object_get_property(value, "length");
    std::optional<double> count;
    if (length && jsc_value_is_number(length)) {
        double number = jsc_value_to_double(length);
        count = std::isnan(number) || number < 0 ? 0.0 : std::floor(number);
    }
    if (length) g_object_unref(length);
    return count;
}

// Charges the elements a text made of this value would join, nested arrays
// included, before the engine is asked to join them.
inline bool chargeJoinedElements(JSCValue* value, ConversionBudget& budget, int depth = 0) {
    auto count = claimedLength(value);
    if (!count) return true;
    if (depth >= kMaxValueNesting) return budget.refuseNesting();
    if (!budget.takeElements(*count)) return false;
    if (jsc_value_is_typed_array(value)) return true; // numbers only
    for (guint i = 0; i < static_cast<guint>(*count); ++i) {
        JSCValue* element = jsc_value_object_get_property_at_index(value, i);
        bool fits = chargeJoinedElements(element, budget, depth + 1);
        g_object_unref(element);
        if (!fits) return false;
    }
    return true;
}

// A page value as a text, as a script bridge converts it (an array becomes
// its elements joined), within the budget.
inline std::optional<std::string> pageText(JSCValue* value, ConversionBudget& budget) {
    if (!jsc_value_is_string(value) && !chargeJoinedElements(value, budget)) return std::nullopt;
    std::string text = textOf(value);
    if (!budget.takeBytes(text.size())) return std::nullopt;
    return text;
}

// A page value typed by the argument's kind, as a script bridge converts it,
// written as one bridge value; false, with the budget's refusal, when the
// value is more than a call carries (the writer then holds a partial value:
// the caller drops the frame).
inline bool writePageValue(JSCValue* value, QVValueKind kind, ConversionBudget& budget, Writer& out) {
    bool absent = !value || jsc_value_is_undefined(value) || jsc_value_is_null(value);
    switch (kind) {
    case QVValueKind::Text: {
        if (absent) {
            out.null();
            return true;
        }
        if (!jsc_value_is_string(value) && !chargeJoinedElements(value, budget)) return false;
        GBytes* bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
        bool fits = budget.takeBytes(size);
        if (fits) out.text(std::string_view(data ? data : "", data ? size : 0));
        if (bytes) g_bytes_unref(bytes);
        return fits;
    }
    case QVValueKind::Boolean:
        out.boolean(value ? static_cast<bool>(jsc_value_to_boolean(value)) : false);
        return true;
    case QVValueKind::Integer:
        out.integer(value ? jsc_value_to_int32(value) : 0);
        return true;
    case QVValueKind::UnsignedInteger:
        out.integer(value ? static_cast<uint32_t>(jsc_value_to_int32(value)) : 0u);
        return true;
    case QVValueKind::TextList: {
        if (absent || !jsc_value_is_object(value)) {
            out.array(0);
            return true;
        }
        auto count = claimedLength(value).value_or(0);
        if (!budget.takeElements(count)) return false;
        out.array(static_cast<uint32_t>(count));
        for (guint i = 0; i < static_cast<guint>(count); ++i) {
            JSCValue* element = jsc_value_object_get_property_at_index(value, i);
            auto text = pageText(element, budget);
            g_object_unref(element);
            if (!text) return false;
            out.text(*text);
        }
        return true;
    }
    case QVValueKind::None:
        break;
    }
    out.null();
    return true;
}

// Any page value as a bridge value: arrays stay arrays (nested ones too),
// other objects become their text.
inline bool writeAnyPageValue(JSCValue* value, ConversionBudget& budget, Writer& out, int depth = 0) {
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) {
        out.null();
        return true;
    }
    if (jsc_value_is_boolean(value)) {
        out.boolean(jsc_value_to_boolean(value));
        return true;
    }
    if (jsc_value_is_number(value)) {
        out.number(jsc_value_to_double(value));
        return true;
    }
    if (!jsc_value_is_array(value)) {
        auto text = pageText(value, budget);
        if (!text) return false;
        out.text(*text);
        return true;
    }
    if (depth >= kMaxValueNesting) return budget.refuseNesting();
    auto count = claimedLength(value).value_or(0);
    if (!budget.takeElements(count)) return false;
    out.array(static_cast<uint32_t>(count));
    for (guint i = 0; i < static_cast<guint>(count); ++i) {
        JSCValue* element = jsc_value_object_get_property_at_index(value, i);
        bool converted = writeAnyPageValue(element, budget, out, depth + 1);
        g_object_unref(element);
        if (!converted) return false;
    }
    return true;
}

// A page text straight from bridge bytes: the engine copies them.
inline JSCValue* newPageText(JSCContext* context, std::string_view text) {
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

// A bridge value as a result of the Boolean kind.
inline bool pageBoolean(Value value) { return value.isBoolean() && value.boolean(); }
// A bridge value as a result of the Integer and UnsignedInteger kinds.
inline double pageNumber(Value value) { return value.number(); }

// A bridge value for the page, typed by the result's kind.
inline JSCValue* toPageValue(JSCContext* context, Value value, QVValueKind kind) {
    switch (kind) {
    case QVValueKind::Text:
        if (value.isText()) return newPageText(context, value.text());
        return jsc_value_new_null(context);
    case QVValueKind::Boolean:
        return jsc_value_new_boolean(context, pageBoolean(value));
    case QVValueKind::Integer:
    case QVValueKind::UnsignedInteger:
        return jsc_value_new_number(context, pageNumber(value));
    case QVValueKind::TextList: {
        GPtrArray* elements = g_ptr_array_new_with_free_func(g_object_unref);
        Value element = value.first();
        for (uint32_t i = value.count(); i > 0; --i, element = element.next())
            g_ptr_array_add(elements, newPageText(context, element.text()));
        JSCValue* list = jsc_value_new_array_from_garray(context, elements);
        g_ptr_array_unref(elements);
        return list;
    }
    case QVValueKind::None:
        break;
    }
    return jsc_value_new_undefined(context);
}

// One argument of a page function the application calls.
inline JSCValue* pushArgument(JSCContext* context, Value argument) {
    if (argument.isText()) return newPageText(context, argument.text());
    if (argument.isBoolean()) return jsc_value_new_boolean(context, argument.boolean());
    if (argument.isNumber()) return jsc_value_new_number(context, argument.number());
    return jsc_value_new_null(context);
}

} // namespace qvbridge
