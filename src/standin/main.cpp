// A stand-in for a slideshow application on the session bus: owns the name
// of one of them and answers the scripting interface from a model held in
// memory, driven by line commands on standard input.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gio/gio.h>

namespace {

const char* const Usage =
    "usage: quorvia-standin --keynote | --powerpoint\n"
    "Owns the application's name on the session bus and answers Get, Count and Set\n"
    "of org.quorvia.Scripting1 at /org/quorvia/Scripting. Prints \"ready\" once the\n"
    "name is owned. Commands on standard input, one a line; each answers \"ok\"\n"
    "unless said otherwise, or \"error: ...\":\n"
    "  open N          open a document with N slides in front; slide 1 is current\n"
    "  close           close the front document\n"
    "  start           start the front document's show\n"
    "  pause           pause the show (still counts as playing in Keynote)\n"
    "  stop            stop the show\n"
    "  next | prev     move the current slide by one\n"
    "  goto N          make slide N current\n"
    "  notes TEXT      set the current slide's notes\n"
    "  body TEXT       set the current slide's body text\n"
    "  noteshapes N    the number of shapes on the current slide's notes page (2 by default)\n"
    "  fail METHOD     the next Get, Count or Set request answers an error\n"
    "  hang SECONDS    the next request is answered only after that long\n"
    "  wrongtype       the next Get answers a value of a type no application uses\n"
    "  count           answers \"count N\": the method calls received so far, of any interface\n"
    "  quit            releases the name and exits (so does the end of input)\n";

constexpr const char* ObjectPath = "/org/quorvia/Scripting";
constexpr const char* InterfaceName = "org.quorvia.Scripting1";
constexpr const char* ErrorName = "org.quorvia.Scripting1.Error.NoSuchObject";
// Answered as the (su) value tagged "enum" for SsTe: the first while the front document's show is
// Running, the second while it is Paused.
constexpr guint32 ShowRunning = 0x00D30001;
constexpr guint32 ShowPaused = 0x00D30002;

// GDBus checks incoming calls against these argument signatures, so answer can read a string at
// child 0 and a variant at child 1 without checking.
const char* const IntrospectionXml =
    "<node><interface name='org.quorvia.Scripting1'>"
    "<method name='Get'><arg name='specifier' type='s' direction='in'/><arg name='value' type='v' direction='out'/></method>"
    "<method name='Count'><arg name='specifier' type='s' direction='in'/><arg name='count' type='i' direction='out'/></method>"
    "<method name='Set'><arg name='specifier' type='s' direction='in'/><arg name='value' type='v' direction='in'/></method>"
    "</interface></node>";

struct Slide {
    int id;
    std::string body;
    std::string notes;
    // The shape count on the notes page. Set below 2 with noteshapes, the notes shape can no
    // longer be addressed, and pShp[2] on the notes page resolves to nothing.
    int notesShapes = 2;
};

struct Document {
    std::vector<Slide> slides;
    // next and prev clamp this to 1..slides.size(). open never makes an empty document, so
    // indexing slides[current - 1] stays in range.
    int current = 1; // from 1
    enum Show { Stopped, Running, Paused } show = Stopped;
};

struct Step {
    std::string code;
    // parse rejects bracketed indexes below 1, so 0 always means there was no bracket, never
    // "[0]".
    int index = 0; // 0: no index
};

struct State {
    bool keynote = true;
    std::vector<Document> documents; // the front one first
    // One counter serves all documents, so slide ids never repeat: "open 3" gives 1001 to 1003,
    // and a later "open 2" gives 1004 and 1005.
    int nextId = 1001;
    // Every method call that reached this process, whatever it asked.
    std::atomic<unsigned long> requests{0};
    // A set, so "fail Get" given twice still fails only one Get. answer erases the entry as it
    // uses it.
    std::set<std::string> failing;
    // One-shot: onMethodCall resets it to 0 as it delays a call. Later calls are answered at once.
    double hangSeconds = 0;
    // One-shot: only a Get clears it, so it waits through any number of Count and Set calls.
    bool wrongType = false;
    // The id from g_bus_own_name. quit resets it to 0, so the name is released only once.
    guint owner = 0;
    GMainLoop* loop = nullptr;
} state;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Flushed so that a reader on a pipe sees each answer as soon as it is written.
    std::fflush(stdout);
}

// Splits on '/' into four-character codes, each optionally followed by "[N]": "docu[2]/KnCS" gives
// {docu, 2} and {KnCS, 0}. The empty text, or an empty part from a doubled or trailing '/', is
// shorter than 4 characters and rejects the whole specifier.
std::optional<std::vector<Step>> parse(const std::string& text) {
    std::vector<Step> steps;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        if (part.size() < 4) return std::nullopt;
        Step step{part.substr(0, 4)};
        if (part.size() > 4) {
            if (part[4] != '[' || part.back() != ']') return std::nullopt;
            // atoi reads the digits inside the brackets. "[x]" and "[]" give 0 and are rejected,
            // while "[2x]" reads as 2.
            step.index = std::atoi(part.substr(5, part.size() - 6).c_str());
            if (step.index < 1) return std::nullopt;
        }
        steps.push_back(step);
        start = end + 1;
    }
    return steps;
}

bool is(const std::vector<Step>& steps, size_t at, const char* code, bool indexed = false) {
    // Requires the index to be present exactly when indexed is true. An at past the end gives
    // false, so callers may probe beyond the last step.
    return at < steps.size() && steps[at].code == code && (steps[at].index != 0) == indexed;
}

GVariant* reference(const std::string& text) { return g_variant_new("(ss)", "obj ", text.c_str()); }
// A fixed (su) pair tagged "type", answered where a path names a property that holds no value.
GVariant* missingValue() { return g_variant_new("(su)", "type", guint32(0x6D736E67)); }

// The most recently opened document, since open inserts at the front. Null when none is open.
Document* front() { return state.documents.empty() ? nullptr : &state.documents.front(); }

// What a request is about, once the path is followed.
struct Target {
    enum Kind { None, Value, Count, Notes, Body } kind = None;
    // answer sinks this value and unrefs it at the end, so it is freed whether or not the reply
    // used it.
    GVariant* value = nullptr; // for Value: floating
    int count = 0;
    Slide* slide = nullptr;
};

Target value(GVariant* v) { return {Target::Value, v}; }
Target count(int n) { return {Target::Count, nullptr, n}; }

// Keynote: "Plng", "docu", "docu[N]/Plng", "docu[N]/KnCS" and the current slide's properties.
Target keynote(const std::vector<Step>& s) {
    if (s.size() == 1 && is(s, 0, "Plng")) {
        bool playing = false;
        // A Paused show counts as playing, as does a show in any open document, not only the front
        // one.
        for (const auto& d : state.documents) playing = playing || d.show != Document::Stopped;
        return value(g_variant_new_boolean(playing));
    }
    if (s.size() == 1 && is(s, 0, "docu")) return count(int(state.documents.size()));
    // parse has already ensured N is at least 1, so only an N beyond the open documents needs
    // checking here.
    if (!is(s, 0, "docu", true) || size_t(s[0].index) > state.documents.size()) return {};
    Document& d = state.documents[size_t(s[0].index - 1)];
    std::string prefix = "docu[" + std::to_string(s[0].index) + "]";
    if (s.size() == 1) return value(reference(prefix));
    if (s.size() == 2 && is(s, 1, "Plng")) return value(g_variant_new_boolean(d.show != Document::Stopped));
    if (!is(s, 1, "KnCS")) return {};
    if (s.size() == 2) return value(reference(prefix + "/KnCS"));
    if (s.size() != 3) return {};
    // Every KnCS property reads the document's current slide, whatever N is.
    Slide& slide = d.slides[size_t(d.current - 1)];
    // Carries a value as well as the slide, so both Get and Set work on the notes.
    if (is(s, 2, "KnSn")) return {Target::Notes, g_variant_new_string(slide.notes.c_str()), 0, &slide};
    if (is(s, 2, "ID  ")) return value(g_variant_new_int32(slide.id));
    if (is(s, 2, "btxt")) return value(g_variant_new_string(slide.body.c_str()));
    if (is(s, 2, "KSdN")) return value(g_variant_new_int32(d.current));
    return {};
}

// A slide's shapes: shape 1 holds the body text, shape 2 is a picture
// without text. Its notes page: shape 1 the slide's image, shape 2 the notes.
Target slideTarget(const std::vector<Step>& s, size_t at, Slide& slide, int number) {
    std::string self = "AAPr/pSLD[" + std::to_string(number) + "]";
    // A path that ends at any level answers a reference to the path so far. The same holds for the
    // notes page, the shape and each text step below.
    if (at == s.size()) return value(reference(self));
    if (s.size() == at + 1 && is(s, at, "SlID")) return value(g_variant_new_int32(slide.id));
    if (s.size() == at + 1 && is(s, at, "SIdX")) return value(g_variant_new_int32(number));
    bool notesPage = is(s, at, "sNsP");
    if (notesPage) {
        self += "/sNsP";
        if (++at == s.size()) return value(reference(self));
    }
    // A slide page always has 2 shapes, while the notes page has as many as noteshapes set.
    int shapes = notesPage ? slide.notesShapes : 2;
    if (s.size() == at + 1 && is(s, at, "pShp")) return count(shapes);
    if (!is(s, at, "pShp", true) || s[at].index > shapes) return {};
    int shape = s[at].index;
    self += "/pShp[" + std::to_string(shape) + "]";
    // After the shape, exactly TxTF and then TObj must follow. "…/pShp[1]/TxTF" answers a
    // reference, and any other code resolves to nothing.
    static const char* const textPath[] = {"TxTF", "TObj"};
    for (const char* code : textPath) {
        if (++at == s.size()) return value(reference(self));
        if (!is(s, at, code)) return {};
        self += std::string("/") + code;
    }
    if (++at == s.size()) return value(reference(self));
    if (s.size() != at + 1 || !is(s, at, "pTdT")) return {};
    // Only the notes page's shape 2 and the slide's shape 1 carry text. Any other shape answers
    // the missing value, and Set on it fails because its kind is Value.
    if (notesPage && shape == 2) return {Target::Notes, g_variant_new_string(slide.notes.c_str()), 0, &slide};
    if (!notesPage && shape == 1) return {Target::Body, g_variant_new_string(slide.body.c_str()), 0, &slide};
    return value(missingValue());
}

// PowerPoint: the active presentation, its show and slides, and the slide
// the editing window shows.
Target powerpoint(const std::vector<Step>& s) {
    Document* d = front();
    // Only this bare path answers without a document: the missing value then, a reference
    // otherwise. Every deeper path needs a document.
    if (s.size() == 1 && is(s, 0, "AAPr")) return value(d ? reference("AAPr") : missingValue());
    if (!d) return {};
    if (is(s, 0, "AAPr")) {
        // The show's window and view always answer; what they report tells whether a show runs.
        if (is(s, 1, "pSSw")) {
            if (s.size() == 2) return value(reference("AAPr/pSSw"));
            if (!is(s, 2, "PSSv")) return {};
            if (s.size() == 3) return value(reference("AAPr/pSSw/PSSv"));
            bool showing = d->show != Document::Stopped;
            // The current slide number is reported only while the show is not Stopped. Otherwise
            // the missing value is answered.
            if (s.size() == 4 && is(s, 3, "ScSp"))
                return value(showing ? g_variant_new_int32(d->current) : missingValue());
            if (s.size() == 4 && is(s, 3, "SsTe")) {
                if (!showing) return value(missingValue());
                return value(g_variant_new("(su)", "enum", d->show == Document::Running ? ShowRunning : ShowPaused));
            }
            return {};
        }
        // A count, not a value, so Get on "AAPr/pSLD" fails and only Count answers it.
        if (s.size() == 2 && is(s, 1, "pSLD")) return count(int(d->slides.size()));
        if (is(s, 1, "pSLD", true) && size_t(s[1].index) <= d->slides.size())
            return slideTarget(s, 2, d->slides[size_t(s[1].index - 1)], s[1].index);
        return {};
    }
    if (!is(s, 0, "AAWn")) return {};
    if (s.size() == 1) return value(reference("AAWn"));
    if (!is(s, 1, "pVEW")) return {};
    if (s.size() == 2) return value(reference("AAWn/pVEW"));
    if (!is(s, 2, "pSLD")) return {};
    // The slide the window shows is the front document's current slide, reported under its own
    // number.
    return slideTarget(s, 3, d->slides[size_t(d->current - 1)], d->current);
}

Target resolve(const char* text) {
    auto steps = parse(text);
    // An unparsable specifier gives a None target, which every method answers with the error.
    if (!steps) return {};
    return state.keynote ? keynote(*steps) : powerpoint(*steps);
}

void answer(GDBusMethodInvocation* invocation) {
    std::string method = g_dbus_method_invocation_get_method_name(invocation);
    GVariant* parameters = g_dbus_method_invocation_get_parameters(invocation);
    const char* specifier = nullptr;
    // "&s" borrows the string from parameters. It stays valid for the whole call and becomes the
    // error message in unknown.
    g_variant_get_child(parameters, 0, "&s", &specifier);
    // Checked before the path is resolved, so a failed request is refused even when its specifier
    // is valid. erase consumes one "fail" per request.
    if (state.failing.erase(method)) {
        g_dbus_method_invocation_return_dbus_error(invocation, ErrorName, "failing as asked");
        return;
    }
    Target target = resolve(specifier);
    if (target.value) g_variant_ref_sink(target.value);
    auto unknown = [&] {
        g_dbus_method_invocation_return_dbus_error(invocation, ErrorName, specifier);
    };
    if (method == "Get") {
        // Consumed by the next Get whether or not its specifier resolves.
        if (state.wrongType) {
            state.wrongType = false;
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", g_variant_new_double(1.5)));
        } else if (target.value) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", target.value));
        } else {
            unknown();
        }
    } else if (method == "Count") {
        // Only Count targets carry a count and no value, so Count on a value path errors, just as
        // Get on a Count path does.
        if (target.kind == Target::Count)
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", target.count));
        else
            unknown();
    } else if (method == "Set") {
        GVariant* newValue = nullptr;
        // "v" unboxes into a new reference, released after the branch below.
        g_variant_get_child(parameters, 1, "v", &newValue);
        // A value that is not a string is refused even on a settable path.
        bool text = g_variant_is_of_type(newValue, G_VARIANT_TYPE_STRING);
        if (text && target.kind == Target::Notes) {
            target.slide->notes = g_variant_get_string(newValue, nullptr);
            // A null value sends an empty reply, matching Set's lack of out arguments.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (text && target.kind == Target::Body) {
            target.slide->body = g_variant_get_string(newValue, nullptr);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else {
            unknown();
        }
        g_variant_unref(newValue);
    }
    if (target.value) g_variant_unref(target.value);
}

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer) {
    // The call is kept and answered from a main-loop timer. Because answer runs only when the
    // timer fires, fail, wrongtype and model changes made during the wait apply to it. "hang 2.5"
    // gives 2500 ms.
    if (state.hangSeconds > 0) {
        guint ms = guint(state.hangSeconds * 1000);
        state.hangSeconds = 0;
        g_timeout_add(ms, [](gpointer i) -> gboolean {
            answer(static_cast<GDBusMethodInvocation*>(i));
            return G_SOURCE_REMOVE;
        }, invocation);
        return;
    }
    answer(invocation);
}

void quit() {
    if (state.owner) g_bus_unown_name(state.owner);
    state.owner = 0;
    g_main_loop_quit(state.loop);
}

std::string command(const std::string& line) {
    size_t space = line.find(' ');
    std::string verb = line.substr(0, space);
    // The argument is everything after the first space, so "notes two words" sets the notes to
    // "two words".
    std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    Document* d = front();
    // Called only after the null check below, so d is never null when it runs.
    auto slide = [&]() -> Slide& { return d->slides[size_t(d->current - 1)]; };
    if (verb == "open") {
        int n = std::atoi(argument.c_str());
        if (n < 1) return "error: open needs a number of slides";
        Document document;
        // Each slide gets a fresh id, the body "Body i" and empty notes. Inserting at the front
        // makes the new document the one later commands and paths act on.
        for (int i = 1; i <= n; ++i) document.slides.push_back({state.nextId++, "Body " + std::to_string(i), ""});
        state.documents.insert(state.documents.begin(), document);
        return "ok";
    }
    // These verbs work with no document open.
    if (verb == "count") return "count " + std::to_string(state.requests);
    if (verb == "fail") {
        if (argument != "Get" && argument != "Count" && argument != "Set") return "error: fail Get|Count|Set";
        state.failing.insert(argument);
        return "ok";
    }
    if (verb == "hang") {
        // Text that is not a number gives 0, which leaves calls answered at once.
        state.hangSeconds = std::atof(argument.c_str());
        return "ok";
    }
    if (verb == "wrongtype") {
        state.wrongType = true;
        return "ok";
    }
    if (verb == "quit") {
        // The loop stops only after this returns, so "ok" is still printed.
        quit();
        return "ok";
    }
    if (!d) return "error: no document";
    // The next document, if any, becomes the front one.
    if (verb == "close") state.documents.erase(state.documents.begin());
    else if (verb == "start") d->show = Document::Running;
    else if (verb == "pause") d->show = Document::Paused;
    else if (verb == "stop") d->show = Document::Stopped;
    else if (verb == "next") d->current = std::min(d->current + 1, int(d->slides.size()));
    else if (verb == "prev") d->current = std::max(d->current - 1, 1);
    else if (verb == "goto") {
        int n = std::atoi(argument.c_str());
        if (n < 1 || size_t(n) > d->slides.size()) return "error: no such slide";
        d->current = n;
    } else if (verb == "notes") slide().notes = argument;
    else if (verb == "body") slide().body = argument;
    else if (verb == "noteshapes") slide().notesShapes = std::max(0, std::atoi(argument.c_str()));
    else return "error: unknown command " + verb;
    return "ok";
}

gboolean onInput(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* text = nullptr;
    gsize length = 0;
    // The line comes with its terminator. AGAIN keeps the watch, while end of input or an error
    // ends the process through quit.
    GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
    if (status != G_IO_STATUS_NORMAL) {
        quit();
        return G_SOURCE_REMOVE;
    }
    std::string line(text, length);
    g_free(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Blank lines get no answer.
    if (!line.empty()) say(command(line));
    return G_SOURCE_CONTINUE;
}

// Runs on the connection's worker thread for each message.
GDBusMessage* countCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    // Runs off the main thread, hence the atomic counter. Every incoming method call is counted,
    // including refused, delayed and introspection calls, before it is dispatched.
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) ++state.requests;
    // Returning the message unchanged lets dispatch go on as usual.
    return message;
}

void onBusAcquired(GDBusConnection* connection, const gchar*, gpointer) {
    // Added before the object is registered, so no call escapes the count.
    g_dbus_connection_add_filter(connection, countCalls, nullptr, nullptr);
    static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(IntrospectionXml, nullptr);
    GError* error = nullptr;
    // interfaces[0] is the only interface in the XML. Failing to register ends the process with
    // status 1.
    if (!g_dbus_connection_register_object(connection, ObjectPath, node->interfaces[0], &vtable, nullptr, nullptr,
                                           &error)) {
        std::fprintf(stderr, "quorvia-standin: %s\n", error->message);
        std::exit(1);
    }
    g_dbus_node_info_unref(node);
}

// GDBus runs onBusAcquired before this, so by the time "ready" is printed the object is
// registered.
void onNameAcquired(GDBusConnection*, const gchar*, gpointer) { say("ready"); }

void onNameLost(GDBusConnection*, const gchar* name, gpointer) {
    std::fprintf(stderr, "quorvia-standin: could not own %s\n", name);
    // Also reached when the name is already owned: DO_NOT_QUEUE gives up instead of waiting in
    // line.
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "--keynote") && std::strcmp(argv[1], "--powerpoint"))) {
        // --help prints to standard output and exits 0. Any other bad argument prints to standard
        // error and exits 2.
        std::fputs(Usage, argc == 2 && !std::strcmp(argv[1], "--help") ? stdout : stderr);
        return argc == 2 && !std::strcmp(argv[1], "--help") ? 0 : 2;
    }
    state.keynote = !std::strcmp(argv[1], "--keynote");
    const char* name = state.keynote ? "com.apple.iWork.Keynote" : "com.microsoft.Powerpoint";
    state.loop = g_main_loop_new(nullptr, false);
    GIOChannel* input = g_io_channel_unix_new(0);
    // Watches descriptor 0 for hangup and errors as well, so a closed input reaches onInput and
    // quits.
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);
    state.owner = g_bus_own_name(G_BUS_TYPE_SESSION, name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, onBusAcquired,
                                 onNameAcquired, onNameLost, nullptr, nullptr);
    g_main_loop_run(state.loop);
    // The name's release reaches the bus before the process ends.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    g_io_channel_unref(input);
    g_main_loop_unref(state.loop);
    return 0;
}
