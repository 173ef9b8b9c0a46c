#include "platform/gtk/GtkWebViewImpl.h"

#include <algorithm>
#include <cmath>

#include "support/QVLogger.h"

using nlohmann::json;

namespace qv::gtk {

void GtkScriptObject::setValue(const std::string& key, std::shared_ptr<ScriptBridgeObject> object) {
    published_ = std::move(object);
    if (auto connection = connection_.lock()) connection->send({{"t", "define"}, {"gen", generation_}, {"object", key}});
}

void GtkScriptObject::evaluateWebScript(const std::string& script) {
    if (auto connection = connection_.lock()) connection->send({{"t", "eval"}, {"gen", generation_}, {"script", script}});
}

void GtkScriptObject::callWebScriptMethod(const std::string& name, const std::vector<PageValue>& arguments) {
    if (auto connection = connection_.lock())
        connection->send({{"t", "invoke"}, {"gen", generation_}, {"name", name}, {"args", arguments}});
}

GtkWebViewImpl::GtkWebViewImpl(QVRect frame, WebKitWebContext* context)
    : WebView(frame), context_(WEBKIT_WEB_CONTEXT(g_object_ref(context))) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    g_object_ref_sink(view_);
    // A page restored from the back/forward cache keeps its old window object
    // and never announces a new one, so the application could not tell it a
    // generation or clear its callbacks: Back loads the page anew instead.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view_), FALSE);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(onTLSErrors), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
    gtk_widget_show(GTK_WIDGET(view_));
}

GtkWebViewImpl::~GtkWebViewImpl() {
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(view_));
    g_object_unref(view_);
    g_object_unref(context_);
}

void GtkWebViewImpl::setMainFrameURL(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

std::string GtkWebViewImpl::mainFrameURL() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
}

std::optional<int> GtkWebViewImpl::mainFrameHTTPStatus() const {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view_);
    WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
    if (!response) return std::nullopt;
    guint status = webkit_uri_response_get_status_code(response);
    if (status == 0) return std::nullopt; // not an HTTP response
    return static_cast<int>(status);
}

void GtkWebViewImpl::setApplicationNameForUserAgent(const std::string& name) {
    userAgentName_ = name;
    webkit_settings_set_user_agent_with_application_details(webkit_web_view_get_settings(view_), name.c_str(), nullptr);
}

void GtkWebViewImpl::setDeveloperExtrasEnabled(bool enabled) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), enabled);
}

bool GtkWebViewImpl::developerExtrasEnabled() const {
    return webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view_));
}

void GtkWebViewImpl::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    GdkRGBA color{1, 1, 1, draws ? 1.0 : 0.0};
    webkit_web_view_set_background_color(view_, &color);
}

void GtkWebViewImpl::setAllowsScrolling(bool allows) {
    allowsScrolling_ = allows;
    // WebKitGTK has no switch for it; a user style sheet hides the scroll bars and stops scrolling.
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
    webkit_user_content_manager_remove_all_style_sheets(manager);
    if (!allows) {
        WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
            "html, body { overflow: hidden !important; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(manager, sheet);
        webkit_user_style_sheet_unref(sheet);
    }
}

void GtkWebViewImpl::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebViewImpl*>(data);
    WebFrame frame{true, self->mainFrameURL()};
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        self->committed_ = false;
        self->failed_ = false;
        if (self->frameLoadDelegate()) self->frameLoadDelegate()->didStartProvisionalLoad(frame);
        break;
    case WEBKIT_LOAD_COMMITTED:
        self->committed_ = true;
        break;
    case WEBKIT_LOAD_FINISHED:
        // A failed load has been reported already; it does not count as finished.
        if (!self->failed_ && self->frameLoadDelegate()) self->frameLoadDelegate()->didFinishLoad(frame);
        break;
    default:
        break;
    }
}

gboolean GtkWebViewImpl::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* self = static_cast<GtkWebViewImpl*>(data);
    self->failed_ = true;
    WebLoadError loadError{g_quark_to_string(error->domain), error->code, error->message,
                           g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                               g_error_matches(error, WEBKIT_POLICY_ERROR,
                                               WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)};
    if (loadError.isCancellation) loadError.code = -999;
    WebFrame frame{true, uri ? uri : ""};
    if (auto* delegate = self->frameLoadDelegate()) {
        if (self->committed_) delegate->didFailLoad(loadError, frame);
        else delegate->didFailProvisionalLoad(loadError, frame);
    }
    return TRUE; // no built-in error page: the application shows its own alert
}

gboolean GtkWebViewImpl::onTLSErrors(WebKitWebView*, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags,
                                     gpointer data) {
    auto* self = static_cast<GtkWebViewImpl*>(data);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    if (parsed) g_uri_unref(parsed);
    if (host.empty() || !self->uiDelegate() || !self->uiDelegate()->allowsAnyHTTPSCertificateForHost(host)) return FALSE;
    webkit_web_context_allow_tls_certificate_for_host(self->context_, certificate, host.c_str());
    webkit_web_view_load_uri(self->view_, uri);
    return TRUE;
}

gboolean GtkWebViewImpl::onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                       gpointer data) {
    auto* self = static_cast<GtkWebViewImpl*>(data);
    bool show = self->uiDelegate() && self->uiDelegate()->shouldShowContextMenu();
    return show ? FALSE : TRUE; // TRUE keeps the menu from showing
}

json GtkWebViewImpl::handleBridgeRequest(const std::shared_ptr<BridgeConnection>& connection, const json& request) {
    using qvbridge::flagField;
    using qvbridge::textField;
    std::string type = textField(request, "t");
    uint64_t generation = qvbridge::unsignedField(request, "gen");
    if (type == "cleared") {
        bool isMain = flagField(request, "main");
        auto windowObject = std::make_shared<GtkScriptObject>(connection, generation);
        if (isMain) mainWindowObject_ = windowObject;
        if (frameLoadDelegate())
            frameLoadDelegate()->didClearWindowObject(windowObject, WebFrame{isMain, textField(request, "url")});
        return nullptr;
    }
    if (type == "call") {
        auto current = mainWindowObject_;
        if (!current || current->generation() != generation || !current->belongsTo(connection.get()) ||
            !current->publishedObject())
            return nullptr; // a page that is gone, or one that was given nothing
        if (auto height = request.find("contentHeight"); height != request.end() && height->is_number()) {
            // What the page reports about itself is bounded to a height a window can have.
            double value = height->get<double>();
            contentHeight_ = std::isfinite(value) ? static_cast<float>(std::clamp(value, 0.0, 32767.0)) : 0.0f;
        }
        std::vector<PageValue> arguments;
        if (auto args = request.find("args"); args != request.end() && args->is_array())
            arguments.assign(args->begin(), args->end());
        return current->publishedObject()->callFromPage(textField(request, "name"), arguments);
    }
    if (type == "selection") {
        if (!editingDelegate()) return true;
        WebSelectionProposal proposal{flagField(request, "range"), flagField(request, "one"),
                                      flagField(request, "editable")};
        return editingDelegate()->shouldChangeSelectedRange(proposal);
    }
    if (type == "drag") return uiDelegate() ? uiDelegate()->dragSourceActionMask() : 0xffffffffu;
    return nullptr;
}

GtkProgressIndicator::GtkProgressIndicator(QVRect frame) : ProgressIndicator(frame) {
    spinner_ = gtk_spinner_new();
    g_object_ref_sink(spinner_);
}

GtkProgressIndicator::~GtkProgressIndicator() {
    gtk_widget_destroy(spinner_);
    g_object_unref(spinner_);
}

void GtkProgressIndicator::startAnimation() {
    animating_ = true;
    gtk_spinner_start(GTK_SPINNER(spinner_));
    setNeedsDisplay(true); // the window shows the spinner again
}

void GtkProgressIndicator::stopAnimation() {
    animating_ = false;
    gtk_spinner_stop(GTK_SPINNER(spinner_));
    setNeedsDisplay(true);
}

} // namespace qv::gtk
