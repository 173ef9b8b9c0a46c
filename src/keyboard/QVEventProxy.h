#pragma once

#include <map>
#include <memory>
#include <mutex>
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

private:
    explicit QVEventProxy(std::shared_ptr<qv::ScriptObject> object);

    mutable std::mutex lock_;
    std::shared_ptr<qv::ScriptObject> webScriptObject_;
    ContextSelectorMap contextSelectorMap_;
};
