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
        std::snprintf(text, sizeof text, "%.17g", number);
        out += text;
        break;
    }
    default:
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
    try {
        return {json::parse(text), {}};
    } catch (const json::exception& error) {
        return {std::nullopt, error.what()};
    }
}
