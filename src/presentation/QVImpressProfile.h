#pragma once

#include <string>

// LibreOffice's user profile keeps every changed setting as one XML file of
// items. LibreOffice accepts connections to its API at start only when the
// profile's setup item says where; this reads and adds that one item and
// leaves every other byte of the file as it was.
enum class QVImpressAcceptSetting {
    Missing,    // nothing set (or no file yet): ours can be added
    Ours,       // set to the connection wanted
    Other,      // set to another connection, the user's own: left alone
    Unreadable, // not a settings file that can be read: left alone
};

struct QVImpressProfileReading {
    QVImpressAcceptSetting setting = QVImpressAcceptSetting::Missing;
    std::string detail; // the other connection, or why the file cannot be read
};

QVImpressProfileReading QVReadImpressAcceptSetting(const std::string& path, const std::string& accept);

// Adds the setting to a file where it is missing, creating the file (and its
// folders) when there is none. False with the reason when nothing was written.
bool QVAddImpressAcceptSetting(const std::string& path, const std::string& accept, std::string* error);
