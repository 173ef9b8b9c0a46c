#pragma once

#include "presentation/QVSlideRecord.h"

// A PowerPoint slide as the PowerPoint monitor announces it, compared by value.
class QVPowerPointSlide : public QVSlideRecord {
public:
    friend bool operator==(const QVPowerPointSlide& a, const QVPowerPointSlide& b) { return a.isEqual(b); }
};
