/*
 * Talks to other applications' scripting over D-Bus. Values become GVariants, and object
 * specifiers become text paths such as "docu/slid[3]". GtkScriptingApplication sends Get, Count
 * and Set calls for one bus name. A name watch keeps the name's owner and running state current.
 * reconnect copies that owner into the destination, and call addresses it, falling back to the
 * well-known name. GtkScripting hands out one cached application per identifier and opens the
 * session bus on first need.
 */
#include "platform/gtk/GtkScripting.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace qv::gtk {

namespace scripting {

namespace {
// The missing value travels as the enumerated pair ("type", "msng"); valueOf and variantOf both
// rely on it.
constexpr FourCharCode MissingValueType = QVFourCharCode("type");
constexpr uint32_t MissingValueCode = QVFourCharCode("msng");
constexpr FourCharCode ReferenceType = QVFourCharCode("obj ");

// Packs the first four bytes big-endian, so "abcd" gives 0x61626364; the caller must supply at
// least four characters.
FourCharCode codeOf(const char* text) {
    return (FourCharCode(uint8_t(text[0])) << 24) | (FourCharCode(uint8_t(text[1])) << 16) |
           (FourCharCode(uint8_t(text[2])) << 8) | FourCharCode(uint8_t(text[3]));
}
} // namespace

// Inverse of codeOf; the result always has four chars, even when a byte is zero.
std::string codeText(FourCharCode code) {
    return {char(code >> 24), char((code >> 16) & 0xFF), char((code >> 8) & 0xFF), char(code & 0xFF)};
}

// Elements and property steps are joined with "/", and an index step is appended as "[N]" with no
// slash. So property "docu", elements "slid" and index 3 give "docu/slid[3]".
std::string specifierText(const ObjectSpecifier& specifier) {
    std::string text;
    for (const auto& step : specifier.path) {
        if (step.kind == ObjectSpecifier::Step::Index) {
            text += "[" + std::to_string(step.index) + "]";
            continue;
        }
        if (!text.empty()) text += "/";
        text += codeText(step.code);
    }
    return text;
}

std::optional<ObjectSpecifier> parseSpecifier(const std::string& text) {
    ObjectSpecifier specifier;
    size_t start = 0;
    // Using <= lets an empty text, or a trailing "/", produce an empty step that fails the length
    // check.
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string step = text.substr(start, end - start);
        if (step.size() < 4) return std::nullopt;
        FourCharCode code = codeOf(step.data());
        if (step.size() == 4) {
            // A bare four-character step is read as a property; only a step with "[N]" becomes
            // elements followed by an index.
            specifier = specifier.property(code);
        } else {
            // "[N]" with N a positive decimal number.
            if (step[4] != '[' || step.back() != ']' || step.size() < 7 || step.size() > 15) return std::nullopt;
            int64_t index = 0;
            for (size_t i = 5; i + 1 < step.size(); ++i) {
                if (step[i] < '0' || step[i] > '9') return std::nullopt;
                index = index * 10 + (step[i] - '0');
            }
            // Indices are 1-based, so "[0]" is rejected; leading zeros pass, and "slid[007]" gives
            // 7.
            if (index < 1 || index > INT32_MAX) return std::nullopt;
            specifier = specifier.elements(code).at(int32_t(index));
        }
        start = end + 1;
    }
    if (specifier.path.empty()) return std::nullopt;
    return specifier;
}

// Accepts a string, an int32, a boolean, an (su) enumerated pair or an (ss) reference; any other
// type yields nothing.
std::optional<ScriptingValue> valueOf(GVariant* variant) {
    if (g_variant_is_of_type(variant, G_VARIANT_TYPE_STRING)) return std::string(g_variant_get_string(variant, nullptr));
    if (g_variant_is_of_type(variant, G_VARIANT_TYPE_INT32)) return int64_t(g_variant_get_int32(variant));
    if (g_variant_is_of_type(variant, G_VARIANT_TYPE_BOOLEAN)) return bool(g_variant_get_boolean(variant));
    if (g_variant_is_of_type(variant, G_VARIANT_TYPE("(su)"))) {
        const char* type = nullptr;
        guint32 code = 0;
        g_variant_get(variant, "(&su)", &type, &code);
        // The type must be exactly four bytes before codeOf reads it.
        if (std::strlen(type) != 4) return std::nullopt;
        FourCharCode typeCode = codeOf(type);
        if (typeCode == MissingValueType && code == MissingValueCode) return ScriptingMissingValue{};
        return ScriptingEnumerated{typeCode, code};
    }
    if (g_variant_is_of_type(variant, G_VARIANT_TYPE("(ss)"))) {
        const char* type = nullptr;
        const char* text = nullptr;
        g_variant_get(variant, "(&s&s)", &type, &text);
        // A reference needs the type "obj " and text that parseSpecifier accepts; otherwise
        // control falls through to nullopt.
        if (std::strlen(type) != 4 || codeOf(type) != ReferenceType) return std::nullopt;
        if (auto specifier = parseSpecifier(text)) return *specifier;
    }
    return std::nullopt;
}

// Produces the encodings valueOf reads back; each result is a new floating GVariant.
GVariant* variantOf(const ScriptingValue& value) {
    struct Convert {
        GVariant* operator()(const std::string& text) const { return g_variant_new_string(text.c_str()); }
        GVariant* operator()(int64_t number) const {
            // The interface carries 32-bit integers; a number beyond them is clamped.
            return g_variant_new_int32(int32_t(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX)));
        }
        GVariant* operator()(bool flag) const { return g_variant_new_boolean(flag); }
        GVariant* operator()(const ScriptingEnumerated& e) const {
            return g_variant_new("(su)", codeText(e.type).c_str(), e.code);
        }
        GVariant* operator()(const ScriptingMissingValue&) const {
            return g_variant_new("(su)", "type", MissingValueCode);
        }
        GVariant* operator()(const ObjectSpecifier& s) const {
            return g_variant_new("(ss)", "obj ", specifierText(s).c_str());
        }
    };
    return std::visit(Convert{}, value);
}

} // namespace scripting

// Takes its own reference to the connection. The watch calls back with this object until the
// destructor unwatches it, so the object must outlive neither.
GtkScriptingApplication::GtkScriptingApplication(GDBusConnection* connection, std::string name)
    : connection_(connection ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr), name_(std::move(name)) {
    // The owner is followed from the bus's own announcements: asking whether
    // the application runs sends it nothing.
    if (connection_)
        watch_ = g_bus_watch_name_on_connection(connection_, name_.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                &GtkScriptingApplication::onAppeared,
                                                &GtkScriptingApplication::onVanished, this, nullptr);
}

GtkScriptingApplication::~GtkScriptingApplication() {
    if (watch_) g_bus_unwatch_name(watch_);
    if (connection_) g_object_unref(connection_);
}

void GtkScriptingApplication::onAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    auto* self = static_cast<GtkScriptingApplication*>(data);
    self->running_ = true;
    self->owner_ = owner;
}

void GtkScriptingApplication::onVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<GtkScriptingApplication*>(data);
    self->running_ = false;
    self->owner_.clear();
}

// destination_ is cleared first, so a failed lookup leaves calls addressed to the well-known name.
void GtkScriptingApplication::reconnect() {
    destination_.clear();
    if (!connection_) return;
    // The watch already knows the current owner; asking the bus again would
    // cost a round trip on every poll.
    if (!owner_.empty()) {
        destination_ = owner_;
        return;
    }
    // Asks the bus, not the application.
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner",
                                                  g_variant_new("(s)", name_.c_str()), G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, scripting::DefaultTimeoutMs, nullptr, nullptr);
    // No owner, or a failed call, leaves the destination empty.
    if (!reply) return;
    const char* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    destination_ = owner;
    g_variant_unref(reply);
}

// Takes ownership of parameters. Without a connection it sinks and releases them; otherwise the
// D-Bus call consumes them. Returns the reply, which the caller must unref, or nullptr.
GVariant* GtkScriptingApplication::call(const char* method, GVariant* parameters, const char* replyType,
                                        int timeoutMs) {
    lastTimedOut_ = false;
    if (!connection_) {
        g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    const std::string& destination = destination_.empty() ? name_ : destination_;
    // Requests are answered or given up within the limit; an error is no value.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, destination.c_str(), scripting::ObjectPath,
                                                  scripting::Interface, method, parameters, G_VARIANT_TYPE(replyType),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error);
    if (error) {
        // Only a timeout sets the flag, which lets callers tell a slow application from other
        // failures.
        lastTimedOut_ = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        g_error_free(error);
    }
    return reply;
}

std::optional<ScriptingValue> GtkScriptingApplication::get(const ObjectSpecifier& what,
                                                            std::optional<double> timeLimit) {
    int timeoutMs = scripting::DefaultTimeoutMs;
    // Rounds seconds up to milliseconds, at least 1: 0.0004 gives 1 ms and 2.5 gives 2500.
    if (timeLimit) timeoutMs = int(std::clamp(std::ceil(*timeLimit * 1000.0), 1.0, double(INT32_MAX)));
    GVariant* reply =
        call("Get", g_variant_new("(s)", scripting::specifierText(what).c_str()), "(v)", timeoutMs);
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    // The inner variant comes out with its own reference, released after conversion.
    g_variant_get(reply, "(v)", &value);
    std::optional<ScriptingValue> result = scripting::valueOf(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return result;
}

std::optional<std::vector<ObjectSpecifier>> GtkScriptingApplication::getElements(const ObjectSpecifier& what) {
    // Only a path ending in an elements step can be counted; no call is made, so the timeout flag
    // is reset here.
    if (what.path.empty() || what.path.back().kind != ObjectSpecifier::Step::Elements) {
        lastTimedOut_ = false;
        return std::nullopt;
    }
    GVariant* reply = call("Count", g_variant_new("(s)", scripting::specifierText(what).c_str()), "(i)",
                           scripting::DefaultTimeoutMs);
    if (!reply) return std::nullopt;
    gint32 count = 0;
    g_variant_get(reply, "(i)", &count);
    g_variant_unref(reply);
    if (count < 0) return std::nullopt;
    std::vector<ObjectSpecifier> elements;
    elements.reserve(size_t(count));
    // Builds 1-based indices: a count of 3 gives at(1), at(2) and at(3). A count of 0 gives an
    // empty list, not nullopt.
    for (int32_t i = 1; i <= count; ++i) elements.push_back(what.at(i));
    return elements;
}

void GtkScriptingApplication::set(const ObjectSpecifier& what, const ScriptingValue& value) {
    // The "v" slot consumes the floating variant from variantOf.
    GVariant* parameters =
        g_variant_new("(sv)", scripting::specifierText(what).c_str(), scripting::variantOf(value));
    // The empty reply carries nothing. A failure is silent apart from the timeout flag.
    if (GVariant* reply = call("Set", parameters, "()", scripting::DefaultTimeoutMs)) g_variant_unref(reply);
}

// With a null connection, connected_ starts false, so the session bus is fetched on the first
// application request.
GtkScripting::GtkScripting(GDBusConnection* connection, std::string impressAdapter)
    : impressAdapter_(std::move(impressAdapter)),
      connection_(connection ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr),
      connected_(connection != nullptr) {}

GtkScripting::~GtkScripting() {
    applications_.clear();
    if (connection_) g_object_unref(connection_);
}

std::shared_ptr<ScriptingApplication> GtkScripting::application(const std::string& bundleIdentifier) {
    auto found = applications_.find(bundleIdentifier);
    if (found != applications_.end()) return found->second;
    if (!connected_) {
        connected_ = true;
        // Marked connected before the attempt, so a failed fetch is not retried and later
        // applications get a null connection.
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    }
    std::shared_ptr<ScriptingApplication> application;
    // The "com.microsoft.Powerpoint" identifier goes to GtkImpressApplication, but only when an
    // adapter is configured.
    if (bundleIdentifier == "com.microsoft.Powerpoint" && !impressAdapter_.empty())
        application = std::make_shared<GtkImpressApplication>(connection_, impressAdapter_);
    else
        application = std::make_shared<GtkScriptingApplication>(connection_, bundleIdentifier);
    // Later requests for the same identifier return this instance.
    applications_.emplace(bundleIdentifier, application);
    return application;
}

} // namespace qv::gtk
