// Commands and alerts: the page's alerts and desktop notifications, the help
// pages, the logout item, showing and hiding the application, and the
// warning that system-wide shortcuts cannot work.
#include <memory>

#include "app/QVConstants.h"
#include "document/QVPollDocument.h"
#include "platform/Platform.h"
#include "support/QVJSON.h"
#include "support/QVLogger.h"
#include "window/QVPanel.h"

namespace {

constexpr const char* kAccessibilityWarning =
    "Access for assistive devices is not currently enabled in System Preferences. Without this enabled, the global "
    "keyboard shortcuts won't work.";

// The flags of the pointer move that showing the window delivers at its centre.
constexpr uint32_t kShowMouseMoveModifierFlags = 32;

// Whether a stored preference value counts as true, as a property-list boolean or number would.
bool isTrueValue(const nlohmann::json& value) {
    // Booleans count as themselves and numbers count as true when nonzero, so 1 or 0.5 give true
    // and 0 gives false. Strings, null, arrays and objects count as false.
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    return false;
}

} // namespace

// The two-argument form offers a single OK button and no alternate or other button.
void QVPollDocument::showAlert(const Text& message, const Text& title) {
    showAlert(message, title, std::string("OK"), std::nullopt, std::nullopt);
}

void QVPollDocument::showAlert(const Text& message, const Text& title, const Text& defaultButton,
                               const Text& alternateButton, const Text& otherButton) {
    // Without a panel there is no window to attach the sheet to, so the alert is dropped silently.
    if (!panel_) return;
    qv::AlertRequest request;
    // The title becomes the alert's headline and the message its informative text; null title or
    // message is shown as empty.
    request.messageText = title.value_or("");
    request.informativeText = message.value_or("");
    // Buttons are added in the order default, alternate, other, skipping null ones. For example,
    // (OK, null, Cancel) gives [OK, Cancel].
    for (const Text* button : {&defaultButton, &alternateButton, &otherButton})
        if (*button) request.buttons.push_back(**button);
    // When all three buttons are null, one OK button is still added so the sheet can be dismissed.
    if (request.buttons.empty()) request.buttons.push_back("OK");
    // Nothing follows the user's answer.
    qv::platform().alerts().beginSheet(panel_->window(), request, [](qv::AlertResponse) {});
}

void QVPollDocument::showMistMessage(const Text& message) {
    QV_LOG_DEBUG("Misting a message: %s", message ? QVLogExcerpt(*message).c_str() : "(null)");
    // Desktop notifications may be unavailable on this platform, and then the message is not shown
    // at all.
    auto* notifications = qv::platform().desktopNotifications();
    if (!notifications) return;
    // The document is made the delegate before posting, so it answers callbacks such as
    // registrationDictionary for this notification.
    notifications->setDelegate(this);
    // The application's display name is the notification title, and a null message becomes an
    // empty body.
    notifications->notify({displayName(), message.value_or(""), "info", 0, false});
}

qv::DesktopNotificationRegistration QVPollDocument::registrationDictionary() {
    return {{"info", "error"}, {"info", "error"}, 1};
}

// The anchor is appended to the help URL; the empty anchor used by showMyHelp opens the help root.
void QVPollDocument::openHelp(const char* anchor) { openUrlExternally(helpURL() + anchor); }
void QVPollDocument::showMyHelp(const Text&) { openHelp(""); }
void QVPollDocument::showGettingStartedHelp() { openHelp(QVGettingStartHelpAnchor); }
void QVPollDocument::showSettingUpPresentationsHelp() { openHelp(QVSettingUpPresentationsAnchor); }
void QVPollDocument::showLivePresentationHelp() { openHelp(QVLivePresentationAnchor); }
void QVPollDocument::showTroubleshootingHelp() { openHelp(QVTroubleshootingTipsSuggestionsAnchor); }

// The logout item follows the flag the page sets. Full-screen toggling, close and miniaturize
// defer to the panel and are disabled when there is none. Every other item is enabled.
bool QVPollDocument::validateUserInterfaceItem(const qv::MenuItem& item) const {
    if (item.action == QVLogoutAction) return logoutMenuEnabled_;
    if (item.action == QVToggleFullScreenModeAction) return panel_ && panel_->shouldAllowFullScreenModeToggle();
    if (item.action == QVPerformCloseAction || item.action == QVPerformMiniaturizeAction)
        return panel_ && panel_->validateMenuItem(item.action);
    return true;
}

void QVPollDocument::logout() {
    // This check only avoids the log line, because runWebScript would skip an unset or empty
    // script anyway.
    if (!logoutMenuWebScript_ || logoutMenuWebScript_->empty()) return;
    QV_LOG_DEBUG("evaluating logout menu javascript: %s", QVLogExcerpt(*logoutMenuWebScript_).c_str());
    runWebScript(logoutMenuWebScript_);
}

// Hides the whole application, not only the panel.
void QVPollDocument::hideWindow() { qv::platform().application().hide(); }

void QVPollDocument::showWindow(bool activate) {
    auto& application = qv::platform().application();
    // activate decides whether unhiding also brings the application to the front.
    if (activate) {
        QV_LOG_DEBUG("Unhiding with activation");
        application.unhide();
    } else {
        QV_LOG_DEBUG("Unhiding without activation");
        application.unhideWithoutActivation();
    }
    if (!panel_) return;
    QVRect frame = panel_->window().frame();
    // No synthetic move is sent to windows 50 or smaller in either dimension; a 40×300 window, for
    // example, is skipped. The negated form also returns when a size is NaN.
    if (!(frame.size.height > 50 && frame.size.width > 50)) return;
    // The point is the window's centre in window coordinates: a 400×300 window gets (200, 150).
    qv::Event event = qv::Event::mouse(qv::EventType::MouseMoved,
                                       {static_cast<float>(frame.size.width * 0.5), static_cast<float>(frame.size.height * 0.5)});
    event.modifierFlags = kShowMouseMoveModifierFlags;
    // It reaches the window later, as a move the desktop delivers would; the
    // user's pointer stays where it is.
    std::weak_ptr<QVPollDocument> weak = weak_from_this();
    qv::platform().runLoop().addOperation([weak, event] {
        if (auto document = weak.lock(); document && document->panel()) document->panel()->sendEvent(event);
    });
}

void QVPollDocument::checkAccessibilityAPI() {
    // The warning is skipped when the stored suppression preference is true, when system-wide key
    // monitoring is available, or when there is no panel to attach the sheet to.
    auto stored = preferences();
    if (stored && stored->is_object()) {
        auto found = stored->find(QVSuppressAccessibilityWarning);
        if (found != stored->end() && isTrueValue(*found)) return;
    }
    auto* monitors = qv::platform().keyMonitors();
    if (monitors && monitors->isSystemMonitoringAvailable()) return;
    if (!panel_) return;

    qv::AlertRequest request;
    request.messageText = kAccessibilityWarning;
    request.buttons = {"Continue Anyway", "Learn how to enable"};
    request.style = qv::AlertStyle::Critical;
    request.showsSuppressionButton = true;
    auto keep = shared_from_this(); // the sheet's loop runs events that could let go of the document
    qv::AlertResponse response;
    // The sheet is run modally on the run loop until it is answered. The call returns the chosen
    // button's code and fills response, including the suppression checkbox.
    int code = qv::platform().alerts().runModalSheetForWindow(panel_->window(), request, qv::platform().runLoop(),
                                                              &response);
    // Suppression is saved by copying the stored preferences object and setting one key, so every
    // other preference is preserved.
    if (response.suppressionChecked) {
        if (stored && stored->is_object()) {
            nlohmann::json kept = *stored;
            kept[QVSuppressAccessibilityWarning] = true;
            setPreferences(kept);
        } else {
            // Preferences that could not be read are not replaced by this one key.
            QV_LOG_ERROR("Not saving the accessibility warning's suppression: the preferences could not be read");
        }
    }
    // The second button, "Learn how to enable", returns the first-button code plus one and opens
    // the shortcuts help. "Continue Anyway" does nothing further.
    if (code == qv::QVAlertFirstButtonReturn + 1) openHelp(QVKeyboardShortcutsNotWorkingAnchor);
}
