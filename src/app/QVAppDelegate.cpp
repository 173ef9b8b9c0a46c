#include "app/QVAppDelegate.h"

#include "app/QVConstants.h"
#include "app/QVDocumentController.h"
#include "presentation/QVKeynoteMonitor.h"
#include "presentation/QVPowerPointMonitor.h"
#include "support/QVDirectories.h"
#include "support/QVNotificationCenter.h"
#include "support/QVPropertyList.h"

void QVAppDelegate::applicationDidFinishLaunching() {
    // Writes of the preferences that were cut short (a crash, a kill) leave
    // their temporary files behind; no write can be under way this early.
    if (auto directory = applicationSupportDirectory())
        QVPropertyList::removeStaleTemporaryFiles(*directory + "/" + QVPreferencesPropertyListFileName);

    // The monitors run for the application's whole life, document or not.
    keynoteMonitor_ = &QVKeynoteMonitor::sharedKeynoteMonitor();
    keynoteMonitor_->startKeynoteEventLoop();
    keynoteMonitor_->checkAndSetKeynotePreferences();
    powerPointMonitor_ = &QVPowerPointMonitor::sharedPowerPointMonitor();
    powerPointMonitor_->startPowerPointEventLoop();
    powerPointMonitor_->checkAndSetImpressPreferences();
}

bool QVAppDelegate::applicationShouldHandleReopen(bool /*hasVisibleWindows*/) {
    QVNotificationCenter::defaultCenter().postNotificationName(QVApplicationShouldHandleReopen, this);
    return documents_.documents().empty();
}

void QVApplication::applicationDidFinishLaunching() {
    delegate_.applicationDidFinishLaunching();
    if (delegate_.applicationShouldOpenUntitledFile()) documents_.openUntitledDocument();
}

void QVApplication::applicationReopenRequested(bool hasVisibleWindows) {
    if (delegate_.applicationShouldHandleReopen(hasVisibleWindows) && delegate_.applicationShouldOpenUntitledFile())
        documents_.openUntitledDocument();
}
