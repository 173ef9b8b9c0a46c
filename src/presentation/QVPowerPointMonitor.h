#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Scripting.h"
#include "presentation/QVPollLoop.h"
#include "presentation/QVPowerPointSlide.h"

// Watches PowerPoint for the whole application, as the Keynote monitor does
// Keynote: one guarded poll every 0.5 s on the main operation queue, each
// change posted on the default notification centre.
class QVPowerPointMonitor {
public:
    static constexpr const char* bundleIdentifier = "com.microsoft.Powerpoint";

    static QVPowerPointMonitor& sharedPowerPointMonitor();
    // Forgets the shared instance's state and application reference, so that
    // the next use starts afresh against the platform set now. For tests.
    static void resetSharedPowerPointMonitor();

    QVPowerPointMonitor(const QVPowerPointMonitor&) = delete;
    QVPowerPointMonitor& operator=(const QVPowerPointMonitor&) = delete;

    void startPowerPointEventLoop();
    void continuePowerPointEventLoop();
    void runPowerPointEventLoop();
    // The slide of the running show, else the one the active window shows
    // (a reference that follows that window); none when there is neither.
    std::optional<qv::ObjectSpecifier> getCurrentSlide();
    // Writes the notes with every line end as "\r\n".
    void setNotes(const std::string& notes);
    // Where LibreOffice Impress stands for PowerPoint, makes sure its user
    // profile lets it accept the system's connection at start. LibreOffice
    // writes its settings back when it quits, so while it runs the setting
    // waits until it has quit, and the user is asked to restart it.
    void checkAndSetImpressPreferences();

    const std::optional<QVPowerPointSlide>& powerPointSlide() const { return powerPointSlide_; }
    bool powerPointIsRunning() const { return powerPointIsRunning_; }
    bool powerPointIsInSlideshow() const { return powerPointIsInSlideshow_; }
    bool startedPowerPointEventLoop() const { return loop_.started(); }

private:
    QVPowerPointMonitor();
    void poll();
    // Requests of a poll; they throw when the application did not answer in time.
    std::optional<qv::ScriptingValue> request(const qv::ObjectSpecifier& what, std::optional<double> timeLimit = {});
    std::optional<std::vector<qv::ObjectSpecifier>> requestElements(const qv::ObjectSpecifier& what);
    bool hasApplication();

    std::shared_ptr<qv::ScriptingApplication> powerpoint_;
    bool powerPointIsRunning_ = false;
    bool powerPointIsInSlideshow_ = false;
    bool impressConfigurationPending_ = false;
    std::optional<QVPowerPointSlide> powerPointSlide_;
    bool reportedNoScripting_ = false;
    QVPollLoop loop_{[this] { runPowerPointEventLoop(); }};
};
