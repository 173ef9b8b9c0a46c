/*
 * Simulated scripting applications, one per bundle identifier, each holding a tree of
 * SimScriptingObject under its root. Every get, getElements and set is logged, then checked
 * against a queue of injected failures keyed by the request's last non-index code, then resolved
 * step by step against the tree. SimKeynote and SimPowerPoint build and change that tree directly
 * through root(), so their edits are neither logged nor subject to injected failures. Element
 * positions and indexes count from 1 throughout.
 */
#include "platform/sim/SimScripting.h"

#include <algorithm>

namespace qv::sim {

namespace {

// Takes a four-character literal plus its terminator and gives the code used for every property
// and class in this file.
constexpr FourCharCode code(const char (&text)[5]) { return QVFourCharCode(text); }

// The code a request is about: its last property or element class.
FourCharCode lastCode(const ObjectSpecifier& what) {
    // Walks from the back so that an index step after an element step is skipped; for the path
    // [elements X, index 2] the answer is X.
    for (auto it = what.path.rbegin(); it != what.path.rend(); ++it)
        if (it->kind != ObjectSpecifier::Step::Index) return it->code;
    // An empty path, or one made only of index steps, matches failures queued for code 0.
    return 0;
}

} // namespace

// Returns an existing child only when the property holds an object; a missing property or one
// holding a plain value is replaced by a new empty object.
std::shared_ptr<SimScriptingObject> SimScriptingObject::object(FourCharCode c) {
    auto it = properties.find(c);
    if (it != properties.end())
        if (auto* held = std::get_if<std::shared_ptr<SimScriptingObject>>(&it->second)) return *held;
    auto made = std::make_shared<SimScriptingObject>();
    properties[c] = made;
    return made;
}

void SimScriptingApplication::setRunning(bool running) {
    // Only the change from running to stopped drops the model, so a test may build the model
    // before calling setRunning(true).
    if (running_ && !running) root_ = std::make_shared<SimScriptingObject>();
    running_ = running;
}

bool SimScriptingApplication::passesInjectedFailures(const SimScriptingRequest& request) {
    FourCharCode about = lastCode(request.specifier);
    // Takes the first matching entry, so several failures queued for one code are used one per
    // request, in the order queued.
    auto it = std::find_if(failures_.begin(), failures_.end(), [about](const Failure& f) { return f.code == about; });
    if (it == failures_.end()) return true;
    // Only a timeout is recorded and sets the flag; a plain failure leaves it false, as the caller
    // has just reset it.
    if (it->timeout) {
        timedOut_.push_back(request);
        lastTimedOut_ = true;
    }
    // Each injected failure is used once, whichever kind it is.
    failures_.erase(it);
    return false;
}

std::optional<SimScriptingApplication::Resolved> SimScriptingApplication::resolve(const ObjectSpecifier& what) {
    std::shared_ptr<SimScriptingObject> current = root_;
    const auto& path = what.path;
    for (size_t i = 0; i < path.size(); ++i) {
        const auto& step = path[i];
        bool last = i + 1 == path.size();
        if (step.kind == ObjectSpecifier::Step::Property) {
            auto it = current->properties.find(step.code);
            if (it == current->properties.end()) return std::nullopt;
            if (last) return Resolved{it->second, nullptr};
            auto* object = std::get_if<std::shared_ptr<SimScriptingObject>>(&it->second);
            if (!object) return std::nullopt;
            current = *object;
        } else if (step.kind == ObjectSpecifier::Step::Elements) {
            // operator[] makes an empty list for an unseen class, so naming elements never fails
            // and an unknown class resolves to an empty list.
            auto& list = current->elements[step.code];
            if (last) return Resolved{std::nullopt, &list};
            const auto& next = path[i + 1];
            // An element step that is not last must be followed by an index from 1 to the list's
            // size; with three elements, index 3 picks list[2] and index 4 fails.
            if (next.kind != ObjectSpecifier::Step::Index || next.index < 1 || size_t(next.index) > list.size())
                return std::nullopt;
            current = list[size_t(next.index) - 1];
            // Skips the index step just used.
            ++i;
            // When the index ends the path, the element itself is the answer, as an object
            // property.
            if (i + 1 == path.size()) return Resolved{SimScriptingObject::Property{current}, nullptr};
        } else {
            // An index step that does not follow an element step fails here.
            return std::nullopt;
        }
    }
    // Reached only for an empty path.
    return std::nullopt; // the application object itself is no property
}

std::optional<ScriptingValue> SimScriptingApplication::get(const ObjectSpecifier& what, std::optional<double> timeLimit) {
    SimScriptingRequest request{SimScriptingRequest::Get, what, timeLimit, std::nullopt};
    requests_.push_back(request);
    lastTimedOut_ = false;
    // The request is logged and the timeout flag cleared before anything can fail; a stopped
    // application answers nothing and leaves queued failures in place.
    if (!running_ || !passesInjectedFailures(request)) return std::nullopt;
    auto resolved = resolve(what);
    if (!resolved || !resolved->property) return std::nullopt;
    // A plain value is returned as is.
    if (auto* value = std::get_if<ScriptingValue>(&*resolved->property)) return *value;
    return ScriptingValue{what}; // an object answers with a reference to itself
}

std::optional<std::vector<ObjectSpecifier>> SimScriptingApplication::getElements(const ObjectSpecifier& what) {
    SimScriptingRequest request{SimScriptingRequest::GetElements, what, std::nullopt, std::nullopt};
    requests_.push_back(request);
    lastTimedOut_ = false;
    if (!running_ || !passesInjectedFailures(request)) return std::nullopt;
    auto resolved = resolve(what);
    // A path ending in a property gives no element list, so it fails.
    if (!resolved || !resolved->elements) return std::nullopt;
    std::vector<ObjectSpecifier> references;
    // Answers references, not objects: for two elements it gives what.at(1) and what.at(2).
    for (size_t i = 0; i < resolved->elements->size(); ++i) references.push_back(what.at(int32_t(i + 1)));
    return references;
}

void SimScriptingApplication::set(const ObjectSpecifier& what, const ScriptingValue& value) {
    SimScriptingRequest request{SimScriptingRequest::Set, what, std::nullopt, value};
    requests_.push_back(request);
    lastTimedOut_ = false;
    // A stopped application or an empty path changes nothing, but the request stays logged.
    if (!running_ || !passesInjectedFailures(request) || what.path.empty()) return;
    // The owner is the path without its last step.
    ObjectSpecifier owner{{what.path.begin(), what.path.end() - 1}};
    const auto& step = what.path.back();
    // Only a property can be set; a path ending in elements or an index is ignored.
    if (step.kind != ObjectSpecifier::Step::Property) return;
    std::shared_ptr<SimScriptingObject> target = root_;
    if (!owner.path.empty()) {
        auto resolved = resolve(owner);
        if (!resolved || !resolved->property) return;
        auto* object = std::get_if<std::shared_ptr<SimScriptingObject>>(&*resolved->property);
        if (!object) return;
        target = *object;
    }
    auto it = target->properties.find(step.code);
    // Only an existing value property is replaced; a missing property or one holding an object
    // stays as it was, and the caller is told nothing either way.
    if (it != target->properties.end() && std::holds_alternative<ScriptingValue>(it->second)) it->second = value;
}

std::shared_ptr<SimScriptingApplication> SimScripting::simApplication(const std::string& bundleIdentifier) {
    auto& application = applications_[bundleIdentifier];
    // Made on first request; later calls return the same application, so a test sees the requests
    // the code under test sends.
    if (!application) application = std::make_shared<SimScriptingApplication>();
    return application;
}

// ---- Keynote

void SimKeynote::setPlaying(bool playing) { app_.root().setValue(code("Plng"), playing); }

// at() rejects a position outside 1 to size; position 0 wraps to the largest size_t and is
// rejected too.
SimScriptingObject& SimKeynote::slideshow(int position) { return *app_.root().elements[code("docu")].at(size_t(position) - 1); }

int SimKeynote::addSlideshow(const Slide& current) {
    auto& list = app_.root().elements[code("docu")];
    list.push_back(std::make_shared<SimScriptingObject>());
    // The new slideshow is last, so with two already present it is at position 3.
    int position = int(list.size());
    setSlideshowPlaying(position, false);
    setCurrentSlide(position, current);
    return position;
}

void SimKeynote::removeSlideshow(int position) {
    auto& list = app_.root().elements[code("docu")];
    // Slideshows after the removed one move down one position.
    list.erase(list.begin() + (position - 1));
}

void SimKeynote::setSlideshowPlaying(int position, bool playing) { slideshow(position).setValue(code("Plng"), playing); }

void SimKeynote::setCurrentSlide(int position, const Slide& slide) {
    // The current-slide object is made on first use; later calls overwrite its four values in
    // place.
    auto object = slideshow(position).object(code("KnCS"));
    object->setValue(code("KnSn"), slide.notes);
    object->setValue(code("ID  "), slide.id);
    object->setValue(code("btxt"), slide.body);
    object->setValue(code("KSdN"), slide.number);
}

// ---- PowerPoint

namespace {

void addTextShapes(SimScriptingObject& owner, const std::vector<std::optional<std::string>>& texts) {
    auto& shapes = owner.elements[code("pShp")];
    for (const auto& text : texts) {
        auto shape = std::make_shared<SimScriptingObject>();
        // The nested text objects are made for each new shape; a missing text stores
        // ScriptingMissingValue rather than leaving the property out.
        auto range = shape->object(code("TxTF"))->object(code("TObj"));
        if (text) range->setValue(code("pTdT"), *text);
        else range->setValue(code("pTdT"), ScriptingMissingValue{});
        shapes.push_back(shape);
    }
}

} // namespace

void SimPowerPoint::openPresentation(const std::vector<Slide>& slides) {
    // The presentation object is reused if present and its slides cleared, so reopening replaces
    // the slides.
    auto presentation = app_.root().object(code("AAPr"));
    auto& list = presentation->elements[code("pSLD")];
    list.clear();
    for (size_t i = 0; i < slides.size(); ++i) {
        auto slide = std::make_shared<SimScriptingObject>();
        slide->setValue(code("SlID"), slides[i].id);
        slide->setValue(code("SIdX"), int64_t(i + 1));
        addTextShapes(*slide, slides[i].shapes);
        addTextShapes(*slide->object(code("sNsP")), slides[i].notesShapes);
        list.push_back(slide);
    }
    // The editing window selects the first slide only when there is one.
    if (!list.empty()) selectSlide(1);
}

void SimPowerPoint::closePresentation() {
    app_.root().properties.erase(code("AAPr"));
    // Later calls that reach these codes through object() make new empty objects.
    app_.root().properties.erase(code("AAWn"));
}

SimScriptingObject& SimPowerPoint::slide(int index) {
    return *app_.root().object(code("AAPr"))->elements[code("pSLD")].at(size_t(index) - 1);
}

void SimPowerPoint::selectSlide(int index) {
    auto view = app_.root().object(code("AAWn"))->object(code("pVEW"));
    // The view holds the same shared object as the slide list, so later changes to the slide are
    // seen through the view as well.
    view->setObject(code("pSLD"), app_.root().object(code("AAPr"))->elements[code("pSLD")].at(size_t(index) - 1));
}

void SimPowerPoint::startShow(int index) {
    // The position is set before the state.
    setShowPosition(index);
    setShowState(running);
}

void SimPowerPoint::setShowPosition(int position) {
    // The show objects are made on demand; endShow erases them, so the next show starts from empty
    // objects.
    auto view = app_.root().object(code("AAPr"))->object(code("pSSw"))->object(code("PSSv"));
    view->setValue(code("ScSp"), int64_t(position));
}

void SimPowerPoint::setShowState(ScriptingEnumerated state) {
    auto view = app_.root().object(code("AAPr"))->object(code("pSSw"))->object(code("PSSv"));
    view->setValue(code("SsTe"), state);
}

void SimPowerPoint::endShow() { app_.root().object(code("AAPr"))->properties.erase(code("pSSw")); }

SimScriptingObject& SimPowerPoint::shapeText(int slideIndex, int shape, bool onNotesPage) {
    SimScriptingObject* owner = &slide(slideIndex);
    // Notes page shapes sit under the slide's own notes object, made if missing.
    if (onNotesPage) owner = owner->object(code("sNsP")).get();
    auto& target = owner->elements[code("pShp")].at(size_t(shape) - 1);
    return *target->object(code("TxTF"))->object(code("TObj"));
}

} // namespace qv::sim
