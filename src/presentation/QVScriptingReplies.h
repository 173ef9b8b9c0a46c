#pragma once

// Reading the slideshow applications' replies as the monitors use them.

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/Scripting.h"

// A failure inside a poll, with a name and a reason as the system log shows them.
class QVScriptingError : public std::runtime_error {
public:
    QVScriptingError(std::string name, const std::string& reason) : std::runtime_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

inline bool QVIsMissingValue(const std::optional<qv::ScriptingValue>& reply) {
    return reply && std::holds_alternative<qv::ScriptingMissingValue>(*reply);
}

// Throws when the latest request to the application got no reply within its
// time limit. The poll is then abandoned: an application that hangs holds up
// the main thread for one limit per poll, not one limit per request.
inline void QVAbandonPollIfTimedOut(const qv::ScriptingApplication& application, const char* applicationName) {
    if (application.lastRequestTimedOut())
        throw QVScriptingError("QVRequestTimedOut", std::string(applicationName) + " did not answer in time");
}
