#pragma once

#include <optional>
#include <string>

namespace qv {

// The process environment as the system's configuration sees it.
class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value, or none when it is unset (set and empty is "").
    virtual std::optional<std::string> get(const std::string& name) const = 0;
};

} // namespace qv
