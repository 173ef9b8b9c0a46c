#pragma once

// The page-name table: every operation of the poll document that the page can
// reach, the name the page calls it by, and the kinds of its arguments and
// result. It is the only list of page names; the dispatcher and the
// web-process extension both read it. Header-only and free of dependencies so
// that the extension can compile it on its own.

#include <array>
#include <cstdint>
#include <string_view>

enum class QVValueKind : uint8_t {
    None,            // no value (undefined in the page)
    Text,            // a string, or none when the page passes null or nothing
    Boolean,         // one-byte boolean
    Integer,         // 32-bit signed integer
    UnsignedInteger, // 32-bit unsigned integer
    TextList,        // an array-like object of strings
};

struct QVPageOperation {
    std::string_view pageName;
    std::string_view operation;
    // Tells apart operations that share a name; empty for the others.
    std::string_view overload;
    std::array<QVValueKind, 2> arguments;
    uint8_t argumentCount;
    QVValueKind result;
};

inline constexpr size_t QVPageOperationCount = 117;

namespace QVPageNameTableDetail {
using K = QVValueKind;
inline constexpr std::array<QVPageOperation, QVPageOperationCount> kRows{{
    {"removeAllCallbacks", "removeAllCallbacks", "", {}, 0, K::None},
    {"log", "logJavaScriptString", "", {K::Text}, 1, K::Boolean},
    {"openUrlExternally", "openUrlExternally", "", {K::Text}, 1, K::None},
    {"showAlert", "showAlert", "", {K::Text, K::Text}, 2, K::None},
    {"setLogoutMenuEnabled", "setLogoutMenuEnabled", "", {K::Boolean}, 1, K::None},
    {"setLogoutMenuCallback", "setLogoutMenuWebScript", "", {K::Text}, 1, K::None},
    {"logoutMenuEnabled", "logoutMenuEnabled", "", {}, 0, K::Boolean},
    {"logoutMenuCallback", "logoutMenuWebScript", "", {}, 0, K::Text},
    {"minimizeButtonCallback", "minimizeButtonWebScript", "", {}, 0, K::Text},
    {"setMinimizeButtonCallback", "setMinimizeButtonWebScript", "", {K::Text}, 1, K::None},
    {"minimizeButtonEnabled", "minimizeButtonEnabled", "", {}, 0, K::Boolean},
    {"setMinimizeButtonEnabled", "setMinimizeButtonEnabled", "", {K::Boolean}, 1, K::None},
    {"closeButtonEnabled", "closeButtonEnabled", "", {}, 0, K::Boolean},
    {"setCloseButtonEnabled", "setCloseButtonEnabled", "", {K::Boolean}, 1, K::None},
    {"show", "showWindow", "", {K::Boolean}, 1, K::None},
    {"hide", "hideWindow", "", {}, 0, K::None},
    {"showMyHelp", "showMyHelp", "", {K::Text}, 1, K::None},
    {"showMistMessage", "showMistMessage", "", {K::Text}, 1, K::None},
    {"checkAccessibilityAPI", "checkAccessibilityAPI", "", {}, 0, K::None},
    {"preferencesJSON", "preferencesJSON", "", {}, 0, K::Text},
    {"setPreferencesJSON", "setPreferencesJSON", "", {K::Text}, 1, K::None},
    {"appReopenWindowDanceThresholdSizeJSON", "appReopenWindowDanceThresholdSizeJSON", "", {}, 0, K::Text},
    {"defaultWindowLevel", "defaultWindowLevel", "", {}, 0, K::Integer},
    {"defaultWindowStyleMaskStrings", "defaultWindowStyleMaskStrings", "", {}, 0, K::TextList},
    {"hasShadow", "hasShadow", "", {}, 0, K::Boolean},
    {"isWindowBorderHidden", "isWindowBorderHidden", "", {}, 0, K::Boolean},
    {"makeWindowActive", "makeWindowActive", "", {}, 0, K::None},
    {"makeWindowInactive", "makeWindowInactive", "", {}, 0, K::None},
    {"makeWindowDance", "makeWindowDance", "", {}, 0, K::None},
    {"maximumWindowLevel", "maximumWindowLevel", "", {}, 0, K::Integer},
    {"resetDefaultWindowStyleMask", "resetDefaultWindowStyleMask", "", {}, 0, K::None},
    {"shouldAnimateWindowFrameChanges", "shouldAnimateWindowFrameChanges", "", {}, 0, K::Boolean},
    {"setShouldAnimateWindowFrameChanges", "setShouldAnimateWindowFrameChanges", "", {K::Boolean}, 1, K::None},
    {"setHasShadow", "setHasShadow", "", {K::Boolean}, 1, K::None},
    {"setWebViewAllowsScrolling", "setWebViewAllowsScrolling", "", {K::Text}, 1, K::None},
    {"setWebViewDrawsBackground", "setWebViewDrawsBackground", "", {K::Text}, 1, K::None},
    {"setAppReopenWindowDanceThresholdSizeJSON", "setAppReopenWindowDanceThresholdSizeJSON", "", {K::Text}, 1, K::None},
    {"setWindowBorderAutoHide", "setWindowBorderAutoHideString", "", {K::Text}, 1, K::None},
    {"setWindowLevel", "setWindowLevel", "", {K::Integer}, 1, K::None},
    {"setWindowStyleMaskJSON", "setWindowStyleMaskWithJSON", "", {K::Text}, 1, K::None},
    {"setWindowTitle", "setWindowTitle", "", {K::Text}, 1, K::None},
    {"styleMaskStrings", "windowStyleMaskStrings", "", {}, 0, K::TextList},
    {"webViewAllowsScrolling", "webViewAllowsScrolling", "", {}, 0, K::Text},
    {"webViewDrawsBackground", "webViewDrawsBackground", "", {}, 0, K::Text},
    {"windowBorderAutoHide", "windowBorderAutoHideString", "", {}, 0, K::Text},
    {"windowLevel", "windowLevel", "", {}, 0, K::Integer},
    {"windowTitle", "windowTitle", "", {}, 0, K::Text},
    {"defaultWindowFrameJSON", "defaultWindowFrameJSON", "", {}, 0, K::Text},
    {"defaultWindowMaxSizeJSON", "defaultWindowMaxSizeJSON", "", {}, 0, K::Text},
    {"defaultWindowMinSizeJSON", "defaultWindowMinSizeJSON", "", {}, 0, K::Text},
    {"isInFullScreenMode", "isInFullScreenMode", "", {}, 0, K::Boolean},
    {"isResizable", "isResizable", "", {}, 0, K::Boolean},
    {"resetDefaultWindowFrame", "resetDefaultWindowFrame", "", {}, 0, K::None},
    {"refreshWindowLayhout", "refreshWindowLayout", "", {}, 0, K::None},
    {"resizeWindowToFitContent", "resizeWindowToFitWebViewContent", "", {}, 0, K::None},
    {"setIsInFullScreenMode", "setIsInFullScreenMode", "", {K::Boolean}, 1, K::None},
    {"setIsResizable", "setIsResizable", "", {K::Boolean}, 1, K::None},
    {"setWindowWentFullScreenCallback", "setWindowWentFullScreenWebScript", "", {K::Text}, 1, K::None},
    {"setWindowWentOutOfFullScreenCallback", "setWindowWentOutOfFullScreenWebScript", "", {K::Text}, 1, K::None},
    {"setWindowContentResizeAnchor", "setWindowContentAnchorPosition", "", {K::Text}, 1, K::None},
    {"setWindowContentSizeJSON", "setWindowContentSizeJSON", "", {K::Text}, 1, K::None},
    {"setWindowFrameJSON", "setMainWindowFrameJSON", "", {K::Text}, 1, K::None},
    {"setWindowMaxSizeJSON", "setWindowMaxSizeJSON", "", {K::Text}, 1, K::None},
    {"setWindowMinSizeJSON", "setWindowMinSizeJSON", "", {K::Text}, 1, K::None},
    {"windowWentFullScreenCallback", "windowWentFullScreenWebScript", "", {}, 0, K::Text},
    {"windowWentOutOfFullScreenCallback", "windowWentOutOfFullScreenWebScript", "", {}, 0, K::Text},
    {"windowContentResizeAnchor", "windowContentAnchorPosition", "", {}, 0, K::Text},
    {"windowContentSizeJSON", "windowContentSizeJSON", "", {}, 0, K::Text},
    {"windowFrameJSON", "mainWindowFrameJSON", "", {}, 0, K::Text},
    {"windowMaxSizeJSON", "windowMaxSizeJSON", "", {}, 0, K::Text},
    {"windowMinSizeJSON", "windowMinSizeJSON", "", {}, 0, K::Text},
    {"mouseMoveMethodHandler", "mouseMoveMethodHandler", "", {}, 0, K::Text},
    {"setMouseMoveMethodHandler", "setMouseMoveMethodHandler", "", {K::Text}, 1, K::None},
    {"setWindowBecomesActiveCallback", "setWindowBecomesActiveWebScript", "", {K::Text}, 1, K::None},
    {"setWindowBecomesInactiveCallback", "setWindowBecomesInactiveWebScript", "", {K::Text}, 1, K::None},
    {"windowBecomesActiveCallback", "windowBecomesActiveWebScript", "", {}, 0, K::Text},
    {"windowBecomesInactiveCallback", "windowBecomesInactiveWebScript", "", {}, 0, K::Text},
    {"callbackForApplicationKeyDownCodeString", "callbackWebScriptForApplicationKeyDownCodeString", "", {K::Text}, 1, K::Text},
    {"callbackForGlobalKeyDownCodeString", "callbackWebScriptForGlobalKeyDownCodeString", "", {K::Text}, 1, K::Text},
    {"callbackForWindowKeyDownCode", "callbackWebScriptForWindowKeyDownCode", "", {K::UnsignedInteger}, 1, K::Text},
    {"callbackForWindowKeyDownCodeString", "callbackWebScriptForWindowKeyDownCodeString", "", {K::Text}, 1, K::Text},
    {"removeCallbackForApplicationKeyDownCodeString", "removeCallbackWebScriptForApplicationKeyDownCodeString", "", {K::Text}, 1, K::None},
    {"removeCallbackForGlobalKeyDownCodeString", "removeCallbackWebScriptForGlobalKeyDownCodeString", "", {K::Text}, 1, K::None},
    {"removeCallbackForWindowKeyDownCode", "removeCallbackWebScriptForWindowKeyDownCode", "", {K::UnsignedInteger}, 1, K::None},
    {"removeCallbackForWindowKeyDownCodeString", "removeCallbackWebScriptForWindowKeyDownCodeString", "", {K::Text}, 1, K::None},
    {"setCallbackForApplicationKeyDownCodeString", "setCallbackWebScript", "for application key down code string", {K::Text, K::Text}, 2, K::None},
    {"setCallbackForGlobalKeyDownCodeString", "setCallbackWebScript", "for global key down code string", {K::Text, K::Text}, 2, K::None},
    {"setCallbackForWindowKeyDownCode", "setCallbackWebScript", "for window key down code", {K::Text, K::UnsignedInteger}, 2, K::None},
    {"setCallbackForWindowKeyDownCodeString", "setCallbackWebScript", "for window key down code string", {K::Text, K::Text}, 2, K::None},
    {"keynoteDidLaunchCallback", "keynoteDidLaunchWebScript", "", {}, 0, K::Text},
    {"setKeynoteDidLaunchCallback", "setKeynoteDidLaunchWebScript", "", {K::Text}, 1, K::None},
    {"keynoteDidQuitCallback", "keynoteDidQuitWebScript", "", {}, 0, K::Text},
    {"setKeynoteDidQuitCallback", "setKeynoteDidQuitWebScript", "", {K::Text}, 1, K::None},
    {"keynoteDidSwitchSlidesMethodHandler", "keynoteDidSwitchSlidesMethodHandler", "", {}, 0, K::Text},
    {"setKeynoteDidSwitchSlidesMethodHandler", "setKeynoteDidSwitchSlidesMethodHandler", "", {K::Text}, 1, K::None},
    {"keynoteDidStartSlideshowCallback", "keynoteDidStartSlideshowWebScript", "", {}, 0, K::Text},
    {"setKeynoteDidStartSlideshowCallback", "setKeynoteDidStartSlideshowWebScript", "", {K::Text}, 1, K::None},
    {"keynoteDidStopSlideshowCallback", "keynoteDidStopSlideshowWebScript", "", {}, 0, K::Text},
    {"setKeynoteDidStopSlideshowCallback", "setKeynoteDidStopSlideshowWebScript", "", {K::Text}, 1, K::None},
    {"powerPointDidLaunchCallback", "powerPointDidLaunchWebScript", "", {}, 0, K::Text},
    {"setPowerPointDidLaunchCallback", "setPowerPointDidLaunchWebScript", "", {K::Text}, 1, K::None},
    {"powerPointDidQuitCallback", "powerPointDidQuitWebScript", "", {}, 0, K::Text},
    {"setPowerPointDidQuitCallback", "setPowerPointDidQuitWebScript", "", {K::Text}, 1, K::None},
    {"powerPointDidSwitchSlidesMethodHandler", "powerPointDidSwitchSlidesMethodHandler", "", {}, 0, K::Text},
    {"setPowerPointDidSwitchSlidesMethodHandler", "setPowerPointDidSwitchSlidesMethodHandler", "", {K::Text}, 1, K::None},
    {"powerPointDidStartSlideshowCallback", "powerPointDidStartSlideshowWebScript", "", {}, 0, K::Text},
    {"setPowerPointDidStartSlideshowCallback", "setPowerPointDidStartSlideshowWebScript", "", {K::Text}, 1, K::None},
    {"powerPointDidStopSlideshowCallback", "powerPointDidStopSlideshowWebScript", "", {}, 0, K::Text},
    {"setPowerPointDidStopSlideshowCallback", "setPowerPointDidStopSlideshowWebScript", "", {K::Text}, 1, K::None},
    {"currentKeynoteStatus", "currentKeynoteStatus", "", {}, 0, K::Text},
    {"currentPowerPointStatus", "currentPowerPointStatus", "", {}, 0, K::Text},
    {"setKeynoteNotes", "setKeynoteNotes", "", {K::Text}, 1, K::None},
    {"setPowerPointNotes", "setPowerPointNotes", "", {K::Text}, 1, K::None},
    {"currenScreenVisibleFrameJSON", "currentScreenVisibleFrameJSON", "", {}, 0, K::Text},
    {"currentScreenFrameJSON", "currentScreenFrameJSON", "", {}, 0, K::Text},
    {"screensJSON", "screensJSON", "", {}, 0, K::Text},
    {"solidRectangleFrameJSON", "solidRectangleFrameJSON", "", {}, 0, K::Text},
}};
} // namespace QVPageNameTableDetail

inline constexpr const std::array<QVPageOperation, QVPageOperationCount>& QVPageNameTable() {
    return QVPageNameTableDetail::kRows;
}

// The row with that page name, or none.
inline constexpr const QVPageOperation* QVPageOperationNamed(std::string_view pageName) {
    for (const auto& row : QVPageNameTable())
        if (row.pageName == pageName) return &row;
    return nullptr;
}
