#include "presentation/QVKeynoteMonitor.h"

#include <new>
#include <unistd.h>

#include "app/QVConstants.h"
#include "platform/Platform.h"
#include "presentation/QVScriptingReplies.h"
#include "presentation/ShellTask.h"
#include "support/QVLogger.h"
#include "support/QVNotificationCenter.h"

#ifndef QV_DEFAULTS_PROGRAM
#define QV_DEFAULTS_PROGRAM "/usr/bin/defaults"
#endif

using qv::ObjectSpecifier;
using qv::QVFourCharCode;
using qv::ScriptingValue;

namespace {

const ObjectSpecifier kApplication;

// A reply of a kind the request never gives: Keynote raised an error instead
// of answering, which abandons the poll.
[[noreturn]] void unexpectedReply(const char* what) {
    throw QVScriptingError("QVUnexpectedReply", QVFormat("Keynote answered the %s request with a value of another kind", what));
}

// A failed playing read counts as not playing.
bool flagFrom(const std::optional<ScriptingValue>& reply, const char* what) {
    if (!reply) return false;
    if (auto* flag = std::get_if<bool>(&*reply)) return *flag;
    unexpectedReply(what);
}

// A failed number read counts as 0.
int32_t numberFrom(const std::optional<ScriptingValue>& reply, const char* what) {
    if (!reply) return 0;
    if (auto* number = std::get_if<int64_t>(&*reply)) return static_cast<int32_t>(*number);
    unexpectedReply(what);
}

// A failed text read is absent; so is the missing value.
std::optional<std::string> textFrom(const std::optional<ScriptingValue>& reply, const char* what) {
    if (!reply || QVIsMissingValue(reply)) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&*reply)) return *text;
    unexpectedReply(what);
}

// Quotes a program path for the shell unless it needs none.
std::string shellWord(const std::string& text) {
    if (text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") == std::string::npos)
        return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

QVKeynoteMonitor* gShared = nullptr;

} // namespace

QVKeynoteMonitor& QVKeynoteMonitor::sharedKeynoteMonitor() {
    if (!gShared) gShared = new QVKeynoteMonitor(); // lives for the process
    return *gShared;
}

void QVKeynoteMonitor::resetSharedKeynoteMonitor() {
    if (!gShared) return;
    // Polls the old instance queued find their loop gone and do nothing.
    gShared->~QVKeynoteMonitor();
    new (gShared) QVKeynoteMonitor();
}

QVKeynoteMonitor::QVKeynoteMonitor() {
    // Names the application only; no request is sent.
    if (auto* scripting = qv::platform().scripting()) keynote_ = scripting->application(bundleIdentifier);
}

bool QVKeynoteMonitor::hasApplication() {
    if (keynote_) return true;
    if (!reportedNoScripting_) {
        reportedNoScripting_ = true;
        QV_LOG_INFO("This desktop offers no way to reach Keynote; it is not watched");
    }
    return false;
}

void QVKeynoteMonitor::startKeynoteEventLoop() {
    if (loop_.started() || !hasApplication()) return;
    loop_.start();
}

void QVKeynoteMonitor::continueKeynoteEventLoop() { loop_.continueLoop(); }

void QVKeynoteMonitor::runKeynoteEventLoop() {
    if (!hasApplication()) return;
    // A failed read counts as not playing, 0 or absent text. Where Keynote
    // answers otherwise (no slideshow list, or a reply of another kind) the
    // rest of the poll is abandoned: flags and held slide stay as they were and
    // nothing more is posted, as the PowerPoint monitor's guard does; the next
    // poll still comes.
    try {
        poll();
    } catch (const QVScriptingError& error) {
        QV_LOG_DEBUG("Keynote poll abandoned: %s", error.what());
    }
    loop_.scheduleNextPoll();
}

void QVKeynoteMonitor::poll() {
    auto& center = QVNotificationCenter::defaultCenter();
    if (!keynote_->isRunning()) {
        if (keynoteIsRunning_) {
            QV_LOG_DEBUG("Keynote is not running anymore");
            keynoteIsRunning_ = false;
            center.postNotificationName(QVKeynoteDidQuitNotification, this);
        }
        return;
    }
    keynote_->reconnect();
    if (!keynoteIsRunning_) {
        QV_LOG_DEBUG("Keynote is now running");
        keynoteIsRunning_ = true;
        center.postNotificationName(QVKeynoteDidLaunchNotification, this);
    }

    bool playing = flagFrom(request(kApplication.property(QVFourCharCode("Plng"))), "playing");

    auto slideshow = getCurrentSlide();
    if (!slideshow) {
        if (keynoteSlide_) {
            QV_LOG_DEBUG("No active Keynote slide anymore");
            keynoteSlide_.reset();
            center.postNotificationName(QVKeynoteDidSwitchSlidesNotification, this);
        }
    } else {
        bool slideshowPlaying = flagFrom(request(slideshow->property(QVFourCharCode("Plng"))), "playing");
        ObjectSpecifier slide = slideshow->property(QVFourCharCode("KnCS"));
        QVKeynoteSlide record;
        record.setNotes(textFrom(request(slide.property(QVFourCharCode("KnSn"))), "notes"));
        record.setUniqueId(numberFrom(request(slide.property(QVFourCharCode("ID  "))), "id"));
        record.setBodyText(textFrom(request(slide.property(QVFourCharCode("btxt"))), "body"));
        record.setSlideNumber(numberFrom(request(slide.property(QVFourCharCode("KSdN"))), "slide number"));

        bool changed = !keynoteSlide_ || !(*keynoteSlide_ == record);
        // While the application plays but the chosen slideshow does not, the
        // slide read is not the one on show: keep the old one.
        if (changed && (!playing || slideshowPlaying)) {
            QV_LOG_DEBUG("Keynote slide changed to slideNumber = %d", record.slideNumber());
            keynoteSlide_ = record;
            center.postNotificationName(QVKeynoteDidSwitchSlidesNotification, this,
                                        QVSlideUserInfo{{QVKeynoteSlideKey, record}});
        }
    }

    if (playing && !keynoteIsInSlideshow_) {
        QV_LOG_DEBUG("Keynote is in slideshow mode");
        keynoteIsInSlideshow_ = true;
        center.postNotificationName(QVKeynoteDidStartSlideshowNotification, this);
    } else if (!playing && keynoteIsInSlideshow_) {
        QV_LOG_DEBUG("Keynote is not in slideshow mode anymore");
        keynoteIsInSlideshow_ = false;
        center.postNotificationName(QVKeynoteDidStopSlideshowNotification, this);
    }
}

std::optional<ScriptingValue> QVKeynoteMonitor::request(const ObjectSpecifier& what, std::optional<double> timeLimit) {
    auto reply = keynote_->get(what, timeLimit);
    QVAbandonPollIfTimedOut(*keynote_, "Keynote");
    return reply;
}

std::optional<std::vector<ObjectSpecifier>> QVKeynoteMonitor::requestElements(const ObjectSpecifier& what) {
    auto reply = keynote_->getElements(what);
    QVAbandonPollIfTimedOut(*keynote_, "Keynote");
    return reply;
}

std::optional<ObjectSpecifier> QVKeynoteMonitor::getCurrentSlide() {
    if (!keynoteIsRunning_ || !keynote_) return std::nullopt;
    auto slideshows = requestElements(kApplication.elements(QVFourCharCode("docu")));
    if (!slideshows) throw QVScriptingError("QVNoReply", "Keynote gave no list of slideshows");
    if (slideshows->empty()) return std::nullopt;
    for (const auto& slideshow : *slideshows)
        if (flagFrom(request(slideshow.property(QVFourCharCode("Plng"))), "playing")) return slideshow;
    return slideshows->front();
}

void QVKeynoteMonitor::setNotes(const std::string& notes) {
    try {
        auto slideshow = getCurrentSlide();
        if (!slideshow) return;
        keynote_->set(slideshow->property(QVFourCharCode("KnCS")).property(QVFourCharCode("KnSn")), notes);
    } catch (const QVScriptingError& error) {
        QV_LOG_ERROR("Unable to write the notes of the current Keynote slide: %s", error.what());
    }
}

void QVKeynoteMonitor::checkAndSetKeynotePreferences() { checkAndSetKeynotePreferences(QV_DEFAULTS_PROGRAM); }

void QVKeynoteMonitor::checkAndSetKeynotePreferences(const std::string& defaultsProgram) {
    // Where the defaults program does not exist, Keynote's preferences cannot
    // exist either: there is nothing to check.
    if (access(defaultsProgram.c_str(), X_OK) != 0) {
        QV_LOG_INFO("No defaults program at %s; Keynote's presentation preferences are not checked",
                    defaultsProgram.c_str());
        return;
    }
    std::string program = shellWord(defaultsProgram);
    std::string domain = std::string(" ") + bundleIdentifier + " ";
    auto playWellWithOthers =
        ShellTask::executeShellCommandSynchronously(program + " read" + domain + "PresentationModePlayWellWithOthers");
    auto mouseVisibility = ShellTask::executeShellCommandSynchronously(program + " read" + domain + "MouseVisibility");
    bool wrote = false;
    if (playWellWithOthers != std::optional<std::string>("1\n")) {
        ShellTask::executeShellCommandSynchronously(program + " write" + domain + "PresentationModePlayWellWithOthers 1");
        wrote = true;
    }
    if (mouseVisibility != std::optional<std::string>("2\n")) {
        ShellTask::executeShellCommandSynchronously(program + " write" + domain + "MouseVisibility 2");
        wrote = true;
    }
    if (wrote && keynote_ && keynote_->isRunning()) {
        qv::AlertRequest alert;
        alert.messageText = "We had to configure Keynote for you but Keynote is currently running. In order for the "
                            "changes to take effect, please restart Keynote.";
        alert.buttons = {"OK"};
        qv::platform().alerts().runModal(alert);
    }
}
