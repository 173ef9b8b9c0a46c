#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qv {

// Modifier flags of a key event.
enum QVEventModifierFlags : uint32_t {
    QVShiftKeyMask = 1 << 17,
    QVControlKeyMask = 1 << 18,
    QVAlternateKeyMask = 1 << 19,
    QVCommandKeyMask = 1 << 20,
};

// A key press in the system's own key codes (Escape is 53, Return 36).
struct KeyEvent {
    uint16_t keyCode = 0;
    uint32_t modifierFlags = 0;
    std::string characters;
    std::string charactersIgnoringModifiers;
};

using KeyMonitorId = uint64_t;

// Key presses seen outside the window that has focus.
class KeyMonitors {
public:
    KeyMonitors() : serial_(nextSerial()) {}
    virtual ~KeyMonitors() = default;
    // Tells this desktop's monitors from those of an earlier one (tests make many).
    uint64_t serial() const { return serial_; }
    // Key presses anywhere in this application, before its windows see
    // them; the handler returns the event to pass on, or none to consume it.
    virtual KeyMonitorId addLocalMonitor(std::function<std::optional<KeyEvent>(const KeyEvent&)> handler) = 0;
    // Key presses anywhere in the system while another application is active.
    virtual KeyMonitorId addGlobalMonitor(std::function<void(const KeyEvent&)> handler) = 0;
    virtual void removeMonitor(KeyMonitorId monitor) = 0;
    // Whether system-wide key presses can be observed at all.
    virtual bool isSystemMonitoringAvailable() const = 0;

private:
    static uint64_t nextSerial() {
        static std::atomic<uint64_t> counter{0};
        return ++counter;
    }
    uint64_t serial_;
};

} // namespace qv
