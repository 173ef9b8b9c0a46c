#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv {

// A four-character code of a scripting dictionary, such as 'KnCS'.
using FourCharCode = uint32_t;
constexpr FourCharCode QVFourCharCode(const char (&code)[5]) {
    return (FourCharCode(uint8_t(code[0])) << 24) | (FourCharCode(uint8_t(code[1])) << 16) |
           (FourCharCode(uint8_t(code[2])) << 8) | FourCharCode(uint8_t(code[3]));
}

// A path from the application object to what a request is about: a
// property, the elements of a class, or the element at a position (from 1).
struct ObjectSpecifier {
    struct Step {
        enum Kind { Property, Elements, Index } kind;
        FourCharCode code = 0;
        int32_t index = 0;
        friend bool operator==(const Step&, const Step&) = default;
    };
    std::vector<Step> path;

    ObjectSpecifier property(FourCharCode code) const;
    ObjectSpecifier elements(FourCharCode code) const;
    ObjectSpecifier at(int32_t index) const;
    friend bool operator==(const ObjectSpecifier&, const ObjectSpecifier&) = default;
};

struct ScriptingEnumerated {
    FourCharCode type;
    uint32_t code;
    friend bool operator==(const ScriptingEnumerated&, const ScriptingEnumerated&) = default;
};
struct ScriptingMissingValue {
    friend bool operator==(const ScriptingMissingValue&, const ScriptingMissingValue&) = default;
};

// A reply: text, integer, flag, enumerated constant, the missing value or a reference.
using ScriptingValue =
    std::variant<std::string, int64_t, bool, ScriptingEnumerated, ScriptingMissingValue, ObjectSpecifier>;

// One slideshow application, named by its bundle identifier. Requests are
// synchronous; none means the request failed or nothing came back.
class ScriptingApplication {
public:
    virtual ~ScriptingApplication() = default;
    virtual bool isRunning() = 0;
    virtual void reconnect() = 0;
    virtual std::optional<ScriptingValue> get(const ObjectSpecifier& what, std::optional<double> timeLimit = {}) = 0;
    // References to the elements, in the application's order.
    virtual std::optional<std::vector<ObjectSpecifier>> getElements(const ObjectSpecifier& what) = 0;
    virtual void set(const ObjectSpecifier& what, const ScriptingValue& value) = 0;
    // Whether the latest request got no reply within its time limit, as
    // opposed to an error reply: an application that hangs, not one that refuses.
    virtual bool lastRequestTimedOut() const = 0;
};

// LibreOffice Impress, where it offers PowerPoint's object model: LibreOffice
// accepts the connection only when its user profile says so.
class ImpressHost {
public:
    virtual ~ImpressHost() = default;
    // The user profile's settings file (registrymodifications.xcu).
    virtual std::string profileSettingsPath() const = 0;
    // What LibreOffice must accept: a named pipe private to this user.
    virtual std::string acceptConnection() const = 0;
    // Whether LibreOffice runs now with this user profile.
    virtual bool isLibreOfficeRunning() = 0;
};

class Scripting {
public:
    virtual ~Scripting() = default;
    virtual std::shared_ptr<ScriptingApplication> application(const std::string& bundleIdentifier) = 0;
    // LibreOffice Impress when it stands for PowerPoint; none otherwise.
    virtual ImpressHost* impressHost() { return nullptr; }
};

inline ObjectSpecifier ObjectSpecifier::property(FourCharCode c) const {
    ObjectSpecifier s = *this;
    s.path.push_back({Step::Property, c, 0});
    return s;
}
inline ObjectSpecifier ObjectSpecifier::elements(FourCharCode c) const {
    ObjectSpecifier s = *this;
    s.path.push_back({Step::Elements, c, 0});
    return s;
}
inline ObjectSpecifier ObjectSpecifier::at(int32_t index) const {
    ObjectSpecifier s = *this;
    s.path.push_back({Step::Index, 0, index});
    return s;
}

} // namespace qv
