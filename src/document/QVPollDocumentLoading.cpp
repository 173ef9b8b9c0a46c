// Page loading: what the document answers the web view while the page loads.
#include "document/QVPollDocument.h"
#include "support/QVLogger.h"

bool QVPollDocument::logJavaScriptString(const Text& message) {
    QV_LOG_INFO("JSLog - %s", message ? message->c_str() : "(null)");
    return true;
}

bool QVPollDocument::shouldChangeSelectedRange(const qv::WebSelectionProposal& proposal) {
    if (webViewDebuggingEnabled_) return true;
    return proposal.hasRange && proposal.startsAndEndsInOneContainer && proposal.containerIsContentEditable;
}
