/*
 * Declares the GTK web view, the window objects of its pages and a spinner-backed progress
 * indicator. Both views are NativeViews whose widget() can be placed by the window hosting them.
 * GtkWebViewImpl owns the WebKitWebView and holds the current main frame's GtkScriptObject. Each
 * GtkScriptObject identifies its page by a bridge connection and a generation, which the view
 * checks before it lets a page call the object the application published.
 */
#pragma once

#include <map>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/Platform.h"
#include "platform/gtk/BridgeServer.h"
#include "platform/gtk/NativeView.h"

namespace qv::gtk {

class GtkWebViewImpl;

// The window object of one page in a web process, reached through its bridge.
class GtkScriptObject : public ScriptObject {
public:
    // The connection is held weakly, so a window object never keeps the bridge to a web process
    // alive; the generation tells apart pages loaded over the same connection.
    GtkScriptObject(std::weak_ptr<BridgeConnection> connection, uint64_t generation)
        : connection_(std::move(connection)), generation_(generation) {}
    void setValue(const std::string& key, std::shared_ptr<ScriptBridgeObject> object) override;
    void evaluateWebScript(const std::string& script) override;
    void callWebScriptMethod(const std::string& name, const std::vector<PageValue>& arguments) override;

    std::shared_ptr<ScriptBridgeObject> publishedObject() const { return published_; }
    uint64_t generation() const { return generation_; }
    // Once the connection has been released, the lock yields null, so this is false for any live
    // connection.
    bool belongsTo(const BridgeConnection* connection) const { return connection_.lock().get() == connection; }

private:
    std::weak_ptr<BridgeConnection> connection_;
    uint64_t generation_;
    // Set by setValue; the view answers a page's calls only while this is present.
    std::shared_ptr<ScriptBridgeObject> published_;
};

class GtkWebViewImpl : public WebView, public NativeView {
public:
    GtkWebViewImpl(QVRect frame, WebKitWebContext* context);
    ~GtkWebViewImpl() override;

    GtkWidget* widget() const override { return GTK_WIDGET(view_); }

    void setMainFrameURL(const std::string& url) override;
    std::string mainFrameURL() const override;
    std::optional<int> mainFrameHTTPStatus() const override;
    // The height the page last reported with a call, clamped when it arrives; 0 until a call
    // carries one.
    float contentHeight() const override { return contentHeight_; }
    void setApplicationNameForUserAgent(const std::string& name) override;
    std::string applicationNameForUserAgent() const override { return userAgentName_; }
    void reload() override { webkit_web_view_reload(view_); }
    void setEditable(bool editable) override { webkit_web_view_set_editable(view_, editable); }
    bool isEditable() const override { return webkit_web_view_is_editable(view_); }
    void setDeveloperExtrasEnabled(bool enabled) override;
    bool developerExtrasEnabled() const override;
    // Null until the main frame's first Cleared request; after that, the object for the most
    // recent main-frame page.
    std::shared_ptr<ScriptObject> windowScriptObject() override { return mainWindowObject_; }
    void setDrawsBackground(bool draws) override;
    bool drawsBackground() const override { return drawsBackground_; }
    void setAllowsScrolling(bool allows) override;
    bool allowsScrolling() const override { return allowsScrolling_; }
    void setShouldUpdateWhileOffscreen(bool update) override { updateWhileOffscreen_ = update; }
    bool shouldUpdateWhileOffscreen() const override { return updateWhileOffscreen_; }
    void setHostWindow(Window* window) override { hostWindow_ = window; }
    Window* hostWindow() const override { return hostWindow_; }

    guint64 pageId() const { return webkit_web_view_get_page_id(view_); }

    // A request of this view's web page from its web process.
    // Answers one request of this view's web page by writing its value.
    void handleBridgeRequest(const std::shared_ptr<BridgeConnection>& connection, const qvbridge::Message& request,
                             qvbridge::Writer& answer);

private:
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
    static gboolean onTLSErrors(WebKitWebView*, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags,
                                gpointer self);
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);

    WebKitWebView* view_;
    WebKitWebContext* context_;
    std::string userAgentName_;
    bool drawsBackground_ = true;
    bool allowsScrolling_ = true;
    bool updateWhileOffscreen_ = false;
    Window* hostWindow_ = nullptr;
    float contentHeight_ = 0;
    // Both are reset at every load start. committed_ marks whether the current load has committed,
    // and failed_ marks whether it has already failed.
    bool committed_ = false;
    bool failed_ = false;
    // Replaced at each main-frame Cleared request; Call requests are checked against its
    // generation and connection.
    std::shared_ptr<GtkScriptObject> mainWindowObject_;
};

class GtkProgressIndicator : public ProgressIndicator, public NativeView {
public:
    explicit GtkProgressIndicator(QVRect frame);
    ~GtkProgressIndicator() override;
    GtkWidget* widget() const override { return spinner_; }
    bool nativeVisible() const override { return animating_; }
    void startAnimation() override;
    void stopAnimation() override;
    bool isAnimating() const override { return animating_; }

private:
    GtkWidget* spinner_;
    bool animating_ = false;
};

} // namespace qv::gtk
