// Start-up, configuration and the document's life.
#include "document/QVPollDocument.h"

#include <cctype>

#include "app/QVConstants.h"
#include "app/QVDocumentController.h"
#include "keyboard/QVEventProxy.h"
#include "platform/Platform.h"
#include "support/QVLogger.h"
#include "support/QVNotificationCenter.h"
#include "platform/Controls.h"
#include "window/QVChromeViews.h"
#include "window/QVPanel.h"

namespace {

// The window resource's layout: a 480 × 360 page under a 20-point title bar.
constexpr QVRect kWindowContentRect = {{0, 0}, {480, 380}};
constexpr QVRect kWebViewFrame = {{0, 0}, {480, 360}};
constexpr QVRect kTitleBarFrame = {{0, 360}, {480, 20}};
constexpr QVRect kLoadingIndicatorFrame = {{224, 164}, {32, 32}};

std::string environmentOr(const qv::Environment& environment, const char* name, const char* fallback) {
    auto value = environment.get(name);
    return value ? *value : std::string(fallback);
}

} // namespace

std::shared_ptr<QVPollDocument> QVPollDocument::create(QVDocumentController* controller) {
    std::shared_ptr<QVPollDocument> document(new QVPollDocument());
    document->controller_ = controller;
    if (!document->init()) return nullptr;
    return document;
}

bool QVPollDocument::init() {
    JSONParser_ = std::make_unique<QVJSONReader>();
    auto& defaults = qv::platform().userDefaults();
    defaults.setBool(QVWebKitDeveloperExtrasDefault, true);
    if (!defaults.synchronize()) QV_LOG_ERROR("Could not write the user defaults");
    appReopenWindowDanceThresholdSize_ = QVSize{0, 0};
    showSpinner_ = true;
    if (auto debug = qv::platform().environment().get("QV_WEBVIEW_DEBUG")) {
        std::string upper = *debug;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        webViewDebuggingEnabled_ = upper == "YES";
    }
    return true;
}

QVPollDocument::~QVPollDocument() {
    QV_LOG_DEBUG("dealloc");
    QVNotificationCenter::defaultCenter().removeObserver(this);
    if (qv::hasPlatform())
        if (auto* notifications = qv::platform().desktopNotifications(); notifications && notifications->delegate() == this)
            notifications->setDelegate(nullptr);
    if (webView_) {
        webView_->setHostWindow(nullptr);
        webView_->setFrameLoadDelegate(nullptr);
        webView_->setEditingDelegate(nullptr);
        webView_->setUIDelegate(nullptr);
    }
    webView_.reset();
    // A document let go of after the desktop is gone has no timer left to stop.
    if (webViewMouseOverIdleTimer_ && qv::hasPlatform()) qv::platform().runLoop().cancelTimer(*webViewMouseOverIdleTimer_);
    webViewMouseOverIdleTimer_.reset();
    JSONParser_.reset();
    if (panel_) panel_->window().setDelegate(nullptr);
    panel_.reset();
    titleBar_.reset();
}

bool QVPollDocument::makeWindowControllers() {
    panel_ = QVPanel::initWithContentRect(kWindowContentRect, qv::QVNonactivatingPanelMask);
    if (!panel_) {
        QV_LOG_ERROR("The poll window could not be created");
        return false;
    }
    panel_->window().setDelegate(this);
    webView_ = qv::platform().createWebView(kWebViewFrame);
    webView_->setFrameLoadDelegate(this);
    webView_->setUIDelegate(this);
    // The inspector also opens from the keyboard, where no context menu guards
    // it: it is offered only while debugging.
    webView_->setDeveloperExtrasEnabled(qv::platform().userDefaults().boolForKey(QVWebKitDeveloperExtrasDefault) &&
                                        webViewDebuggingEnabled_);
    panel_->setWebView(webView_);
    loadingIndicator_ = qv::platform().createProgressIndicator(kLoadingIndicatorFrame);
    auto titleBar = std::make_shared<QVTitleBarView>(kTitleBarFrame);
    // The resource's title text field; nothing in the system sets its text.
    titleBar->addSubview(std::make_shared<qv::TextField>(
        QVMakeRect(40, 2, kTitleBarFrame.size.width - 80, kTitleBarFrame.size.height - 4)));
    titleBar_ = titleBar;
    qv::View& content = panel_->window().contentView();
    content.addSubview(webView_);
    content.addSubview(loadingIndicator_);
    content.addSubview(titleBar_);
    windowControllerDidLoadNib();
    return true;
}

void QVPollDocument::windowControllerDidLoadNib() {
    QVPanel& panel = *panel_;
    qv::Window& window = panel.window();
    qv::platform().application().addWindowsItem(window, displayName());
    panel.setReloadWebviewShortcutEnabled(webViewDebuggingEnabled_);
    panel.setShouldAnimateWindowFrameChanges(false);
    isWindowContentResizeBoundedByScreen_ = true;
    windowContentAnchorPosition_ = QVAnchorPositionBottomLeft;
    panel.setAutoHideWindowBorder(false);
    panel.setDefaultMinSize(window.minSize());
    panel.setDefaultMaxSize({32768, 32768});
    setupObservers();
    loadAppURL();
    panel.setDefaultStyleMask(window.styleMask());
    panel.setDefaultFrame(window.frame());
    panel.setDefaultLevel(window.level());
    panel.setDefaultWebViewOrigin(webView_ ? webView_->frame().origin : QVPoint{});
    setWindowTitle(std::string(QVDefaultWindowTitle));

    // The web view moves into a background view that the panel lays out.
    auto background = std::make_shared<QVContentBackgroundView>(webView_->frame());
    background->setAutoresizesSubviews(false);
    auto keep = webView_;
    webView_->removeFromSuperview();
    window.contentView().addSubview(background);
    background->addSubview(webView_);
    panel.setBackgroundView(background);

    webView_->setEditingDelegate(this);
    webView_->setAllowsScrolling(false);
    webView_->setDrawsBackground(false);
    resetWebViewMouseOverIdleTimer();
    webView_->setShouldUpdateWhileOffscreen(true);
    panel.setTitleBar(titleBar_);
    panel.arrangeSubviews();
    if (auto* bar = dynamic_cast<QVTitleBarView*>(titleBar_.get())) {
        std::weak_ptr<QVPollDocument> weak = weak_from_this();
        bar->minimizeButton()->setAction([weak] {
            if (auto document = weak.lock()) document->minimizeButtonPress();
        });
        // The close button asks the window to close, as the desktop's own does.
        bar->closeButton()->setAction([weak] {
            if (auto document = weak.lock(); document && document->panel()) document->panel()->performClose();
        });
    }
    window.center();
    subscribeToNotifications();
}

void QVPollDocument::subscribeToNotifications() {
    auto& center = QVNotificationCenter::defaultCenter();
    auto observe = [&](const char* name, void (QVPollDocument::*handler)(const QVNotification&)) {
        center.addObserver(this, name, [this, handler](const QVNotification& n) { (this->*handler)(n); });
    };
    observe(QVKeynoteDidLaunchNotification, &QVPollDocument::keynoteDidLaunch);
    observe(QVKeynoteDidQuitNotification, &QVPollDocument::keynoteDidQuit);
    observe(QVKeynoteDidSwitchSlidesNotification, &QVPollDocument::keynoteDidSwitchSlides);
    observe(QVKeynoteDidStartSlideshowNotification, &QVPollDocument::keynoteDidStartSlideshow);
    observe(QVKeynoteDidStopSlideshowNotification, &QVPollDocument::keynoteDidStopSlideshow);
    observe(QVPowerPointDidLaunchNotification, &QVPollDocument::powerPointDidLaunch);
    observe(QVPowerPointDidQuitNotification, &QVPollDocument::powerPointDidQuit);
    observe(QVPowerPointDidSwitchSlidesNotification, &QVPollDocument::powerPointDidSwitchSlides);
    observe(QVPowerPointDidStartSlideshowNotification, &QVPollDocument::powerPointDidStartSlideshow);
    observe(QVPowerPointDidStopSlideshowNotification, &QVPollDocument::powerPointDidStopSlideshow);
    observe(QVApplicationShouldHandleReopen, &QVPollDocument::shouldDance);
}

// Base and path are joined as they are: no slash is added or removed.
std::string QVApplicationURL(const qv::Environment& environment) {
    return environmentOr(environment, "QV_APP_BASE_URL", QVDefaultAppBaseURL) +
           environmentOr(environment, "QV_APP_PATH", QVDefaultAppPath);
}

std::string QVHelpURL(const qv::Environment& environment) {
    return environmentOr(environment, "QV_APP_BASE_URL", QVDefaultAppBaseURL) +
           environmentOr(environment, "QV_HELP_PATH", QVDefaultHelpPath);
}

std::string QVPollDocument::appURL() const { return QVApplicationURL(qv::platform().environment()); }

std::string QVPollDocument::helpURL() const { return QVHelpURL(qv::platform().environment()); }

void QVPollDocument::loadAppURL() {
    std::string url = appURL();
    QV_LOG_DEBUG("Setting main frame URL to: %s", url.c_str());
    webView_->setApplicationNameForUserAgent(QVUserAgentApplicationName);
    webView_->setMainFrameURL(url);
}

namespace {
QVError notImplementedError() { return QVError{"NSOSStatusErrorDomain", -4, "The operation is not implemented.", {}}; }
} // namespace

std::optional<std::string> QVPollDocument::dataOfType(const std::string&, QVError* error) const {
    if (error) *error = notImplementedError();
    return std::nullopt;
}

bool QVPollDocument::readFromData(const std::string&, const std::string&, QVError* error) {
    if (error) *error = notImplementedError();
    return true;
}

std::string QVPollDocument::displayName() const { return QVDefaultWindowTitle; }

void QVPollDocument::close() {
    if (panel_) panel_->window().close();
}

void QVPollDocument::windowWillClose() {
    if (controller_) controller_->documentDidClose(*this);
}
