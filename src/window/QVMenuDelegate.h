#pragma once

#include <functional>
#include <set>
#include <vector>

class QVPanel;

// Keeps the poll windows below the menus while any menu is open: a window at
// or above the main-menu level steps just below it, and gets its level back
// when the last menu closes.
class QVMenuDelegate {
public:
    // The panels of the open documents, in the order of the document list.
    using PanelList = std::function<std::vector<QVPanel*>()>;
    explicit QVMenuDelegate(PanelList panels) : panels_(std::move(panels)) {}

    void menuWillOpen(const void* menu);
    void menuDidClose(const void* menu);
    const std::set<const void*>& openMenus() const { return openMenus_; }

private:
    PanelList panels_;
    std::set<const void*> openMenus_;
    // The windows lowered while the current menus are open: only these get a level back.
    std::set<const QVPanel*> lowered_;
};
