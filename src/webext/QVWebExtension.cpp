// The web-process half of the bridge. It publishes the document object to
// the page when the application says so, turns each page call into a
// synchronous request on the channel, and runs what the application pushes
// (scripts, page function calls) in the page, in the order it arrives.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <vector>

#include <glib-unix.h>
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include "document/QVPageNameTable.h"
#include "webext/BridgeClient.h"
#include "webext/PageValues.h"

namespace {

// Nested calls (a callback calling the bridge, whose handling pushes another
// callback...) are capped so that a runaway page fails instead of exhausting the stack.
constexpr int kMaxCallDepth = 32;

void complain(const char* what) { std::fprintf(stderr, "quorvia web extension: %s\n", what); }

struct Page {
    guint64 webPageId = 0;
    uint64_t generation = 0; // of the main frame's current window object
    JSCContext* context = nullptr; // main frame, default world; owned
};

struct Extension {
    qvbridge::BridgeClient channel;
    std::map<guint64, Page> pages;
    uint64_t nextGeneration = 1;
    guint watch = 0;
};

Extension* gExtension = nullptr;

void clearException(JSCContext* context) {
    if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
}

void definePublishedObject(Page& page, const std::string& objectName);

// Runs one push from the application in the page it is meant for.
void runPush(const qvbridge::Message& message) {
    using qvbridge::Kind;
    if (message.kind != Kind::Define && message.kind != Kind::Eval && message.kind != Kind::Invoke) return;
    Page* page = nullptr;
    for (auto& [id, candidate] : gExtension->pages)
        if (candidate.generation == message.gen && candidate.context) page = &candidate;
    if (!page) return; // meant for a page that is gone
    JSCContext* context = page->context;
    if (message.kind == Kind::Define) {
        definePublishedObject(*page, std::string(message.text));
    } else if (message.kind == Kind::Eval) {
        JSCValue* result =
            jsc_context_evaluate(context, message.text.data(), static_cast<gssize>(message.text.size()));
        if (result) g_object_unref(result);
        clearException(context);
    } else {
        std::string name(message.text);
        JSCValue* global = jsc_context_get_global_object(context);
        JSCValue* function = jsc_value_object_get_property(global, name.c_str());
        if (function && jsc_value_is_function(function)) {
            std::vector<JSCValue*> arguments;
            qvbridge::Value argument = message.value.first();
            for (uint32_t i = message.value.count(); i > 0; --i, argument = argument.next())
                arguments.push_back(qvbridge::pushArgument(context, argument));
            JSCValue* result = jsc_value_function_callv(function, static_cast<guint>(arguments.size()), arguments.data());
            if (result) g_object_unref(result);
            for (JSCValue* value : arguments) g_object_unref(value);
            clearException(context);
        }
        if (function) g_object_unref(function);
        g_object_unref(global);
    }
}

// Pushes that came in the same read as the last reply wait in the buffer,
// where the socket watch cannot see them: run them as soon as the page is idle.
gboolean runBufferedPushes(gpointer) {
    if (gExtension->channel.depth() == 0) gExtension->channel.runArrivedPushes();
    return G_SOURCE_REMOVE;
}

// Sends a request written into a buffer from the channel; the reply holds until the next request.
std::optional<qvbridge::Message> request(std::string&& frame) {
    static bool told = false;
    auto reply = gExtension->channel.request(std::move(frame));
    if (gExtension->channel.depth() == 0 && gExtension->channel.hasArrivedMessages()) g_idle_add(runBufferedPushes, nullptr);
    if (!reply && !gExtension->channel.isOpen() && !told) { // once: every later call fails the same way
        told = true;
        complain(gExtension->channel.failure().c_str());
    }
    return reply;
}

// A request with no value: its head and text say everything.
std::optional<qvbridge::Message> simpleRequest(qvbridge::Kind kind, uint8_t flags, guint64 webPageId, uint64_t generation,
                                               std::string_view text = {}) {
    std::string frame = gExtension->channel.takeBuffer();
    qvbridge::Writer writer(frame);
    writer.begin(kind, flags, 0, webPageId, generation, 0, text);
    return request(std::move(frame));
}

// What one published function belongs to.
struct Binding {
    const QVPageOperation* row;
    guint64 webPageId;
    uint64_t generation;
};

// Makes one page call: its reply, or none when the page has been given an exception instead.
std::optional<qvbridge::Message> callApplication(GPtrArray* arguments, const Binding& binding, JSCContext* context) {
    const QVPageOperation* row = binding.row;
    Extension& e = *gExtension;
    if (e.channel.depth() >= kMaxCallDepth) {
        jsc_context_throw(context, "QVPollDocument: too many nested calls");
        return std::nullopt;
    }
    // The application cannot ask the page while it handles a call, so the
    // calls that fit the window to the page bring the page's height along.
    uint8_t flags = 0;
    double contentHeight = 0;
    if (row->pageName == "resizeWindowToFitContent" || row->pageName == "setWindowFrameJSON") {
        JSCValue* height = jsc_context_evaluate(
            context, "document.documentElement ? document.documentElement.scrollHeight : 0", -1);
        contentHeight = height ? jsc_value_to_double(height) : 0.0;
        flags |= qvbridge::Flag::HasNumber;
        if (height) g_object_unref(height);
        clearException(context);
    }
    std::string frame = e.channel.takeBuffer();
    qvbridge::Writer writer(frame);
    writer.begin(qvbridge::Kind::Call, flags, 0, binding.webPageId, binding.generation, contentHeight, row->pageName);
    writer.array(row->argumentCount);
    qvbridge::ConversionBudget budget;
    for (size_t i = 0; i < row->argumentCount; ++i) {
        JSCValue* value = i < arguments->len ? static_cast<JSCValue*>(g_ptr_array_index(arguments, i)) : nullptr;
        if (!qvbridge::writePageValue(value, row->arguments[i], budget, writer)) {
            std::string message = "QVPollDocument." + std::string(row->pageName) + ": argument " +
                                  std::to_string(i + 1) + ": " + budget.refusal;
            jsc_context_throw(context, message.c_str());
            return std::nullopt;
        }
    }
    auto reply = request(std::move(frame));
    if (!reply) {
        // A call too large to send or to answer fails alone; the bridge stays.
        std::string message = e.channel.isOpen() && !e.channel.callFailure().empty()
                                  ? "QVPollDocument." + std::string(row->pageName) + ": " + e.channel.callFailure()
                                  : "QVPollDocument: the bridge to the application is broken (" + e.channel.failure() + ")";
        jsc_context_throw(context, message.c_str());
    }
    return reply;
}

// The published functions, one per kind of result. Those answering nothing,
// a boolean or a number hand the engine a plain value instead of a JSCValue
// it would wrap and unwrap on every call; after an exception the engine
// ignores what they return.
JSCValue* pageCall(GPtrArray* arguments, gpointer binding) {
    JSCContext* context = jsc_context_get_current();
    const auto* row = static_cast<const Binding*>(binding)->row;
    auto reply = callApplication(arguments, *static_cast<const Binding*>(binding), context);
    return reply ? qvbridge::toPageValue(context, reply->value, row->result) : jsc_value_new_undefined(context);
}

void pageCallWithoutResult(GPtrArray* arguments, gpointer binding) {
    callApplication(arguments, *static_cast<const Binding*>(binding), jsc_context_get_current());
}

gboolean pageCallBoolean(GPtrArray* arguments, gpointer binding) {
    auto reply = callApplication(arguments, *static_cast<const Binding*>(binding), jsc_context_get_current());
    return reply && qvbridge::pageBoolean(reply->value);
}

gdouble pageCallNumber(GPtrArray* arguments, gpointer binding) {
    auto reply = callApplication(arguments, *static_cast<const Binding*>(binding), jsc_context_get_current());
    return reply ? qvbridge::pageNumber(reply->value) : 0;
}

void definePublishedObject(Page& page, const std::string& objectName) {
    JSCContext* context = page.context;
    JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
    for (const auto& row : QVPageNameTable()) {
        std::string name(row.pageName);
        auto* binding = new Binding{&row, page.webPageId, page.generation};
        GCallback call = G_CALLBACK(pageCall);
        GType result = JSC_TYPE_VALUE;
        switch (row.result) {
        case QVValueKind::None: call = G_CALLBACK(pageCallWithoutResult), result = G_TYPE_NONE; break;
        case QVValueKind::Boolean: call = G_CALLBACK(pageCallBoolean), result = G_TYPE_BOOLEAN; break;
        case QVValueKind::Integer:
        case QVValueKind::UnsignedInteger: call = G_CALLBACK(pageCallNumber), result = G_TYPE_DOUBLE; break;
        case QVValueKind::Text:
        case QVValueKind::TextList: break;
        }
        JSCValue* function = jsc_value_new_function_variadic(
            context, name.c_str(), call, binding, [](gpointer data) { delete static_cast<Binding*>(data); }, result);
        jsc_value_object_set_property(object, name.c_str(), function);
        g_object_unref(function);
    }
    JSCValue* global = jsc_context_get_global_object(context);
    jsc_value_object_set_property(global, objectName.c_str(), object);
    g_object_unref(global);
    g_object_unref(object);
}

// The page's selection and drag rules are the application's; the page asks
// before a selection stands or a drag starts.
JSCValue* selectionPolicy(GPtrArray* arguments, gpointer webPage) {
    JSCContext* context = jsc_context_get_current();
    auto flag = [&](guint i) {
        return i < arguments->len && jsc_value_to_boolean(static_cast<JSCValue*>(g_ptr_array_index(arguments, i)));
    };
    uint8_t flags = (flag(0) ? qvbridge::Flag::Range : 0) | (flag(1) ? qvbridge::Flag::One : 0) |
                    (flag(2) ? qvbridge::Flag::Editable : 0);
    auto reply = simpleRequest(qvbridge::Kind::Selection, flags, webkit_web_page_get_id(WEBKIT_WEB_PAGE(webPage)), 0);
    bool allowed = !reply || (reply->value.isBoolean() && reply->value.boolean()); // a broken bridge must not lock the page
    return jsc_value_new_boolean(context, allowed);
}

JSCValue* dragPolicy(GPtrArray*, gpointer webPage) {
    JSCContext* context = jsc_context_get_current();
    auto reply = simpleRequest(qvbridge::Kind::Drag, 0, webkit_web_page_get_id(WEBKIT_WEB_PAGE(webPage)), 0);
    double mask = reply && reply->value.isNumber() ? reply->value.number() : 0;
    return jsc_value_new_number(context, mask);
}

const char* kPolicyScript = R"JS((function (selectionAllowed, dragMask) {
  function editingHost(node) {
    var element = node && (node.nodeType === 1 ? node : node.parentElement);
    if (!element || !element.isContentEditable) return null;
    while (element.parentElement && element.parentElement.isContentEditable) element = element.parentElement;
    return element;
  }
  document.addEventListener('selectionchange', function () {
    var active = document.activeElement;
    if (active && (active.tagName === 'INPUT' || active.tagName === 'TEXTAREA')) return; // a text field's own selection
    var selection = window.getSelection();
    if (!selection || selection.rangeCount === 0) return;
    var range = selection.getRangeAt(0);
    var start = editingHost(range.startContainer), end = editingHost(range.endContainer);
    var sameEditable = !!start && start === end;
    if (!selectionAllowed(true, start === end, sameEditable)) selection.removeAllRanges();
  }, true);
  document.addEventListener('dragstart', function (event) {
    var target = event.target;
    var element = target && (target.nodeType === 1 ? target : target.parentElement);
    var kind = 1; // an element the page made draggable
    if (element && element.closest && element.closest('a[href]')) kind = 4;
    else if (element && element.tagName === 'IMG') kind = 2;
    else if (!window.getSelection().isCollapsed) kind = 8;
    if ((dragMask() & kind) === 0) event.preventDefault();
  }, true);
}))JS";

void installPolicies(JSCContext* context, WebKitWebPage* webPage) {
    JSCValue* installer = jsc_context_evaluate(context, kPolicyScript, -1);
    if (!installer || !jsc_value_is_function(installer)) {
        if (installer) g_object_unref(installer);
        clearException(context);
        return;
    }
    JSCValue* selection = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(selectionPolicy), webPage,
                                                          nullptr, JSC_TYPE_VALUE);
    JSCValue* drag =
        jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(dragPolicy), webPage, nullptr, JSC_TYPE_VALUE);
    JSCValue* parameters[] = {selection, drag};
    JSCValue* result = jsc_value_function_callv(installer, 2, parameters);
    if (result) g_object_unref(result);
    clearException(context);
    g_object_unref(selection);
    g_object_unref(drag);
    g_object_unref(installer);
}

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* webPage, WebKitFrame* frame, gpointer) {
    Extension& e = *gExtension;
    guint64 webPageId = webkit_web_page_get_id(webPage);
    bool isMain = webkit_frame_is_main_frame(frame);
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    uint64_t generation = 0;
    if (isMain) {
        Page& page = e.pages[webPageId];
        if (page.context) g_object_unref(page.context);
        page.webPageId = webPageId;
        page.context = context;
        page.generation = generation = e.nextGeneration++;
    }
    installPolicies(context, webPage);
    const char* uri = webkit_frame_get_uri(frame);
    simpleRequest(qvbridge::Kind::Cleared, isMain ? qvbridge::Flag::Main : 0, webPageId, generation, uri ? uri : "");
    if (!isMain) g_object_unref(context);
}

void webPageDestroyed(gpointer webPageId, GObject*) {
    auto found = gExtension->pages.find(GPOINTER_TO_SIZE(webPageId));
    if (found == gExtension->pages.end()) return;
    if (found->second.context) g_object_unref(found->second.context);
    gExtension->pages.erase(found);
}

void pageCreated(WebKitWebExtension*, WebKitWebPage* webPage, gpointer) {
    g_object_weak_ref(G_OBJECT(webPage), webPageDestroyed, GSIZE_TO_POINTER(webkit_web_page_get_id(webPage)));
}

// Pushes that arrive while the page runs no bridge call.
gboolean channelReadable(gint, GIOCondition, gpointer) {
    Extension& e = *gExtension;
    e.channel.runArrivedPushes();
    if (!e.channel.isOpen()) {
        complain(e.channel.failure().c_str());
        e.watch = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* userData) {
    const char* path = nullptr;
    const char* secret = nullptr;
    guint32 timeoutMs = 10000;
    if (!userData || !g_variant_is_of_type(const_cast<GVariant*>(userData), G_VARIANT_TYPE("(ssu)"))) {
        complain("started without the application's bridge settings; the page gets no bridge");
        return;
    }
    g_variant_get(const_cast<GVariant*>(userData), "(&s&su)", &path, &secret, &timeoutMs);
    gExtension = new Extension();
    gExtension->channel.setPushHandler(runPush);
    if (!gExtension->channel.connect(path, secret, static_cast<int>(timeoutMs))) {
        complain(gExtension->channel.failure().c_str());
        return;
    }
    gExtension->watch = g_unix_fd_add(gExtension->channel.fd(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                      channelReadable, nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared),
                     nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
}
