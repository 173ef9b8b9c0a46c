#pragma once

#include <string>
#include <vector>

#include "support/QVGeometry.h"

namespace qv {

class Window;

struct MenuItem {
    std::string title;
    std::string action;        // what choosing it does, by the system's action name
    // The key that chooses it without opening the menu: "F1", "Ctrl+Q"
    // (modifiers Ctrl, Shift, Alt joined with "+", then the key); empty for none.
    std::string keyEquivalent;
    bool separator = false;
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

// What the desktop asks of the menu's owner, on the main thread.
class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;
    virtual void menuWillOpen(const Menu& menu) = 0;
    virtual void menuDidClose(const Menu& menu) = 0;
    // Whether an item can be chosen now; asked before the menu shows and
    // again when an item is chosen, by the menu or by its key.
    virtual bool validateMenuItem(const MenuItem& item) = 0;
    virtual void performAction(const std::string& action) = 0;
};

// The application's one menu: opened from the poll window's title bar, from
// a status icon where the desktop shows them, and by its items' keys.
class Menus {
public:
    virtual ~Menus() = default;
    virtual void setMainMenu(const Menu& menu, MenuDelegate* delegate) = 0;
    // Opens the menu at a point of the window (window coordinates) and returns at once.
    virtual void popUpMainMenu(Window& window, QVPoint locationInWindow) = 0;
};

} // namespace qv
