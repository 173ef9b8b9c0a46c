/*
 * Owns the open poll documents through shared pointers and publishes the last constructed
 * controller as the shared one. A document is kept only once its window controllers are built, and
 * closing removes it from the list while deferring its destruction to the run loop.
 */
#include "app/QVDocumentController.h"

#include <algorithm>

#include "document/QVPollDocument.h"
#include "platform/Platform.h"
#include "support/QVLogger.h"
#include "window/QVPanel.h"

namespace {
QVDocumentController* gShared = nullptr;
} // namespace

QVDocumentController::QVDocumentController() { gShared = this; }

QVDocumentController::~QVDocumentController() {
    // Leaves the pointer alone when a later controller has taken it over.
    if (gShared == this) gShared = nullptr;
}

QVDocumentController* QVDocumentController::sharedDocumentController() { return gShared; }

std::shared_ptr<QVPollDocument> QVDocumentController::openUntitledDocument() {
    auto document = QVPollDocument::create(this);
    if (!document) {
        QV_LOG_ERROR("The poll document could not be created");
        return nullptr;
    }
    if (!document->makeWindowControllers()) return nullptr;
    documents_.push_back(document);
    document->panel()->window().makeKeyAndOrderFront();
    return document;
}

void QVDocumentController::documentDidClose(QVPollDocument& document) {
    auto found = std::find_if(documents_.begin(), documents_.end(),
                              [&](const std::shared_ptr<QVPollDocument>& d) { return d.get() == &document; });
    if (found == documents_.end()) return;
    std::shared_ptr<QVPollDocument> closing = std::move(*found);
    documents_.erase(found);
    // The list's reference moves into the queued operation, which releases it after the current
    // event instead of inside the caller's close handling.
    qv::platform().runLoop().addOperation([closing]() mutable { closing.reset(); });
}
