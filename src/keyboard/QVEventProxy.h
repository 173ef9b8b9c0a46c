#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qv {
class ScriptObject;
}

// The per-page registry of keyboard shortcuts: for each context, key handler
// name and key code string, the script to run in the page.
class QVEventProxy {
public:
    // context key -> key handler name -> key code string -> callback script
    using ContextSelectorMap = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

    static std::shared_ptr<QVEventProxy> eventProxyWithWebScriptObject(std::shared_ptr<qv::ScriptObject> object);
    ~QVEventProxy();

    std::shared_ptr<qv::ScriptObject> webScriptObject() const;
    ContextSelectorMap contextSelectorMap() const;

    // Forgets every callback of every context.
    void removeAllCallbacksAndMonitors();

    // The callback stored for a context, key handler name ("keyDown:") and
    // key code string, or none.
    std::optional<std::string> callbackWebScriptForContext(const std::string& context, const std::string& handler,
                                                           const std::string& keyCodeString) const;
    bool hasCallbackForContext(const std::string& context, const std::string& handler,
                               const std::string& keyCodeString) const;
    // Runs the stored callback in the page, if there is one.
    void invokeCallbackForContext(const std::string& context, const std::string& handler,
                                  const std::string& keyCodeString);

private:
    explicit QVEventProxy(std::shared_ptr<qv::ScriptObject> object);

    mutable std::mutex lock_;
    std::shared_ptr<qv::ScriptObject> webScriptObject_;
    ContextSelectorMap contextSelectorMap_;
};
