#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Property-list files holding one dictionary, as XML property lists.
class QVPropertyList {
public:
    // Whether the value is a dictionary whose every member a property list can
    // hold: texts, numbers, booleans, arrays and dictionaries, and no null.
    static bool isPropertyListDictionary(const nlohmann::json& value);

    // Reads a property-list dictionary (XML or binary). None with the reason
    // when the file cannot be read, is not a dictionary, or holds values that
    // have no JSON counterpart (dates, data).
    static std::optional<nlohmann::json> readDictionary(const std::string& path, std::string* error);

    // Writes the dictionary as an XML property list, atomically and durably:
    // a temporary file in the same directory is written, flushed to disk and
    // renamed over the old file, so readers see the old or the new file whole.
    // False with the reason when the value is no property-list dictionary or
    // the write fails; the old file is then untouched.
    static bool writeDictionaryAtomically(const nlohmann::json& dictionary, const std::string& path,
                                          std::string* error);

    // The XML text of a dictionary, and the dictionary of an XML or binary text.
    static std::optional<std::string> xmlText(const nlohmann::json& dictionary, std::string* error);
    static std::optional<nlohmann::json> dictionaryFromData(const std::string& data, std::string* error);
};
