#pragma once

#include "platform/Application.h"

class QVDocumentController;
class QVKeynoteMonitor;
class QVPowerPointMonitor;

// The application's delegate: starts what runs for the application's whole
// life and answers the desktop's questions about documents.
class QVAppDelegate {
public:
    explicit QVAppDelegate(QVDocumentController& documents) : documents_(documents) {}

    void applicationDidFinishLaunching();
    // Posts the reopen notification; true when no document is open, so that
    // the framework opens a new one.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool applicationShouldOpenUntitledFile() { return true; }

    QVKeynoteMonitor* keynoteMonitor() const { return keynoteMonitor_; }
    QVPowerPointMonitor* powerPointMonitor() const { return powerPointMonitor_; }

private:
    QVDocumentController& documents_;
    // The shared monitors, held for the application's life once launched.
    QVKeynoteMonitor* keynoteMonitor_ = nullptr;
    QVPowerPointMonitor* powerPointMonitor_ = nullptr;
};

// The document framework: launches, reopens and opens untitled documents as
// the delegate answers.
class QVApplication : public qv::ApplicationEvents {
public:
    QVApplication(QVAppDelegate& delegate, QVDocumentController& documents)
        : delegate_(delegate), documents_(documents) {}
    void applicationDidFinishLaunching() override;
    void applicationReopenRequested(bool hasVisibleWindows) override;

private:
    QVAppDelegate& delegate_;
    QVDocumentController& documents_;
};
