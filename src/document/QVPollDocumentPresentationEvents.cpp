// Presentation events: the monitors' notifications become page callbacks.
#include "document/QVPollDocument.h"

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
