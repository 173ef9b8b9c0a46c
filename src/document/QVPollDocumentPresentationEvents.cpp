// Presentation events: the monitors' notifications become page callbacks,
// and the page reads the monitors' state and writes the current slide's notes.
#include <nlohmann/json.hpp>

#include "app/QVConstants.h"
#include "document/QVPollDocument.h"
#include "presentation/QVKeynoteMonitor.h"
#include "presentation/QVPowerPointMonitor.h"
#include "support/QVJSON.h"
#include "support/QVNotificationCenter.h"

namespace {

// The slide a switch notification announces; none for a switch to no slide.
const QVSlideRecord* slideOf(const QVNotification& notification, const char* key) {
    // The user info must hold a QVSlideUserInfo map; anything else, including an empty std::any,
    // yields no slide.
    const auto* info = std::any_cast<QVSlideUserInfo>(&notification.userInfo);
    if (!info) return nullptr;
    auto found = info->find(key);
    if (found == info->end()) return nullptr;
    // Tries a Keynote slide first, then a PowerPoint slide; a value of any other type makes the
    // second any_cast return null.
    if (const auto* keynote = std::any_cast<QVKeynoteSlide>(&found->second)) return keynote;
    return std::any_cast<QVPowerPointSlide>(&found->second);
}

// Body text, notes and number of a slide: "", "" and -1 without one. A text
// the application did not give reads as empty, so every value is present.
struct SlideValues {
    std::string bodyText;
    std::string notes;
    // Stays -1 when no slide is present, so the page can tell "no slide" apart from a real slide
    // number.
    int32_t slideNumber = -1;
};

SlideValues valuesOf(const QVSlideRecord* slide) {
    if (!slide) return {};
    return {slide->bodyText().value_or(""), slide->notes().value_or(""), slide->slideNumber()};
}

// The two flag keys are passed in so that one builder serves both applications. With no slide,
// Keynote yields bodyText "", notes "", slideNumber -1 and the keynoteIsRunning and
// keynoteIsInSlideshow flags.
std::string statusJSON(const QVSlideRecord* slide, const char* runningKey, bool running, const char* slideshowKey,
                       bool inSlideshow) {
    SlideValues values = valuesOf(slide);
    nlohmann::json status = {{"bodyText", values.bodyText},
                             {"notes", values.notes},
                             {"slideNumber", values.slideNumber},
                             {runningKey, running},
                             {slideshowKey, inSlideshow}};
    return QVJSON::compactText(status);
}

// Gives the address of the held slide, or null when the holder is empty; it is only used inside
// the same call expression, while the holder still exists.
const QVSlideRecord* heldSlide(const auto& slide) { return slide ? &*slide : nullptr; }

} // namespace

// Each launch, quit or slideshow notification only runs the stored page script; the notification's
// contents are not read.
void QVPollDocument::keynoteDidLaunch(const QVNotification&) { runWebScript(keynoteDidLaunchWebScript_); }
void QVPollDocument::keynoteDidQuit(const QVNotification&) { runWebScript(keynoteDidQuitWebScript_); }
void QVPollDocument::keynoteDidStartSlideshow(const QVNotification&) { runWebScript(keynoteDidStartSlideshowWebScript_); }
void QVPollDocument::keynoteDidStopSlideshow(const QVNotification&) { runWebScript(keynoteDidStopSlideshowWebScript_); }
void QVPollDocument::powerPointDidLaunch(const QVNotification&) { runWebScript(powerPointDidLaunchWebScript_); }
void QVPollDocument::powerPointDidQuit(const QVNotification&) { runWebScript(powerPointDidQuitWebScript_); }
void QVPollDocument::powerPointDidStartSlideshow(const QVNotification&) {
    runWebScript(powerPointDidStartSlideshowWebScript_);
}
void QVPollDocument::powerPointDidStopSlideshow(const QVNotification&) {
    runWebScript(powerPointDidStopSlideshowWebScript_);
}

void QVPollDocument::keynoteDidSwitchSlides(const QVNotification& notification) {
    // Only the slide comes from the notification; whether the application is running or in a
    // slideshow is read from the shared monitor when the notification arrives.
    const QVSlideRecord* slide = slideOf(notification, QVKeynoteSlideKey);
    if (!keynoteDidSwitchSlidesMethodHandler_ || keynoteDidSwitchSlidesMethodHandler_->empty()) return;
    auto& monitor = QVKeynoteMonitor::sharedKeynoteMonitor();
    SlideValues values = valuesOf(slide);
    // Arguments go to the page in a fixed order: body text, notes, slide number, running, in
    // slideshow.
    callMethodHandler(keynoteDidSwitchSlidesMethodHandler_,
                      {values.bodyText, values.notes, values.slideNumber, monitor.keynoteIsRunning(),
                       monitor.keynoteIsInSlideshow()});
}

void QVPollDocument::powerPointDidSwitchSlides(const QVNotification& notification) {
    // Same flow as Keynote, reading the slide under QVPowerPointSlideKey and the flags from the
    // PowerPoint monitor.
    const QVSlideRecord* slide = slideOf(notification, QVPowerPointSlideKey);
    if (!powerPointDidSwitchSlidesMethodHandler_ || powerPointDidSwitchSlidesMethodHandler_->empty()) return;
    auto& monitor = QVPowerPointMonitor::sharedPowerPointMonitor();
    SlideValues values = valuesOf(slide);
    callMethodHandler(powerPointDidSwitchSlidesMethodHandler_,
                      {values.bodyText, values.notes, values.slideNumber, monitor.powerPointIsRunning(),
                       monitor.powerPointIsInSlideshow()});
}

std::string QVPollDocument::currentKeynoteStatus() const {
    auto& monitor = QVKeynoteMonitor::sharedKeynoteMonitor();
    // Built from the monitor's current state, not from any notification, so the page can ask at
    // any time.
    return statusJSON(heldSlide(monitor.keynoteSlide()), "keynoteIsRunning", monitor.keynoteIsRunning(),
                      "keynoteIsInSlideshow", monitor.keynoteIsInSlideshow());
}

std::string QVPollDocument::currentPowerPointStatus() const {
    auto& monitor = QVPowerPointMonitor::sharedPowerPointMonitor();
    return statusJSON(heldSlide(monitor.powerPointSlide()), "powerPointIsRunning", monitor.powerPointIsRunning(),
                      "powerPointIsInSlideshow", monitor.powerPointIsInSlideshow());
}

// The notes go to the shared monitor, which applies them to the presentation; the document keeps
// no copy of them.
void QVPollDocument::setKeynoteNotes(const std::string& notes) { QVKeynoteMonitor::sharedKeynoteMonitor().setNotes(notes); }

void QVPollDocument::setPowerPointNotes(const std::string& notes) {
    QVPowerPointMonitor::sharedPowerPointMonitor().setNotes(notes);
}
