/*
 * Wraps a WebKitGTK web view as the platform WebView and connects its signal handlers with this
 * object as their data, so load starts, finishes, failures, certificate errors and context menus
 * reach the frame-load and UI delegates. Pages reach the application over a bridge connection to
 * their web process. handleBridgeRequest turns each request into a new window object, a call on
 * the object the application published, a selection check or a drag mask, and writes the answer.
 * GtkScriptObject sends definitions, scripts and method calls back over the same connection, each
 * tagged with its page's generation. GtkProgressIndicator wraps a GTK spinner that is visible only
 * while it animates.
 */
#include "platform/gtk/GtkWebViewImpl.h"

#include <algorithm>
#include <cmath>

#include "support/QVLogger.h"


namespace qv::gtk {

// The object is stored here so that later Call requests can reach it; the page itself is only told
// the key. If the connection is gone, the object is still stored but nothing is sent.
void GtkScriptObject::setValue(const std::string& key, std::shared_ptr<ScriptBridgeObject> object) {
    published_ = std::move(object);
    if (auto connection = connection_.lock()) connection->push(qvbridge::Kind::Define, generation_, key);
}

// Like the other two senders, this sends nothing once the weak connection no longer locks, that
// is, after the web process's connection has been released.
void GtkScriptObject::evaluateWebScript(const std::string& script) {
    if (auto connection = connection_.lock()) connection->push(qvbridge::Kind::Eval, generation_, script);
}

void GtkScriptObject::callWebScriptMethod(const std::string& name, const std::vector<PageValue>& arguments) {
    if (auto connection = connection_.lock())
        connection->push(qvbridge::Kind::Invoke, generation_, name, &arguments);
}

GtkWebViewImpl::GtkWebViewImpl(QVRect frame, WebKitWebContext* context)
    : WebView(frame), context_(WEBKIT_WEB_CONTEXT(g_object_ref(context))) {
    // The view is created inside the given context, which is referenced above and released in the
    // destructor, so the context outlives the view.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    // Sinking the floating reference gives this object a strong reference of its own, which the
    // destructor drops after destroying the widget.
    g_object_ref_sink(view_);
    // A page restored from the back/forward cache keeps its old window object
    // and never announces a new one, so the application could not tell it a
    // generation or clear its callbacks: Back loads the page anew instead.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view_), FALSE);
    // Every handler gets this object as its data; the destructor disconnects them all by that data
    // before the view is destroyed.
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(onTLSErrors), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
    gtk_widget_show(GTK_WIDGET(view_));
}

GtkWebViewImpl::~GtkWebViewImpl() {
    // Disconnecting first keeps signals emitted while the widget is destroyed from reaching an
    // object that is being torn down.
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
    // None before the main resource has a response, for example before the first load.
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
    // With an alpha of zero the view paints no background of its own.
    GdkRGBA color{1, 1, 1, draws ? 1.0 : 0.0};
    webkit_web_view_set_background_color(view_, &color);
}

void GtkWebViewImpl::setAllowsScrolling(bool allows) {
    allowsScrolling_ = allows;
    // WebKitGTK has no switch for it; a user style sheet hides the scroll bars and stops scrolling.
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
    // Every user style sheet is removed first, so passing true undoes an earlier false and
    // repeated false calls never stack sheets.
    webkit_user_content_manager_remove_all_style_sheets(manager);
    if (!allows) {
        WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
            "html, body { overflow: hidden !important; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(manager, sheet);
        // The content manager holds its own reference to the sheet, so this one is released.
        webkit_user_style_sheet_unref(sheet);
    }
}

// committed_ and failed_ are reset at each load start. committed_ later decides which failure
// callback is used. failed_ keeps the finish event that follows a failure from reaching
// didFinishLoad. The frame's URL is read when the event arrives.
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
    // Cancellations, meaning a network cancel or a load interrupted by a policy change, are
    // flagged and given the code -999, whatever code WebKit reported.
    if (loadError.isCancellation) loadError.code = -999;
    WebFrame frame{true, uri ? uri : ""};
    if (auto* delegate = self->frameLoadDelegate()) {
        // A failure before the load committed is reported as provisional; after the commit it is a
        // failure of the load itself.
        if (self->committed_) delegate->didFailLoad(loadError, frame);
        else delegate->didFailProvisionalLoad(loadError, frame);
    }
    return TRUE; // no built-in error page: the application shows its own alert
}

// The certificate is accepted only when the UI delegate allows any certificate for the URI's host.
// It is then allowed for that host in the whole context, so other views sharing the context accept
// it too, and the URI is loaded again. An unparsable URI, an empty host or no delegate returns
// FALSE, which leaves the error to WebKit's own handling.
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
    // Without a UI delegate, no context menu is shown.
    bool show = self->uiDelegate() && self->uiDelegate()->shouldShowContextMenu();
    return show ? FALSE : TRUE; // TRUE keeps the menu from showing
}

namespace {

// A page call's result written straight onto the channel.
class WrittenResult final : public PageResult {
public:
    explicit WrittenResult(qvbridge::Writer& out) : out_(out) {}
    void null() override { out_.null(); }
    void boolean(bool value) override { out_.boolean(value); }
    void number(double value) override { out_.number(value); }
    void text(std::string_view value) override { out_.text(value); }
    // A list is written as an array header carrying its count, followed by each text in order.
    void textList(const std::vector<std::string>& texts) override {
        out_.array(static_cast<uint32_t>(texts.size()));
        for (const auto& text : texts) out_.text(text);
    }
    void value(const PageValue& value) override { out_.json(value); }

private:
    qvbridge::Writer& out_;
};

// Null, objects and any other tag fall through to the default case and leave the argument
// default-constructed. Arrays travel on as JSON, typed Other.
PageArgument pageArgument(qvbridge::Value value) {
    PageArgument argument;
    switch (value.tag()) {
    case qvbridge::Tag::BooleanFalse:
    case qvbridge::Tag::BooleanTrue:
        argument.type = PageArgument::Type::Boolean;
        argument.boolean = value.boolean();
        break;
    case qvbridge::Tag::Integer:
    case qvbridge::Tag::Double:
        argument.type = PageArgument::Type::Number;
        argument.number = value.number();
        break;
    case qvbridge::Tag::Text:
        argument.type = PageArgument::Type::Text;
        argument.text = value.text();
        break;
    case qvbridge::Tag::Array:
        argument.type = PageArgument::Type::Other;
        argument.other = value.json();
        break;
    default:
        break;
    }
    return argument;
}

} // namespace

void GtkWebViewImpl::handleBridgeRequest(const std::shared_ptr<BridgeConnection>& connection,
                                         const qvbridge::Message& request, qvbridge::Writer& answer) {
    using qvbridge::Kind;
    switch (request.kind) {
    // Each cleared window object, in the main frame or a subframe, gets a new GtkScriptObject with
    // the request's generation. Only a main-frame one replaces mainWindowObject_, which stops Call
    // requests to the object published for the previous page.
    case Kind::Cleared: {
        bool isMain = request.has(qvbridge::Flag::Main);
        auto windowObject = std::make_shared<GtkScriptObject>(connection, request.gen);
        if (isMain) mainWindowObject_ = windowObject;
        if (frameLoadDelegate())
            frameLoadDelegate()->didClearWindowObject(windowObject, WebFrame{isMain, std::string(request.text)});
        return;
    }
    case Kind::Call: {
        auto& current = mainWindowObject_;
        // A call is answered only when the current main window object matches both the request's
        // generation and its connection. A call from a page that has been navigated away from, or
        // from another web process, gets no answer.
        if (!current || current->generation() != request.gen || !current->belongsTo(connection.get()) ||
            !current->publishedObject())
            return; // a page that is gone, or one that was given nothing
        if (request.has(qvbridge::Flag::HasNumber)) {
            // What the page reports about itself is bounded to a height a window can have.
            double value = request.number;
            // For example, 40000 becomes 32767, -5 becomes 0, and NaN or an infinity becomes 0.
            contentHeight_ = std::isfinite(value) ? static_cast<float>(std::clamp(value, 0.0, 32767.0)) : 0.0f;
        }
        // The table's operations take two arguments at most; later ones are never read.
        PageArgument arguments[4];
        size_t count = 0;
        qvbridge::Value argument = request.value.first();
        // The loop walks the linked values and stops after the message's count or after four
        // arguments, whichever comes first.
        for (uint32_t i = request.value.count(); i > 0 && count < std::size(arguments); --i, argument = argument.next())
            arguments[count++] = pageArgument(argument);
        // Holding a shared pointer of its own keeps the published object alive while it answers,
        // even if it replaces the window object.
        auto published = current->publishedObject(); // the call may replace the window object
        WrittenResult result(answer);
        published->answerPageCall(request.text, std::span<const PageArgument>(arguments, count), result);
        return;
    }
    case Kind::Selection: {
        // Without an editing delegate, every selection change is allowed.
        if (!editingDelegate()) return answer.boolean(true);
        WebSelectionProposal proposal{request.has(qvbridge::Flag::Range), request.has(qvbridge::Flag::One),
                                      request.has(qvbridge::Flag::Editable)};
        return answer.boolean(editingDelegate()->shouldChangeSelectedRange(proposal));
    }
    case Kind::Drag:
        // Without a UI delegate, every bit is set in the mask.
        return answer.integer(uiDelegate() ? uiDelegate()->dragSourceActionMask() : 0xffffffffu);
    // Requests of any other kind get no answer written.
    default:
        return;
    }
}

GtkProgressIndicator::GtkProgressIndicator(QVRect frame) : ProgressIndicator(frame) {
    spinner_ = gtk_spinner_new();
    // Sinking the floating reference keeps the spinner alive across removals from its containers
    // until the destructor releases it.
    g_object_ref_sink(spinner_);
}

GtkProgressIndicator::~GtkProgressIndicator() {
    gtk_widget_destroy(spinner_);
    g_object_unref(spinner_);
}

void GtkProgressIndicator::startAnimation() {
    // nativeVisible reports animating_, so starting and stopping are what show and hide the
    // spinner.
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
