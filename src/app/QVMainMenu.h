#pragma once

#include <memory>
#include <string>

#include "platform/Menu.h"
#include "window/QVMenuDelegate.h"

class QVDocumentController;
class QVPollDocument;

// The application's menu: help pages, logout, full screen, close, minimize,
// hide, quit. It enables its items by the documents' validation rules, sends
// each chosen item to the poll document in front, and keeps the poll windows
// below the menu while it is open.
class QVMainMenu : public qv::MenuDelegate {
public:
    explicit QVMainMenu(QVDocumentController& documents);

    const qv::Menu& menu() const { return menu_; }
    const QVMenuDelegate& levels() const { return levels_; }

    void menuWillOpen(const qv::Menu& menu) override;
    void menuDidClose(const qv::Menu& menu) override;
    bool validateMenuItem(const qv::MenuItem& item) override;
    // Runs the item's action when it validates now; a disabled item does nothing.
    void performAction(const std::string& action) override;

    // The document the menu acts on: the one whose window is key, else the
    // one whose window was active last; none when no document is open.
    std::shared_ptr<QVPollDocument> targetDocument() const;

private:
    QVDocumentController& documents_;
    QVMenuDelegate levels_;
    qv::Menu menu_;
};
