#include "keyboard/QVEventProxy.h"

#include "platform/WebView.h"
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
