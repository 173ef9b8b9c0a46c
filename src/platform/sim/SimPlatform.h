#pragma once

// The simulated desktop: deterministic and in memory, for the unit tests.

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/sim/SimScripting.h"

namespace qv::sim {

class SimEnvironment : public Environment {
public:
    std::optional<std::string> get(const std::string& name) const override;
    void set(const std::string& name, const std::string& value) { values_[name] = value; }
    void unset(const std::string& name) { values_.erase(name); }

private:
    std::map<std::string, std::string> values_;
};

class SimPlatform;

class SimApplication : public Application {
public:
    explicit SimApplication(SimPlatform& platform) : platform_(platform) {}
    void setEvents(ApplicationEvents* events) override { events_ = events; }
    void addWindowsItem(Window& window, const std::string& title) override { windowsMenu_[&window] = title; }
    void removeWindowsItem(Window& window) override { windowsMenu_.erase(&window); }
    void terminate() override { terminated_ = true; }
    void setMenuBarVisible(bool visible) override { menuBarVisible_ = visible; }
    bool isMenuBarVisible() const override { return menuBarVisible_; }
    void hide() override;
    void unhide() override;
    void unhideWithoutActivation() override;
    bool isHidden() const override { return hidden_; }
    void requestReopen() override;
    // Whether this application is the active one; another becomes active with setActive(false).
    bool isActive() const { return active_; }
    void setActive(bool active) { active_ = active; }

    // What the desktop does: finish launching, ask for a reopen.
    void launch();
    void reopen(bool hasVisibleWindows);

    const std::map<Window*, std::string>& windowsMenu() const { return windowsMenu_; }
    bool terminated() const { return terminated_; }

private:
    ApplicationEvents* events_ = nullptr;
    std::map<Window*, std::string> windowsMenu_;
    bool terminated_ = false;
    bool menuBarVisible_ = true;
    SimPlatform& platform_;
    bool hidden_ = false;
    bool active_ = true;
};

class SimUserDefaults : public UserDefaults {
public:
    void setBool(const std::string& key, bool value) override { values_[key] = value; }
    bool boolForKey(const std::string& key) const override;
    std::string stringForKey(const std::string& key) const override {
        auto found = strings_.find(key);
        return found == strings_.end() ? std::string() : found->second;
    }
    void setString(const std::string& key, std::string value) { strings_[key] = std::move(value); }
    bool synchronize() override;
    int synchronizeCount() const { return synchronizeCount_; }
    // Whether the last synchronize found every value written before it.
    bool isSynchronized() const { return synchronized_ == values_; }

private:
    std::map<std::string, bool> values_;
    std::map<std::string, bool> synchronized_;
    std::map<std::string, std::string> strings_;
    int synchronizeCount_ = 0;
};

// A run loop on a virtual clock that only tests move.
class SimRunLoop : public RunLoop {
public:
    double now() const override { return now_; }
    TimerId scheduleTimer(double seconds, const std::string& mode, std::function<void()> action) override;
    void cancelTimer(TimerId timer) override;
    void addOperation(std::function<void()> operation) override { operations_.push_back(std::move(operation)); }
    int runModal(const std::string& mode) override;
    void stopModal(int code) override;
    std::string currentMode() const override;
    // The clock moves on by the interval; nothing fires meanwhile (timers
    // that fell due fire when the loop next runs).
    void sleepForTimeInterval(double seconds) override {
        now_ += seconds;
        sleeps_.push_back(seconds);
    }
    const std::vector<double>& sleeps() const { return sleeps_; }

    // Runs queued operations (in the default mode) and due timers of the
    // current mode until nothing is left to do now.
    void runUntilIdle();
    // Moves the clock forward, firing timers as they fall due, in order.
    void advance(double seconds);
    size_t pendingTimerCount() const { return timers_.size(); }
    // Drops every pending timer and operation without running it.
    void discardPending();
    size_t pendingOperationCount() const { return operations_.size(); }
    // Called each time a modal loop has nothing else to do: the test acts
    // there (answers an alert, feeds events) and may stop the loop. A modal
    // loop that still has nothing to do afterwards gives up with -1.
    void setModalIdleHandler(std::function<void(const std::string& mode)> handler) {
        modalIdleHandler_ = std::move(handler);
    }

private:
    struct Timer {
        TimerId id;
        double fireTime;
        std::string mode;
        std::function<void()> action;
    };
    bool fires(const Timer& timer) const;
    // Runs one thing that is due now; false when there is none.
    bool runOneDueItem();

    double now_ = 0;
    std::vector<double> sleeps_;
    TimerId nextTimer_ = 1;
    std::vector<Timer> timers_;
    std::deque<std::function<void()>> operations_;
    struct Modal {
        std::string mode;
        bool stopped = false;
        int code = 0;
    };
    std::vector<Modal> modals_;
    std::function<void(const std::string&)> modalIdleHandler_;
};

class SimScreens : public Screens {
public:
    std::vector<Screen> screens() const override { return screens_; }
    std::optional<Screen> mainScreen() const override;
    QVPoint mouseLocation() const override { return mouse_; }
    uint32_t pressedMouseButtons() const override { return buttons_; }

    void setScreens(std::vector<Screen> screens) { screens_ = std::move(screens); }
    void setMouseLocation(QVPoint location) { mouse_ = location; }
    void setPressedMouseButtons(uint32_t buttons) { buttons_ = buttons; }
    void setKeyWindowScreen(std::optional<size_t> index) { keyScreen_ = index; }

private:
    std::vector<Screen> screens_;
    QVPoint mouse_;
    uint32_t buttons_ = 0;
    std::optional<size_t> keyScreen_;
};

struct FrameChange {
    QVRect frame;
    bool display = false;
    bool animate = false;
};

class SimPlatform;

class SimWindow : public Window {
public:
    SimWindow(SimPlatform& platform, QVRect contentRect, uint32_t styleMask);
    ~SimWindow() override;

    QVRect frame() const override { return frame_; }
    void setFrame(QVRect frame, bool display, bool animate) override;
    QVSize minSize() const override { return minSize_; }
    void setMinSize(QVSize size) override { minSize_ = size; }
    QVSize maxSize() const override { return maxSize_; }
    void setMaxSize(QVSize size) override { maxSize_ = size; }
    int level() const override { return level_; }
    void setLevel(int level) override {
        level_ = level;
        levelChanges_.push_back(level);
    }
    bool hasShadow() const override { return shadow_; }
    void setHasShadow(bool shadow) override { shadow_ = shadow; }
    uint32_t styleMask() const override { return styleMask_; }
    void setStyleMask(uint32_t mask) override {
        styleMask_ = mask;
        styleMaskChanges_.push_back(mask);
    }
    bool isOpaque() const override { return opaque_; }
    void setOpaque(bool opaque) override { opaque_ = opaque; }
    QVColor backgroundColor() const override { return background_; }
    void setBackgroundColor(QVColor color) override { background_ = color; }
    bool acceptsMouseMovedEvents() const override { return acceptsMouseMoved_; }
    void setAcceptsMouseMovedEvents(bool accepts) override { acceptsMouseMoved_ = accepts; }
    std::string title() const override { return title_; }
    void setTitle(const std::string& title) override { title_ = title; }
    bool isVisible() const override { return visible_ && !hiddenByApplication_; }
    void setHiddenByApplication(bool hidden) { hiddenByApplication_ = hidden; }
    bool isKeyWindow() const override { return key_; }
    void makeKeyAndOrderFront() override;
    void orderOut() override { visible_ = false; }
    void resignKey();
    void setCoversScreen(bool covers) override { coversScreen_ = covers; }
    bool coversScreen() const override { return coversScreen_; }
    void close() override;
    void miniaturize() override { ++miniaturizeCount_; }
    void zoom() override { ++zoomCount_; }
    int miniaturizeCount() const { return miniaturizeCount_; }
    int zoomCount() const { return zoomCount_; }
    std::optional<Screen> screen() const override;
    uint32_t windowNumber() const override { return number_; }
    QVRect contentRectForFrameRect(QVRect frame) const override;
    QVRect contentRectForFrameRect(QVRect frame, uint32_t styleMask) const override;
    QVRect frameRectForContentRect(QVRect content) const override;
    View& contentView() override { return *contentView_; }
    std::optional<Event> nextEventMatchingMask(uint64_t mask) override;

    // Pointer events as the desktop delivers them, at a point of the global
    // space: the pointer goes there (with the left button held for presses
    // and drags), and the event reaches the window's event handler now.
    // True when the handler passed it on to the views under the pointer.
    bool postMouseEvent(EventType type, QVPoint screenPoint);
    // Queues an event for the window's modal event reads (the drag loops);
    // the pointer moves there when the event is taken. When a read finds the
    // queue empty, the run loop runs in the event tracking mode and its modal
    // idle handler may queue more; with none queued the read gets none.
    void queueMouseEvent(EventType type, QVPoint screenPoint);
    size_t queuedEventCount() const { return queue_.size(); }
    // Events the window's handler passed on to the views under the pointer.
    const std::vector<Event>& eventsForContent() const { return eventsForContent_; }
    // Whether a modal event read ran the loop in the tracking mode.
    bool readInTrackingMode() const { return readInTrackingMode_; }

    const std::vector<FrameChange>& frameChanges() const { return frameChanges_; }
    void clearFrameChanges() { frameChanges_.clear(); }
    const std::vector<int>& levelChanges() const { return levelChanges_; }
    const std::vector<uint32_t>& styleMaskChanges() const { return styleMaskChanges_; }
    bool isClosed() const { return closed_; }

private:
    SimPlatform& platform_;
    uint32_t number_;
    QVRect frame_;
    QVSize minSize_;
    QVSize maxSize_{10000, 10000};
    int level_ = QVNormalWindowLevel;
    bool shadow_ = false;
    uint32_t styleMask_;
    bool opaque_ = true;
    QVColor background_{1, 1, 1, 1};
    bool acceptsMouseMoved_ = false;
    std::string title_;
    bool visible_ = false;
    bool hiddenByApplication_ = false;
    bool key_ = false;
    bool closed_ = false;
    bool coversScreen_ = false;
    std::shared_ptr<View> contentView_;
    std::vector<FrameChange> frameChanges_;
    struct QueuedEvent {
        EventType type;
        QVPoint screenPoint;
    };
    std::deque<QueuedEvent> queue_;
    std::optional<uint64_t> waitingMask_;
    bool readInTrackingMode_ = false;
    int miniaturizeCount_ = 0;
    int zoomCount_ = 0;
    std::vector<Event> eventsForContent_;
    std::vector<int> levelChanges_;
    std::vector<uint32_t> styleMaskChanges_;
};

// What the page saw of the native side, in order.
struct PageEvent {
    enum Kind { EvaluatedScript, CalledFunction } kind;
    std::string text; // the script, or the function's name
    std::vector<PageValue> arguments;
};

class SimWebView;

// The window object of one simulated page.
class SimScriptObject : public ScriptObject {
public:
    SimScriptObject(SimWebView& webView, std::string url) : webView_(&webView), url_(std::move(url)) {}
    void setValue(const std::string& key, std::shared_ptr<ScriptBridgeObject> object) override;
    void evaluateWebScript(const std::string& script) override;
    void callWebScriptMethod(const std::string& name, const std::vector<PageValue>& arguments) override;

    std::shared_ptr<ScriptBridgeObject> value(const std::string& key) const;
    bool hasValue(const std::string& key) const { return values_.count(key) != 0; }
    const std::string& url() const { return url_; }
    // Page functions that exist in this page; calls of others run nothing.
    void defineFunction(const std::string& name) { functions_.push_back(name); }
    void detach() { webView_ = nullptr; }

private:
    SimWebView* webView_;
    std::string url_;
    std::map<std::string, std::shared_ptr<ScriptBridgeObject>> values_;
    std::vector<std::string> functions_;
};

class SimWebView : public WebView {
public:
    using WebView::WebView;
    ~SimWebView() override;

    void setMainFrameURL(const std::string& url) override;
    std::string mainFrameURL() const override { return mainFrameURL_; }
    std::optional<int> mainFrameHTTPStatus() const override { return status_; }
    float contentHeight() const override { return contentHeight_; }
    void setContentHeight(float height) { contentHeight_ = height; }
    void setApplicationNameForUserAgent(const std::string& name) override { userAgentName_ = name; }
    std::string applicationNameForUserAgent() const override { return userAgentName_; }
    void reload() override { ++reloadCount_; }
    int reloadCount() const { return reloadCount_; }
    void setEditable(bool editable) override { editable_ = editable; }
    bool isEditable() const override { return editable_; }
    void setDeveloperExtrasEnabled(bool enabled) override { developerExtras_ = enabled; }
    bool developerExtrasEnabled() const override { return developerExtras_; }
    std::shared_ptr<ScriptObject> windowScriptObject() override { return mainWindowObject_; }
    void setDrawsBackground(bool draws) override { drawsBackground_ = draws; }
    bool drawsBackground() const override { return drawsBackground_; }
    void setAllowsScrolling(bool allows) override { allowsScrolling_ = allows; }
    bool allowsScrolling() const override { return allowsScrolling_; }
    void setShouldUpdateWhileOffscreen(bool update) override { updateWhileOffscreen_ = update; }
    bool shouldUpdateWhileOffscreen() const override { return updateWhileOffscreen_; }
    void setHostWindow(Window* window) override {
        hostWindow_ = window;
        hostWindowChanges_.push_back(window);
    }
    const std::vector<Window*>& hostWindowChanges() const { return hostWindowChanges_; }
    Window* hostWindow() const override { return hostWindow_; }

    // Loads a page in the main frame: the provisional load starts, the frame
    // gets a new window object, and the load finishes with the status.
    void loadPage(const std::string& url, int status = 200);
    // A load of the main frame that fails before anything arrived
    // (provisional) or after the page started to arrive.
    void failPage(const std::string& url, const WebLoadError& error, bool provisional);
    // Loads an inner frame of the current page.
    void loadInnerFrame(const std::string& url);
    // A page call: none when the page has no such object or function (the
    // page would see a type error), else the value the page receives.
    std::optional<PageValue> callPage(const std::string& pageName, const std::vector<PageValue>& arguments,
                                      const std::string& objectName = "QVPollDocument");
    const std::shared_ptr<SimScriptObject>& mainWindowObject() const { return mainWindowObject_; }
    const std::vector<std::shared_ptr<SimScriptObject>>& innerFrameObjects() const { return innerFrameObjects_; }

    const std::vector<std::string>& requestedURLs() const { return requestedURLs_; }
    const std::vector<PageEvent>& pageEvents() const { return pageEvents_; }
    void clearPageEvents() { pageEvents_.clear(); }
    void recordPageEvent(PageEvent event) { pageEvents_.push_back(std::move(event)); }

private:
    std::string mainFrameURL_;
    std::optional<int> status_;
    float contentHeight_ = 0;
    std::string userAgentName_;
    bool developerExtras_ = false;
    bool editable_ = false;
    int reloadCount_ = 0;
    bool drawsBackground_ = true;
    bool allowsScrolling_ = true;
    bool updateWhileOffscreen_ = false;
    Window* hostWindow_ = nullptr;
    std::vector<Window*> hostWindowChanges_;
    std::shared_ptr<SimScriptObject> mainWindowObject_;
    std::vector<std::shared_ptr<SimScriptObject>> innerFrameObjects_;
    std::vector<std::string> requestedURLs_;
    std::vector<PageEvent> pageEvents_;
};

class SimProgressIndicator : public ProgressIndicator {
public:
    using ProgressIndicator::ProgressIndicator;
    void startAnimation() override {
        animating_ = true;
        ++starts_;
    }
    void stopAnimation() override { animating_ = false; }
    bool isAnimating() const override { return animating_; }
    int startCount() const { return starts_; }

private:
    bool animating_ = false;
    int starts_ = 0;
};

// Alerts that a test answers.
class SimAlerts : public Alerts {
public:
    struct Sheet {
        Window* window;
        AlertRequest request;
        std::function<void(AlertResponse)> completion;
    };
    AlertResponse runModal(const AlertRequest& request) override;
    void beginSheet(Window& window, const AlertRequest& request, std::function<void(AlertResponse)> completion) override;

    // Answers the oldest sheet still shown; false when none is shown.
    bool answerSheet(AlertResponse response);
    const std::vector<Sheet>& shownSheets() const { return sheets_; }
    // What the next modal alerts answer, in order; none left answers the first button.
    void queueModalResponse(AlertResponse response) { modalResponses_.push_back(response); }
    const std::vector<AlertRequest>& modalRequests() const { return modalRequests_; }

private:
    std::vector<Sheet> sheets_;
    std::deque<AlertResponse> modalResponses_;
    std::vector<AlertRequest> modalRequests_;
};

// Key monitors that a test feeds through SimPlatform::typeKey.
class SimKeyMonitors : public KeyMonitors {
public:
    KeyMonitorId addLocalMonitor(std::function<std::optional<KeyEvent>(const KeyEvent&)> handler) override {
        local_.emplace_back(next_, std::move(handler));
        return next_++;
    }
    KeyMonitorId addGlobalMonitor(std::function<void(const KeyEvent&)> handler) override {
        global_.emplace_back(next_, std::move(handler));
        return next_++;
    }
    void removeMonitor(KeyMonitorId monitor) override {
        std::erase_if(local_, [monitor](const auto& m) { return m.first == monitor; });
        std::erase_if(global_, [monitor](const auto& m) { return m.first == monitor; });
    }
    bool isSystemMonitoringAvailable() const override { return systemAvailable_; }
    void setSystemMonitoringAvailable(bool available) { systemAvailable_ = available; }
    size_t localMonitorCount() const { return local_.size(); }
    size_t globalMonitorCount() const { return global_.size(); }

private:
    friend class SimPlatform;
    KeyMonitorId next_ = 1;
    std::vector<std::pair<KeyMonitorId, std::function<std::optional<KeyEvent>(const KeyEvent&)>>> local_;
    std::vector<std::pair<KeyMonitorId, std::function<void(const KeyEvent&)>>> global_;
    bool systemAvailable_ = true;
};

class SimURLOpener : public URLOpener {
public:
    bool openURL(const std::string& url) override {
        opened_.push_back(url);
        return succeeds_;
    }
    const std::vector<std::string>& opened() const { return opened_; }
    void setSucceeds(bool succeeds) { succeeds_ = succeeds; }

private:
    std::vector<std::string> opened_;
    bool succeeds_ = true;
};

// A notification service that records what it shows; without one, nothing shows.
class SimDesktopNotifications : public DesktopNotifications {
public:
    void setDelegate(DesktopNotificationsDelegate* delegate) override { delegate_ = delegate; }
    DesktopNotificationsDelegate* delegate() const override { return delegate_; }
    void notify(const DesktopNotification& notification) override;
    const std::vector<DesktopNotification>& shown() const { return shown_; }
    void setServiceRunning(bool running) { serviceRunning_ = running; }

private:
    DesktopNotificationsDelegate* delegate_ = nullptr;
    std::vector<DesktopNotification> shown_;
    bool serviceRunning_ = true;
};

// The application menu as a test opens it, chooses from it and types its keys.
class SimMenus : public Menus {
public:
    void setMainMenu(const Menu& menu, MenuDelegate* delegate) override {
        menu_ = menu;
        delegate_ = delegate;
    }
    void popUpMainMenu(Window& window, QVPoint locationInWindow) override {
        popUps_.push_back({&window, locationInWindow});
    }
    // Opens the menu: the delegate hears it, and each item's enabled state
    // is asked for, by action.
    std::map<std::string, bool> open();
    // Chooses an item of the open menu (the menu closes first, as it does on
    // a desktop); false when the item is disabled, and nothing runs.
    bool choose(const std::string& action);
    void close();
    // Types an item's key: false when no item has it or it is disabled.
    bool typeKeyEquivalent(const std::string& key);
    const Menu& menu() const { return menu_; }
    struct PopUp {
        Window* window;
        QVPoint location;
    };
    const std::vector<PopUp>& popUps() const { return popUps_; }

private:
    Menu menu_;
    MenuDelegate* delegate_ = nullptr;
    bool open_ = false;
    std::vector<PopUp> popUps_;
};

// Records what views draw, in order.
class SimDrawingContext : public DrawingContext {
public:
    struct Operation {
        enum Kind { Clip, Fill, Gradient, Image, Text } kind;
        QVRect rect;
        QVColor color;
        QVColor endColor;
        float value = 0; // corner radius or gradient angle
        std::string text; // image name or text
    };
    void clipToRoundedRect(QVRect rect, float radiusX, float) override { operations.push_back({Operation::Clip, rect, {}, {}, radiusX, {}}); }
    void fill(QVRect rect, QVColor color) override { operations.push_back({Operation::Fill, rect, color, {}, 0, {}}); }
    void linearGradient(QVRect rect, QVColor start, QVColor end, float angle) override {
        operations.push_back({Operation::Gradient, rect, start, end, angle, {}});
    }
    void drawImage(const std::string& name, QVRect rect) override { operations.push_back({Operation::Image, rect, {}, {}, 0, name}); }
    void drawText(const std::string& text, QVRect rect) override { operations.push_back({Operation::Text, rect, {}, {}, 0, text}); }
    std::vector<Operation> operations;
};

// A capture that answers what the test scripted and records what it was asked.
class SimScreenCapture : public ScreenCapture {
public:
    void prepare() override { ++prepareCount_; }
    std::vector<uint32_t> onScreenWindowList() override { return windowList_; }
    std::vector<uint32_t> notificationWindowNumbers() override { return notifications_; }
    std::optional<CapturedImage> captureWindows(const std::vector<uint32_t>& windows) override {
        requests_.push_back(windows);
        return image_;
    }

    void setWindowList(std::vector<uint32_t> list) { windowList_ = std::move(list); }
    void setNotificationWindowNumbers(std::vector<uint32_t> numbers) { notifications_ = std::move(numbers); }
    // What every capture answers; none: the desktop refuses.
    void setImage(std::optional<CapturedImage> image) { image_ = std::move(image); }
    const std::vector<std::vector<uint32_t>>& requests() const { return requests_; }
    int prepareCount() const { return prepareCount_; }

private:
    std::vector<uint32_t> windowList_;
    std::vector<uint32_t> notifications_;
    std::optional<CapturedImage> image_;
    std::vector<std::vector<uint32_t>> requests_;
    int prepareCount_ = 0;
};

class SimPlatform : public Platform {
public:
    // One 1440 × 900 screen with a 25-point menu bar, the pointer in its middle.
    SimPlatform();
    ~SimPlatform() override;

    Environment& environment() override { return environment_; }
    Application& application() override { return application_; }
    UserDefaults& userDefaults() override { return userDefaults_; }
    RunLoop& runLoop() override { return runLoop_; }
    Screens& screens() override { return screens_; }
    std::unique_ptr<Window> createWindow(QVRect contentRect, uint32_t styleMask) override;
    std::shared_ptr<WebView> createWebView(QVRect frame) override;
    std::shared_ptr<ProgressIndicator> createProgressIndicator(QVRect frame) override;
    Alerts& alerts() override { return alerts_; }
    URLOpener& urlOpener() override { return urlOpener_; }
    KeyMonitors* keyMonitors() override { return keyMonitorsOffered_ ? &keyMonitors_ : nullptr; }
    DesktopNotifications* desktopNotifications() override { return &notifications_; }
    Menus* menus() override { return &menus_; }
    SimDesktopNotifications& simNotifications() { return notifications_; }
    SimMenus& simMenus() { return menus_; }
    Scripting* scripting() override { return scriptingOffered_ ? &scripting_ : nullptr; }
    ScreenCapture* screenCapture() override { return captureOffered_ ? &capture_ : nullptr; }
    SimScreenCapture& simScreenCapture() { return capture_; }
    void setScreenCaptureOffered(bool offered) { captureOffered_ = offered; }
    // Numbers for new windows, from 1 up.
    uint32_t nextWindowNumber() { return nextWindowNumber_++; }

    // Where a typed key went.
    enum class KeyOutcome { ConsumedByApplication, ConsumedByWindow, ReachedPage, NoKeyWindow, OtherApplication };
    // A key press as the desktop delivers it: while this application is
    // active, to the application monitors first and then to the key window;
    // while another is, to the system monitors, and on to that application.
    KeyOutcome typeKey(const KeyEvent& key, bool applicationActive = true);
    SimKeyMonitors& simKeyMonitors() { return keyMonitors_; }
    void setKeyMonitorsOffered(bool offered) { keyMonitorsOffered_ = offered; }
    SimScripting& simScripting() { return scripting_; }
    void setScriptingOffered(bool offered) { scriptingOffered_ = offered; }

    SimAlerts& simAlerts() { return alerts_; }
    SimURLOpener& simURLOpener() { return urlOpener_; }
    SimEnvironment& simEnvironment() { return environment_; }
    SimApplication& simApplication() { return application_; }
    SimUserDefaults& simUserDefaults() { return userDefaults_; }
    SimRunLoop& simRunLoop() { return runLoop_; }
    SimScreens& simScreens() { return screens_; }
    // Windows and web views made so far that still exist.
    std::vector<SimWindow*> windows() const { return windows_; }
    std::vector<SimWebView*> webViews() const;
    // Refuse the next window creation.
    void refuseNextWindow() { refuseNextWindow_ = true; }

    void windowDestroyed(SimWindow* window);
    void windowBecameKey(SimWindow* window);

private:
    SimEnvironment environment_;
    SimApplication application_{*this};
    SimDesktopNotifications notifications_;
    SimMenus menus_;
    SimUserDefaults userDefaults_;
    SimRunLoop runLoop_;
    SimScreens screens_;
    SimAlerts alerts_;
    SimURLOpener urlOpener_;
    SimKeyMonitors keyMonitors_;
    bool keyMonitorsOffered_ = true;
    SimScripting scripting_;
    bool scriptingOffered_ = true;
    SimScreenCapture capture_;
    bool captureOffered_ = true;
    uint32_t nextWindowNumber_ = 1;
    std::vector<SimWindow*> windows_;
    std::vector<std::weak_ptr<SimWebView>> webViews_;
    bool refuseNextWindow_ = false;
};

} // namespace qv::sim
