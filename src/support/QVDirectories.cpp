/*
 * Finds the per-user application data directory the XDG way, then creates it.
 * applicationSupportDirectory asks findOrCreateDirectory for it with the executable's name
 * appended. findOrCreateDirectory takes the base from searchPath, either XDG_DATA_HOME or the home
 * directory's ".local/share", and creates every missing level. Failures come back as a QVError,
 * which applicationSupportDirectory writes to the diagnostic log.
 */
#include "support/QVDirectories.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "support/QVLogger.h"

namespace {

std::optional<std::string> homeDirectory() {
    const char* home = std::getenv("HOME");
    // A set, non-empty HOME wins. Otherwise the password database entry for the real user id is
    // used.
    if (home && *home) return std::string(home);
    // An entry larger than 16384 bytes makes getpwuid_r fail, and no home is found.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return std::string(found->pw_dir);
    return std::nullopt;
}

// The platform's search-path lookup, tilde expanded.
std::optional<std::string> searchPath(QVSearchPathDirectory directory, QVSearchPathDomainMask domain) {
    // Only the user-domain application support directory has a path. Any other pair gets the
    // DirectoryLocationDomain error.
    if (directory != QVApplicationSupportDirectory || domain != QVUserDomainMask) return std::nullopt;
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') return std::string(dataHome);
    auto home = homeDirectory();
    if (!home) return std::nullopt;
    // HOME=/home/u gives "/home/u/.local/share".
    return *home + "/.local/share";
}

} // namespace

std::string QVError::description() const {
    // Produces, for example, Error Domain=D Code=0 "msg" UserInfo={a=1, b=2}, with the UserInfo
    // part left out when there are no numbers.
    std::string text = QVFormat("Error Domain=%s Code=%ld \"%s\"", domain.c_str(), code, localizedDescription.c_str());
    if (!userInfoNumbers.empty()) {
        text += " UserInfo={";
        bool first = true;
        for (const auto& [key, value] : userInfoNumbers) {
            text += QVFormat("%s%s=%ld", first ? "" : ", ", key.c_str(), value);
            first = false;
        }
        text += "}";
    }
    return text;
}

std::string QVExecutableName() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !path.filename().empty()) return path.filename().string();
    // Falls back to the name the process was started with when /proc/self/exe cannot be read.
    return program_invocation_short_name;
}

std::optional<std::string> findOrCreateDirectory(QVSearchPathDirectory directory, QVSearchPathDomainMask domain,
                                                 const std::optional<std::string>& appendComponent,
                                                 QVError* error) {
    auto found = searchPath(directory, domain);
    if (!found) {
        if (error) {
            *error = QVError{"DirectoryLocationDomain",
                             0,
                             "No path found for directory in domain.",
                             {{"NSSearchPathDirectory", directory}, {"NSSearchPathDomainMask", domain}}};
        }
        return std::nullopt;
    }
    std::string path = *found;
    if (appendComponent) path += "/" + *appendComponent;
    std::error_code creation;
    // Creates every missing level and reports no error when the directory already exists.
    std::filesystem::create_directories(path, creation);
    // A path that exists as something other than a directory can pass creation without an error
    // code. It is then reported as ENOTDIR.
    if (creation || !std::filesystem::is_directory(path)) {
        if (error) {
            int code = creation ? creation.value() : ENOTDIR;
            *error = QVError{"NSPOSIXErrorDomain", code,
                             QVFormat("The directory \"%s\" could not be created: %s", path.c_str(),
                                      std::strerror(code)),
                             {}};
        }
        return std::nullopt;
    }
    // On success the caller's error is reset, so a stale error never survives.
    if (error) *error = QVError{};
    return path;
}

std::optional<std::string> applicationSupportDirectory() {
    QVError error;
    // The executable's name becomes the last component, so each program gets its own directory.
    auto path = findOrCreateDirectory(QVApplicationSupportDirectory, QVUserDomainMask, QVExecutableName(), &error);
    if (!path) {
        // Straight to the diagnostic log, not through the logger.
        QVDiagnosticLog::write(QVFormat("Unable to find or create application support directory:\n%s",
                                        error.description().c_str()));
    }
    return path;
}
