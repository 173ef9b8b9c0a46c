/*
 * Builds the application menu as a flat list of items and routes every choice through validation
 * before acting. Each item has a title, an action name, an optional shortcut and a separator flag.
 * Reopen, hide and quit are answered by the application itself. Every other action goes to the
 * target document, which must also validate it. The menu delegate is built around a callback that
 * lists the open documents' panels, and it is told when the menu opens and closes.
 */
#include "app/QVMainMenu.h"

#include <algorithm>

#include "app/QVConstants.h"
#include "app/QVDocumentController.h"
#include "document/QVPollDocument.h"
#include "platform/Platform.h"
#include "support/QVLogger.h"
#include "window/QVPanel.h"

namespace {

qv::Menu makeMenu() {
    qv::Menu menu;
    menu.title = QVDefaultWindowTitle;
    // The shortcut defaults to none; the fourth field marks a separator and is false for every
    // real item.
    auto item = [&](const char* title, const char* action, const char* key = "") {
        menu.items.push_back({title, action, key, false});
    };
    auto separator = [&] { menu.items.push_back({"", "", "", true}); };
    item("Show Quorvia", QVReopenAction);
    separator();
    item("Quorvia Help", QVShowMyHelpAction, "F1");
    item("Getting Started", QVShowGettingStartedHelpAction);
    item("Setting Up Presentations", QVShowSettingUpPresentationsHelpAction);
    item("Live Presentation", QVShowLivePresentationHelpAction);
    item("Tips and Troubleshooting", QVShowTroubleshootingHelpAction);
    separator();
    item("Log Out", QVLogoutAction);
    separator();
    item("Full Screen", QVToggleFullScreenModeAction, "F11");
    item("Minimize", QVPerformMiniaturizeAction);
    item("Close Window", QVPerformCloseAction, "Ctrl+W");
    item("Hide Quorvia", QVHideAction);
    separator();
    item("Quit", QVTerminateAction, "Ctrl+Q");
    return menu;
}

// Separators are skipped, so their empty action never matches; the first matching item wins, and
// null means the action is not on the menu.
const qv::MenuItem* itemWithAction(const qv::Menu& menu, const std::string& action) {
    for (const auto& item : menu.items)
        if (!item.separator && item.action == action) return &item;
    return nullptr;
}

} // namespace

QVMainMenu::QVMainMenu(QVDocumentController& documents)
    : documents_(documents), levels_([&documents] {
          std::vector<QVPanel*> panels;
          for (const auto& document : documents.documents())
              if (document->panel()) panels.push_back(document->panel());
          return panels;
      }),
      menu_(makeMenu()) {}

void QVMainMenu::menuWillOpen(const qv::Menu& menu) { levels_.menuWillOpen(&menu); }
void QVMainMenu::menuDidClose(const qv::Menu& menu) { levels_.menuDidClose(&menu); }

std::shared_ptr<QVPollDocument> QVMainMenu::targetDocument() const {
    std::shared_ptr<QVPollDocument> latest;
    for (const auto& document : documents_.documents()) {
        QVPanel* panel = document->panel();
        if (!panel) continue;
        if (panel->window().isKeyWindow()) return document;
        // Without a key window, the largest lastActivated value wins; on a tie, the earlier
        // document in the list stays.
        if (!latest || panel->lastActivated() > latest->panel()->lastActivated()) latest = document;
    }
    return latest;
}

bool QVMainMenu::validateMenuItem(const qv::MenuItem& item) {
    if (item.separator) return false;
    // What the application answers itself, document or not.
    if (item.action == QVReopenAction || item.action == QVTerminateAction) return true;
    // Hide is enabled only while the application is not hidden.
    if (item.action == QVHideAction) return !qv::platform().application().isHidden();
    auto document = targetDocument();
    // Any other item is disabled when no document has a panel, and otherwise is left to the target
    // document's own validation.
    return document && document->validateUserInterfaceItem(item);
}

void QVMainMenu::performAction(const std::string& action) {
    const qv::MenuItem* item = itemWithAction(menu_, action);
    // Validation is repeated when an action is performed, so an action that is not on the menu, or
    // is disabled now, is only logged.
    if (!item || !validateMenuItem(*item)) {
        QV_LOG_DEBUG("Menu item %s is not enabled now", action.c_str());
        return;
    }
    auto& application = qv::platform().application();
    if (action == QVTerminateAction) return application.terminate();
    if (action == QVHideAction) return application.hide();
    if (action == QVReopenAction) {
        // As launching the application again: hidden windows come back, a
        // missing poll window is opened, a small one may dance.
        if (application.isHidden()) application.unhide();
        return application.requestReopen();
    }
    auto document = targetDocument();
    if (!document) return;
    if (action == QVLogoutAction) document->logout();
    else if (action == QVToggleFullScreenModeAction) document->toggleFullScreenMode();
    else if (action == QVPerformCloseAction) document->panel()->performClose();
    else if (action == QVPerformMiniaturizeAction) document->panel()->performMiniaturize();
    else if (action == QVShowMyHelpAction) document->showMyHelp(std::nullopt);
    else if (action == QVShowGettingStartedHelpAction) document->showGettingStartedHelp();
    else if (action == QVShowSettingUpPresentationsHelpAction) document->showSettingUpPresentationsHelp();
    else if (action == QVShowLivePresentationHelpAction) document->showLivePresentationHelp();
    else if (action == QVShowTroubleshootingHelpAction) document->showTroubleshootingHelp();
}
