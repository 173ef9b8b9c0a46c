#pragma once

#include <cstddef>

// The system's constants: paths, help anchors, names the page and the desktop see.

inline constexpr const char* QVDefaultAppBaseURL = QV_DEFAULT_APP_BASE_URL; // set by the build
inline constexpr const char* QVDefaultAppPath = "/my/polls";
inline constexpr const char* QVDefaultHelpPath = "/macpresenter";

inline constexpr const char* QVGettingStartHelpAnchor = "#getting_started";
inline constexpr const char* QVSettingUpPresentationsAnchor = "#setting_up_presentations";
inline constexpr const char* QVLivePresentationAnchor = "#live_presentation";
inline constexpr const char* QVTroubleshootingTipsSuggestionsAnchor = "#tips_troubleshooting";
inline constexpr const char* QVKeyboardShortcutsNotWorkingAnchor = "#keyboard_shortcuts_not_working";

inline constexpr const char* QVJavascriptBaseObject = "QVPollDocument";
inline constexpr const char* QVUserAgentApplicationName = "QuorviaMacApp";
inline constexpr const char* QVDefaultWindowTitle = "Quorvia";
inline constexpr const char* QVSuppressAccessibilityWarning = "SuppressAccessibilityWarning";
inline constexpr const char* QVApplicationShouldHandleReopen = "QVApplicationShouldHandleReopen";
inline constexpr const char* QVPreferencesPropertyListFileName = "QuorviaPreferences.plist";
// Largest JSON text of the preferences: what the page stores it must be able
// to read back over the bridge, whose messages are far larger than this.
inline constexpr size_t QVMaxPreferencesJSONBytes = 1u << 20;

// The user default that makes web views offer the inspector.
inline constexpr const char* QVWebKitDeveloperExtrasDefault = "WebKitDeveloperExtras";

// Notifications of the presentation monitors.
inline constexpr const char* QVKeynoteDidLaunchNotification = "QVKeynoteDidLaunchNotification";
inline constexpr const char* QVKeynoteDidQuitNotification = "QVKeynoteDidQuitNotification";
inline constexpr const char* QVKeynoteDidSwitchSlidesNotification = "QVKeynoteDidSwitchSlidesNotification";
inline constexpr const char* QVKeynoteDidStartSlideshowNotification = "QVKeynoteDidStartSlideshowNotification";
inline constexpr const char* QVKeynoteDidStopSlideshowNotification = "QVKeynoteDidStopSlideshowNotification";
inline constexpr const char* QVPowerPointDidLaunchNotification = "QVPowerPointDidLaunchNotification";
inline constexpr const char* QVPowerPointDidQuitNotification = "QVPowerPointDidQuitNotification";
inline constexpr const char* QVPowerPointDidSwitchSlidesNotification = "QVPowerPointDidSwitchSlidesNotification";
inline constexpr const char* QVPowerPointDidStartSlideshowNotification = "QVPowerPointDidStartSlideshowNotification";
// The name carries a stray "K"; observers and posters share this constant, so it is kept as it is.
inline constexpr const char* QVPowerPointDidStopSlideshowNotification = "QVKPowerPointDidStopSlideshowNotification";
inline constexpr const char* QVKeynoteSlideKey = "QVKeynoteSlideKey";
inline constexpr const char* QVPowerPointSlideKey = "QVPowerPointSlideKey";

// Actions of the application menu's items.
inline constexpr const char* QVLogoutAction = "logout";
inline constexpr const char* QVToggleFullScreenModeAction = "toggleFullScreenMode";
inline constexpr const char* QVPerformCloseAction = "performClose";
inline constexpr const char* QVPerformMiniaturizeAction = "performMiniaturize";
inline constexpr const char* QVHideAction = "hide";
inline constexpr const char* QVTerminateAction = "terminate";
inline constexpr const char* QVReopenAction = "reopen";
inline constexpr const char* QVShowMyHelpAction = "showMyHelp";
inline constexpr const char* QVShowGettingStartedHelpAction = "showGettingStartedHelp";
inline constexpr const char* QVShowSettingUpPresentationsHelpAction = "showSettingUpPresentationsHelp";
inline constexpr const char* QVShowLivePresentationHelpAction = "showLivePresentationHelp";
inline constexpr const char* QVShowTroubleshootingHelpAction = "showTroubleshootingHelp";

// Anchor positions of a content resize.
inline constexpr const char* QVAnchorPositionTop = "top";
inline constexpr const char* QVAnchorPositionTopRight = "top_right";
inline constexpr const char* QVAnchorPositionRight = "right";
inline constexpr const char* QVAnchorPositionBottomRight = "bottom_right";
inline constexpr const char* QVAnchorPositionBottom = "bottom";
inline constexpr const char* QVAnchorPositionBottomLeft = "bottom_left";
inline constexpr const char* QVAnchorPositionLeft = "left";
inline constexpr const char* QVAnchorPositionTopLeft = "top_left";
