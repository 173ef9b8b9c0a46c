#include "keyboard/QVEventProxy.h"

#include "platform/WebView.h"
#include "support/QVJSON.h"
#include "support/QVLogger.h"

QVEventProxy::QVEventProxy(std::shared_ptr<qv::ScriptObject> object) : webScriptObject_(std::move(object)) {}

std::shared_ptr<QVEventProxy> QVEventProxy::eventProxyWithWebScriptObject(std::shared_ptr<qv::ScriptObject> object) {
    return std::shared_ptr<QVEventProxy>(new QVEventProxy(std::move(object)));
}

QVEventProxy::~QVEventProxy() { QV_LOG_DEBUG("Dealloc of QVEventProxy"); }

std::shared_ptr<qv::ScriptObject> QVEventProxy::webScriptObject() const {
    std::lock_guard guard(lock_);
    return webScriptObject_;
}

QVEventProxy::ContextSelectorMap QVEventProxy::contextSelectorMap() const {
    std::lock_guard guard(lock_);
    return contextSelectorMap_;
}

void QVEventProxy::removeAllCallbacksAndMonitors() {
    std::lock_guard guard(lock_);
    contextSelectorMap_ = ContextSelectorMap();
}

std::optional<std::string> QVEventProxy::callbackWebScriptForContext(const std::string& context,
                                                                     const std::string& handler,
                                                                     const std::string& keyCodeString) const {
    auto byContext = contextSelectorMap_.find(context);
    if (byContext == contextSelectorMap_.end()) return std::nullopt;
    auto byHandler = byContext->second.find(handler);
    if (byHandler == byContext->second.end()) return std::nullopt;
    auto found = byHandler->second.find(keyCodeString);
    std::optional<std::string> callback;
    if (found != byHandler->second.end()) callback = found->second;
    QV_LOG_DEBUG("context %s selector %s event key code string '%s' (normalized to '%s') -- returning mapping to callback %s",
                 context.c_str(), handler.c_str(), QVLogExcerpt(keyCodeString, 64).c_str(),
                 QVLogExcerpt(keyCodeString, 64).c_str(), callback ? QVLogExcerpt(*callback).c_str() : "(null)");
    return callback;
}

bool QVEventProxy::hasCallbackForContext(const std::string& context, const std::string& handler,
                                         const std::string& keyCodeString) const {
    return callbackWebScriptForContext(context, handler, keyCodeString).has_value();
}

void QVEventProxy::invokeCallbackForContext(const std::string& context, const std::string& handler,
                                            const std::string& keyCodeString) {
    auto callback = callbackWebScriptForContext(context, handler, keyCodeString);
    auto object = webScriptObject();
    if (callback && object) object->evaluateWebScript(*callback);
}
