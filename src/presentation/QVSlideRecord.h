#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

// The user info of a slide-switch notification: the slide key maps to the
// announced record; a switch to no slide carries none.
using QVSlideUserInfo = std::map<std::string, std::any>;

// The poll interval of both presentation monitors, in seconds.
inline constexpr double QVKeynotePPTMonitorInterval = 0.5;

// One slide as a monitor announces it. Texts are absent when the
// application did not answer, which is not the same as empty.
class QVSlideRecord {
public:
    const std::optional<std::string>& bodyText() const { return bodyText_; }
    void setBodyText(std::optional<std::string> text) { bodyText_ = std::move(text); }
    int32_t uniqueId() const { return uniqueId_; }
    void setUniqueId(int32_t id) { uniqueId_ = id; }
    const std::optional<std::string>& notes() const { return notes_; }
    void setNotes(std::optional<std::string> notes) { notes_ = std::move(notes); }
    int32_t slideNumber() const { return slideNumber_; }
    void setSlideNumber(int32_t number) { slideNumber_ = number; }

    // Body text, unique id, notes, slide number, in that order. Two absent
    // texts are equal, so a slide whose text cannot be read is not announced
    // again on every poll.
    bool isEqual(const QVSlideRecord& other) const {
        return bodyText_ == other.bodyText_ && uniqueId_ == other.uniqueId_ && notes_ == other.notes_ &&
               slideNumber_ == other.slideNumber_;
    }

private:
    std::optional<std::string> bodyText_;
    int32_t uniqueId_ = 0;
    std::optional<std::string> notes_;
    int32_t slideNumber_ = 0;
};
