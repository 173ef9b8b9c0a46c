#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "platform/Scripting.h"
#include "platform/gtk/GtkImpress.h"

namespace qv::gtk {

// The slideshow applications' scripting interface over the session bus: an
// application is the well-known name equal to its bundle identifier and
// answers Get, Count and Set of org.quorvia.Scripting1 at /org/quorvia/Scripting.
namespace scripting {
constexpr const char* ObjectPath = "/org/quorvia/Scripting";
constexpr const char* Interface = "org.quorvia.Scripting1";
// Every request but a get with its own time limit waits this long.
constexpr int DefaultTimeoutMs = 1000;

// "docu[2]/KnCS/KnSn": codes separated by "/", an index in brackets after
// an elements code.
std::string specifierText(const ObjectSpecifier& specifier);
// The reverse; none when the text is not a path of four-character codes.
// A bare code reads as a property.
std::optional<ObjectSpecifier> parseSpecifier(const std::string& text);
std::string codeText(FourCharCode code);
// A reply's variant as a value; none for a variant of any other type.
std::optional<ScriptingValue> valueOf(GVariant* variant);
// A floating variant for a value.
GVariant* variantOf(const ScriptingValue& value);
} // namespace scripting

class GtkScriptingApplication : public ScriptingApplication {
public:
    // connection may be null (no session bus): then nothing runs.
    GtkScriptingApplication(GDBusConnection* connection, std::string name);
    ~GtkScriptingApplication() override;
    GtkScriptingApplication(const GtkScriptingApplication&) = delete;
    GtkScriptingApplication& operator=(const GtkScriptingApplication&) = delete;

    bool isRunning() override { return running_; }
    void reconnect() override;
    std::optional<ScriptingValue> get(const ObjectSpecifier& what, std::optional<double> timeLimit = {}) override;
    std::optional<std::vector<ObjectSpecifier>> getElements(const ObjectSpecifier& what) override;
    void set(const ObjectSpecifier& what, const ScriptingValue& value) override;
    bool lastRequestTimedOut() const override { return lastTimedOut_; }

private:
    static void onAppeared(GDBusConnection*, const gchar* name, const gchar* owner, gpointer self);
    static void onVanished(GDBusConnection*, const gchar* name, gpointer self);
    // The reply's body, or null on an error or when nothing came back in time.
    GVariant* call(const char* method, GVariant* parameters, const char* replyType, int timeoutMs);

    GDBusConnection* connection_;
    std::string name_;
    guint watch_ = 0;
    bool running_ = false;
    // Where requests go: the owner that reconnect found, else the name itself.
    std::string destination_;
    // The name's owner as the bus last announced it; empty while it has none.
    std::string owner_;
    bool lastTimedOut_ = false;
};

class GtkScripting : public Scripting {
public:
    // Without a connection the session bus is used, reached on first use.
    // With an adapter program, PowerPoint is LibreOffice Impress through it.
    explicit GtkScripting(GDBusConnection* connection = nullptr, std::string impressAdapter = {});
    ~GtkScripting() override;
    GtkScripting(const GtkScripting&) = delete;
    GtkScripting& operator=(const GtkScripting&) = delete;

    std::shared_ptr<ScriptingApplication> application(const std::string& bundleIdentifier) override;
    ImpressHost* impressHost() override { return impressAdapter_.empty() ? nullptr : &impressHost_; }

private:
    std::string impressAdapter_;
    GtkImpressHost impressHost_;
    GDBusConnection* connection_ = nullptr;
    bool connected_ = false;
    std::map<std::string, std::shared_ptr<ScriptingApplication>> applications_;
};

} // namespace qv::gtk
