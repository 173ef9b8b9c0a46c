// Size and position of the poll window, as the page reads and sets them.
#include <algorithm>

#include "document/QVPollDocument.h"
#include "platform/Platform.h"
#include "support/QVJSON.h"
#include "support/QVLogger.h"
#include "window/QVPanel.h"

// Reports the web view's frame size, not the window's, so the title bar and other chrome around
// the page are left out of the size.
QVPollDocument::Text QVPollDocument::windowContentSizeJSON() const { return JSONForSize(webView_->frame().size); }

void QVPollDocument::setWindowContentSizeJSON(const Text& json) {
    // A null Text is parsed as the empty string, which fails to parse and is therefore logged and
    // ignored like any other bad text.
    auto parsed = JSONParser_->parse(json.value_or(""));
    if (!parsed.value) {
        QV_LOG_DEBUG("Error parsing JSON to set webview size: %s", parsed.error.c_str());
        return;
    }
    // The panel resizes around windowContentAnchorPosition_, so that point of the window stays put
    // while the size changes; isWindowContentResizeBoundedByScreen_ decides whether the new size
    // is limited to the screen.
    panel_->resizeWithAnchorPosition(windowContentAnchorPosition_, sizeValue(*parsed.value),
                                     isWindowContentResizeBoundedByScreen_);
}

void QVPollDocument::resetDefaultWindowFrame() {
    // In full screen the frame is left alone; the default frame applies only to the normal window.
    if (panel_->isInFullScreenMode()) return;
    panel_->setFrame(panel_->defaultFrame(), true, panel_->shouldAnimateWindowFrameChanges());
}

// The panel's default frame, as opposed to mainWindowFrameJSON, which reports where the window
// actually is now.
QVPollDocument::Text QVPollDocument::defaultWindowFrameJSON() const { return JSONForRect(panel_->defaultFrame()); }
QVPollDocument::Text QVPollDocument::mainWindowFrameJSON() const { return JSONForRect(panel_->window().frame()); }

void QVPollDocument::setMainWindowFrameJSON(const Text& json) {
    auto parsed = JSONParser_->parse(json.value_or(""));
    if (!parsed.value) {
        QV_LOG_DEBUG("Error parsing JSON to set main window frame: %s, json string:%s", parsed.error.c_str(),
                     QVLogExcerpt(json.value_or("(null)"), 200).c_str());
        return;
    }
    // The full-screen check comes after parsing, so a bad text is still logged while in full
    // screen.
    if (panel_->isInFullScreenMode()) return;
    QVRect r = rectValue(*parsed.value);
    // The fallback screen is taken before the frame changes, because after the move the window may
    // report no screen at all.
    auto fallback = panel_->window().screen();
    if (!fallback) fallback = qv::platform().screens().mainScreen();
    // A frame too small to hold the page takes the page's own height instead.
    if (r.size.height < 20 || r.size.width < 20) {
        resizeWindowToFitWebViewContent();
        // Only the size comes from the fitted window; the requested origin is kept. For example, a
        // request of 500x10 at (100, 100) becomes the fitted window's size placed at (100, 100).
        r.size = panel_->window().frame().size;
    }
    // Read once so that both setFrame calls below animate alike.
    bool animate = panel_->shouldAnimateWindowFrameChanges();
    panel_->setFrame(r, true, animate);

    // A frame wholly beyond an edge of the screen comes back onto it.
    auto screen = panel_->window().screen();
    if (!screen) screen = fallback;
    if (!screen) return;
    // The full screen frame is used here, not the visible frame, so a window under a menu bar or
    // dock still counts as on-screen.
    QVRect s = screen->frame;
    bool corrected = false;
    // Right and top overshoot: with a screen at (0, 0) sized 1440x900, an origin.x of 1500 with
    // width 400 becomes 1440 - 400 = 1040, putting the right edge on the screen's edge. An origin
    // exactly on the edge is not corrected, because the test is strict.
    if (r.origin.x > s.origin.x + s.size.width) r.origin.x = s.origin.x + s.size.width - r.size.width, corrected = true;
    if (r.origin.y > s.origin.y + s.size.height) r.origin.y = s.origin.y + s.size.height - r.size.height, corrected = true;
    // Bottom and left: a frame whose far edge lies before the screen's origin is moved to that
    // origin. For example, origin.y -600 with height 500 ends at -100, so y becomes 0.
    if (r.origin.y + r.size.height < s.origin.y) r.origin.y = s.origin.y, corrected = true;
    if (r.origin.x + r.size.width < s.origin.x) r.origin.x = s.origin.x, corrected = true;
    // The second setFrame happens only when something moved, so an on-screen frame is set and
    // animated just once.
    if (!corrected) return;
    QV_LOG_DEBUG("Correcting the frame as we believe it is off-screen");
    panel_->setFrame(r, true, animate);
}

QVPollDocument::Text QVPollDocument::defaultWindowMinSizeJSON() const { return JSONForSize(panel_->defaultMinSize()); }
// Current limits come from the window; the default* getters above and below report the panel's
// initial values.
QVPollDocument::Text QVPollDocument::windowMinSizeJSON() const { return JSONForSize(panel_->window().minSize()); }
QVPollDocument::Text QVPollDocument::defaultWindowMaxSizeJSON() const { return JSONForSize(panel_->defaultMaxSize()); }
QVPollDocument::Text QVPollDocument::windowMaxSizeJSON() const { return JSONForSize(panel_->window().maxSize()); }

void QVPollDocument::setWindowMinSizeJSON(const Text& json) {
    auto parsed = JSONParser_->parse(json.value_or(""));
    if (!parsed.value) {
        QV_LOG_DEBUG("Error parsing JSON to set min window size: %s", parsed.error.c_str());
        return;
    }
    // Sets the window's minimum size directly, without checking it against the maximum size or the
    // current frame.
    panel_->window().setMinSize(sizeValue(*parsed.value));
}

void QVPollDocument::setWindowMaxSizeJSON(const Text& json) {
    auto parsed = JSONParser_->parse(json.value_or(""));
    if (!parsed.value) {
        QV_LOG_DEBUG("Error parsing JSON to set max window size: %s", parsed.error.c_str());
        return;
    }
    panel_->window().setMaxSize(sizeValue(*parsed.value));
}

bool QVPollDocument::isResizable() const { return panel_->isResizable(); }
void QVPollDocument::setIsResizable(bool resizable) { panel_->setIsResizable(resizable); }
bool QVPollDocument::isInFullScreenMode() const { return panel_->isInFullScreenMode(); }

void QVPollDocument::setIsInFullScreenMode(bool fullScreen) {
    // The state is read back from the panel afterwards, so if the panel does not reach the
    // requested state, the script of the state it is actually in runs.
    panel_->setIsInFullScreenMode(fullScreen);
    // The script of the state reached runs, changed or not.
    if (panel_->isInFullScreenMode()) {
        // A null or empty script is skipped rather than run.
        if (windowWentFullScreenWebScript_ && !windowWentFullScreenWebScript_->empty()) {
            QV_LOG_DEBUG("evaluating window went fullscreen javascript: %s", QVLogExcerpt(*windowWentFullScreenWebScript_).c_str());
            runWebScript(windowWentFullScreenWebScript_);
        }
    } else if (windowWentOutOfFullScreenWebScript_ && !windowWentOutOfFullScreenWebScript_->empty()) {
        QV_LOG_DEBUG("evaluating window went out of fullscreen javascript: %s",
                     QVLogExcerpt(*windowWentOutOfFullScreenWebScript_).c_str());
        runWebScript(windowWentOutOfFullScreenWebScript_);
    }
}

bool QVPollDocument::toggleFullScreenMode() {
    // Returns the state read back from the panel, which may differ from the requested one.
    setIsInFullScreenMode(!isInFullScreenMode());
    return isInFullScreenMode();
}

void QVPollDocument::resizeWindowToFitWebViewContent() {
    if (panel_->isInFullScreenMode()) return;
    // The page's own height may be anything it lays out; the window takes no more than X can.
    float contentHeight = QVClampLength(webView_->contentHeight());
    QVRect v = webView_->frame();
    QVRect w = panel_->window().frame();
    // Chrome is whatever the window adds around the web view. For example, a 400x600 window
    // holding a 400x570 view gives chromeHeight 30; with content 800 high, the new window is 830
    // high.
    float chromeHeight = w.size.height - v.size.height;
    float chromeWidth = w.size.width - v.size.width;
    QVRect frame;
    frame.origin.x = w.origin.x;
    frame.size.width = v.size.width + chromeWidth;
    frame.size.height = contentHeight + chromeHeight;
    // The top edge stays, but the window never goes below the global origin.
    frame.origin.y = std::max(0.0f, w.origin.y - (frame.size.height - w.size.height));
    panel_->setFrame(frame, true, panel_->shouldAnimateWindowFrameChanges());
    // The web view keeps its origin and width and takes the clamped content height, matching the
    // window height computed above.
    webView_->setFrame(QVMakeRect(v.origin.x, v.origin.y, v.size.width, contentHeight));
}

void QVPollDocument::refreshWindowLayout() { panel_->arrangeSubviews(); }

// ---- screens

QVPollDocument::Text QVPollDocument::screensJSON() const {
    auto& screens = qv::platform().screens();
    auto list = screens.screens();
    auto main = screens.mainScreen();
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& screen : list) {
        // Each entry reports the screen's visible frame, whereas currentScreenFrameJSON reports
        // the full frame.
        bool isMain = main && main->number == screen.number; // the same screen, not equal geometry
        entries.push_back({{"type", isMain ? "main" : "non-main"}, {"frame", dictionaryWithRect(screen.visibleFrame)}});
    }
    return QVJSON::compactText(entries);
}

QVPollDocument::Text QVPollDocument::currentScreenFrameJSON() const {
    auto screen = panel_->window().screen();
    // A window that is on no screen reports a default-constructed QVRect instead of failing.
    return JSONForRect(screen ? screen->frame : QVRect{});
}

QVPollDocument::Text QVPollDocument::currentScreenVisibleFrameJSON() const {
    auto screen = panel_->window().screen();
    return JSONForRect(screen ? screen->visibleFrame : QVRect{});
}
