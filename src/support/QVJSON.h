#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The JSON reader and writer of the system.
class QVJSON {
public:
    // Compact text (no blanks, no line breaks). Floating-point numbers are
    // written as "%.17g", so integral values carry no decimal point and a
    // float widened to double reads back as the same float. Texts that are
    // not valid UTF-8 have the bad bytes replaced rather than failing.
    static std::string compactText(const nlohmann::json& value);
};

// The document's JSON reader: parses a text, or tells why it could not.
class QVJSONReader {
public:
    struct Result {
        std::optional<nlohmann::json> value;
        std::string error; // the library's message when value is empty
    };
    Result parse(const std::string& text) const;
};
