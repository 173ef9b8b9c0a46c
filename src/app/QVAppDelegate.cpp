#include "app/QVAppDelegate.h"

#include "app/QVConstants.h"
#include "app/QVDocumentController.h"
#include "support/QVNotificationCenter.h"

void QVAppDelegate::applicationDidFinishLaunching() {
    // The presentation monitors start here once they exist; nothing else
    // needs to run before the first document opens.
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
