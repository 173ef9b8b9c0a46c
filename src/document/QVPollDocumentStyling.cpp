// Styling: how the poll window looks and what it is called.
#include "app/QVConstants.h"
#include "document/QVPollDocument.h"
#include "platform/Platform.h"
#include "window/QVPanel.h"

QVPollDocument::Text QVPollDocument::windowTitle() const { return panel_ ? panel_->lastWindowTitle() : Text(); }

void QVPollDocument::setWindowTitle(const Text& title) {
    if (!panel_) return;
    panel_->setLastWindowTitle(title);
    qv::platform().application().addWindowsItem(panel_->window(), title.value_or(""));
}
