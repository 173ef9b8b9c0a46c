// Styling: how the poll window looks and behaves, as the page decides.
#include "app/QVConstants.h"
#include "document/QVPollDocument.h"
#include "platform/Platform.h"
#include "support/QVJSON.h"
#include "support/QVLogger.h"
#include "window/QVPanel.h"
#include "window/QVWindowSettings.h"

namespace {

// Pairs a name the page uses with one window style bit; the same table turns masks into names and
// names into masks.
struct StyleName {
    const char* name;
    uint32_t bit;
};

// The order the page reads names in; it is not the order of the bits.
constexpr StyleName kStyleNames[] = {
    {"titled", qv::QVTitledWindowMask},
    {"closeable", qv::QVClosableWindowMask},
    {"miniaturizable", qv::QVMiniaturizableWindowMask},
    {"resizeable", qv::QVResizableWindowMask},
    {"textured_background", qv::QVTexturedBackgroundWindowMask},
    {"hud", qv::QVHUDWindowMask},
    {"utility", qv::QVUtilityWindowMask},
    {"nonactivating", qv::QVNonactivatingPanelMask},
};

// Only the exact text "true" counts as true; an absent flag, "TRUE" or "1" all read as false.
std::string flagText(bool flag) { return flag ? "true" : "false"; }
bool isTrue(const std::optional<std::string>& text) { return text && *text == "true"; }

} // namespace

// A zero mask reads as the single name "borderless"; otherwise each table bit that is set adds its
// name in table order, and set bits missing from the table add nothing, so such a mask alone gives
// an empty list.
std::vector<std::string> QVPollDocument::stringsForStyleMask(uint32_t mask) {
    if (mask == 0) return {"borderless"};
    std::vector<std::string> names;
    for (const auto& style : kStyleNames)
        if (mask & style.bit) names.emplace_back(style.name);
    return names;
}

int32_t QVPollDocument::windowLevel() const { return panel_->window().level(); }

void QVPollDocument::setWindowLevel(int32_t level) {
    // The level is set only when it differs from the current one.
    if (panel_->window().level() != level) panel_->window().setLevel(level);
}

// One above the screen saver level.
int32_t QVPollDocument::maximumWindowLevel() const { return qv::QVScreenSaverWindowLevel + 1; }
int32_t QVPollDocument::defaultWindowLevel() const { return panel_->defaultLevel(); }
bool QVPollDocument::isWindowBorderHidden() const { return panel_->isBorderHidden(); }

QVPollDocument::Text QVPollDocument::windowTitle() const { return panel_ ? panel_->lastWindowTitle() : Text(); }

void QVPollDocument::setWindowTitle(const Text& title) {
    if (!panel_) return;
    Text kept = title;
    // Only a title with more bytes than the limit is examined. With a limit of 3, "héllo" counts
    // h, é, l, then at the second l the count equals 3, so cut is 4 and "hél" is kept; a title
    // longer in bytes but not in characters keeps cut at its size and stays whole.
    if (kept && kept->size() > QVPanel::QVMaxWindowTitleLength) {
        // A UTF-8 character starts at every byte that is not a continuation
        // byte (10xxxxxx); the cut falls before the first character too many.
        size_t characters = 0;
        size_t cut = kept->size();
        for (size_t i = 0; i < kept->size(); ++i) {
            if ((static_cast<unsigned char>((*kept)[i]) & 0xC0) == 0x80) continue;
            if (characters++ == QVPanel::QVMaxWindowTitleLength) cut = i;
        }
        if (cut < kept->size()) {
            QV_LOG_INFO("Window title of %zu characters cut to %zu", characters, QVPanel::QVMaxWindowTitleLength);
            kept->resize(cut);
        }
    }
    panel_->setLastWindowTitle(kept);
    // An absent title is stored as absent, but the application's window list is given the empty
    // string.
    qv::platform().application().addWindowsItem(panel_->window(), kept.value_or(""));
}

bool QVPollDocument::hasShadow() const { return panel_->window().hasShadow(); }

void QVPollDocument::setHasShadow(bool shadow) {
    // In full screen the request is dropped, not saved for later.
    if (panel_->isInFullScreenMode()) return;
    panel_->window().setHasShadow(shadow);
}

bool QVPollDocument::shouldAnimateWindowFrameChanges() const { return panel_->shouldAnimateWindowFrameChanges(); }
void QVPollDocument::setShouldAnimateWindowFrameChanges(bool animate) {
    panel_->setShouldAnimateWindowFrameChanges(animate);
}

std::vector<std::string> QVPollDocument::defaultWindowStyleMaskStrings() const {
    return stringsForStyleMask(panel_->defaultStyleMask());
}

std::vector<std::string> QVPollDocument::windowStyleMaskStrings() const {
    return stringsForStyleMask(panel_->window().styleMask());
}

void QVPollDocument::setWindowStyleMaskWithJSON(const Text& json) {
    auto parsed = JSONParser_->parse(json.value_or(""));
    // A parse failure or a value that is not a list leaves the style mask as it is.
    if (!parsed.value) {
        QV_LOG_DEBUG("Error parsing JSON to set window style mask: '%s'.  Failing json string:%s", parsed.error.c_str(),
                     QVLogExcerpt(json.value_or("(null)"), 200).c_str());
        return;
    }
    if (!parsed.value->is_array()) {
        QV_LOG_DEBUG("Not setting the window style mask: %s is no list of style names", QVLogExcerpt(*json, 200).c_str());
        return;
    }
    // Applied with the web view held by a temporary host window, so that it
    // survives the window changing its style underneath it.
    auto apply = [this](uint32_t mask) {
        // A borderless window with an empty frame; it is destroyed when the lambda returns, after
        // the web view has been detached from it.
        std::unique_ptr<qv::Window> host = qv::platform().createWindow(QVRect{}, qv::QVBorderlessWindowMask);
        webView_->setHostWindow(host.get());
        panel_->window().setStyleMask(mask);
        webView_->setHostWindow(nullptr);
    };
    // The mask grows across the list, and apply runs after each element with the mask so far:
    // ["titled", "closeable"] applies titled, then titled|closeable. An unknown name or a
    // non-string element applies the mask unchanged, "borderless" makes the window active instead,
    // and an empty list applies nothing.
    uint32_t mask = 0;
    for (const auto& element : *parsed.value) {
        std::string name = element.is_string() ? element.get<std::string>() : std::string();
        if (name == "borderless") {
            makeWindowActive();
            continue;
        }
        for (const auto& style : kStyleNames)
            if (name == style.name) mask |= style.bit;
        apply(mask);
    }
}

void QVPollDocument::resetDefaultWindowStyleMask() { makeWindowInactive(); }
void QVPollDocument::makeWindowActive() { panel_->makeActive(); }
void QVPollDocument::makeWindowInactive() { panel_->makeInactive(); }
void QVPollDocument::makeWindowDance() { panel_->dance(); }

QVPollDocument::Text QVPollDocument::windowBorderAutoHideString() const {
    return flagText(panel_->autoHideWindowBorder());
}

void QVPollDocument::setWindowBorderAutoHideString(const Text& flag) {
    bool autoHide = isTrue(flag);
    // In full screen the choice waits in the saved windowed state.
    if (panel_->isInFullScreenMode() && panel_->beforeFullScreenWindowSettings())
        panel_->beforeFullScreenWindowSettings()->setAutoHideWindowBorder(autoHide);
    else
        panel_->setAutoHideWindowBorder(autoHide);
}

QVPollDocument::Text QVPollDocument::webViewDrawsBackground() const { return flagText(webView_->drawsBackground()); }
void QVPollDocument::setWebViewDrawsBackground(const Text& flag) { webView_->setDrawsBackground(isTrue(flag)); }
QVPollDocument::Text QVPollDocument::webViewAllowsScrolling() const { return flagText(webView_->allowsScrolling()); }
void QVPollDocument::setWebViewAllowsScrolling(const Text& flag) { webView_->setAllowsScrolling(isTrue(flag)); }

QVPollDocument::Text QVPollDocument::appReopenWindowDanceThresholdSizeJSON() const {
    std::string json = JSONForSize(appReopenWindowDanceThresholdSize_);
    QV_LOG_DEBUG("Returning app reopen window dance threshold size: %s", json.c_str());
    return json;
}

void QVPollDocument::setAppReopenWindowDanceThresholdSizeJSON(const Text& json) {
    auto parsed = JSONParser_->parse(json.value_or(""));
    if (!parsed.value) {
        QV_LOG_DEBUG("Error parsing JSON to set app reopen window dance threshold size: %s", parsed.error.c_str());
        return;
    }
    appReopenWindowDanceThresholdSize_ = sizeValue(*parsed.value);
}

void QVPollDocument::shouldDance(const QVNotification&) {
    if (!panel_) return;
    auto keep = shared_from_this(); // the dance runs the loop; the document stays for it
    QVSize window = panel_->window().frame().size;
    QVSize threshold = appReopenWindowDanceThresholdSize_;
    // Both sides of the window must be strictly smaller than the threshold: with a 400×300
    // threshold, a 399×299 window dances and a 400×200 one does not.
    if (threshold.height > window.height && threshold.width > window.width) panel_->dance();
}
