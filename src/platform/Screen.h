#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/QVGeometry.h"

namespace qv {

struct Screen {
    int number = 0;      // identifies the screen while it is attached
    QVRect frame;        // global space
    QVRect visibleFrame; // the part not covered by the desktop's panels
    float backingScaleFactor = 1;
    friend bool operator==(const Screen&, const Screen&) = default;
};

// The screen that holds the largest part of the frame, or none when the
// frame lies on no screen.
std::optional<Screen> screenHoldingMostOf(QVRect frame, const std::vector<Screen>& screens);

class Screens {
public:
    virtual ~Screens() = default;
    // The primary screen first; its frame's origin is the global origin.
    virtual std::vector<Screen> screens() const = 0;
    // The screen holding the key window, else the primary one.
    virtual std::optional<Screen> mainScreen() const = 0;
    // The pointer's location in the global space.
    virtual QVPoint mouseLocation() const = 0;
    // The mouse buttons held down now (QVMouseButtons bits); 0 when none.
    virtual uint32_t pressedMouseButtons() const = 0;
};

} // namespace qv
