// Keyboard shortcuts the page registers, kept in the document's event proxy
// under the key handler "keyDown:".
#include "document/QVPollDocument.h"
#include "keyboard/QVEventProxy.h"
#include "window/QVPanel.h"

namespace {
// The single handler key used for shortcuts at all three levels (window, application and global);
// what separates them is the context string.
constexpr const char* kKeyDown = "keyDown:";
} // namespace

// Window shortcuts are stored under panel_->description() as the context, so each panel keeps its
// own set; without a proxy or a panel, nothing is stored.
void QVPollDocument::setCallbackWebScriptForWindowKeyDownCode(const Text& callback, uint32_t keyCode) {
    if (eventProxy_ && panel_) eventProxy_->setCallbackWebScript(callback, panel_->description(), kKeyDown, keyCode);
}

QVPollDocument::Text QVPollDocument::callbackWebScriptForWindowKeyDownCode(uint32_t keyCode) const {
    // With no proxy or no panel there is no lookup, and the answer is "no callback".
    if (!eventProxy_ || !panel_) return std::nullopt;
    return eventProxy_->callbackWebScriptForContext(panel_->description(), kKeyDown, keyCode);
}

void QVPollDocument::removeCallbackWebScriptForWindowKeyDownCode(uint32_t keyCode) {
    // Removal stores a null callback for the key; it relies on the proxy treating a null callback
    // as deletion.
    setCallbackWebScriptForWindowKeyDownCode(std::nullopt, keyCode);
}

namespace {

void store(const std::shared_ptr<QVEventProxy>& proxy, const std::string& context, const QVPollDocument::Text& callback,
           const QVPollDocument::Text& keyCodeString) {
    // A null key string is stored under the empty key "", not rejected.
    if (proxy) proxy->setCallbackWebScript(callback, context, kKeyDown, keyCodeString.value_or(""));
}

QVPollDocument::Text find(const std::shared_ptr<QVEventProxy>& proxy, const std::string& context,
                          const QVPollDocument::Text& keyCodeString) {
    if (!proxy) return std::nullopt;
    return proxy->callbackWebScriptForContext(context, kKeyDown, keyCodeString.value_or(""));
}

} // namespace

void QVPollDocument::setCallbackWebScriptForWindowKeyDownCodeString(const Text& callback, const Text& keyCodeString) {
    // Uses the same window context as the numeric variant, but the key is a text, and the two are
    // looked up through different proxy overloads.
    if (panel_) store(eventProxy_, panel_->description(), callback, keyCodeString);
}

QVPollDocument::Text QVPollDocument::callbackWebScriptForWindowKeyDownCodeString(const Text& keyCodeString) const {
    return panel_ ? find(eventProxy_, panel_->description(), keyCodeString) : std::nullopt;
}

void QVPollDocument::removeCallbackWebScriptForWindowKeyDownCodeString(const Text& keyCodeString) {
    setCallbackWebScriptForWindowKeyDownCodeString(std::nullopt, keyCodeString);
}

void QVPollDocument::setCallbackWebScriptForApplicationKeyDownCodeString(const Text& callback,
                                                                         const Text& keyCodeString) {
    // Application-level shortcuts use QVLocalEventContext and need no panel, so they work even
    // before a window exists.
    store(eventProxy_, QVLocalEventContext, callback, keyCodeString);
}

QVPollDocument::Text QVPollDocument::callbackWebScriptForApplicationKeyDownCodeString(const Text& keyCodeString) const {
    return find(eventProxy_, QVLocalEventContext, keyCodeString);
}

void QVPollDocument::removeCallbackWebScriptForApplicationKeyDownCodeString(const Text& keyCodeString) {
    // Calls store directly instead of going through the setter; the effect is the same
    // null-callback removal.
    store(eventProxy_, QVLocalEventContext, std::nullopt, keyCodeString);
}

void QVPollDocument::setCallbackWebScriptForGlobalKeyDownCodeString(const Text& callback, const Text& keyCodeString) {
    // Global shortcuts share the proxy but use QVGlobalEventContext, which keeps them apart from
    // both the application and the window entries.
    store(eventProxy_, QVGlobalEventContext, callback, keyCodeString);
}

QVPollDocument::Text QVPollDocument::callbackWebScriptForGlobalKeyDownCodeString(const Text& keyCodeString) const {
    return find(eventProxy_, QVGlobalEventContext, keyCodeString);
}

void QVPollDocument::removeCallbackWebScriptForGlobalKeyDownCodeString(const Text& keyCodeString) {
    store(eventProxy_, QVGlobalEventContext, std::nullopt, keyCodeString);
}
