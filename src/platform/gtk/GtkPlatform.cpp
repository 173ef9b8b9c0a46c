#include "platform/gtk/GtkPlatform.h"

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <glib-unix.h>

#include "platform/gtk/GtkWebViewImpl.h"
#include "platform/gtk/GtkWindowImpl.h"
#include "support/QVDirectories.h"
#include "support/QVJSON.h"
#include "support/QVLogger.h"

namespace qv::gtk {

// ---- application

GtkApp::GtkApp(const std::string& applicationId) {
    application_ = gtk_application_new(applicationId.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(application_, "activate", G_CALLBACK(onActivate), this);
}

GtkApp::~GtkApp() {
    g_signal_handlers_disconnect_by_data(application_, this);
    g_object_unref(application_);
}

void GtkApp::onActivate(GApplication* application, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    if (!self->launched_) {
        self->launched_ = true;
        // The application outlives its windows: closing the poll window leaves it running.
        g_application_hold(application);
        if (self->events_) self->events_->applicationDidFinishLaunching();
        return;
    }
    // Launched again while running: the desktop's reopen request, which
    // also brings a hidden application back.
    if (self->hidden_) self->unhide();
    self->requestReopen();
}

void GtkApp::requestReopen() {
    bool visible = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
        if (gtk_widget_get_visible(GTK_WIDGET(item->data))) visible = true;
    g_list_free(toplevels);
    if (events_) events_->applicationReopenRequested(visible);
}

void GtkApp::hide() {
    if (hidden_) return;
    hidden_ = true;
    std::vector<GtkWindowImpl*> ours = windows_ ? windows_() : std::vector<GtkWindowImpl*>{};
    // Alerts and other plain windows of the application leave with the poll windows.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        if (gtk_window_get_window_type(GTK_WINDOW(widget)) != GTK_WINDOW_TOPLEVEL || !gtk_widget_get_visible(widget)) continue;
        bool isOurs = std::any_of(ours.begin(), ours.end(), [widget](GtkWindowImpl* w) { return GTK_WIDGET(w->gtkWindow()) == widget; });
        if (isOurs) continue;
        hiddenOthers_.push_back(GTK_WIDGET(g_object_ref(widget)));
        gtk_widget_hide(widget);
    }
    g_list_free(toplevels);
    for (GtkWindowImpl* window : ours) window->hideWithApplication();
    QV_LOG_DEBUG("The application hid its windows");
}

void GtkApp::showAgain(bool activate) {
    if (!hidden_) return;
    hidden_ = false;
    if (windows_)
        for (GtkWindowImpl* window : windows_()) window->unhideWithApplication(activate);
    for (GtkWidget* widget : hiddenOthers_) {
        gtk_window_set_focus_on_map(GTK_WINDOW(widget), activate);
        gtk_widget_show(widget);
        gtk_window_set_focus_on_map(GTK_WINDOW(widget), TRUE);
        if (activate) gtk_window_present(GTK_WINDOW(widget)); // an alert stays in front of its window
        g_object_unref(widget);
    }
    hiddenOthers_.clear();
    QV_LOG_DEBUG("The application shows its windows again%s", activate ? " and takes the focus" : "");
}

gboolean GtkApp::onSignal(gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    QV_LOG_INFO("Quitting on a termination signal");
    self->terminate();
    return G_SOURCE_CONTINUE;
}

void GtkApp::addWindowsItem(Window& window, const std::string& title) { window.setTitle(title); }

bool GtkApp::isAlreadyRunning() {
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
        QV_LOG_ERROR("Could not register the application with the session: %s", error->message);
        g_error_free(error);
        return false;
    }
    return g_application_get_is_remote(G_APPLICATION(application_));
}

void GtkApp::terminate() {
    // A drag in progress holds the run loop until the button comes up: it ends now.
    GtkWindowImpl::abandonReads();
    if (onTerminate_) onTerminate_();
    g_application_quit(G_APPLICATION(application_));
}

int GtkApp::run(int argc, char** argv) {
    guint interrupt = g_unix_signal_add(SIGINT, onSignal, this);
    guint terminateSignal = g_unix_signal_add(SIGTERM, onSignal, this);
    // The application's own options are read already; GTK sees the program name only.
    int status = g_application_run(G_APPLICATION(application_), argc > 0 ? 1 : 0, argv);
    g_source_remove(interrupt);
    g_source_remove(terminateSignal);
    return status;
}

// ---- user defaults

GtkUserDefaults::GtkUserDefaults()
    : GtkUserDefaults(std::string(g_get_user_config_dir()) + "/" + QVExecutableName() + "/defaults.ini") {}

GtkUserDefaults::GtkUserDefaults(std::string path) : file_(g_key_file_new()), path_(std::move(path)) {
    g_key_file_load_from_file(file_, path_.c_str(), G_KEY_FILE_NONE, nullptr); // none yet is fine
}

GtkUserDefaults::~GtkUserDefaults() { g_key_file_free(file_); }

void GtkUserDefaults::setBool(const std::string& key, bool value) {
    GError* error = nullptr;
    bool stored = g_key_file_get_boolean(file_, "defaults", key.c_str(), &error);
    // Absent, or not a truth value the file can be read back as: written anew.
    if (error) g_error_free(error);
    else if (stored == value) return;
    g_key_file_set_boolean(file_, "defaults", key.c_str(), value);
    changed_ = true;
}

bool GtkUserDefaults::boolForKey(const std::string& key) const {
    return g_key_file_get_boolean(file_, "defaults", key.c_str(), nullptr);
}

std::string GtkUserDefaults::stringForKey(const std::string& key) const {
    gchar* value = g_key_file_get_string(file_, "defaults", key.c_str(), nullptr);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

bool GtkUserDefaults::synchronize() {
    if (!changed_) return true;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    GError* error = nullptr;
    if (!g_key_file_save_to_file(file_, path_.c_str(), &error)) {
        QV_LOG_ERROR("Could not write the user defaults to %s: %s", path_.c_str(), error->message);
        g_error_free(error);
        return false; // still changed: the next synchronize tries again
    }
    changed_ = false;
    return true;
}

// ---- alerts

namespace {

struct AlertAnswer {
    std::function<void(AlertResponse)> completion;
    GtkWidget* suppression = nullptr;
};

GtkMessageType messageTypeOf(AlertStyle style) {
    switch (style) {
    case AlertStyle::Informational:
        return GTK_MESSAGE_INFO;
    case AlertStyle::Critical:
        return GTK_MESSAGE_ERROR;
    default:
        return GTK_MESSAGE_WARNING;
    }
}

// Every label of the alert as the user reads it, in order, for the log.
void collectLabels(GtkWidget* widget, std::string& labels) {
    if (GTK_IS_BUTTON(widget)) return; // the check box is a control, told of below
    if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget)) {
        const char* text = gtk_label_get_text(GTK_LABEL(widget));
        if (text && *text) labels += std::string(labels.empty() ? "" : " | ") + text;
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child; child = child->next) collectLabels(GTK_WIDGET(child->data), labels);
        g_list_free(children);
    }
}

// Once the alert is on screen, says at debug level what it shows and where
// its controls are, read from the widgets themselves.
gboolean logShownAlert(GtkWidget* dialog, GdkEvent*, gpointer) {
    std::string labels;
    collectLabels(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)), labels);
    QV_LOG_DEBUG("Alert shown: %s", QVLogExcerpt(labels, 2000).c_str());
    std::vector<GtkWidget*> controls;
    // The buttons in the request's order: their response ids count from 0.
    for (gint id = 0; GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), id); ++id)
        controls.push_back(button);
    GList* extras = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
    for (GList* item = extras; item; item = item->next)
        if (GTK_IS_CHECK_BUTTON(item->data)) controls.push_back(GTK_WIDGET(item->data));
    g_list_free(extras);
    for (GtkWidget* control : controls) {
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(control, dialog, 0, 0, &x, &y);
        GtkAllocation size;
        gtk_widget_get_allocation(control, &size);
        QV_LOG_DEBUG("Alert control \"%s\"%s at %d,%d size %dx%d", gtk_button_get_label(GTK_BUTTON(control)),
                     GTK_IS_CHECK_BUTTON(control) ? " (check box)" : "", x, y, size.width, size.height);
    }
    return FALSE;
}

GtkWidget* makeAlert(GtkWindow* parent, const AlertRequest& request, GtkWidget** suppression) {
    // A sheet: attached to its window, modal, centred on it, gone with it.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_DESTROY_WITH_PARENT | GTK_DIALOG_MODAL),
                                               messageTypeOf(request.style), GTK_BUTTONS_NONE, "%s",
                                               request.messageText.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_window_set_title(GTK_WINDOW(dialog), request.messageText.c_str());
    g_signal_connect(dialog, "map-event", G_CALLBACK(logShownAlert), nullptr);
    if (!request.informativeText.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", request.informativeText.c_str());
    // Shown right to left as the desktop lays dialogs out: the first, default button ends up rightmost.
    for (size_t i = request.buttons.size(); i-- > 0;)
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[i].c_str(), static_cast<gint>(i));
    if (!request.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    *suppression = nullptr;
    if (request.showsSuppressionButton) {
        *suppression = gtk_check_button_new_with_label("Do not show this message again");
        gtk_widget_show(*suppression); // counted in the alert's size from the start
        gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), *suppression);
    }
    return dialog;
}

AlertResponse responseOf(gint id, GtkWidget* suppression) {
    AlertResponse response;
    response.button = id >= 0 ? static_cast<size_t>(id) : static_cast<size_t>(-1); // closed without a choice
    response.suppressionChecked = suppression && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(suppression));
    return response;
}

GtkWindow* parentOf(Window* window) {
    auto* gtkWindow = dynamic_cast<GtkWindowImpl*>(window);
    return gtkWindow ? gtkWindow->gtkWindow() : nullptr;
}

} // namespace

void GtkAlerts::beginSheet(Window& window, const AlertRequest& request, std::function<void(AlertResponse)> completion) {
    GtkWidget* suppression = nullptr;
    GtkWidget* dialog = makeAlert(parentOf(&window), request, &suppression);
    auto* answer = new AlertAnswer{std::move(completion), suppression};
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog* dialog, gint id, gpointer data) {
            auto* answer = static_cast<AlertAnswer*>(data);
            AlertResponse response = responseOf(id, answer->suppression);
            auto completion = std::move(answer->completion);
            answer->completion = nullptr;
            gtk_widget_destroy(GTK_WIDGET(dialog));
            if (completion) completion(response);
        }),
        answer, [](gpointer data, GClosure*) { delete static_cast<AlertAnswer*>(data); }, GConnectFlags(0));
    // Destroyed with its window before anyone answered: the answer is no button.
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* answer = static_cast<AlertAnswer*>(data);
                         auto completion = std::move(answer->completion);
                         answer->completion = nullptr;
                         answer->suppression = nullptr;
                         if (completion) completion(AlertResponse{static_cast<size_t>(-1), false});
                     }),
                     answer);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

AlertResponse GtkAlerts::runModal(const AlertRequest& request) {
    GtkWidget* suppression = nullptr;
    GtkWidget* dialog = makeAlert(nullptr, request, &suppression);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    struct Modal {
        RunLoop* loop;
        GtkWidget* suppression;
        AlertResponse response;
    } modal{&runLoop_, suppression, {}};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint id, gpointer data) {
                         auto* modal = static_cast<Modal*>(data);
                         modal->response = responseOf(id, modal->suppression);
                         modal->loop->stopModal(0);
                     }),
                     &modal);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    runLoop_.runModal(QVModalPanelRunLoopMode);
    gtk_widget_destroy(dialog);
    return modal.response;
}

bool GtkURLOpener::openURL(const std::string& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        // The caller names the URL; the desktop's message may quote it whole, so only its start is logged.
        QV_LOG_ERROR("The desktop's handler failed: %s",
                     error && error->message ? QVLogExcerpt(error->message, 300).c_str() : "unknown reason");
        if (error) g_error_free(error);
        return false;
    }
    return true;
}

// ---- platform

InstallLayout InstallLayout::ofExecutable() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    auto prefix = error ? std::filesystem::current_path() : executable.parent_path().parent_path();
    return {(prefix / "lib" / "quorvia").string(), (prefix / "share" / "quorvia").string()};
}

GtkPlatform::GtkPlatform(const std::string& applicationId, InstallLayout layout)
    : application_(applicationId), layout_(std::move(layout)),
      scripting_(nullptr, impress::followsImpress(g_getenv("QV_POWERPOINT_APPLICATION"),
                                                  userDefaults_.stringForKey("QVPowerPointApplication"))
                              ? layout_.extensionDirectory + "/quorvia-impress-adapter"
                              : std::string()) {
    bridge_.setRequestHandler([this](const std::shared_ptr<BridgeConnection>& connection,
                                     const qvbridge::Message& request, qvbridge::Writer& answer) {
        for (const auto& weak : webViews_)
            if (auto webView = weak.lock(); webView && webView->pageId() == request.wpid)
                return webView->handleBridgeRequest(connection, request, answer);
        // a page whose view is gone: it gets null
    });
    keyMonitors_.attach();
    application_.setWindowList([this] { return windows_; });
    application_.setOnTerminate([this] { runLoop_.stopAllModals(); });
}

GtkPlatform::~GtkPlatform() {
    for (GtkWindowImpl* window : windows_) g_signal_handlers_disconnect_by_data(window->gtkWindow(), this);
    runLoop_.discardPending(); // documents that closed go while the desktop is still whole
    if (webContext_) g_object_unref(webContext_);
}

bool GtkPlatform::startBridge() { return bridge_.start(); }

ScreenCapture* GtkPlatform::screenCapture() {
    if (!captureTried_) {
        captureTried_ = true;
        std::string reason;
        capture_ = GtkScreenCapture::create(reason);
        if (!capture_) QV_LOG_INFO("The screen cannot be captured, so no solid rectangle is ever found: %s", reason.c_str());
    }
    return capture_.get();
}

std::unique_ptr<Window> GtkPlatform::createWindow(QVRect contentRect, uint32_t styleMask) {
    auto window = std::make_unique<GtkWindowImpl>(*this, contentRect, styleMask);
    keyMonitors_.attach(); // a display opened after the platform was made
    // A window of the application reaches the application's actions and their keys.
    gtk_window_set_application(window->gtkWindow(), application_.gtkApplication());
    windows_.push_back(window.get());
    // The window's widget goes when the window does.
    g_signal_connect(window->gtkWindow(), "destroy", G_CALLBACK(onWindowDestroyed), this);
    return window;
}

void GtkPlatform::onWindowDestroyed(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    std::erase_if(self->windows_, [widget](GtkWindowImpl* w) { return GTK_WIDGET(w->gtkWindow()) == widget; });
}

GtkWindowImpl* GtkPlatform::windowForToplevel(GdkWindow* toplevel) const {
    for (GtkWindowImpl* window : windows_)
        if (gtk_widget_get_window(GTK_WIDGET(window->gtkWindow())) == toplevel) return window;
    return nullptr;
}

std::shared_ptr<WebView> GtkPlatform::createWebView(QVRect frame) {
    auto webView = std::make_shared<GtkWebViewImpl>(frame, webContext());
    std::erase_if(webViews_, [](const std::weak_ptr<GtkWebViewImpl>& w) { return w.expired(); });
    webViews_.push_back(webView);
    return webView;
}

std::shared_ptr<ProgressIndicator> GtkPlatform::createProgressIndicator(QVRect frame) {
    return std::make_shared<GtkProgressIndicator>(frame);
}

WebKitWebContext* GtkPlatform::webContext() {
    if (webContext_) return webContext_;
    // WebKit's watch on the system's memory would wake the application every
    // second to read /proc/meminfo byte by byte; the poll window's one small
    // page does not need it, and an idle application should not wake at all.
    // Whoever sets the variable otherwise keeps their choice.
    g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
    std::string name = QVExecutableName();
    std::string data = std::string(g_get_user_data_dir()) + "/" + name + "/webkit";
    std::string cache = std::string(g_get_user_cache_dir()) + "/" + name + "/webkit";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    webContext_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    std::string extension = layout_.extensionDirectory + "/libquorvia-webext.so";
    if (!std::filesystem::exists(extension))
        QV_LOG_ERROR("The page bridge extension is missing at %s; the page gets no QVPollDocument", extension.c_str());
    webkit_web_context_set_web_extensions_directory(webContext_, layout_.extensionDirectory.c_str());
    g_signal_connect(webContext_, "initialize-web-extensions", G_CALLBACK(initializeWebExtensions), this);
    return webContext_;
}

void GtkPlatform::initializeWebExtensions(WebKitWebContext* context, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    // What the extension needs to find and prove itself to the bridge.
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new("(ssu)", self->bridge_.socketPath().c_str(), self->bridge_.secret().c_str(), 10000u));
}

} // namespace qv::gtk
