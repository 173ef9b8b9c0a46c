/*
 * Watches PowerPoint by polling it through the platform's scripting interface on a QVPollLoop.
 * Each poll posts notifications when the application launches or quits, when the shown slide
 * changes and when a slide show starts or stops. A slide is taken from the running show's position
 * when there is one, otherwise from the editing window. Before a poll, a pending profile
 * configuration for the Impress host is retried, using QVImpressProfile's reader and writer. A
 * single shared instance exists, and it can be rebuilt in place.
 */
#include "presentation/QVPowerPointMonitor.h"

#include <new>

#include "app/QVConstants.h"
#include "platform/Platform.h"
#include "presentation/QVImpressProfile.h"
#include "presentation/QVScriptingReplies.h"
#include "support/QVLogger.h"
#include "support/QVNotificationCenter.h"

using qv::ObjectSpecifier;
using qv::QVFourCharCode;
using qv::ScriptingValue;

namespace {

const ObjectSpecifier kApplication;
// The slide show state that counts as running.
constexpr qv::ScriptingEnumerated kSlideShowStateRunning{QVFourCharCode("enum"), 0x00D30001};
// How long the editing window's slide may take to answer.
constexpr double kEditingSlideTimeLimit = 5;

// These helpers only build references; nothing is sent until request or requestElements uses them.
ObjectSpecifier activePresentation() { return kApplication.property(QVFourCharCode("AAPr")); }
ObjectSpecifier slideshowView() {
    return activePresentation().property(QVFourCharCode("pSSw")).property(QVFourCharCode("PSSv"));
}
ObjectSpecifier textContent(const ObjectSpecifier& shape) {
    return shape.property(QVFourCharCode("TxTF")).property(QVFourCharCode("TObj")).property(QVFourCharCode("pTdT"));
}

// No reply, or a reply of another kind, reads as 0; a 64-bit number is cut to 32 bits.
int32_t numberFrom(const std::optional<ScriptingValue>& reply) {
    if (reply)
        if (auto* number = std::get_if<int64_t>(&*reply)) return static_cast<int32_t>(*number);
    return 0;
}

// No reply counts as an empty list, so the loops over it run zero times.
size_t countOf(const std::optional<std::vector<ObjectSpecifier>>& list) { return list ? list->size() : 0; }

QVPowerPointMonitor* gShared = nullptr;

} // namespace

QVPowerPointMonitor& QVPowerPointMonitor::sharedPowerPointMonitor() {
    if (!gShared) gShared = new QVPowerPointMonitor(); // lives for the process
    return *gShared;
}

void QVPowerPointMonitor::resetSharedPowerPointMonitor() {
    if (!gShared) return;
    // Polls the old instance queued find their loop gone and do nothing.
    gShared->~QVPowerPointMonitor();
    new (gShared) QVPowerPointMonitor();
}

QVPowerPointMonitor::QVPowerPointMonitor() {
    // Names the application only; no request is sent.
    if (auto* scripting = qv::platform().scripting()) powerpoint_ = scripting->application(bundleIdentifier);
}

// The missing scripting interface is logged only once, however many polls ask.
bool QVPowerPointMonitor::hasApplication() {
    if (powerpoint_) return true;
    if (!reportedNoScripting_) {
        reportedNoScripting_ = true;
        QV_LOG_INFO("This desktop offers no way to reach PowerPoint; it is not watched");
    }
    return false;
}

void QVPowerPointMonitor::startPowerPointEventLoop() {
    if (loop_.started() || !hasApplication()) return;
    loop_.start();
}

void QVPowerPointMonitor::continuePowerPointEventLoop() { loop_.continueLoop(); }

void QVPowerPointMonitor::runPowerPointEventLoop() {
    if (!hasApplication()) return;
    // While the flag is set, each poll retries the configuration before reading PowerPoint.
    if (impressConfigurationPending_) checkAndSetImpressPreferences();
    // A failure abandons the rest of the poll; what it set before stays, and
    // polling goes on. Anything else is passed on once the next poll is set.
    try {
        poll();
    } catch (const QVScriptingError& error) {
        QVDiagnosticLog::write(QVFormat("main: Caught %s: %s", error.name().c_str(), error.what()));
    } catch (...) {
        // Any other exception still gets the next poll scheduled before it propagates, so polling
        // does not stop.
        loop_.scheduleNextPoll();
        throw;
    }
    loop_.scheduleNextPoll();
}

void QVPowerPointMonitor::poll() {
    auto& center = QVNotificationCenter::defaultCenter();
    if (!powerpoint_->isRunning()) {
        if (powerPointIsRunning_) {
            QV_LOG_DEBUG("PowerPoint is not running anymore");
            powerPointIsRunning_ = false;
            center.postNotificationName(QVPowerPointDidQuitNotification, this);
        }
        return;
    }
    // Runs on every poll in which the application is running, before any request.
    powerpoint_->reconnect();
    if (!powerPointIsRunning_) {
        QV_LOG_DEBUG("PowerPoint is now running");
        powerPointIsRunning_ = true;
        center.postNotificationName(QVPowerPointDidLaunchNotification, this);
    }

    auto slide = getCurrentSlide();
    if (!slide) {
        if (powerPointSlide_) {
            QV_LOG_DEBUG("No active PowerPoint slide anymore");
            powerPointSlide_.reset();
            center.postNotificationName(QVPowerPointDidSwitchSlidesNotification, this);
        }
    } else {
        std::string bodyText;
        ObjectSpecifier shapes = slide->elements(QVFourCharCode("pShp"));
        size_t shapeCount = countOf(requestElements(shapes));
        // Element indexes start at 1. Each shape's text is followed by a newline, so two text
        // shapes "Title" and "Body" give "Title\nBody\n".
        for (size_t i = 1; i <= shapeCount; ++i) {
            auto text = request(textContent(shapes.at(int32_t(i))));
            if (QVIsMissingValue(text)) continue; // a shape without text, such as a picture
            auto* content = text ? std::get_if<std::string>(&*text) : nullptr;
            // Throwing here leaves the held slide unchanged, and the rest of the poll, including
            // the slide show state, is skipped.
            if (!content)
                throw QVScriptingError("QVInvalidArgumentException",
                                       QVFormat("shape %zu of the slide gave no text to append", i));
            bodyText += *content;
            bodyText += "\n";
        }

        // Starts as an empty string, so a notes page with fewer than two shapes gives "" rather
        // than absent notes.
        std::optional<std::string> notes = std::string();
        ObjectSpecifier notesShapes = slide->property(QVFourCharCode("sNsP")).elements(QVFourCharCode("pShp"));
        if (countOf(requestElements(notesShapes)) >= 2) {
            auto text = request(textContent(notesShapes.at(2)));
            if (!QVIsMissingValue(text)) {
                auto* content = text ? std::get_if<std::string>(&*text) : nullptr;
                // A failed read or a non-text reply makes the notes absent, while the missing
                // value keeps "".
                notes = content ? std::optional<std::string>(*content) : std::nullopt;
            }
        }

        QVPowerPointSlide record;
        record.setNotes(notes);
        record.setBodyText(bodyText);
        record.setUniqueId(numberFrom(request(slide->property(QVFourCharCode("SlID")))));
        record.setSlideNumber(numberFrom(request(slide->property(QVFourCharCode("SIdX")))));
        // Compared by value, so a poll that reads the same slide posts nothing.
        if (!powerPointSlide_ || !(*powerPointSlide_ == record)) {
            QV_LOG_DEBUG("PowerPoint slide changed to slideNumber = %d", record.slideNumber());
            powerPointSlide_ = record;
            center.postNotificationName(QVPowerPointDidSwitchSlidesNotification, this,
                                        QVSlideUserInfo{{QVPowerPointSlideKey, record}});
        }
    }

    // Anything but the running enumeration, including no reply, counts as not in a slide show.
    auto state = request(slideshowView().property(QVFourCharCode("SsTe")));
    auto* enumerated = state ? std::get_if<qv::ScriptingEnumerated>(&*state) : nullptr;
    if (enumerated && *enumerated == kSlideShowStateRunning) {
        if (!powerPointIsInSlideshow_) {
            QV_LOG_DEBUG("PowerPoint is in slideshow mode");
            powerPointIsInSlideshow_ = true;
            center.postNotificationName(QVPowerPointDidStartSlideshowNotification, this);
        }
    } else if (powerPointIsInSlideshow_) {
        QV_LOG_DEBUG("PowerPoint is not in slideshow mode anymore");
        powerPointIsInSlideshow_ = false;
        center.postNotificationName(QVPowerPointDidStopSlideshowNotification, this);
    }
}

std::optional<ScriptingValue> QVPowerPointMonitor::request(const ObjectSpecifier& what, std::optional<double> timeLimit) {
    auto reply = powerpoint_->get(what, timeLimit);
    QVAbandonPollIfTimedOut(*powerpoint_, "PowerPoint");
    return reply;
}

std::optional<std::vector<ObjectSpecifier>> QVPowerPointMonitor::requestElements(const ObjectSpecifier& what) {
    auto reply = powerpoint_->getElements(what);
    QVAbandonPollIfTimedOut(*powerpoint_, "PowerPoint");
    return reply;
}

std::optional<ObjectSpecifier> QVPowerPointMonitor::getCurrentSlide() {
    ObjectSpecifier position = slideshowView().property(QVFourCharCode("ScSp"));
    auto shown = request(position);
    if (shown && !QVIsMissingValue(shown)) {
        auto slides = requestElements(activePresentation().elements(QVFourCharCode("pSLD")));
        // The position is read a second time, after the slide list.
        int32_t at = numberFrom(request(position));
        size_t count = countOf(slides);
        // Example: a position of 5 with 4 slides, or of 0, throws and abandons the poll; a
        // position of 4 selects the fourth slide, at index 3.
        if (at < 1 || size_t(at) > count)
            throw QVScriptingError("QVRangeException",
                                   QVFormat("show position %d lies beyond the %zu slides", at, count));
        return (*slides)[size_t(at) - 1];
    }
    ObjectSpecifier editingSlide =
        kApplication.property(QVFourCharCode("AAWn")).property(QVFourCharCode("pVEW")).property(QVFourCharCode("pSLD"));
    // This read has a limit of its own, and running out of it means no slide
    // rather than a hung application.
    auto selected = powerpoint_->get(editingSlide, kEditingSlideTimeLimit);
    if (!selected || QVIsMissingValue(selected)) return std::nullopt;
    // The reference itself, so that later requests follow whatever slide the
    // window shows then.
    return editingSlide;
}

// Every line break becomes "\r\n": "a\nb" gives "a\r\nb", and "a\r\nb" also gives "a\r\nb" because
// its '\r' is dropped. A lone '\r' is kept.
void QVPowerPointMonitor::setNotes(const std::string& notes) {
    std::string converted;
    for (size_t i = 0; i < notes.size(); ++i) {
        if (notes[i] == '\r' && i + 1 < notes.size() && notes[i + 1] == '\n') continue; // its line feed follows
        if (notes[i] == '\n') converted += '\r';
        converted += notes[i];
    }
    // Nothing is sent unless a poll has seen the application running.
    if (!powerPointIsRunning_ || !powerpoint_) return;
    try {
        auto slide = getCurrentSlide();
        if (!slide) return;
        ObjectSpecifier notesShapes = slide->property(QVFourCharCode("sNsP")).elements(QVFourCharCode("pShp"));
        // Writes only when the notes page has a second shape, the same shape poll reads the notes
        // from.
        if (countOf(requestElements(notesShapes)) >= 2) powerpoint_->set(textContent(notesShapes.at(2)), converted);
    } catch (const QVScriptingError& error) {
        QV_LOG_ERROR("Unable to write the notes of the current PowerPoint slide: %s", error.what());
    }
}

void QVPowerPointMonitor::checkAndSetImpressPreferences() {
    auto* scripting = qv::platform().scripting();
    qv::ImpressHost* host = scripting ? scripting->impressHost() : nullptr;
    // Without a host the pending flag is left as it is, so a pending configuration is retried on
    // the next poll.
    if (!host) return;
    std::string path = host->profileSettingsPath();
    std::string accept = host->acceptConnection();
    auto reading = QVReadImpressAcceptSetting(path, accept);
    switch (reading.setting) {
    // Ours, Other and Unreadable all clear the flag, so none of them is retried.
    case QVImpressAcceptSetting::Ours:
        impressConfigurationPending_ = false;
        return;
    case QVImpressAcceptSetting::Other:
        QV_LOG_ERROR("LibreOffice accepts connections at \"%s\" by its profile's own setting; it is left as it is, "
                     "so Impress cannot be followed",
                     reading.detail.c_str());
        impressConfigurationPending_ = false;
        return;
    case QVImpressAcceptSetting::Unreadable:
        QV_LOG_ERROR("LibreOffice's settings in %s are left untouched: %s", path.c_str(), reading.detail.c_str());
        impressConfigurationPending_ = false;
        return;
    case QVImpressAcceptSetting::Missing:
        break;
    }
    if (host->isLibreOfficeRunning()) {
        // The alert is shown only on the first time through; each later poll returns here until
        // the application has quit.
        if (!impressConfigurationPending_) {
            impressConfigurationPending_ = true;
            qv::AlertRequest alert;
            alert.messageText = "We had to configure LibreOffice for you but LibreOffice is currently running. In "
                                "order for the changes to take effect, please restart LibreOffice.";
            alert.buttons = {"OK"};
            qv::platform().alerts().runModal(alert);
        }
        return;
    }
    // Cleared before writing, so a failed write is logged once and not retried.
    impressConfigurationPending_ = false;
    std::string error;
    if (QVAddImpressAcceptSetting(path, accept, &error))
        QV_LOG_INFO("LibreOffice will accept the connection that follows Impress from its next start (%s)",
                    path.c_str());
    else
        QV_LOG_ERROR("Could not configure LibreOffice in %s: %s", path.c_str(), error.c_str());
}
