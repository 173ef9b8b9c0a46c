#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Property-list files holding one dictionary, as XML property lists.
//
// Texts, integers (the whole signed and unsigned 64-bit range), reals
// (negative zero included), booleans, arrays and dictionaries read back
// exactly as they were written. What the format cannot carry is refused
// rather than changed: texts with characters XML cannot hold (NUL and the
// other control characters but tab, line feed and carriage return), null,
// and nesting deeper than QVMaxNestingDepth.
class QVPropertyList {
public:
    // Largest file the reader opens; anything larger is reported unreadable
    // without being read.
    static constexpr size_t kMaxFileBytes = 32u << 20;

    // Whether the value is a dictionary whose every member a property list can
    // hold: texts, numbers, booleans, arrays and dictionaries, and no null.
    static bool isPropertyListDictionary(const nlohmann::json& value);
    // The same, telling why not.
    static bool canStore(const nlohmann::json& value, std::string* error);

    // Reads a property-list dictionary from an XML property-list file. None
    // with the reason when the file is not a regular file (the reader never
    // blocks on a pipe or device), is too large, cannot be read, is not a
    // dictionary, nests too deeply, or holds values that have no JSON
    // counterpart (dates, data).
    static std::optional<nlohmann::json> readDictionary(const std::string& path, std::string* error);

    // Writes the dictionary as an XML property list, atomically and durably:
    // a temporary file in the same directory (the path with a six-character
    // suffix) is written, flushed to disk and renamed over the old file, so
    // readers see the old or the new file whole. False with the reason when
    // the value cannot be stored or the write fails; the old file is then
    // untouched.
    static bool writeDictionaryAtomically(const nlohmann::json& dictionary, const std::string& path,
                                          std::string* error);
    // Replaces the file with the data through a temporary file beside it, so
    // that a reader sees the old file or the new one, never a part.
    static bool writeDataAtomically(const std::string& data, const std::string& path, std::string* error);

    // Removes temporary files that interrupted writes of the file at the path
    // left beside it. Only call it while no write can be under way.
    static void removeStaleTemporaryFiles(const std::string& path);

    // The XML text of a dictionary, and the dictionary of an XML text.
    static std::optional<std::string> xmlText(const nlohmann::json& dictionary, std::string* error);
    static std::optional<nlohmann::json> dictionaryFromData(const std::string& data, std::string* error);
};
