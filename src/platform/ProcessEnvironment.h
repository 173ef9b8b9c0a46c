/*
 * Reads variables straight from the process environment through getenv.
 */
#pragma once

#include <cstdlib>

#include "platform/Environment.h"

namespace qv {

// The real process environment.
class ProcessEnvironment : public Environment {
public:
    std::optional<std::string> get(const std::string& name) const override {
        const char* value = std::getenv(name.c_str());
        // An unset variable gives none; a set but empty one gives an empty string.
        if (!value) return std::nullopt;
        return std::string(value);
    }
};

} // namespace qv
