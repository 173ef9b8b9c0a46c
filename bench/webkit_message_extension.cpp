// The web-process half of webkit_message_bench: once the page's document has
// loaded, sends messages to the view one after another and times them.
#include <algorithm>
#include <string>
#include <vector>

#include <webkit2/webkit-web-extension.h>

namespace {

// Measurement state shared by the callbacks, one run for this web process. The two defaults hold
// unless the initialization data replaces them.
struct Run {
    WebKitWebPage* page = nullptr;
    guint batches = 15;
    guint perBatch = 5000;
    // batch counts finished batches, sent counts the replies received in the current batch, and
    // started is the batch's start in monotonic microseconds.
    guint batch = 0;
    guint sent = 0;
    gint64 started = 0;
    std::vector<double> perCall;
} gRun;

void sendNext();

// Only one message is in flight at a time. Each reply is counted, and at perBatch replies the
// batch's mean round trip in microseconds is recorded. For example, 5000 replies in 60000 µs
// record 12.
void replied(GObject* source, GAsyncResult* result, gpointer) {
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    if (reply) g_object_unref(reply);
    if (++gRun.sent == gRun.perBatch) {
        gRun.perCall.push_back(static_cast<double>(g_get_monotonic_time() - gRun.started) / gRun.perBatch);
        gRun.sent = 0;
        if (++gRun.batch == gRun.batches) {
            // With an odd count the middle element is the median: 15 batches give index 7.
            std::vector<double> sorted = gRun.perCall;
            std::sort(sorted.begin(), sorted.end());
            char line[200];
            g_snprintf(line, sizeof line, "WebKit message and reply: median %.2f us (min %.2f, max %.2f) over %u batches of %u",
                       sorted[sorted.size() / 2], sorted.front(), sorted.back(), gRun.batches, gRun.perBatch);
            // The result message goes out in place of another call, which ends the chain; the view
            // side quits its loop on "result".
            webkit_web_page_send_message_to_view(gRun.page, webkit_user_message_new("result", g_variant_new_string(line)),
                                                 nullptr, nullptr, nullptr);
            return;
        }
        // The clock restarts only when another batch follows.
        gRun.started = g_get_monotonic_time();
    }
    sendNext();
}

void sendNext() {
    webkit_web_page_send_message_to_view(gRun.page, webkit_user_message_new("call", nullptr), nullptr, replied, nullptr);
}

void documentLoaded(WebKitWebPage* page, gpointer) {
    // Only the first loaded document starts the chain, so a later load cannot start a second one.
    if (gRun.page) return;
    gRun.page = page;
    gRun.started = g_get_monotonic_time();
    sendNext();
}

void pageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "document-loaded", G_CALLBACK(documentLoaded), nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
    // Data of any other type is ignored, and the defaults in gRun stay.
    if (data && g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE("(uu)")))
        g_variant_get(const_cast<GVariant*>(data), "(uu)", &gRun.batches, &gRun.perBatch);
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
}
