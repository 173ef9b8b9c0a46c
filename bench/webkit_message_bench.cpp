// WebKitGTK's own way for a page's process to ask the application: an
// asynchronous user message and its reply (webkit_web_page_send_message_to_view
// and webkit_user_message_send_reply). A bare web view loads a blank page; the
// extension beside this program sends one message after another, each when the
// reply to the one before has come, and reports the median round trip over
// batches. No document, no bridge: the floor of that path.
//
//   webkit_message_bench <extension-directory> [batches] [per-batch]
#include <cstdio>
#include <cstdlib>

#include <webkit2/webkit2.h>

namespace {

int gStatus = 1;

gboolean received(WebKitWebView*, WebKitUserMessage* message, gpointer loop) {
    const char* name = webkit_user_message_get_name(message);
    if (g_strcmp0(name, "result") == 0) {
        GVariant* parameters = webkit_user_message_get_parameters(message);
        const char* line = parameters ? g_variant_get_string(parameters, nullptr) : "no result";
        std::printf("%s\n", line);
        gStatus = 0;
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return TRUE;
    }
    webkit_user_message_send_reply(message, webkit_user_message_new("reply", nullptr));
    return TRUE;
}

void initializeExtensions(WebKitWebContext* context, gpointer data) {
    auto* argv = static_cast<char**>(data);
    webkit_web_context_set_web_extensions_directory(context, argv[1]);
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new("(uu)", static_cast<guint32>(std::atoi(argv[2])), static_cast<guint32>(std::atoi(argv[3]))));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <extension-directory> [batches] [per-batch]\n", argv[0]);
        return 2;
    }
    char batches[16] = "15", perBatch[16] = "5000";
    char* settings[] = {argv[0], argv[1], argc > 2 ? argv[2] : batches, argc > 3 ? argv[3] : perBatch};
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(initializeExtensions), settings);
    GtkWidget* window = gtk_offscreen_window_new();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect(view, "user-message-received", G_CALLBACK(received), loop);
    webkit_web_view_load_html(view, "<!doctype html><p>bench</p>", "http://127.0.0.1/");
    g_timeout_add_seconds(120, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
    g_main_loop_run(loop);
    gtk_widget_destroy(window);
    return gStatus;
}
