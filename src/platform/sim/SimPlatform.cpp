/*
 * An in-memory desktop that tests drive: an environment, an application, defaults, menus,
 * notifications, a run loop on a virtual clock, screens, windows, web views and alerts, all owned
 * by SimPlatform. A test calls the desktop-side methods (launch, postMouseEvent, queueMouseEvent,
 * typeKey, loadPage, advance, answerSheet), which call the delegates and handlers that the code
 * under test registered, and the results are recorded for the test to read. Windows register as
 * raw pointers in the platform's list and leave it from their destructor. A modal event read in
 * SimWindow runs the run loop in the tracking mode, and queueMouseEvent stops that loop when a
 * wanted event arrives.
 */
#include "platform/sim/SimPlatform.h"

#include <algorithm>
#include <limits>

#include "support/QVLogger.h"

namespace qv::sim {

// ---- environment, application, defaults

std::optional<std::string> SimEnvironment::get(const std::string& name) const {
    // An unset name gives nullopt, so callers can tell it apart from a name that is set to any
    // value.
    auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void SimApplication::launch() {
    if (events_) events_->applicationDidFinishLaunching();
}

void SimApplication::reopen(bool hasVisibleWindows) {
    if (events_) events_->applicationReopenRequested(hasVisibleWindows);
}

void SimApplication::hide() {
    hidden_ = true;
    // Only the hidden-by-application flag changes, not visible_, so unhide shows exactly the
    // windows that were shown before; isVisible needs both flags.
    active_ = false; // the next application takes over
    for (SimWindow* window : platform_.windows()) window->setHiddenByApplication(true);
}

void SimApplication::unhide() {
    unhideWithoutActivation();
    active_ = true;
}

void SimApplication::unhideWithoutActivation() {
    hidden_ = false;
    for (SimWindow* window : platform_.windows()) window->setHiddenByApplication(false);
}

void SimApplication::requestReopen() {
    bool visible = false;
    // Windows hidden by the application count as not visible, so a reopen requested after hide
    // reports false.
    for (SimWindow* window : platform_.windows()) visible = visible || window->isVisible();
    reopen(visible);
}

void SimDesktopNotifications::notify(const DesktopNotification& notification) {
    // A notification is dropped without being recorded when the service is stopped or the delegate
    // disables its kind.
    if (!serviceRunning_ || !QVNotificationKindEnabled(delegate_, notification.kind)) return;
    shown_.push_back(notification);
}

std::map<std::string, bool> SimMenus::open() {
    std::map<std::string, bool> enabled;
    // Without a delegate the menu does not count as open, so a later close notifies nobody.
    if (!delegate_) return enabled;
    open_ = true;
    delegate_->menuWillOpen(menu_);
    // Separators are skipped. If two items share an action, the later item's answer is the one
    // left in the map.
    for (const auto& item : menu_.items)
        if (!item.separator) enabled[item.action] = delegate_->validateMenuItem(item);
    return enabled;
}

void SimMenus::close() {
    // Only an open menu closes, so a second close does not make the delegate hear menuDidClose
    // again.
    if (!open_ || !delegate_) return;
    open_ = false;
    delegate_->menuDidClose(menu_);
}

bool SimMenus::choose(const std::string& action) {
    if (!delegate_) return false;
    // The delegate hears menuDidClose before performAction. Only the first item with the action is
    // considered, so if it is disabled the result is false even when a later item with the same
    // action is enabled.
    close();
    for (const auto& item : menu_.items) {
        if (item.separator || item.action != action) continue;
        if (!delegate_->validateMenuItem(item)) return false;
        delegate_->performAction(action);
        return true;
    }
    return false;
}

// The menu is neither opened nor closed here, so the delegate hears no menuWillOpen or
// menuDidClose.
bool SimMenus::typeKeyEquivalent(const std::string& key) {
    if (!delegate_) return false;
    for (const auto& item : menu_.items) {
        if (item.separator || item.keyEquivalent != key) continue;
        if (!delegate_->validateMenuItem(item)) return false;
        delegate_->performAction(item.action);
        return true;
    }
    return false;
}

bool SimUserDefaults::boolForKey(const std::string& key) const {
    auto found = values_.find(key);
    return found != values_.end() && found->second;
}

bool SimUserDefaults::synchronize() {
    // This snapshot of the bool values is what isSynchronized compares against; strings are not
    // part of it.
    synchronized_ = values_;
    ++synchronizeCount_;
    return true;
}

// ---- run loop

TimerId SimRunLoop::scheduleTimer(double seconds, const std::string& mode, std::function<void()> action) {
    // Ids count up from 1 and are never reused. A negative delay is clamped to 0, so such a timer
    // falls due at the current time.
    TimerId id = nextTimer_++;
    timers_.push_back({id, now_ + std::max(0.0, seconds), mode, std::move(action)});
    return id;
}

void SimRunLoop::cancelTimer(TimerId timer) {
    // An unknown or already fired id matches nothing and is ignored.
    std::erase_if(timers_, [timer](const Timer& t) { return t.id == timer; });
}

std::string SimRunLoop::currentMode() const { return modals_.empty() ? QVDefaultRunLoopMode : modals_.back().mode; }

bool SimRunLoop::fires(const Timer& timer) const {
    // A timer in the common modes fires in any mode; any other timer fires only in the mode it
    // names.
    return timer.mode == QVCommonRunLoopModes || timer.mode == currentMode();
}

bool SimRunLoop::runOneDueItem() {
    // Operations run only in the default mode, one per call and ahead of any timer, so inside a
    // modal loop they stay queued.
    if (currentMode() == QVDefaultRunLoopMode && !operations_.empty()) {
        auto operation = std::move(operations_.front());
        operations_.pop_front();
        operation();
        return true;
    }
    // The earliest due timer of the mode; among equals the one scheduled first.
    auto due = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (!fires(*it) || it->fireTime > now_) continue;
        // The comparison is strict and the vector keeps scheduling order, so ties go to the timer
        // scheduled first: with B and C at 0.5 and A at 1.0, and the clock at 1.0, the order is B,
        // C, A.
        if (due == timers_.end() || it->fireTime < due->fireTime) due = it;
    }
    if (due == timers_.end()) return false;
    // The timer is taken out before its action runs, so the action may schedule or cancel timers;
    // cancelling its own id then finds nothing.
    auto action = std::move(due->action);
    timers_.erase(due);
    action();
    return true;
}

void SimRunLoop::discardPending() {
    // Moved out first: what they hold may schedule or cancel while it goes.
    auto timers = std::move(timers_);
    auto operations = std::move(operations_);
    // The moved-from members are emptied before the locals and the callables they hold are
    // destroyed when the function returns. Anything scheduled during that destruction stays
    // pending.
    timers_.clear();
    operations_.clear();
}

void SimRunLoop::runUntilIdle() {
    while (runOneDueItem()) {
    }
}

void SimRunLoop::advance(double seconds) {
    // The end is fixed first, so timers that actions schedule past it wait. Timers due exactly at
    // the end still fire inside the loop.
    double end = now_ + seconds;
    for (;;) {
        runUntilIdle();
        double next = std::numeric_limits<double>::infinity();
        for (const auto& timer : timers_)
            if (fires(timer)) next = std::min(next, timer.fireTime);
        // Example: from 0, advance(2) with timers at 0.5 and 1.5 sets the clock to 0.5 and fires
        // one, sets it to 1.5 and fires the other, then finds infinity, stops, and sets the clock
        // to 2.
        if (next > end) break;
        // max keeps the clock from running backwards. Timers that cannot fire in the current mode
        // neither fire nor stop the clock here.
        now_ = std::max(now_, next);
    }
    now_ = end;
    runUntilIdle();
}

int SimRunLoop::runModal(const std::string& mode) {
    // Pushing the entry makes currentMode this mode. Index depth stays this loop's entry even
    // while nested modal loops push and pop above it.
    modals_.push_back({mode});
    size_t depth = modals_.size();
    for (;;) {
        // stopModal marks the top entry, so it stops this loop only when no nested loop is running
        // above it.
        if (modals_[depth - 1].stopped) break;
        if (runOneDueItem()) continue;
        // Jump to the next timer of this mode, if any.
        double next = std::numeric_limits<double>::infinity();
        for (const auto& timer : timers_)
            if (fires(timer)) next = std::min(next, timer.fireTime);
        // Unlike advance, the clock jumps straight to the next timer of the mode, however far
        // ahead it is, so a modal loop never waits on time.
        if (next != std::numeric_limits<double>::infinity()) {
            now_ = std::max(now_, next);
            continue;
        }
        if (modalIdleHandler_) modalIdleHandler_(mode);
        if (modals_[depth - 1].stopped) break;
        // The idle handler left nothing to run, so the loop marks itself stopped with code -1 and
        // returns it.
        if (!runOneDueItem()) {
            QV_LOG_ERROR("Simulated modal loop in mode %s has nothing left to do; giving up", mode.c_str());
            modals_[depth - 1] = {mode, true, -1};
        }
    }
    // The code is the one given to stopModal, or -1 when the loop gave up.
    int code = modals_[depth - 1].code;
    modals_.pop_back();
    return code;
}

void SimRunLoop::stopModal(int code) {
    // With no modal loop running, the code is dropped.
    if (modals_.empty()) return;
    modals_.back().stopped = true;
    modals_.back().code = code;
}

// ---- screens

std::optional<Screen> SimScreens::mainScreen() const {
    if (screens_.empty()) return std::nullopt;
    // A key screen index beyond the current list, for example after setScreens with fewer screens,
    // falls back to the first screen.
    if (keyScreen_ && *keyScreen_ < screens_.size()) return screens_[*keyScreen_];
    return screens_.front();
}

// ---- windows

namespace {
constexpr float kSimTitleBarHeight = 22; // the desktop's own title bar of a titled window

} // namespace

// The platform's createWindow adds the window to its list, not this constructor. Example: a titled
// 400×300 content rect gives a 400×322 frame.
SimWindow::SimWindow(SimPlatform& platform, QVRect contentRect, uint32_t styleMask)
    : platform_(platform), number_(platform.nextWindowNumber()), styleMask_(styleMask),
      contentView_(std::make_shared<View>(QVMakeRect(0, 0, contentRect.size.width, contentRect.size.height))) {
    // frame_ is assigned in the body because it is declared before styleMask_, which
    // frameRectForContentRect reads.
    frame_ = SimWindow::frameRectForContentRect(contentRect);
    contentView_->setWindow(this);
}

void SimWindow::resignKey() {
    // The delegate hears windowDidResignKey only when the window really was key.
    if (!key_) return;
    key_ = false;
    if (delegate()) delegate()->windowDidResignKey();
}

SimWindow::~SimWindow() {
    // The shared content view may outlive the window, so its back pointer is cleared;
    // unregistering keeps windows() free of destroyed windows.
    contentView_->setWindow(nullptr);
    platform_.windowDestroyed(this);
}

void SimWindow::setFrame(QVRect frame, bool display, bool animate) {
    // The old frame is compared before it is overwritten. Every call is recorded, even one that
    // changes nothing, but the delegate hears only real moves and resizes, the move first.
    bool moved = frame.origin != frame_.origin;
    bool resized = frame.size != frame_.size;
    frame_ = frame;
    frameChanges_.push_back({frame, display, animate});
    QVRect content = contentRectForFrameRect(frame);
    contentView_->setFrame(QVMakeRect(0, 0, content.size.width, content.size.height));
    if (!delegate()) return;
    if (moved) delegate()->windowDidMove();
    if (resized) delegate()->windowDidResize();
}

namespace {
bool pressesLeftButton(EventType type) {
    return type == EventType::LeftMouseDown || type == EventType::LeftMouseDragged;
}
} // namespace

bool SimWindow::postMouseEvent(EventType type, QVPoint screenPoint) {
    auto& screens = platform_.simScreens();
    screens.setMouseLocation(screenPoint);
    // The left button is held only for presses and drags, so a LeftMouseUp releases it.
    screens.setPressedMouseButtons(pressesLeftButton(type) ? 1u : 0u);
    // The point is made window-relative: with the frame at (100, 200), screen point (150, 260)
    // becomes (50, 60).
    Event event = Event::mouse(type, {screenPoint.x - frame_.origin.x, screenPoint.y - frame_.origin.y});
    // With no event handler, the event counts as passed on to the content.
    bool forContent = eventHandler() ? eventHandler()->sendEvent(event) : true;
    if (forContent) eventsForContent_.push_back(event);
    return forContent;
}

void SimWindow::queueMouseEvent(EventType type, QVPoint screenPoint) {
    queue_.push_back({type, screenPoint});
    // A read waiting in the tracking loop takes it as soon as it matches.
    if (waitingMask_ && (*waitingMask_ & QVEventMaskFor(type))) platform_.simRunLoop().stopModal(0);
}

std::optional<Event> SimWindow::nextEventMatchingMask(uint64_t mask) {
    // Queued events that the mask does not want are removed for good, not kept for a later read.
    auto take = [&]() -> std::optional<Event> {
        while (!queue_.empty()) {
            QueuedEvent queued = queue_.front();
            queue_.pop_front();
            if (!(mask & QVEventMaskFor(queued.type))) continue; // not wanted: dropped, as the desktop does
            auto& screens = platform_.simScreens();
            screens.setMouseLocation(queued.screenPoint);
            screens.setPressedMouseButtons(pressesLeftButton(queued.type) ? 1u : 0u);
            return Event::mouse(queued.type,
                                {queued.screenPoint.x - frame_.origin.x, queued.screenPoint.y - frame_.origin.y});
        }
        return std::nullopt;
    };
    if (auto event = take()) return event;
    // A closed window never waits and reads nothing.
    if (closed_) return std::nullopt;
    // The mask lets queueMouseEvent stop the tracking loop only for an event this read wants.
    waitingMask_ = mask;
    readInTrackingMode_ = true;
    int code = platform_.simRunLoop().runModal(QVEventTrackingRunLoopMode);
    waitingMask_.reset();
    // A loop that gave up (-1) or was stopped with any other non-zero code yields no event; code 0
    // still yields none if the queue has nothing wanted.
    if (code != 0) return std::nullopt;
    return take();
}

void SimWindow::makeKeyAndOrderFront() {
    visible_ = true;
    // Only a change to key does anything more: the platform makes other windows resign and moves
    // the main screen before this delegate hears windowDidBecomeKey.
    if (!key_) {
        key_ = true;
        platform_.windowBecameKey(this);
        if (delegate()) delegate()->windowDidBecomeKey();
    }
}

void SimWindow::close() {
    // A second close does nothing. The order is resign key, leave the Windows menu, then
    // windowWillClose; the window stays in the platform's list until it is destroyed.
    if (closed_) return;
    closed_ = true;
    visible_ = false;
    resignKey();
    platform_.simApplication().removeWindowsItem(*this);
    if (delegate()) delegate()->windowWillClose();
}

std::optional<Screen> SimWindow::screen() const {
    return screenHoldingMostOf(frame_, platform_.simScreens().screens());
}

QVRect SimWindow::contentRectForFrameRect(QVRect frame) const { return contentRectForFrameRect(frame, styleMask_); }

QVRect SimWindow::contentRectForFrameRect(QVRect frame, uint32_t styleMask) const {
    // Only titled windows lose the 22-point title bar. The origin is left unchanged.
    if (styleMask & QVTitledWindowMask) frame.size.height -= kSimTitleBarHeight;
    return frame;
}

QVRect SimWindow::frameRectForContentRect(QVRect content) const {
    if (styleMask_ & QVTitledWindowMask) content.size.height += kSimTitleBarHeight;
    return content;
}

// ---- web view

void SimScriptObject::setValue(const std::string& key, std::shared_ptr<ScriptBridgeObject> object) {
    values_[key] = std::move(object);
}

std::shared_ptr<ScriptBridgeObject> SimScriptObject::value(const std::string& key) const {
    auto found = values_.find(key);
    return found == values_.end() ? nullptr : found->second;
}

void SimScriptObject::evaluateWebScript(const std::string& script) {
    // An object detached by a new page or by its view's destruction records nothing.
    if (webView_) webView_->recordPageEvent({PageEvent::EvaluatedScript, script, {}});
}

void SimScriptObject::callWebScriptMethod(const std::string& name, const std::vector<PageValue>& arguments) {
    if (!webView_) return;
    // A call of a function the page never defined is ignored, as a missing page function runs
    // nothing.
    if (std::find(functions_.begin(), functions_.end(), name) == functions_.end()) return;
    webView_->recordPageEvent({PageEvent::CalledFunction, name, arguments});
}

SimWebView::~SimWebView() {
    // Objects that the code under test still holds stop pointing at this view.
    if (mainWindowObject_) mainWindowObject_->detach();
    for (auto& inner : innerFrameObjects_) inner->detach();
}

void SimWebView::setMainFrameURL(const std::string& url) {
    mainFrameURL_ = url;
    // The URL is only recorded; no delegate calls happen until the test calls loadPage or
    // failPage.
    requestedURLs_.push_back(url);
}

void SimWebView::loadPage(const std::string& url, int status) {
    mainFrameURL_ = url;
    WebFrame frame{true, url};
    if (frameLoadDelegate()) frameLoadDelegate()->didStartProvisionalLoad(frame);
    // Objects of the old page and its inner frames are detached and dropped, so calls on objects
    // kept from before no longer record page events.
    if (mainWindowObject_) mainWindowObject_->detach();
    for (auto& inner : innerFrameObjects_) inner->detach();
    innerFrameObjects_.clear();
    mainWindowObject_ = std::make_shared<SimScriptObject>(*this, url);
    // The status is set before the delegate hears didClearWindowObject and didFinishLoad, so those
    // callbacks read the new status.
    status_ = status;
    if (frameLoadDelegate()) frameLoadDelegate()->didClearWindowObject(mainWindowObject_, frame);
    if (frameLoadDelegate()) frameLoadDelegate()->didFinishLoad(frame);
}

void SimWebView::failPage(const std::string& url, const WebLoadError& error, bool provisional) {
    WebFrame frame{true, url};
    if (frameLoadDelegate()) frameLoadDelegate()->didStartProvisionalLoad(frame);
    // A failed load leaves the URL, window object and status of the previous page as they were.
    if (!frameLoadDelegate()) return;
    if (provisional) frameLoadDelegate()->didFailProvisionalLoad(error, frame);
    else frameLoadDelegate()->didFailLoad(error, frame);
}

void SimWebView::loadInnerFrame(const std::string& url) {
    WebFrame frame{false, url};
    if (frameLoadDelegate()) frameLoadDelegate()->didStartProvisionalLoad(frame);
    auto object = std::make_shared<SimScriptObject>(*this, url);
    // Inner frame objects stay alive until the next loadPage or the view's destruction.
    innerFrameObjects_.push_back(object);
    if (frameLoadDelegate()) frameLoadDelegate()->didClearWindowObject(object, frame);
    if (frameLoadDelegate()) frameLoadDelegate()->didFinishLoad(frame);
}

std::optional<PageValue> SimWebView::callPage(const std::string& pageName, const std::vector<PageValue>& arguments,
                                              const std::string& objectName) {
    // A result needs a main window object, an object under objectName, and pageName among the
    // names that object publishes.
    if (!mainWindowObject_) return std::nullopt;
    auto object = mainWindowObject_->value(objectName);
    if (!object) return std::nullopt;
    auto names = object->publishedNames();
    if (std::find(names.begin(), names.end(), pageName) == names.end()) return std::nullopt;
    return object->callFromPage(pageName, arguments);
}

// ---- alerts

AlertResponse SimAlerts::runModal(const AlertRequest& request) {
    modalRequests_.push_back(request);
    // Every request is recorded; with no queued response, a default AlertResponse is returned.
    if (modalResponses_.empty()) return AlertResponse{};
    AlertResponse response = modalResponses_.front();
    modalResponses_.pop_front();
    return response;
}

void SimAlerts::beginSheet(Window& window, const AlertRequest& request, std::function<void(AlertResponse)> completion) {
    sheets_.push_back({&window, request, std::move(completion)});
}

bool SimAlerts::answerSheet(AlertResponse response) {
    for (auto& sheet : sheets_) {
        if (!sheet.completion) continue;
        // The completion is cleared before it is called, so the same sheet is never answered
        // twice; the sheet itself stays in the list.
        auto completion = std::move(sheet.completion);
        sheet.completion = nullptr;
        completion(response);
        return true;
    }
    return false;
}

// ---- platform

SimPlatform::SimPlatform() {
    screens_.setScreens({Screen{1, QVMakeRect(0, 0, 1440, 900), QVMakeRect(0, 0, 1440, 875), 1}});
    screens_.setMouseLocation({720, 450});
}

SimPlatform::KeyOutcome SimPlatform::typeKey(const KeyEvent& key, bool applicationActive) {
    if (!applicationActive) {
        // Every global monitor runs and the key never reaches this application's windows.
        auto monitors = keyMonitors_.global_; // a handler may add or remove monitors
        for (auto& [id, handler] : monitors) handler(key);
        return KeyOutcome::OtherApplication;
    }
    auto monitors = keyMonitors_.local_;
    // A local monitor that returns nullopt consumes the key, and later monitors and the window
    // never see it. The list is copied for the same reason as the global one.
    for (auto& [id, handler] : monitors)
        if (!handler(key)) return KeyOutcome::ConsumedByApplication;
    // The first key window in creation order gets the key; with no handler, the key reaches the
    // page.
    for (SimWindow* window : windows_) {
        if (!window->isKeyWindow()) continue;
        Event event{EventType::KeyDown, {}, key.keyCode, key.modifierFlags, key.charactersIgnoringModifiers};
        bool forPage = window->eventHandler() ? window->eventHandler()->sendEvent(event) : true;
        return forPage ? KeyOutcome::ReachedPage : KeyOutcome::ConsumedByWindow;
    }
    return KeyOutcome::NoKeyWindow;
}

SimPlatform::~SimPlatform() {
    // Whatever the queue still holds goes while every part of the desktop exists.
    runLoop_.discardPending();
}

std::unique_ptr<Window> SimPlatform::createWindow(QVRect contentRect, uint32_t styleMask) {
    // A refusal applies to one creation only.
    if (refuseNextWindow_) {
        refuseNextWindow_ = false;
        return nullptr;
    }
    auto window = std::make_unique<SimWindow>(*this, contentRect, styleMask);
    // The caller owns the window; its destructor removes this raw pointer again.
    windows_.push_back(window.get());
    return window;
}

std::shared_ptr<WebView> SimPlatform::createWebView(QVRect frame) {
    auto webView = std::make_shared<SimWebView>(frame);
    // Weak pointers keep the platform from holding views alive; webViews() lists only survivors.
    webViews_.push_back(webView);
    return webView;
}

std::shared_ptr<ProgressIndicator> SimPlatform::createProgressIndicator(QVRect frame) {
    return std::make_shared<SimProgressIndicator>(frame);
}

std::vector<SimWebView*> SimPlatform::webViews() const {
    std::vector<SimWebView*> alive;
    for (const auto& weak : webViews_)
        if (auto webView = weak.lock()) alive.push_back(webView.get());
    return alive;
}

void SimPlatform::windowDestroyed(SimWindow* window) { std::erase(windows_, window); }

void SimPlatform::windowBecameKey(SimWindow* window) {
    for (SimWindow* other : windows_) {
        if (other == window || !other->isKeyWindow()) continue;
        other->resignKey();
    }
    // The key window's screen becomes the main screen.
    auto screens = screens_.screens();
    auto on = window->screen();
    // The main screen becomes the key window's screen, matched by equality, with the last equal
    // entry winning. A window on no screen leaves the main screen unchanged.
    for (size_t i = 0; on && i < screens.size(); ++i)
        if (screens[i] == *on) screens_.setKeyWindowScreen(i);
}

} // namespace qv::sim
