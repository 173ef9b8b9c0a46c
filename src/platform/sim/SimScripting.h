#pragma once

// Scripted slideshow applications for the simulated desktop: an in-memory
// object model per bundle identifier that answers object specifiers, with
// failures a test can inject.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Scripting.h"

namespace qv::sim {

// One object of an application's model: properties that hold a value or
// another object, and element lists by class code.
struct SimScriptingObject {
    using Property = std::variant<ScriptingValue, std::shared_ptr<SimScriptingObject>>;
    std::map<FourCharCode, Property> properties;
    std::map<FourCharCode, std::vector<std::shared_ptr<SimScriptingObject>>> elements;

    void setValue(FourCharCode code, ScriptingValue value) { properties[code] = std::move(value); }
    void setObject(FourCharCode code, std::shared_ptr<SimScriptingObject> object) { properties[code] = std::move(object); }
    // The object under the property, made when there is none yet.
    std::shared_ptr<SimScriptingObject> object(FourCharCode code);
};

struct SimScriptingRequest {
    enum Kind { Get, GetElements, Set } kind;
    ObjectSpecifier specifier;
    std::optional<double> timeLimit;
    std::optional<ScriptingValue> value; // what a set sent
};

class SimScriptingApplication : public ScriptingApplication {
public:
    bool isRunning() override { return running_; }
    void reconnect() override { ++reconnectCount_; }
    std::optional<ScriptingValue> get(const ObjectSpecifier& what, std::optional<double> timeLimit = {}) override;
    std::optional<std::vector<ObjectSpecifier>> getElements(const ObjectSpecifier& what) override;
    void set(const ObjectSpecifier& what, const ScriptingValue& value) override;
    bool lastRequestTimedOut() const override { return lastTimedOut_; }

    // A running application starts with an empty model; quitting drops it.
    void setRunning(bool running);
    SimScriptingObject& root() { return *root_; }

    // The next request whose last step names the code fails (no value).
    void failNextRequestTo(FourCharCode code) { failures_.push_back({code, false}); }
    // The next request whose last step names the code runs out of time (no value).
    void timeOutNextRequestTo(FourCharCode code) { failures_.push_back({code, true}); }

    // Requests sent since the last clear, in order; is-running tests and
    // reconnects are not requests.
    const std::vector<SimScriptingRequest>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    int reconnectCount() const { return reconnectCount_; }
    // Requests that ran out of time, with the limit each was sent with.
    const std::vector<SimScriptingRequest>& timedOutRequests() const { return timedOut_; }

private:
    struct Failure {
        FourCharCode code;
        bool timeout;
    };
    // False when an injected failure takes the request.
    bool passesInjectedFailures(const SimScriptingRequest& request);
    // Walks the path; the property the last step names, or the element list it names.
    struct Resolved {
        std::optional<SimScriptingObject::Property> property;
        const std::vector<std::shared_ptr<SimScriptingObject>>* elements = nullptr;
    };
    std::optional<Resolved> resolve(const ObjectSpecifier& what);

    bool running_ = false;
    std::shared_ptr<SimScriptingObject> root_ = std::make_shared<SimScriptingObject>();
    std::vector<Failure> failures_;
    std::vector<SimScriptingRequest> requests_;
    std::vector<SimScriptingRequest> timedOut_;
    int reconnectCount_ = 0;
    bool lastTimedOut_ = false;
};

// LibreOffice as a test arranges it: a settings path and whether it runs.
class SimImpressHost : public ImpressHost {
public:
    std::string profileSettingsPath() const override { return path; }
    std::string acceptConnection() const override { return "pipe,name=quorvia-impress;urp;StarOffice.ComponentContext"; }
    bool isLibreOfficeRunning() override { return running; }
    std::string path;
    bool running = false;
};

class SimScripting : public Scripting {
public:
    std::shared_ptr<ScriptingApplication> application(const std::string& bundleIdentifier) override {
        return simApplication(bundleIdentifier);
    }
    ImpressHost* impressHost() override { return impressHost_; }
    // Makes PowerPoint stand for LibreOffice Impress with the host; none: it does not.
    void setImpressHost(SimImpressHost* host) { impressHost_ = host; }
    std::shared_ptr<SimScriptingApplication> simApplication(const std::string& bundleIdentifier);

private:
    SimImpressHost* impressHost_ = nullptr;
    std::map<std::string, std::shared_ptr<SimScriptingApplication>> applications_;
};

// A Keynote model in the shape the Keynote monitor reads: the application's
// playing flag and slideshow documents, each with a playing flag and a
// current slide.
class SimKeynote {
public:
    struct Slide {
        std::string notes;
        int64_t id = 0;
        std::string body;
        int64_t number = 0;
    };
    explicit SimKeynote(SimScriptingApplication& application) : app_(application) {}
    void setPlaying(bool playing);
    // Adds a slideshow showing the slide; returns its position, from 1.
    int addSlideshow(const Slide& current);
    void removeSlideshow(int position);
    void setSlideshowPlaying(int position, bool playing);
    void setCurrentSlide(int position, const Slide& slide);

private:
    SimScriptingObject& slideshow(int position);
    SimScriptingApplication& app_;
};

// A PowerPoint model in the shape the PowerPoint monitor reads: an active
// presentation with slides made of text shapes and notes pages, its slide
// show window, and the active editing window's selected slide.
class SimPowerPoint {
public:
    struct Slide {
        int64_t id = 0;
        // Texts of the slide's shapes; none is a shape without text (the missing value).
        std::vector<std::optional<std::string>> shapes;
        // Texts of the notes page's shapes; the second holds the notes.
        std::vector<std::optional<std::string>> notesShapes;
    };
    // The slide show state that counts as running.
    static constexpr ScriptingEnumerated running{QVFourCharCode("enum"), 0x00D30001};
    static constexpr ScriptingEnumerated paused{QVFourCharCode("enum"), 0x00D30002};

    explicit SimPowerPoint(SimScriptingApplication& application) : app_(application) {}
    // Opens a presentation with the slides (index from 1) and shows the
    // first in the editing window.
    void openPresentation(const std::vector<Slide>& slides);
    void closePresentation();
    void selectSlide(int index);
    // Starts the show at the slide; the state is running.
    void startShow(int index);
    void setShowPosition(int position);
    void setShowState(ScriptingEnumerated state);
    void endShow();
    SimScriptingObject& slide(int index);
    // The content object of a shape's text range, on the slide or its notes page.
    SimScriptingObject& shapeText(int slideIndex, int shape, bool onNotesPage);

private:
    SimScriptingApplication& app_;
};

} // namespace qv::sim
