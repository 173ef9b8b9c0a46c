// The bridge: publication to the page, the callback conventions, and the
// document operations that the page-name table reaches.
#include "app/QVConstants.h"
#include "document/QVBridgeDispatcher.h"
#include "document/QVPollDocument.h"
#include "keyboard/QVEventProxy.h"
#include "support/QVJSON.h"
#include "support/QVLogger.h"
#include "support/QVURL.h"
#include "window/QVPanel.h"

namespace {

using D = QVPollDocument;
using Args = QVBridgeArguments;

// Wraps a const member that returns a reference to Text as a page operation. The lambda has no
// captures and ignores the page's arguments, so each instantiation is a separate function with the
// member pointer fixed at compile time.
template <const D::Text& (D::*Getter)() const>
QVBridgeInvoker textGetter() {
    return [](D& d, const Args&) -> QVBridgeValue { return (d.*Getter)(); };
}

// Builds a one-argument setter from the page's first argument as text and gives the page no value
// back. Besides plain setters, the table also uses it for the remove…KeyDownCodeString entries,
// whose single argument is the key code string.
template <void (D::*Setter)(const D::Text&)>
QVBridgeInvoker textSetter() {
    return [](D& d, const Args& a) -> QVBridgeValue {
        (d.*Setter)(a.text(0));
        // std::monostate is the no-result alternative every setter and action returns, so the page
        // receives nothing for these calls.
        return std::monostate{};
    };
}

// Takes any member pointer through auto, so one template serves getters whose result QVBridgeValue
// can be built from. The table uses it for booleans, window levels and the JSON text getters.
template <auto Getter>
QVBridgeInvoker getter() {
    return [](D& d, const Args&) -> QVBridgeValue { return QVBridgeValue((d.*Getter)()); };
}

// Builds an invoker for members that take no input and return nothing; any arguments the page
// passes are ignored.
template <void (D::*Action)()>
QVBridgeInvoker action() {
    return [](D& d, const Args&) -> QVBridgeValue {
        (d.*Action)();
        return std::monostate{};
    };
}

// A shortcut setter: the callback text, then the key code string.
template <void (D::*Setter)(const D::Text&, const D::Text&)>
QVBridgeInvoker keySetter() {
    return [](D& d, const Args& a) -> QVBridgeValue {
        (d.*Setter)(a.text(0), a.text(1));
        return std::monostate{};
    };
}

// Looks up the callback stored for a key code string; the page passes only the key string, as the
// first argument.
template <D::Text (D::*Getter)(const D::Text&) const>
QVBridgeInvoker keyGetter() {
    return [](D& d, const Args& a) -> QVBridgeValue { return (d.*Getter)(a.text(0)); };
}

// Reads the page's first argument as a boolean, for both property setters and showWindow, where it
// decides activation.
template <void (D::*Setter)(bool)>
QVBridgeInvoker booleanSetter() {
    return [](D& d, const Args& a) -> QVBridgeValue {
        (d.*Setter)(a.boolean(0));
        return std::monostate{};
    };
}

// Reads the page's first argument through a.integer(0) and passes it as int32_t, as setWindowLevel
// requires.
template <void (D::*Setter)(int32_t)>
QVBridgeInvoker integerSetter() {
    return [](D& d, const Args& a) -> QVBridgeValue {
        (d.*Setter)(a.integer(0));
        return std::monostate{};
    };
}

// Maps each page-visible operation name to the invoker that unpacks the arguments and calls the
// document. The function-local static is built once, on the first call, and later calls return the
// same table.
const QVBridgeOperations& bridgeOperations() {
    static const QVBridgeOperations operations = {
        {"removeAllCallbacks", [](D& d, const Args&) -> QVBridgeValue {
             d.removeAllCallbacks();
             return std::monostate{};
         }},
        {"logJavaScriptString", [](D& d, const Args& a) -> QVBridgeValue { return d.logJavaScriptString(a.text(0)); }},
        {"openUrlExternally", [](D& d, const Args& a) -> QVBridgeValue {
             d.openUrlExternally(a.text(0));
             return std::monostate{};
         }},
        // Commands and alerts: the message comes first, the title second.
        {"showAlert", [](D& d, const Args& a) -> QVBridgeValue {
             // The order here is the document's own: message first, then title. Inside showAlert
             // the title becomes the alert's headline and the message its body, with a single OK
             // button.
             d.showAlert(a.text(0), a.text(1));
             return std::monostate{};
         }},
        {"showMistMessage", textSetter<&D::showMistMessage>()},
        {"showMyHelp", textSetter<&D::showMyHelp>()},
        {"logoutMenuEnabled", getter<&D::logoutMenuEnabled>()},
        {"setLogoutMenuEnabled", booleanSetter<&D::setLogoutMenuEnabled>()},
        {"showWindow", booleanSetter<&D::showWindow>()},
        {"hideWindow", action<&D::hideWindow>()},
        {"checkAccessibilityAPI", action<&D::checkAccessibilityAPI>()},
        {"preferencesJSON", [](D& d, const Args&) -> QVBridgeValue { return d.preferencesJSON(); }},
        {"setPreferencesJSON", [](D& d, const Args& a) -> QVBridgeValue {
             // The preferences arrive as one JSON text in the first argument. Parsing and
             // validation are left to setPreferencesJSON.
             d.setPreferencesJSON(a.text(0));
             return std::monostate{};
         }},
        // Styling.
        {"windowLevel", getter<&D::windowLevel>()},
        {"setWindowLevel", integerSetter<&D::setWindowLevel>()},
        {"maximumWindowLevel", getter<&D::maximumWindowLevel>()},
        {"defaultWindowLevel", getter<&D::defaultWindowLevel>()},
        {"isWindowBorderHidden", getter<&D::isWindowBorderHidden>()},
        {"windowTitle", getter<&D::windowTitle>()},
        {"setWindowTitle", textSetter<&D::setWindowTitle>()},
        {"hasShadow", getter<&D::hasShadow>()},
        {"setHasShadow", booleanSetter<&D::setHasShadow>()},
        {"shouldAnimateWindowFrameChanges", getter<&D::shouldAnimateWindowFrameChanges>()},
        {"setShouldAnimateWindowFrameChanges", booleanSetter<&D::setShouldAnimateWindowFrameChanges>()},
        {"defaultWindowStyleMaskStrings", getter<&D::defaultWindowStyleMaskStrings>()},
        {"windowStyleMaskStrings", getter<&D::windowStyleMaskStrings>()},
        {"setWindowStyleMaskWithJSON", textSetter<&D::setWindowStyleMaskWithJSON>()},
        {"resetDefaultWindowStyleMask", action<&D::resetDefaultWindowStyleMask>()},
        {"makeWindowActive", action<&D::makeWindowActive>()},
        {"makeWindowInactive", action<&D::makeWindowInactive>()},
        {"makeWindowDance", action<&D::makeWindowDance>()},
        {"windowBorderAutoHideString", getter<&D::windowBorderAutoHideString>()},
        {"setWindowBorderAutoHideString", textSetter<&D::setWindowBorderAutoHideString>()},
        {"webViewDrawsBackground", getter<&D::webViewDrawsBackground>()},
        {"setWebViewDrawsBackground", textSetter<&D::setWebViewDrawsBackground>()},
        {"webViewAllowsScrolling", getter<&D::webViewAllowsScrolling>()},
        {"setWebViewAllowsScrolling", textSetter<&D::setWebViewAllowsScrolling>()},
        {"appReopenWindowDanceThresholdSizeJSON", getter<&D::appReopenWindowDanceThresholdSizeJSON>()},
        {"setAppReopenWindowDanceThresholdSizeJSON", textSetter<&D::setAppReopenWindowDanceThresholdSizeJSON>()},
        // Size and position.
        {"windowContentSizeJSON", getter<&D::windowContentSizeJSON>()},
        {"setWindowContentSizeJSON", textSetter<&D::setWindowContentSizeJSON>()},
        {"windowContentAnchorPosition", getter<&D::windowContentAnchorPosition>()},
        {"setWindowContentAnchorPosition", textSetter<&D::setWindowContentAnchorPosition>()},
        {"resetDefaultWindowFrame", action<&D::resetDefaultWindowFrame>()},
        {"defaultWindowFrameJSON", getter<&D::defaultWindowFrameJSON>()},
        {"mainWindowFrameJSON", getter<&D::mainWindowFrameJSON>()},
        {"setMainWindowFrameJSON", textSetter<&D::setMainWindowFrameJSON>()},
        {"defaultWindowMinSizeJSON", getter<&D::defaultWindowMinSizeJSON>()},
        {"windowMinSizeJSON", getter<&D::windowMinSizeJSON>()},
        {"setWindowMinSizeJSON", textSetter<&D::setWindowMinSizeJSON>()},
        {"defaultWindowMaxSizeJSON", getter<&D::defaultWindowMaxSizeJSON>()},
        {"windowMaxSizeJSON", getter<&D::windowMaxSizeJSON>()},
        {"setWindowMaxSizeJSON", textSetter<&D::setWindowMaxSizeJSON>()},
        {"isResizable", getter<&D::isResizable>()},
        {"setIsResizable", booleanSetter<&D::setIsResizable>()},
        {"isInFullScreenMode", getter<&D::isInFullScreenMode>()},
        {"setIsInFullScreenMode", booleanSetter<&D::setIsInFullScreenMode>()},
        {"resizeWindowToFitWebViewContent", action<&D::resizeWindowToFitWebViewContent>()},
        {"refreshWindowLayout", action<&D::refreshWindowLayout>()},
        // Screens.
        {"screensJSON", getter<&D::screensJSON>()},
        {"currentScreenFrameJSON", getter<&D::currentScreenFrameJSON>()},
        {"currentScreenVisibleFrameJSON", getter<&D::currentScreenVisibleFrameJSON>()},
        {"solidRectangleFrameJSON", getter<&D::solidRectangleFrameJSON>()},
        {"logoutMenuWebScript", textGetter<&D::logoutMenuWebScript>()},
        {"setLogoutMenuWebScript", textSetter<&D::setLogoutMenuWebScript>()},
        {"minimizeButtonWebScript", textGetter<&D::minimizeButtonWebScript>()},
        {"setMinimizeButtonWebScript", textSetter<&D::setMinimizeButtonWebScript>()},
        {"windowBecomesActiveWebScript", textGetter<&D::windowBecomesActiveWebScript>()},
        {"setWindowBecomesActiveWebScript", textSetter<&D::setWindowBecomesActiveWebScript>()},
        {"windowBecomesInactiveWebScript", textGetter<&D::windowBecomesInactiveWebScript>()},
        {"setWindowBecomesInactiveWebScript", textSetter<&D::setWindowBecomesInactiveWebScript>()},
        {"mouseMoveMethodHandler", textGetter<&D::mouseMoveMethodHandler>()},
        // Keyboard shortcuts: the callback comes first, the key second.
        {"setCallbackWebScript (for window key down code)", [](D& d, const Args& a) -> QVBridgeValue {
             // This name carries a parenthesised suffix, like the other three setCallbackWebScript
             // entries. The suffix keeps each name distinct in the table. The callback script is
             // the first argument and the numeric key code the second, read as an unsigned
             // integer.
             d.setCallbackWebScriptForWindowKeyDownCode(a.text(0), a.unsignedInteger(1));
             return std::monostate{};
         }},
        {"callbackWebScriptForWindowKeyDownCode", [](D& d, const Args& a) -> QVBridgeValue {
             // Numeric key codes arrive as the first argument here, whereas the setter above takes
             // the code second.
             return d.callbackWebScriptForWindowKeyDownCode(a.unsignedInteger(0));
         }},
        {"removeCallbackWebScriptForWindowKeyDownCode", [](D& d, const Args& a) -> QVBridgeValue {
             // Removing uses the same unsigned key code that the setter stored under.
             d.removeCallbackWebScriptForWindowKeyDownCode(a.unsignedInteger(0));
             return std::monostate{};
         }},
        {"setCallbackWebScript (for window key down code string)", keySetter<&D::setCallbackWebScriptForWindowKeyDownCodeString>()},
        {"callbackWebScriptForWindowKeyDownCodeString", keyGetter<&D::callbackWebScriptForWindowKeyDownCodeString>()},
        {"removeCallbackWebScriptForWindowKeyDownCodeString", textSetter<&D::removeCallbackWebScriptForWindowKeyDownCodeString>()},
        {"setCallbackWebScript (for application key down code string)", keySetter<&D::setCallbackWebScriptForApplicationKeyDownCodeString>()},
        {"callbackWebScriptForApplicationKeyDownCodeString", keyGetter<&D::callbackWebScriptForApplicationKeyDownCodeString>()},
        {"removeCallbackWebScriptForApplicationKeyDownCodeString", textSetter<&D::removeCallbackWebScriptForApplicationKeyDownCodeString>()},
        {"setCallbackWebScript (for global key down code string)", keySetter<&D::setCallbackWebScriptForGlobalKeyDownCodeString>()},
        {"callbackWebScriptForGlobalKeyDownCodeString", keyGetter<&D::callbackWebScriptForGlobalKeyDownCodeString>()},
        {"removeCallbackWebScriptForGlobalKeyDownCodeString", textSetter<&D::removeCallbackWebScriptForGlobalKeyDownCodeString>()},
        {"minimizeButtonEnabled", getter<&D::minimizeButtonEnabled>()},
        {"setMinimizeButtonEnabled", booleanSetter<&D::setMinimizeButtonEnabled>()},
        {"closeButtonEnabled", getter<&D::closeButtonEnabled>()},
        {"setCloseButtonEnabled", booleanSetter<&D::setCloseButtonEnabled>()},
        {"setMouseMoveMethodHandler", textSetter<&D::setMouseMoveMethodHandler>()},
        {"windowWentFullScreenWebScript", textGetter<&D::windowWentFullScreenWebScript>()},
        {"setWindowWentFullScreenWebScript", textSetter<&D::setWindowWentFullScreenWebScript>()},
        {"windowWentOutOfFullScreenWebScript", textGetter<&D::windowWentOutOfFullScreenWebScript>()},
        {"setWindowWentOutOfFullScreenWebScript", textSetter<&D::setWindowWentOutOfFullScreenWebScript>()},
        {"keynoteDidLaunchWebScript", textGetter<&D::keynoteDidLaunchWebScript>()},
        {"setKeynoteDidLaunchWebScript", textSetter<&D::setKeynoteDidLaunchWebScript>()},
        {"keynoteDidQuitWebScript", textGetter<&D::keynoteDidQuitWebScript>()},
        {"setKeynoteDidQuitWebScript", textSetter<&D::setKeynoteDidQuitWebScript>()},
        {"keynoteDidStartSlideshowWebScript", textGetter<&D::keynoteDidStartSlideshowWebScript>()},
        {"setKeynoteDidStartSlideshowWebScript", textSetter<&D::setKeynoteDidStartSlideshowWebScript>()},
        {"keynoteDidStopSlideshowWebScript", textGetter<&D::keynoteDidStopSlideshowWebScript>()},
        {"setKeynoteDidStopSlideshowWebScript", textSetter<&D::setKeynoteDidStopSlideshowWebScript>()},
        {"keynoteDidSwitchSlidesMethodHandler", textGetter<&D::keynoteDidSwitchSlidesMethodHandler>()},
        {"setKeynoteDidSwitchSlidesMethodHandler", textSetter<&D::setKeynoteDidSwitchSlidesMethodHandler>()},
        {"powerPointDidLaunchWebScript", textGetter<&D::powerPointDidLaunchWebScript>()},
        {"setPowerPointDidLaunchWebScript", textSetter<&D::setPowerPointDidLaunchWebScript>()},
        {"powerPointDidQuitWebScript", textGetter<&D::powerPointDidQuitWebScript>()},
        {"setPowerPointDidQuitWebScript", textSetter<&D::setPowerPointDidQuitWebScript>()},
        {"powerPointDidStartSlideshowWebScript", textGetter<&D::powerPointDidStartSlideshowWebScript>()},
        {"setPowerPointDidStartSlideshowWebScript", textSetter<&D::setPowerPointDidStartSlideshowWebScript>()},
        {"powerPointDidStopSlideshowWebScript", textGetter<&D::powerPointDidStopSlideshowWebScript>()},
        {"setPowerPointDidStopSlideshowWebScript", textSetter<&D::setPowerPointDidStopSlideshowWebScript>()},
        {"powerPointDidSwitchSlidesMethodHandler", textGetter<&D::powerPointDidSwitchSlidesMethodHandler>()},
        {"setPowerPointDidSwitchSlidesMethodHandler", textSetter<&D::setPowerPointDidSwitchSlidesMethodHandler>()},
        {"currentKeynoteStatus", [](D& d, const Args&) -> QVBridgeValue { return std::optional<std::string>(d.currentKeynoteStatus()); }},
        {"currentPowerPointStatus", [](D& d, const Args&) -> QVBridgeValue { return std::optional<std::string>(d.currentPowerPointStatus()); }},
        // Notes that are no text (null) are not written: the slide keeps its own.
        {"setKeynoteNotes", [](D& d, const Args& a) -> QVBridgeValue {
             // A null first argument leaves the slide's notes unchanged. An empty string is still
             // text, so it is written and clears the notes.
             if (auto notes = a.text(0)) d.setKeynoteNotes(*notes);
             return std::monostate{};
         }},
        {"setPowerPointNotes", [](D& d, const Args& a) -> QVBridgeValue {
             if (auto notes = a.text(0)) d.setPowerPointNotes(*notes);
             return std::monostate{};
         }},
    };
    // Callers get a reference to the one static table; it lives until the program ends.
    return operations;
}

} // namespace

// Exposes the same static table outside this file, so code elsewhere dispatches through exactly
// the invokers published to the page.
const QVBridgeOperations& QVPollDocumentBridgeOperations() { return bridgeOperations(); }

// Builds, once, a map from each operation's identity to its page name, taken from QVPageNameTable.
// Because emplace never overwrites, the first row wins if two rows yield the same identity.
const std::map<std::string, std::string>& QVPollDocument::selectorWebScriptNameMap() {
    static const std::map<std::string, std::string> names = [] {
        std::map<std::string, std::string> map;
        for (const auto& row : QVPageNameTable()) map.emplace(QVOperationIdentity(row), row.pageName);
        return map;
    }();
    return names;
}

// Returns the page name for an operation, or nullopt when the page-name table has no row for it.
std::optional<std::string> QVPollDocument::webScriptNameForSelector(const std::string& operation) {
    const auto& names = selectorWebScriptNameMap();
    auto found = names.find(operation);
    if (found == names.end()) return std::nullopt;
    return found->second;
}

// An operation is hidden from the page exactly when it has no page name. Leaving a row out of
// QVPageNameTable is therefore enough to exclude it.
bool QVPollDocument::isSelectorExcludedFromWebScript(const std::string& operation) {
    return !webScriptNameForSelector(operation);
}

// Two URLs match only when both origins can be parsed and are equal. If either fails to parse, the
// result is false, so an unreadable URL never counts as the application's own.
bool QVPollDocument::isApplicationOrigin(const std::string& url) const {
    auto pageOrigin = QVOriginOfURL(url);
    auto appOrigin = QVOriginOfURL(appURL());
    return pageOrigin && appOrigin && *pageOrigin == *appOrigin;
}

void QVPollDocument::didClearWindowObject(const std::shared_ptr<qv::ScriptObject>& windowObject,
                                          const qv::WebFrame& frame) {
    // Only the top-level frame publishes or clears the bridge; window objects cleared in subframes
    // are ignored.
    if (!frame.isMainFrame) return;
    // A page from a foreign origin gets no native object. The previous page's state is still torn
    // down, so its scripts and key monitors cannot fire into the new page.
    if (!isApplicationOrigin(frame.url)) {
        // Native powers belong to the service's own pages only. The new page
        // still starts without the previous page's callbacks.
        auto origin = QVOriginOfURL(frame.url);
        // The log shows the parsed origin when there is one, otherwise the raw URL, cut to 200
        // characters.
        QV_LOG_INFO("Not publishing %s to a page of another origin: %s", QVJavascriptBaseObject,
                    QVLogExcerpt(origin ? origin->text() : frame.url, 200).c_str());
        // Callbacks are cleared while the proxy still exists, because removeAllCallbacks also
        // removes the proxy's callbacks and monitors. The proxy is dropped only afterwards.
        if (eventProxy_) removeAllCallbacks();
        eventProxy_.reset();
        // Detaching the proxy from the panel stops window events from being forwarded to the
        // foreign page.
        if (panel_) panel_->setEventProxy(nullptr);
        return;
    }
    // The dispatcher holds only a weak reference, so the page's object does not keep the document
    // alive. weak_from_this yields an empty pointer unless the document is owned by a shared_ptr.
    windowObject->setValue(QVJavascriptBaseObject,
                           std::make_shared<QVBridgeDispatcher>(weak_from_this(), bridgeOperations()));
    // Clears the stored scripts before the old proxy is replaced, so nothing set by the previous
    // page survives into this one.
    if (eventProxy_) removeAllCallbacks();
    // The new proxy is bound to this page's window object, which is the target of the callbacks it
    // will run.
    eventProxy_ = QVEventProxy::eventProxyWithWebScriptObject(windowObject);
    // Hands the new proxy to the panel so that window events reach the current page.
    if (panel_) panel_->setEventProxy(eventProxy_);
}

// Resets every stored script and method handler and asks the event proxy to drop its callbacks and
// monitors. The proxy itself is kept; didClearWindowObject replaces or drops it separately.
void QVPollDocument::removeAllCallbacks() {
    QV_LOG_DEBUG("Removing all callbacks");
    windowWentOutOfFullScreenWebScript_.reset();
    windowWentFullScreenWebScript_.reset();
    if (eventProxy_) eventProxy_->removeAllCallbacksAndMonitors();
    mouseMoveMethodHandler_.reset();
    windowBecomesActiveWebScript_.reset();
    windowBecomesInactiveWebScript_.reset();
    logoutMenuWebScript_.reset();
    keynoteDidLaunchWebScript_.reset();
    keynoteDidQuitWebScript_.reset();
    keynoteDidStartSlideshowWebScript_.reset();
    keynoteDidStopSlideshowWebScript_.reset();
    keynoteDidSwitchSlidesMethodHandler_.reset();
    powerPointDidLaunchWebScript_.reset();
    powerPointDidQuitWebScript_.reset();
    powerPointDidStartSlideshowWebScript_.reset();
    powerPointDidStopSlideshowWebScript_.reset();
    powerPointDidSwitchSlidesMethodHandler_.reset();
    minimizeButtonWebScript_.reset();
}

// Evaluates a stored script in the page's window object. A null or empty script, a missing web
// view or a missing window object all make this a no-op.
void QVPollDocument::runWebScript(const Text& script) {
    if (!script || script->empty() || !webView_) return;
    if (auto windowObject = webView_->windowScriptObject()) windowObject->evaluateWebScript(*script);
}

// Calls the page method named by the handler with the given arguments, under the same guards as
// runWebScript.
void QVPollDocument::callMethodHandler(const Text& handler, const std::vector<qv::PageValue>& arguments) {
    if (!handler || handler->empty() || !webView_) return;
    if (auto windowObject = webView_->windowScriptObject()) windowObject->callWebScriptMethod(*handler, arguments);
}
