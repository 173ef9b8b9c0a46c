#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Scripting.h"
#include "presentation/QVPollLoop.h"
#include "presentation/QVKeynoteSlide.h"

// Watches Keynote for the whole application: every 0.5 s a poll on the main
// operation queue reads whether it runs, whether a slideshow plays and which
// slide is current, and posts each change on the default notification centre.
class QVKeynoteMonitor {
public:
    static constexpr const char* bundleIdentifier = "com.apple.iWork.Keynote";

    // The one instance, made on first use from the platform's scripting
    // interface; it lives for the process.
    static QVKeynoteMonitor& sharedKeynoteMonitor();
    // Forgets the shared instance's state and application reference, so that
    // the next use starts afresh against the platform set now. For tests.
    static void resetSharedKeynoteMonitor();

    QVKeynoteMonitor(const QVKeynoteMonitor&) = delete;
    QVKeynoteMonitor& operator=(const QVKeynoteMonitor&) = delete;

    void startKeynoteEventLoop();
    void continueKeynoteEventLoop();
    void runKeynoteEventLoop();
    // The slideshow whose current slide is tracked: the first playing one,
    // else the first one; none when Keynote runs no slideshow.
    std::optional<qv::ObjectSpecifier> getCurrentSlide();
    void setNotes(const std::string& notes);
    // Makes sure Keynote lets the system's window float over a playing show
    // and keeps the pointer visible, using the defaults program.
    void checkAndSetKeynotePreferences();
    void checkAndSetKeynotePreferences(const std::string& defaultsProgram);

    const std::optional<QVKeynoteSlide>& keynoteSlide() const { return keynoteSlide_; }
    bool keynoteIsRunning() const { return keynoteIsRunning_; }
    bool keynoteIsInSlideshow() const { return keynoteIsInSlideshow_; }
    bool startedKeynoteEventLoop() const { return loop_.started(); }

private:
    QVKeynoteMonitor();
    void poll();
    // Requests of a poll; they throw when the application did not answer in time.
    std::optional<qv::ScriptingValue> request(const qv::ObjectSpecifier& what, std::optional<double> timeLimit = {});
    std::optional<std::vector<qv::ObjectSpecifier>> requestElements(const qv::ObjectSpecifier& what);
    bool hasApplication();

    std::shared_ptr<qv::ScriptingApplication> keynote_;
    bool keynoteIsRunning_ = false;
    bool keynoteIsInSlideshow_ = false;
    std::optional<QVKeynoteSlide> keynoteSlide_;
    bool reportedNoScripting_ = false;
    QVPollLoop loop_{[this] { runKeynoteEventLoop(); }};
};
