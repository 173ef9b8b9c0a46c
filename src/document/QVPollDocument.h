#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "support/QVDirectories.h"
#include "support/QVGeometry.h"
#include "support/QVJSON.h"
#include "window/QVPanel.h"

// The application and help URLs, composed from the environment each time.
std::string QVApplicationURL(const qv::Environment& environment);
std::string QVHelpURL(const qv::Environment& environment);

class QVEventProxy;
class QVDocumentController;
struct QVNotification;

// The poll document: owns the poll window and its web view, loads the
// service's page, publishes itself to the page and runs the page's callbacks.
// Its operations are split into facets by concern, one source file each.
class QVPollDocument : public std::enable_shared_from_this<QVPollDocument>,
                       public qv::WindowDelegate,
                       public qv::WebViewFrameLoadDelegate,
                       public qv::WebViewEditingDelegate,
                       public qv::WebViewUIDelegate,
                       public QVWindowMouseEventDelegate,
                       public qv::DesktopNotificationsDelegate {
public:
    using Text = std::optional<std::string>;

    // Initialisation; none when it fails. The controller, when given, hears
    // when the document closes.
    static std::shared_ptr<QVPollDocument> create(QVDocumentController* controller = nullptr);
    ~QVPollDocument() override;

    // Loads the window resource (panel, web view, loading indicator, title
    // bar) and sets the window up.
    bool makeWindowControllers();
    void windowControllerDidLoadNib();

    // Naming: which operations the page reaches and under which names, by
    // operation identity (see QVOperationIdentity). Built once, never changed.
    static const std::map<std::string, std::string>& selectorWebScriptNameMap();
    static std::optional<std::string> webScriptNameForSelector(const std::string& operation);
    static bool isSelectorExcludedFromWebScript(const std::string& operation);

    // A poll document is never saved: saving yields no data and the
    // not-implemented error; reading succeeds with that error attached.
    std::optional<std::string> dataOfType(const std::string& type, QVError* error) const;
    bool readFromData(const std::string& data, const std::string& type, QVError* error);

    // Start-up and lifecycle.
    void loadAppURL();
    std::string appURL() const;
    std::string helpURL() const;
    std::string displayName() const;
    QVPanel* window() const { return panel_.get(); }
    bool isDocumentEdited() const { return false; }
    void setupObservers() {}
    // Closes the window, which closes the document.
    void close();

    // Fields.
    QVPanel* panel() const { return panel_.get(); }
    const std::shared_ptr<qv::WebView>& webView() const { return webView_; }
    // The title bar view, a QVTitleBarView.
    const std::shared_ptr<qv::View>& titleBar() const { return titleBar_; }
    const std::shared_ptr<qv::ProgressIndicator>& loadingIndicator() const { return loadingIndicator_; }
    const QVJSONReader* JSONParser() const { return JSONParser_.get(); }
    const std::shared_ptr<QVEventProxy>& eventProxy() const { return eventProxy_; }
    void setEventProxy(std::shared_ptr<QVEventProxy> proxy) { eventProxy_ = std::move(proxy); }
    std::optional<qv::TimerId> webViewMouseOverIdleTimer() const { return webViewMouseOverIdleTimer_; }
    const Text& windowContentAnchorPosition() const { return windowContentAnchorPosition_; }
    void setWindowContentAnchorPosition(const Text& anchor) { windowContentAnchorPosition_ = anchor; }
    bool isWindowContentResizeBoundedByScreen() const { return isWindowContentResizeBoundedByScreen_; }
    void setIsWindowContentResizeBoundedByScreen(bool v) { isWindowContentResizeBoundedByScreen_ = v; }
    QVSize appReopenWindowDanceThresholdSize() const { return appReopenWindowDanceThresholdSize_; }
    void setAppReopenWindowDanceThresholdSize(QVSize size) { appReopenWindowDanceThresholdSize_ = size; }
    bool showSpinner() const { return showSpinner_; }
    void setShowSpinner(bool show) { showSpinner_ = show; }
    bool webViewDebuggingEnabled() const { return webViewDebuggingEnabled_; }
    void setWebViewDebuggingEnabled(bool enabled) { webViewDebuggingEnabled_ = enabled; }
    bool logoutMenuEnabled() const { return logoutMenuEnabled_; }
    void setLogoutMenuEnabled(bool enabled) { logoutMenuEnabled_ = enabled; }

    // Callbacks the page registers: web scripts and method handlers.
    const Text& logoutMenuWebScript() const { return logoutMenuWebScript_; }
    void setLogoutMenuWebScript(const Text& s) { logoutMenuWebScript_ = s; }
    const Text& minimizeButtonWebScript() const { return minimizeButtonWebScript_; }
    void setMinimizeButtonWebScript(const Text& s) { minimizeButtonWebScript_ = s; }
    const Text& windowBecomesActiveWebScript() const { return windowBecomesActiveWebScript_; }
    void setWindowBecomesActiveWebScript(const Text& s) { windowBecomesActiveWebScript_ = s; }
    const Text& windowBecomesInactiveWebScript() const { return windowBecomesInactiveWebScript_; }
    void setWindowBecomesInactiveWebScript(const Text& s) { windowBecomesInactiveWebScript_ = s; }
    const Text& mouseMoveMethodHandler() const { return mouseMoveMethodHandler_; }
    void setMouseMoveMethodHandler(const Text& s) { mouseMoveMethodHandler_ = s; }
    const Text& windowWentFullScreenWebScript() const { return windowWentFullScreenWebScript_; }
    void setWindowWentFullScreenWebScript(const Text& s) { windowWentFullScreenWebScript_ = s; }
    const Text& windowWentOutOfFullScreenWebScript() const { return windowWentOutOfFullScreenWebScript_; }
    void setWindowWentOutOfFullScreenWebScript(const Text& s) { windowWentOutOfFullScreenWebScript_ = s; }
    const Text& keynoteDidLaunchWebScript() const { return keynoteDidLaunchWebScript_; }
    void setKeynoteDidLaunchWebScript(const Text& s) { keynoteDidLaunchWebScript_ = s; }
    const Text& keynoteDidQuitWebScript() const { return keynoteDidQuitWebScript_; }
    void setKeynoteDidQuitWebScript(const Text& s) { keynoteDidQuitWebScript_ = s; }
    const Text& keynoteDidStartSlideshowWebScript() const { return keynoteDidStartSlideshowWebScript_; }
    void setKeynoteDidStartSlideshowWebScript(const Text& s) { keynoteDidStartSlideshowWebScript_ = s; }
    const Text& keynoteDidStopSlideshowWebScript() const { return keynoteDidStopSlideshowWebScript_; }
    void setKeynoteDidStopSlideshowWebScript(const Text& s) { keynoteDidStopSlideshowWebScript_ = s; }
    const Text& keynoteDidSwitchSlidesMethodHandler() const { return keynoteDidSwitchSlidesMethodHandler_; }
    void setKeynoteDidSwitchSlidesMethodHandler(const Text& s) { keynoteDidSwitchSlidesMethodHandler_ = s; }
    const Text& powerPointDidLaunchWebScript() const { return powerPointDidLaunchWebScript_; }
    void setPowerPointDidLaunchWebScript(const Text& s) { powerPointDidLaunchWebScript_ = s; }
    const Text& powerPointDidQuitWebScript() const { return powerPointDidQuitWebScript_; }
    void setPowerPointDidQuitWebScript(const Text& s) { powerPointDidQuitWebScript_ = s; }
    const Text& powerPointDidStartSlideshowWebScript() const { return powerPointDidStartSlideshowWebScript_; }
    void setPowerPointDidStartSlideshowWebScript(const Text& s) { powerPointDidStartSlideshowWebScript_ = s; }
    const Text& powerPointDidStopSlideshowWebScript() const { return powerPointDidStopSlideshowWebScript_; }
    void setPowerPointDidStopSlideshowWebScript(const Text& s) { powerPointDidStopSlideshowWebScript_ = s; }
    const Text& powerPointDidSwitchSlidesMethodHandler() const { return powerPointDidSwitchSlidesMethodHandler_; }
    void setPowerPointDidSwitchSlidesMethodHandler(const Text& s) { powerPointDidSwitchSlidesMethodHandler_ = s; }

    // Bridge: publication and the two callback conventions.
    void removeAllCallbacks();
    // Evaluates a stored web script in the page; none or empty runs nothing.
    void runWebScript(const Text& script);
    // Calls the page function a stored method handler names; none or empty calls nothing.
    void callMethodHandler(const Text& handler, const std::vector<qv::PageValue>& arguments);

    // Page loading.
    bool logJavaScriptString(const Text& message);
    void openUrlExternally(const Text& url);
    void showConnectionError(const qv::WebLoadError& error);
    // The connection-error alert's answer: the index of the button chosen.
    void alertEnded(size_t button);
    void didStartProvisionalLoad(const qv::WebFrame&) override;
    void didFinishLoad(const qv::WebFrame&) override;
    void didFailLoad(const qv::WebLoadError&, const qv::WebFrame&) override;
    void didFailProvisionalLoad(const qv::WebLoadError&, const qv::WebFrame&) override;
    bool shouldShowContextMenu() override { return webViewDebuggingEnabled_; }
    uint32_t dragSourceActionMask() override;
    bool allowsAnyHTTPSCertificateForHost(const std::string& host) override;
    // Unless debugging, a selection stays within one editable container.
    bool shouldChangeSelectedRange(const qv::WebSelectionProposal& proposal) override;

    // Presentation events that run a web script.
    void keynoteDidLaunch(const QVNotification&);
    void keynoteDidQuit(const QVNotification&);
    void keynoteDidStartSlideshow(const QVNotification&);
    void keynoteDidStopSlideshow(const QVNotification&);
    void powerPointDidLaunch(const QVNotification&);
    void powerPointDidQuit(const QVNotification&);
    void powerPointDidStartSlideshow(const QVNotification&);
    void powerPointDidStopSlideshow(const QVNotification&);
    void keynoteDidSwitchSlides(const QVNotification&);
    void powerPointDidSwitchSlides(const QVNotification&);

    // What the monitors hold now, as JSON; no request goes to the application.
    std::string currentKeynoteStatus() const;
    std::string currentPowerPointStatus() const;
    void setKeynoteNotes(const std::string& notes);
    void setPowerPointNotes(const std::string& notes);

    // Styling: how the window looks and behaves.
    static std::vector<std::string> stringsForStyleMask(uint32_t mask);
    int32_t windowLevel() const;
    void setWindowLevel(int32_t level);
    int32_t maximumWindowLevel() const;
    int32_t defaultWindowLevel() const;
    bool isWindowBorderHidden() const;
    Text windowTitle() const;
    void setWindowTitle(const Text& title);
    bool hasShadow() const;
    void setHasShadow(bool shadow);
    bool shouldAnimateWindowFrameChanges() const;
    void setShouldAnimateWindowFrameChanges(bool animate);
    std::vector<std::string> defaultWindowStyleMaskStrings() const;
    std::vector<std::string> windowStyleMaskStrings() const;
    void setWindowStyleMaskWithJSON(const Text& json);
    void resetDefaultWindowStyleMask();
    void makeWindowActive();
    void makeWindowInactive();
    void makeWindowDance();
    Text windowBorderAutoHideString() const;
    void setWindowBorderAutoHideString(const Text& flag);
    Text webViewDrawsBackground() const;
    void setWebViewDrawsBackground(const Text& flag);
    Text webViewAllowsScrolling() const;
    void setWebViewAllowsScrolling(const Text& flag);
    Text appReopenWindowDanceThresholdSizeJSON() const;
    void setAppReopenWindowDanceThresholdSizeJSON(const Text& json);
    // The application was asked to reopen: a window smaller than the threshold dances.
    void shouldDance(const QVNotification&);

    // Size and position of the window.
    Text windowContentSizeJSON() const;
    void setWindowContentSizeJSON(const Text& json);
    void resetDefaultWindowFrame();
    Text defaultWindowFrameJSON() const;
    Text mainWindowFrameJSON() const;
    void setMainWindowFrameJSON(const Text& json);
    Text defaultWindowMinSizeJSON() const;
    Text windowMinSizeJSON() const;
    void setWindowMinSizeJSON(const Text& json);
    Text defaultWindowMaxSizeJSON() const;
    Text windowMaxSizeJSON() const;
    void setWindowMaxSizeJSON(const Text& json);
    bool isResizable() const;
    void setIsResizable(bool resizable);
    bool isInFullScreenMode() const;
    void setIsInFullScreenMode(bool fullScreen);
    // The menu command: toggles full screen and answers the state reached.
    bool toggleFullScreenMode();
    void resizeWindowToFitWebViewContent();
    void refreshWindowLayout();

    // Screens.
    Text screensJSON() const;
    Text currentScreenFrameJSON() const;
    Text currentScreenVisibleFrameJSON() const;

    // The frame of the largest solid-coloured rectangle on screen, the poll
    // window and the desktop's notifications left out; a 0 × 0 frame when
    // there is none or the screen cannot be captured. Holds the main thread
    // for a quarter of a second before it looks.
    Text solidRectangleFrameJSON();

    // Preferences.
    std::optional<std::string> preferencesFile() const;
    std::optional<nlohmann::json> preferences() const;
    // False when the preferences could not be written; the file is then unchanged.
    bool setPreferences(const nlohmann::json& preferences);
    Text preferencesJSON() const;
    void setPreferencesJSON(const Text& json);

    // The pointer over the window and the window's moves and resizes.
    void mouseMoved(const std::optional<qv::Event>& event) override;
    void mouseEntered(const std::optional<qv::Event>& event) override;
    void mouseExited(const std::optional<qv::Event>& event) override;
    void windowWillMove() override;
    void windowDidMove() override;
    QVSize windowWillResize(QVSize proposed) override;
    void windowDidResize() override;
    bool windowShouldClose() override;
    // Restarts the one-shot idle timer: the idle check runs 0.25 seconds after the latest pointer event.
    void resetWebViewMouseOverIdleTimer();
    void mouseIsIdle();

    // Keyboard shortcuts the page registers: in the poll window by key code
    // number or key code string, in the whole application and in the whole
    // system by key code string. A callback that is absent removes.
    void setCallbackWebScriptForWindowKeyDownCode(const Text& callback, uint32_t keyCode);
    Text callbackWebScriptForWindowKeyDownCode(uint32_t keyCode) const;
    void removeCallbackWebScriptForWindowKeyDownCode(uint32_t keyCode);
    void setCallbackWebScriptForWindowKeyDownCodeString(const Text& callback, const Text& keyCodeString);
    Text callbackWebScriptForWindowKeyDownCodeString(const Text& keyCodeString) const;
    void removeCallbackWebScriptForWindowKeyDownCodeString(const Text& keyCodeString);
    void setCallbackWebScriptForApplicationKeyDownCodeString(const Text& callback, const Text& keyCodeString);
    Text callbackWebScriptForApplicationKeyDownCodeString(const Text& keyCodeString) const;
    void removeCallbackWebScriptForApplicationKeyDownCodeString(const Text& keyCodeString);
    void setCallbackWebScriptForGlobalKeyDownCodeString(const Text& callback, const Text& keyCodeString);
    Text callbackWebScriptForGlobalKeyDownCodeString(const Text& keyCodeString) const;
    void removeCallbackWebScriptForGlobalKeyDownCodeString(const Text& keyCodeString);

    // The title bar's buttons.
    void minimizeButtonPress();
    bool minimizeButtonEnabled() const;
    void setMinimizeButtonEnabled(bool enabled);
    bool closeButtonEnabled() const;
    void setCloseButtonEnabled(bool enabled);

    // Commands and alerts: the page's alerts and notifications, help pages,
    // the logout item, showing and hiding, the accessibility warning.
    void showAlert(const Text& message, const Text& title);
    // The full form: the title is the bold text, the message is shown literally.
    void showAlert(const Text& message, const Text& title, const Text& defaultButton, const Text& alternateButton,
                   const Text& otherButton);
    void showMistMessage(const Text& message);
    qv::DesktopNotificationRegistration registrationDictionary() override;
    void showMyHelp(const Text& sender);
    void showGettingStartedHelp();
    void showSettingUpPresentationsHelp();
    void showLivePresentationHelp();
    void showTroubleshootingHelp();
    bool validateUserInterfaceItem(const qv::MenuItem& item) const;
    // Runs the page's logout script; the native side logs nobody out itself.
    void logout();
    void showWindow(bool activate);
    void hideWindow();
    void checkAccessibilityAPI();

    // Window delegate.
    void windowWillClose() override;

    // Frame-load delegate.
    void didClearWindowObject(const std::shared_ptr<qv::ScriptObject>& windowObject, const qv::WebFrame&) override;

private:
    QVPollDocument() = default;
    void cancelIdleTimer();
    bool init();
    void subscribeToNotifications();
    // Whether a page URL has the application's own origin.
    bool isApplicationOrigin(const std::string& url) const;
    void openHelp(const char* anchor);

    QVDocumentController* controller_ = nullptr;

    std::unique_ptr<QVPanel> panel_;
    std::shared_ptr<qv::WebView> webView_;
    std::shared_ptr<qv::View> titleBar_;
    std::shared_ptr<qv::ProgressIndicator> loadingIndicator_;
    std::unique_ptr<QVJSONReader> JSONParser_;
    std::shared_ptr<QVEventProxy> eventProxy_;
    std::optional<qv::TimerId> webViewMouseOverIdleTimer_;
    Text windowContentAnchorPosition_;
    bool isWindowContentResizeBoundedByScreen_ = false;
    QVSize appReopenWindowDanceThresholdSize_;
    bool showSpinner_ = false;
    bool webViewDebuggingEnabled_ = false;
    bool logoutMenuEnabled_ = false;
    Text logoutMenuWebScript_;
    Text minimizeButtonWebScript_;
    Text windowBecomesActiveWebScript_;
    Text windowBecomesInactiveWebScript_;
    Text mouseMoveMethodHandler_;
    Text windowWentFullScreenWebScript_;
    Text windowWentOutOfFullScreenWebScript_;
    Text keynoteDidLaunchWebScript_;
    Text keynoteDidQuitWebScript_;
    Text keynoteDidStartSlideshowWebScript_;
    Text keynoteDidStopSlideshowWebScript_;
    Text keynoteDidSwitchSlidesMethodHandler_;
    Text powerPointDidLaunchWebScript_;
    Text powerPointDidQuitWebScript_;
    Text powerPointDidStartSlideshowWebScript_;
    Text powerPointDidStopSlideshowWebScript_;
    Text powerPointDidSwitchSlidesMethodHandler_;
};
