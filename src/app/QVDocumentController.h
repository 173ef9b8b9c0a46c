#pragma once

#include <memory>
#include <vector>

class QVPollDocument;

// The application's open documents: opens untitled poll documents and lets
// go of each when its window closes.
class QVDocumentController {
public:
    QVDocumentController();
    ~QVDocumentController();
    QVDocumentController(const QVDocumentController&) = delete;
    QVDocumentController& operator=(const QVDocumentController&) = delete;
    // The application's document controller: the one made last that still exists.
    static QVDocumentController* sharedDocumentController();

    const std::vector<std::shared_ptr<QVPollDocument>>& documents() const { return documents_; }
    // Creates a document, sets its window up and shows it; none on failure.
    std::shared_ptr<QVPollDocument> openUntitledDocument();
    // The document's window closed. The document is destroyed once the
    // current event has been handled, never while its own code runs.
    void documentDidClose(QVPollDocument& document);

private:
    std::vector<std::shared_ptr<QVPollDocument>> documents_;
};
