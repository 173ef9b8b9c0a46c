/*
 * Writes JSON values as compact text with its own formatting of floating-point numbers. Parses
 * text only after a nesting-depth check, so that text nested too deeply is refused before the
 * recursive library parser sees it. Parse errors and other long texts are shortened for logs by
 * QVLogExcerpt, which cuts only at the start of a UTF-8 character.
 */
#include "support/QVJSON.h"

#include <cmath>
#include <cstdio>

using nlohmann::json;

namespace {

void append(std::string& out, const json& value) {
    switch (value.type()) {
    case json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ',';
            first = false;
            // Keys are dumped with error_handler_t::replace, so a key that is not valid UTF-8 gets
            // replacement characters instead of throwing.
            out += json(it.key()).dump(-1, ' ', false, json::error_handler_t::replace);
            out += ':';
            append(out, it.value());
        }
        out += '}';
        break;
    }
    case json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            append(out, element);
        }
        out += ']';
        break;
    }
    case json::value_t::number_float: {
        double number = value.get<double>();
        if (!std::isfinite(number)) {
            out += "null"; // JSON has no spelling for these
            break;
        }
        char text[32];
        // The 32-byte buffer holds any %.17g double, which is at most 24 characters, for example
        // -1.2345678901234567e-308.
        std::snprintf(text, sizeof text, "%.17g", number);
        out += text;
        break;
    }
    default:
        // Strings, integers, booleans and null take the library's own compact form.
        out += value.dump(-1, ' ', false, json::error_handler_t::replace);
        break;
    }
}

} // namespace

std::string QVJSON::compactText(const json& value) {
    std::string out;
    append(out, value);
    return out;
}

QVJSONReader::Result QVJSONReader::parse(const std::string& text) const {
    // The depth check comes first because json::parse recurses once per nesting level.
    if (!QVJSON::textNestsAtMost(text, QVMaxNestingDepth))
        return {std::nullopt, "the JSON text nests arrays and objects deeper than " +
                                  std::to_string(QVMaxNestingDepth) + " levels"};
    try {
        return {json::parse(text), {}};
    } catch (const json::exception& error) {
        // The library quotes the text it stopped at, which may be long.
        return {std::nullopt, QVLogExcerpt(error.what(), 512)};
    }
}

std::string QVLogExcerpt(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t cut = maxBytes;
    // Back up to the start of a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "… (" + std::to_string(text.size()) + " bytes in all)";
}
