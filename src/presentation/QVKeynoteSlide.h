#pragma once

#include "presentation/QVSlideRecord.h"

// A Keynote slide as the Keynote monitor announces it, compared by value.
class QVKeynoteSlide : public QVSlideRecord {
public:
    friend bool operator==(const QVKeynoteSlide& a, const QVKeynoteSlide& b) { return a.isEqual(b); }
};
