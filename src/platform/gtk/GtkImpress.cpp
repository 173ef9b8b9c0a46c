#include "platform/gtk/GtkImpress.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/gtk/GtkScripting.h"
#include "support/QVLogger.h"

namespace qv::gtk {

namespace impress {

std::string pipePath() { return "/tmp/OSL_PIPE_" + std::to_string(getuid()) + "_" + PipeName; }

std::string acceptConnection() { return std::string("pipe,name=") + PipeName + ";urp;StarOffice.ComponentContext"; }

bool isLibreOfficeInstalled() {
    if (access("/usr/lib/libreoffice/program/soffice", X_OK) == 0) return true;
    gchar* found = g_find_program_in_path("soffice");
    g_free(found);
    return found != nullptr;
}

bool followsImpress(const char* environmentSetting, const std::string& userDefault) {
    std::string setting = environmentSetting && *environmentSetting ? environmentSetting : userDefault;
    if (setting == "impress") return true;
    if (setting == "bus") return false;
    if (!setting.empty())
        QV_LOG(QVLogLevelWarn, "Unknown PowerPoint application \"%s\" (\"impress\" or \"bus\"); choosing by what is installed",
                    setting.c_str());
    return isLibreOfficeInstalled();
}

// LibreOffice's user profile, as it finds it by default.
std::string profileDirectory() { return std::string(g_get_user_config_dir()) + "/libreoffice/4"; }

} // namespace impress

std::string GtkImpressHost::profileSettingsPath() const {
    return impress::profileDirectory() + "/user/registrymodifications.xcu";
}

bool GtkImpressHost::isLibreOfficeRunning() {
    // LibreOffice holds this lock while it runs with the profile.
    struct stat info;
    return stat((impress::profileDirectory() + "/.lock").c_str(), &info) == 0;
}

namespace {
// Whether a socket at the path is listening, from the kernel's own list: a
// LibreOffice that was killed leaves its pipe behind.
bool isListening(const std::string& path) {
    FILE* sockets = fopen("/proc/net/unix", "re");
    if (!sockets) return true; // no list to ask: trust the file
    char line[512];
    bool listening = false;
    while (!listening && fgets(line, sizeof line, sockets)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.size() <= path.size() || text.compare(text.size() - path.size(), path.size(), path) != 0 ||
            text[text.size() - path.size() - 1] != ' ')
            continue;
        // Num: RefCount Protocol Flags ...; a listening socket's flags carry 0x10000.
        unsigned long flags = 0;
        if (sscanf(line, "%*s %*s %*s %lx", &flags) == 1 && (flags & 0x10000)) listening = true;
    }
    fclose(sockets);
    return listening;
}

// Only a socket this user owns is LibreOffice's pipe: another user could make
// one of the same name first. No file, the usual case, costs one lstat; a
// leftover file is looked up in the kernel's list once, not on every poll
// (LibreOffice makes a new one when it starts again).
bool pipeIsThere() {
    static dev_t leftoverDevice = 0;
    static ino_t leftoverInode = 0;
    std::string path = impress::pipePath();
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != getuid()) return false;
    if (info.st_dev == leftoverDevice && info.st_ino == leftoverInode) return false;
    if (isListening(path)) return true;
    leftoverDevice = info.st_dev;
    leftoverInode = info.st_ino;
    return false;
}
// An adapter that ends soon after it started is not started again at once.
constexpr gint64 kRestartPauseMicroseconds = 5 * G_USEC_PER_SEC;
} // namespace

GtkImpressApplication::GtkImpressApplication(GDBusConnection* connection, std::string adapterProgram)
    : adapterProgram_(std::move(adapterProgram)),
      adapterName_("org.quorvia.ImpressAdapter.p" + std::to_string(getpid())),
      adapter_(std::make_unique<GtkScriptingApplication>(connection, adapterName_)) {}

GtkImpressApplication::~GtkImpressApplication() {
    stopAdapter();
    if (adapterWatch_) g_source_remove(adapterWatch_);
}

bool GtkImpressApplication::isRunning() {
    bool running = pipeIsThere();
    if (running && !adapterPid_ && g_get_monotonic_time() - adapterStarted_ >= kRestartPauseMicroseconds)
        startAdapter();
    if (!running) stopAdapter();
    return running;
}

void GtkImpressApplication::startAdapter() {
    adapterStarted_ = g_get_monotonic_time();
    const gchar* argv[] = {adapterProgram_.c_str(), adapterName_.c_str(), impress::PipeName, nullptr};
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &adapterPid_, &adapterInput_, nullptr, nullptr, &error)) {
        if (!reportedAdapterFailure_)
            QV_LOG_ERROR("Could not start the LibreOffice adapter %s: %s", adapterProgram_.c_str(), error->message);
        reportedAdapterFailure_ = true;
        g_error_free(error);
        adapterPid_ = 0;
        return;
    }
    QV_LOG_DEBUG("LibreOffice runs; its adapter started");
    adapterWatch_ = g_child_watch_add(adapterPid_, &GtkImpressApplication::onAdapterExited, this);
}

void GtkImpressApplication::stopAdapter() {
    // The adapter ends when its input does; its exit is reaped by the watch.
    if (adapterInput_ >= 0) close(adapterInput_);
    adapterInput_ = -1;
}

void GtkImpressApplication::onAdapterExited(GPid pid, gint status, gpointer data) {
    auto* self = static_cast<GtkImpressApplication*>(data);
    QV_LOG_DEBUG("The LibreOffice adapter ended (status %d)", status);
    self->adapterWatch_ = 0; // the watch is gone once it has fired
    g_spawn_close_pid(pid);
    self->adapterPid_ = 0;
    if (self->adapterInput_ >= 0) close(self->adapterInput_);
    self->adapterInput_ = -1;
}

void GtkImpressApplication::reconnect() { adapter_->reconnect(); }

std::optional<ScriptingValue> GtkImpressApplication::get(const ObjectSpecifier& what, std::optional<double> timeLimit) {
    return adapter_->get(what, timeLimit);
}

std::optional<std::vector<ObjectSpecifier>> GtkImpressApplication::getElements(const ObjectSpecifier& what) {
    return adapter_->getElements(what);
}

void GtkImpressApplication::set(const ObjectSpecifier& what, const ScriptingValue& value) { adapter_->set(what, value); }

bool GtkImpressApplication::lastRequestTimedOut() const { return adapter_->lastRequestTimedOut(); }

} // namespace qv::gtk
