// Preferences: the page's settings in one property-list file.
#include <filesystem>

#include "app/QVConstants.h"
#include "document/QVPollDocument.h"
#include "support/QVDirectories.h"
#include "support/QVJSON.h"
#include "support/QVLogger.h"
#include "support/QVPropertyList.h"

std::optional<std::string> QVPollDocument::preferencesFile() const {
    auto directory = applicationSupportDirectory();
    if (!directory) return std::nullopt;
    return *directory + "/" + QVPreferencesPropertyListFileName;
}

std::optional<nlohmann::json> QVPollDocument::preferences() const {
    auto path = preferencesFile();
    std::error_code error;
    if (!path || !std::filesystem::exists(*path, error)) {
        QV_LOG_DEBUG("No preferences file found at %s, returning empty dictionary", path ? path->c_str() : "(null)");
        return nlohmann::json::object();
    }
    std::string reason;
    auto map = QVPropertyList::readDictionary(*path, &reason);
    if (!map) {
        QV_LOG_ERROR("Could not read preferences from '%s': %s", path->c_str(), reason.c_str());
        return std::nullopt;
    }
    QV_LOG_DEBUG("Fetched preferences from '%s': %s", path->c_str(), QVJSON::compactText(*map).c_str());
    return map;
}

bool QVPollDocument::setPreferences(const nlohmann::json& preferences) {
    auto path = preferencesFile();
    if (!path) {
        QV_LOG_ERROR("Preferences could not be saved: there is no application support directory");
        return false;
    }
    std::string reason;
    if (!QVPropertyList::writeDictionaryAtomically(preferences, *path, &reason)) {
        QV_LOG_ERROR("Preferences could not be saved to '%s': %s", path->c_str(), reason.c_str());
        return false;
    }
    QV_LOG_DEBUG("New preferences saved to '%s': %s", path->c_str(), QVJSON::compactText(preferences).c_str());
    return true;
}

QVPollDocument::Text QVPollDocument::preferencesJSON() const {
    auto map = preferences();
    if (!map) return std::nullopt;
    return map->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void QVPollDocument::setPreferencesJSON(const Text& json) {
    auto parsed = JSONParser_->parse(json.value_or(""));
    if (!parsed.value) {
        QV_LOG_ERROR("Error parsing JSON to set preferences: %s", parsed.error.c_str());
        return;
    }
    setPreferences(*parsed.value);
}
