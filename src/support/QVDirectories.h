#pragma once

#include <map>
#include <optional>
#include <string>

// An error with a domain, a code and a description, as the directory helpers report it.
struct QVError {
    std::string domain;
    long code = 0;
    std::string localizedDescription;
    std::map<std::string, long> userInfoNumbers;

    std::string description() const;
};

// The standard directories and domains the system asks for.
enum QVSearchPathDirectory : long { QVApplicationSupportDirectory = 14 };
enum QVSearchPathDomainMask : long { QVUserDomainMask = 1 };

// The executable's file name, under which the application keeps its data.
std::string QVExecutableName();

// The standard directory of a domain, with the component appended, created
// with its missing parents. None with the error when there is no such
// directory or it cannot be created.
std::optional<std::string> findOrCreateDirectory(QVSearchPathDirectory directory, QVSearchPathDomainMask domain,
                                                 const std::optional<std::string>& appendComponent,
                                                 QVError* error);

// The user's application-support directory joined with the executable name:
// on Linux the XDG data directory ($XDG_DATA_HOME, else ~/.local/share).
std::optional<std::string> applicationSupportDirectory();
