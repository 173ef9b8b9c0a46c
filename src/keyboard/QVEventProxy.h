#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/KeyMonitor.h"

namespace qv {
class ScriptObject;
}

// Modifier prefixes of key code strings; their canonical order is this one.
inline constexpr const char* QVControlKeyPrefix = "C-";
inline constexpr const char* QVOptionKeyPrefix = "M-";
inline constexpr const char* QVCommandKeyPrefix = "S-";
inline constexpr const char* QVShiftKeyPrefix = "s-";
inline constexpr const char* QVEscapeKeyCodeString = "#53";

// The two named keyboard contexts: this application, and the whole system.
inline constexpr const char* QVLocalEventContext = "QVLocalEventContext";
inline constexpr const char* QVGlobalEventContext = "QVGlobalEventContext";

// A key press as the key code strings see it: its characters ignoring
// modifiers (shift applied), its hardware key code and its modifier flags.
struct QVKeyPress {
    std::string charactersIgnoringModifiers;
    uint16_t keyCode = 0;
    uint32_t modifierFlags = 0;
};

// The per-page registry of keyboard shortcuts: for each context, key handler
// name and key code string, the script to run in the page. Its class
// operations are the key code string notation.
class QVEventProxy {
public:
    // context key -> key handler name -> key code string -> callback script
    using ContextSelectorMap = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

    // ---- key code strings
    // The prefix table, built once under a lock: prefix text to modifier mask.
    static const std::map<std::string, uint32_t>& keyCodeAbbreviationModiferPrefixKeyMaskMap();
    static std::vector<std::string> keyCodeAbbreviationModifierPrefixes();
    static std::string keyCodeAbbreviationForKeyboardEvent(const QVKeyPress& press);
    static std::string keyCodeAbbreviationForKeyboardEvent(const qv::Event& event);
    static std::string keyCodeAbbreviationForKeyboardEvent(const qv::KeyEvent& event);
    static std::string normalizedKeyCodeAbbreviationForKeyCodeAbbreviation(const std::string& keyCodeString);
    static uint32_t modifierFlagsForKeyCodeAbbreviation(const std::string& keyCodeString);

    // ---- the registry
    // A new proxy for the page's script object. It also brings the shared
    // event controller into being; without one only window shortcuts work.
    static std::shared_ptr<QVEventProxy> eventProxyWithWebScriptObject(std::shared_ptr<qv::ScriptObject> object);
    ~QVEventProxy();

    std::shared_ptr<qv::ScriptObject> webScriptObject() const;
    ContextSelectorMap contextSelectorMap() const;

    // Forgets every callback of every context; the shared monitors stay.
    void removeAllCallbacksAndMonitors();

    // Stores a callback, or removes it: by key code string an absent or empty
    // callback removes; by key code number only an absent one does.
    void setCallbackWebScript(const std::optional<std::string>& callback, const std::string& context,
                              const std::string& handler, const std::string& keyCodeString);
    void setCallbackWebScript(const std::optional<std::string>& callback, const std::string& context,
                              const std::string& handler, uint32_t keyCode);

    std::optional<std::string> callbackWebScriptForContext(const std::string& context, const std::string& handler,
                                                           const std::string& keyCodeString) const;
    std::optional<std::string> callbackWebScriptForContext(const std::string& context, const std::string& handler,
                                                           uint32_t keyCode) const;
    std::optional<std::string> callbackWebScriptForContext(const std::string& context, const std::string& handler,
                                                           const QVKeyPress& press) const;
    bool hasCallbackForContext(const std::string& context, const std::string& handler,
                               const std::string& keyCodeString) const;
    bool hasCallbackForContext(const std::string& context, const std::string& handler, const QVKeyPress& press) const;
    // Runs the stored callback in the page, if there is one.
    void invokeCallbackForContext(const std::string& context, const std::string& handler,
                                  const std::string& keyCodeString);
    void invokeCallbackForContext(const std::string& context, const std::string& handler, const QVKeyPress& press);

    // Whether any callback is stored for the context.
    bool hasCallbacksForContext(const std::string& context) const;
    std::string description() const;

private:
    explicit QVEventProxy(std::shared_ptr<qv::ScriptObject> object);
    // The level-3 map of a context and handler, made if missing. Under the lock.
    std::map<std::string, std::string>& callbacksFor(const std::string& context, const std::string& handler);
    // The stored callback under an exact key, without logging.
    std::optional<std::string> lookUp(const std::string& context, const std::string& handler,
                                      const std::string& key) const;
    void invoke(const std::optional<std::string>& callback);
    // The shared controller keeps the system-wide stream open only while callbacks need it.
    void globalCallbacksChanged();

    mutable std::mutex lock_;
    std::shared_ptr<qv::ScriptObject> webScriptObject_;
    ContextSelectorMap contextSelectorMap_;
};
