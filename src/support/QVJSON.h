#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Deepest nesting of arrays and objects the system accepts in a value the
// page or a file hands it. Walking a value is recursive; this keeps every
// walk far inside the main thread's stack.
inline constexpr int QVMaxNestingDepth = 200;

// The JSON reader and writer of the system.
class QVJSON {
public:
    // Compact text (no blanks, no line breaks). Floating-point numbers are
    // written as "%.17g", so integral values carry no decimal point and a
    // float widened to double reads back as the same float. Texts that are
    // not valid UTF-8 have the bad bytes replaced rather than failing.
    static std::string compactText(const nlohmann::json& value);

    // Whether the JSON text nests arrays and objects no deeper than the limit.
    // Reads the text only (strings are skipped), so it is safe on any text.
    // Inline: the web-process extension checks the bridge's messages with it too.
    static bool textNestsAtMost(const std::string& text, int limit) {
        int depth = 0;
        bool inString = false;
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (inString) {
                if (c == '\\') ++i;
                else if (c == '"') inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '[' || c == '{') {
                if (++depth > limit) return false;
            } else if (c == ']' || c == '}') {
                --depth;
            }
        }
        return true;
    }
};

// The document's JSON reader: parses a text, or tells why it could not.
// Texts nested deeper than QVMaxNestingDepth are refused before parsing.
class QVJSONReader {
public:
    struct Result {
        std::optional<nlohmann::json> value;
        std::string error; // why value is empty
    };
    Result parse(const std::string& text) const;
};

// The start of a text for a log line: at most maxBytes, cut at a character
// boundary, with the full length named when it was cut. Page-supplied texts
// are logged through this so that no page can flood the log.
std::string QVLogExcerpt(const std::string& text, size_t maxBytes = 2048);
