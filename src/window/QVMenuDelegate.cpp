#include "window/QVMenuDelegate.h"

#include "platform/Window.h"
#include "support/QVLogger.h"
#include "window/QVPanel.h"

namespace {
// The main-menu level, asked for each time it is needed.
int mainMenuLevel() { return qv::QVMainMenuWindowLevel; }
} // namespace

void QVMenuDelegate::menuWillOpen(const void* menu) {
    openMenus_.insert(menu);
    int level = mainMenuLevel();
    for (QVPanel* panel : panels_()) {
        int current = panel->window().level();
        if (current < level) continue;
        QV_LOG_DEBUG("Menu opened.  Reducing %s window level from %d to %d", panel->description().c_str(), current,
                     level - 1);
        panel->setBeforeMenuBarActivationLevel(current);
        panel->window().setLevel(level - 1);
        lowered_.insert(panel);
    }
}

void QVMenuDelegate::menuDidClose(const void* menu) {
    openMenus_.erase(menu);
    if (!openMenus_.empty()) return;
    auto lowered = std::move(lowered_);
    lowered_.clear();
    for (QVPanel* panel : panels_()) {
        // A level stored by an earlier menu is stale: the page may have lowered the window since.
        if (!lowered.count(panel)) continue;
        int stored = panel->beforeMenuBarActivationLevel();
        if (panel->window().level() >= stored) continue;
        QV_LOG_DEBUG("All menus closed, restoring %s window level to %d", panel->description().c_str(), stored);
        panel->window().setLevel(stored);
    }
}
