#pragma once

// LibreOffice Impress offered as PowerPoint: an adapter process answers the
// slideshow scripting interface from LibreOffice's own API, reached through a
// named pipe that LibreOffice opens when its user profile tells it to.

#include <memory>
#include <string>

#include <gio/gio.h>

#include "platform/Scripting.h"

namespace qv::gtk {

class GtkScriptingApplication;

namespace impress {
// The pipe LibreOffice accepts connections on; the system puts it in /tmp
// under this user's id, with no access for others.
constexpr const char* PipeName = "quorvia-impress";
std::string pipePath();
std::string acceptConnection();
// Whether LibreOffice is installed where the system looks for it.
bool isLibreOfficeInstalled();
// Whether PowerPoint is followed through Impress: QV_POWERPOINT_APPLICATION
// ("impress" or "bus"), else the user default QVPowerPointApplication, else
// Impress when LibreOffice is installed.
bool followsImpress(const char* environmentSetting, const std::string& userDefault);
} // namespace impress

class GtkImpressHost : public ImpressHost {
public:
    std::string profileSettingsPath() const override;
    std::string acceptConnection() const override { return impress::acceptConnection(); }
    bool isLibreOfficeRunning() override;
};

// PowerPoint as Impress. LibreOffice runs when its pipe exists, which costs one
// stat and no request; the adapter runs only meanwhile.
class GtkImpressApplication : public ScriptingApplication {
public:
    GtkImpressApplication(GDBusConnection* connection, std::string adapterProgram);
    ~GtkImpressApplication() override;
    GtkImpressApplication(const GtkImpressApplication&) = delete;
    GtkImpressApplication& operator=(const GtkImpressApplication&) = delete;

    bool isRunning() override;
    void reconnect() override;
    std::optional<ScriptingValue> get(const ObjectSpecifier& what, std::optional<double> timeLimit = {}) override;
    std::optional<std::vector<ObjectSpecifier>> getElements(const ObjectSpecifier& what) override;
    void set(const ObjectSpecifier& what, const ScriptingValue& value) override;
    bool lastRequestTimedOut() const override;

private:
    void startAdapter();
    void stopAdapter();
    static void onAdapterExited(GPid pid, gint status, gpointer self);

    std::string adapterProgram_;
    std::string adapterName_;
    std::unique_ptr<GtkScriptingApplication> adapter_;
    GPid adapterPid_ = 0;
    guint adapterWatch_ = 0;
    int adapterInput_ = -1; // closing it ends the adapter
    gint64 adapterStarted_ = 0;
    bool reportedAdapterFailure_ = false;
};

} // namespace qv::gtk
