// Preferences: the page's settings in one property-list file.
#include <filesystem>

#include "app/QVConstants.h"
#include "document/QVPollDocument.h"
#include "support/QVDirectories.h"
#include "support/QVJSON.h"
#include "support/QVLogger.h"
#include "support/QVPropertyList.h"

namespace {

// The text the page receives for the preferences.
std::string pageText(const nlohmann::json& map) { return map.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

std::string tooLarge(size_t bytes) {
    return "their JSON text is " + std::to_string(bytes) + " bytes, more than the limit of " +
           std::to_string(QVMaxPreferencesJSONBytes) + " bytes";
}

} // namespace

std::optional<std::string> QVPollDocument::preferencesFile() const {
    auto directory = applicationSupportDirectory();
    if (!directory) return std::nullopt;
    return *directory + "/" + QVPreferencesPropertyListFileName;
}

std::optional<nlohmann::json> QVPollDocument::preferences() const {
    auto path = preferencesFile();
    std::error_code error;
    // A dangling link or anything else in the file's place counts as present:
    // the reader then says what it is.
    if (!path || !std::filesystem::exists(std::filesystem::symlink_status(*path, error))) {
        QV_LOG_DEBUG("No preferences file found at %s, returning empty dictionary", path ? path->c_str() : "(null)");
        return nlohmann::json::object();
    }
    std::string reason;
    auto map = QVPropertyList::readDictionary(*path, &reason);
    if (!map) {
        QV_LOG_ERROR("Could not read preferences from '%s': %s", path->c_str(), reason.c_str());
        return std::nullopt;
    }
    // A file written by an older version may hold more than the page can be handed.
    if (size_t bytes = pageText(*map).size(); bytes > QVMaxPreferencesJSONBytes) {
        QV_LOG_ERROR("Could not read preferences from '%s': %s", path->c_str(), tooLarge(bytes).c_str());
        return std::nullopt;
    }
    QV_LOG_DEBUG("Fetched preferences from '%s': %s", path->c_str(), QVLogExcerpt(QVJSON::compactText(*map)).c_str());
    return map;
}

bool QVPollDocument::setPreferences(const nlohmann::json& preferences) {
    auto path = preferencesFile();
    if (!path) {
        QV_LOG_ERROR("Preferences could not be saved: there is no application support directory");
        return false;
    }
    std::string reason;
    // Checked first: it bounds the depth of everything that walks the value after it.
    if (!QVPropertyList::canStore(preferences, &reason)) {
        QV_LOG_ERROR("Preferences could not be saved to '%s': %s", path->c_str(), reason.c_str());
        return false;
    }
    // What the page could not read back is not written at all.
    if (size_t bytes = pageText(preferences).size(); bytes > QVMaxPreferencesJSONBytes) {
        QV_LOG_ERROR("Preferences could not be saved to '%s': %s", path->c_str(), tooLarge(bytes).c_str());
        return false;
    }
    if (!QVPropertyList::writeDictionaryAtomically(preferences, *path, &reason)) {
        QV_LOG_ERROR("Preferences could not be saved to '%s': %s", path->c_str(), reason.c_str());
        return false;
    }
    QV_LOG_DEBUG("New preferences saved to '%s': %s", path->c_str(),
                 QVLogExcerpt(QVJSON::compactText(preferences)).c_str());
    return true;
}

QVPollDocument::Text QVPollDocument::preferencesJSON() const {
    auto map = preferences();
    if (!map) return std::nullopt;
    return pageText(*map);
}

void QVPollDocument::setPreferencesJSON(const Text& json) {
    auto parsed = JSONParser_->parse(json.value_or(""));
    if (!parsed.value) {
        QV_LOG_ERROR("Error parsing JSON to set preferences: %s", parsed.error.c_str());
        return;
    }
    setPreferences(*parsed.value);
}
