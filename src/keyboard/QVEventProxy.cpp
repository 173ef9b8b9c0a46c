/*
 * Keeps a page's keyboard shortcuts in a three-level map: context, handler name, then key code
 * string, mapped to the script to run, all guarded by the proxy's own mutex. Textual keys are
 * normalized before they are stored or looked up, numeric keys become "#<code>", and a press is
 * turned into its canonical string before lookup. A match is run by evaluating the script in the
 * page's script object. Every change that touches the global context, and clearing or destroying a
 * proxy that held global callbacks, tells an existing shared controller so it can open or close
 * the system-wide monitor.
 */
#include "keyboard/QVEventProxy.h"

#include "keyboard/QVEventController.h"
#include "platform/WebView.h"
#include "support/QVJSON.h"
#include "support/QVLogger.h"

QVEventProxy::QVEventProxy(std::shared_ptr<qv::ScriptObject> object) : webScriptObject_(std::move(object)) {}

std::shared_ptr<QVEventProxy> QVEventProxy::eventProxyWithWebScriptObject(std::shared_ptr<qv::ScriptObject> object) {
    std::shared_ptr<QVEventProxy> proxy(new QVEventProxy(std::move(object)));
    // The shared controller is brought into being here, and the proxy is returned even when none
    // can be made.
    if (!QVEventController::sharedEventController())
        QV_LOG_ERROR("Unable to access shared event controller!  Application and Global keyboard shortcuts will not be "
                     "functional!");
    return proxy;
}

QVEventProxy::~QVEventProxy() {
    QV_LOG_DEBUG("Dealloc of QVEventProxy");
    // Read before the map is emptied; afterwards it would always be false.
    bool hadGlobal = hasCallbacksForContext(QVGlobalEventContext);
    webScriptObject_.reset();
    contextSelectorMap_.clear();
    if (hadGlobal) globalCallbacksChanged();
}

// Copies taken under the lock, so callers get a snapshot that later changes do not touch.
std::shared_ptr<qv::ScriptObject> QVEventProxy::webScriptObject() const {
    std::lock_guard guard(lock_);
    return webScriptObject_;
}

QVEventProxy::ContextSelectorMap QVEventProxy::contextSelectorMap() const {
    std::lock_guard guard(lock_);
    return contextSelectorMap_;
}

std::string QVEventProxy::description() const {
    return QVFormat("<QVEventProxy: %p>", static_cast<const void*>(this));
}

void QVEventProxy::removeAllCallbacksAndMonitors() {
    // The lock is released before notifying because updateGlobalEventMonitor calls
    // hasCallbacksForContext on every proxy, which locks lock_ again, and std::mutex is not
    // recursive.
    bool hadGlobal = hasCallbacksForContext(QVGlobalEventContext);
    {
        std::lock_guard guard(lock_);
        contextSelectorMap_ = ContextSelectorMap();
    }
    if (hadGlobal) globalCallbacksChanged();
}

std::map<std::string, std::string>& QVEventProxy::callbacksFor(const std::string& context, const std::string& handler) {
    // operator[] makes the missing levels, so removing a key from an unknown context still leaves
    // empty maps behind; hasCallbacksForContext ignores those.
    return contextSelectorMap_[context][handler];
}

void QVEventProxy::setCallbackWebScript(const std::optional<std::string>& callback, const std::string& context,
                                        const std::string& handler, const std::string& keyCodeString) {
    // Normalizing first makes "s-C-x" and "C-s-x" store under the same key, "C-s-x".
    std::string key = normalizedKeyCodeAbbreviationForKeyCodeAbbreviation(keyCodeString);
    {
        std::lock_guard guard(lock_);
        auto& callbacks = callbacksFor(context, handler);
        if (callback && !callback->empty()) {
            callbacks[key] = *callback;
            QV_LOG_DEBUG("context %s selector %s event key code string '%s' now stored with callback %s",
                         context.c_str(), handler.c_str(), QVLogExcerpt(key, 64).c_str(),
                         QVLogExcerpt(*callback).c_str());
        } else {
            callbacks.erase(key);
            QV_LOG_DEBUG("context %s selector %s event removing callback for key code string '%s'", context.c_str(),
                         handler.c_str(), QVLogExcerpt(key, 64).c_str());
        }
    }
    // The controller is told of every global change, even the removal of a key that was never
    // stored, and only after the lock is released.
    if (context == QVGlobalEventContext) globalCallbacksChanged();
}

void QVEventProxy::setCallbackWebScript(const std::optional<std::string>& callback, const std::string& context,
                                        const std::string& handler, uint32_t keyCode) {
    // Key code 53, for example, is stored under "#53".
    std::string key = "#" + std::to_string(keyCode);
    {
        std::lock_guard guard(lock_);
        auto& callbacks = callbacksFor(context, handler);
        // By number the empty script is stored: a press with that code is then taken and nothing runs.
        if (callback) callbacks[key] = *callback;
        else callbacks.erase(key);
    }
    if (context == QVGlobalEventContext) globalCallbacksChanged();
}

std::optional<std::string> QVEventProxy::lookUp(const std::string& context, const std::string& handler,
                                                const std::string& key) const {
    // Returns none at the first level that is missing.
    auto byContext = contextSelectorMap_.find(context);
    if (byContext == contextSelectorMap_.end()) return std::nullopt;
    auto byHandler = byContext->second.find(handler);
    if (byHandler == byContext->second.end()) return std::nullopt;
    auto found = byHandler->second.find(key);
    if (found == byHandler->second.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> QVEventProxy::callbackWebScriptForContext(const std::string& context,
                                                                     const std::string& handler,
                                                                     const std::string& keyCodeString) const {
    auto byContext = contextSelectorMap_.find(context);
    // With no such context or handler, none is returned before normalizing and without a log line.
    if (byContext == contextSelectorMap_.end() || byContext->second.find(handler) == byContext->second.end())
        return std::nullopt;
    // "s-C-#36", for example, is looked up as "C-s-#36".
    std::string key = normalizedKeyCodeAbbreviationForKeyCodeAbbreviation(keyCodeString);
    auto callback = lookUp(context, handler, key);
    QV_LOG_DEBUG("context %s selector %s event key code string '%s' (normalized to '%s') -- returning mapping to callback %s",
                 context.c_str(), handler.c_str(), QVLogExcerpt(keyCodeString, 64).c_str(),
                 QVLogExcerpt(key, 64).c_str(), callback ? QVLogExcerpt(*callback).c_str() : "(null)");
    return callback;
}

std::optional<std::string> QVEventProxy::callbackWebScriptForContext(const std::string& context,
                                                                     const std::string& handler,
                                                                     uint32_t keyCode) const {
    return lookUp(context, handler, "#" + std::to_string(keyCode));
}

std::optional<std::string> QVEventProxy::callbackWebScriptForContext(const std::string& context,
                                                                     const std::string& handler,
                                                                     const QVKeyPress& press) const {
    // The press is converted straight into its canonical string, so no normalizing is needed.
    return lookUp(context, handler, keyCodeAbbreviationForKeyboardEvent(press));
}

bool QVEventProxy::hasCallbackForContext(const std::string& context, const std::string& handler,
                                         const std::string& keyCodeString) const {
    // A stored empty script still counts, so a press registered by number with an empty script
    // reports a callback.
    return callbackWebScriptForContext(context, handler, keyCodeString).has_value();
}

bool QVEventProxy::hasCallbackForContext(const std::string& context, const std::string& handler,
                                         const QVKeyPress& press) const {
    return callbackWebScriptForContext(context, handler, press).has_value();
}

void QVEventProxy::invoke(const std::optional<std::string>& callback) {
    auto object = webScriptObject();
    // The object is copied under the lock, so it stays alive while the script runs; once the
    // destructor has reset it, nothing runs.
    if (callback && object) object->evaluateWebScript(*callback);
}

void QVEventProxy::invokeCallbackForContext(const std::string& context, const std::string& handler,
                                            const std::string& keyCodeString) {
    invoke(callbackWebScriptForContext(context, handler, keyCodeString));
}

void QVEventProxy::invokeCallbackForContext(const std::string& context, const std::string& handler,
                                            const QVKeyPress& press) {
    invoke(callbackWebScriptForContext(context, handler, press));
}

// Handlers whose key maps are empty do not count.
bool QVEventProxy::hasCallbacksForContext(const std::string& context) const {
    std::lock_guard guard(lock_);
    auto byContext = contextSelectorMap_.find(context);
    if (byContext == contextSelectorMap_.end()) return false;
    for (const auto& [handler, callbacks] : byContext->second)
        if (!callbacks.empty()) return true;
    return false;
}

void QVEventProxy::globalCallbacksChanged() {
    // existingEventController is used so that a notification never creates the controller.
    if (auto* controller = QVEventController::existingEventController()) controller->updateGlobalEventMonitor();
}
