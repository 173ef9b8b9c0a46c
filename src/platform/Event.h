#pragma once

#include <cstdint>
#include <string>

#include "support/QVGeometry.h"

namespace qv {

// Kinds of window events, with the desktop's own numbers.
enum class EventType : int {
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    MouseMoved = 5,
    LeftMouseDragged = 6,
    MouseEntered = 8,
    MouseExited = 9,
    KeyDown = 10,
    KeyUp = 11,
};

// Event masks for the modal event read: one bit per type, 1 << type.
inline constexpr uint64_t QVLeftMouseUpMask = 1u << 2;
inline constexpr uint64_t QVLeftMouseDraggedMask = 1u << 6;

constexpr uint64_t QVEventMaskFor(EventType type) { return uint64_t{1} << static_cast<int>(type); }

// One event of a window: the pointer's location in the window's coordinates
// (origin at the bottom-left corner of the window frame, y upwards) and,
// for key events, the key's code, the modifiers held and its characters.
struct Event {
    EventType type = EventType::MouseMoved;
    QVPoint locationInWindow;
    uint16_t keyCode = 0;
    uint32_t modifierFlags = 0; // QVEventModifierFlags
    // For key events: the text the key gives with shift applied and every
    // other modifier ignored.
    std::string charactersIgnoringModifiers;

    static Event mouse(EventType type, QVPoint locationInWindow) {
        Event event;
        event.type = type;
        event.locationInWindow = locationInWindow;
        return event;
    }
};

// Mouse buttons currently held down, as the desktop reports them: bit 0 is
// the left button, bit 1 the right one, bit 2 the middle one.
using QVMouseButtons = uint32_t;

} // namespace qv
