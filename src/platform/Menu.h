#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv {

struct MenuItem {
    std::string title;
    std::string action;      // what choosing it does, by the system's action name
    std::string keyEquivalent;
    bool separator = false;
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

// What the desktop asks of the menus' owner.
class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;
    virtual void menuWillOpen(const Menu& menu) = 0;
    virtual void menuDidClose(const Menu& menu) = 0;
    // Whether an item can be chosen now.
    virtual bool validateMenuItem(const MenuItem& item) = 0;
    virtual void performAction(const std::string& action) = 0;
};

class Menus {
public:
    virtual ~Menus() = default;
    virtual void setMainMenu(const std::vector<Menu>& menus, MenuDelegate* delegate) = 0;
};

} // namespace qv
