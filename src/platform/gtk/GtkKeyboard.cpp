#include "platform/gtk/GtkKeyboard.h"

#include <array>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/record.h>
#include <gdk/gdkx.h>

#include "platform/Event.h"
#include "platform/gtk/GtkWindowImpl.h"
#include "support/QVLogger.h"

namespace qv::gtk {

// ---- key codes, modifiers and characters

namespace {

constexpr uint16_t kNoCode = 0xFFFF;

// X keycode (the kernel's evdev code + 8) -> the system's code for the key
// at the same place. Keys of Apple keyboards that a PC keyboard has at
// another place take that place: Insert is Help, Print/Scroll Lock/Pause
// are F13/F14/F15, Num Lock is the keypad's Clear, the ISO key beside the
// left Shift is the section key.
constexpr std::pair<unsigned, uint16_t> kKeyPlaces[] = {
    {9, 53},   {10, 18},  {11, 19},  {12, 20},  {13, 21},  {14, 23},  {15, 22},  {16, 26},  {17, 28},  {18, 25},
    {19, 29},  {20, 27},  {21, 24},  {22, 51},  {23, 48},  {24, 12},  {25, 13},  {26, 14},  {27, 15},  {28, 17},
    {29, 16},  {30, 32},  {31, 34},  {32, 31},  {33, 35},  {34, 33},  {35, 30},  {36, 36},  {37, 59},  {38, 0},
    {39, 1},   {40, 2},   {41, 3},   {42, 5},   {43, 4},   {44, 38},  {45, 40},  {46, 37},  {47, 41},  {48, 39},
    {49, 50},  {50, 56},  {51, 42},  {52, 6},   {53, 7},   {54, 8},   {55, 9},   {56, 11},  {57, 45},  {58, 46},
    {59, 43},  {60, 47},  {61, 44},  {62, 60},  {63, 67},  {64, 58},  {65, 49},  {66, 57},  {67, 122}, {68, 120},
    {69, 99},  {70, 118}, {71, 96},  {72, 97},  {73, 98},  {74, 100}, {75, 101}, {76, 109}, {77, 71},  {78, 107},
    {79, 89},  {80, 91},  {81, 92},  {82, 78},  {83, 86},  {84, 87},  {85, 88},  {86, 69},  {87, 83},  {88, 84},
    {89, 85},  {90, 82},  {91, 65},  {94, 10},  {95, 103}, {96, 111}, {97, 94},  {100, 104}, {102, 102}, {103, 95},
    {104, 76}, {105, 62}, {106, 75}, {107, 105}, {108, 61}, {110, 115}, {111, 126}, {112, 116}, {113, 123}, {114, 124},
    {115, 119}, {116, 125}, {117, 121}, {118, 114}, {119, 117}, {121, 74}, {122, 73}, {123, 72}, {125, 81}, {127, 113},
    {132, 93}, {133, 55}, {134, 54}, {135, 110}, {194, 106}, {195, 64}, {196, 79}, {197, 80},
};

constexpr std::array<uint16_t, 256> makeKeyCodeTable() {
    std::array<uint16_t, 256> table{};
    for (auto& code : table) code = kNoCode;
    for (auto [keycode, code] : kKeyPlaces) table[keycode] = code;
    return table;
}

constexpr std::array<uint16_t, 256> kKeyCodes = makeKeyCodeTable();

// X modifier bits (core and XKB state words alike).
constexpr unsigned kShift = ShiftMask, kControl = ControlMask, kAlt = Mod1Mask, kNumLock = Mod2Mask,
                   kSuper = Mod4Mask;

} // namespace

uint16_t QVKeyCodeForX11Keycode(unsigned keycode) {
    if (keycode < kKeyCodes.size() && kKeyCodes[keycode] != kNoCode) return kKeyCodes[keycode];
    // X keycodes are at most 255; anything else still gets a code of its own.
    return static_cast<uint16_t>(QVUnmappedKeyCodeBase + (keycode & 0x7FFF));
}

uint32_t QVModifierFlagsForX11State(unsigned state) {
    uint32_t flags = 0;
    if (state & kShift) flags |= QVShiftKeyMask;
    if (state & kControl) flags |= QVControlKeyMask;
    if (state & kAlt) flags |= QVAlternateKeyMask;
    if (state & kSuper) flags |= QVCommandKeyMask;
    return flags;
}

std::string QVCharactersForKeysym(unsigned keysym) {
    switch (keysym) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return "\r";
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab:
        return "\t";
    case GDK_KEY_Escape:
        return "\x1b";
    case GDK_KEY_BackSpace:
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
        return "\x7f";
    default:
        break;
    }
    gunichar character = gdk_keyval_to_unicode(keysym);
    if (character == 0) return {}; // function keys, arrows, modifiers
    char text[8] = {};
    int length = g_unichar_to_utf8(character, text);
    return std::string(text, static_cast<size_t>(length));
}

KeyEvent QVKeyEventForX11Key(GdkKeymap* keymap, unsigned keycode, unsigned state, int group) {
    KeyEvent key;
    key.keyCode = QVKeyCodeForX11Keycode(keycode);
    key.modifierFlags = QVModifierFlagsForX11State(state);
    guint keyval = 0;
    // Shift is part of the character ("S-Q" for command+shift+Q); the keypad
    // gives digits while Num Lock is on, as it does when typing.
    auto level = static_cast<GdkModifierType>(state & (kShift | kNumLock));
    if (keymap && gdk_keymap_translate_keyboard_state(keymap, keycode, level, group, &keyval, nullptr, nullptr, nullptr))
        key.charactersIgnoringModifiers = QVCharactersForKeysym(keyval);
    keyval = 0;
    auto full = static_cast<GdkModifierType>(state & 0x1FFF);
    if (keymap && gdk_keymap_translate_keyboard_state(keymap, keycode, full, group, &keyval, nullptr, nullptr, nullptr))
        key.characters = QVCharactersForKeysym(keyval);
    return key;
}

// ---- the recorder

namespace {

void interceptRecorded(XPointer closure, XRecordInterceptData* data) {
    auto* recorder = reinterpret_cast<X11KeyRecorder*>(closure);
    recorder->received(data->category, data->data, data->data ? size_t{data->data_len} * 4 : 0);
    // The recorded bytes go at once: only the keycode and state are handed on.
    XRecordFreeData(data);
}

} // namespace

void X11KeyRecorder::received(int category, const unsigned char* data, size_t bytes) {
    if (category == XRecordStartOfData || category == XRecordEndOfData) {
        std::lock_guard guard(startedLock_);
        started_ = true;
        startedChanged_.notify_all();
        return;
    }
    if (category != XRecordFromServer || bytes < sizeof(xEvent)) return;
    const auto* event = reinterpret_cast<const xEvent*>(data);
    if ((event->u.u.type & 0x7F) != KeyPress) return;
    if (sink_) sink_(event->u.u.detail, event->u.keyButtonPointer.state);
}

bool X11KeyRecorder::start(const std::string& displayName, Sink sink) {
    if (isRunning()) return true;
    control_ = XOpenDisplay(displayName.c_str());
    data_ = XOpenDisplay(displayName.c_str());
    if (!control_ || !data_) {
        QV_LOG_ERROR("System-wide key presses: could not open the display %s twice", displayName.c_str());
        close();
        return false;
    }
    XRecordRange* range = XRecordAllocRange();
    if (!range) {
        close();
        return false;
    }
    // Key presses only: releases, pointer events and every client's requests stay out of the stream.
    range->device_events.first = KeyPress;
    range->device_events.last = KeyPress;
    XRecordClientSpec clients = XRecordAllClients;
    context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(control_, False);
    if (!context_) {
        QV_LOG_ERROR("System-wide key presses: the X server refused a recording context");
        close();
        return false;
    }
    sink_ = std::move(sink);
    started_ = false;
    thread_ = std::thread([this] {
        // Blocks until the context is disabled from the control connection.
        if (!XRecordEnableContext(data_, context_, interceptRecorded, reinterpret_cast<XPointer>(this))) {
            QV_LOG_ERROR("System-wide key presses: the X server would not start the recording");
            std::lock_guard guard(startedLock_);
            started_ = true;
            startedChanged_.notify_all();
        }
    });
    std::unique_lock lock(startedLock_);
    startedChanged_.wait(lock, [this] { return started_; });
    return true;
}

void X11KeyRecorder::stop() {
    if (!thread_.joinable()) return;
    XRecordDisableContext(control_, context_);
    XSync(control_, False);
    thread_.join();
    close();
}

void X11KeyRecorder::close() {
    if (control_ && context_) XRecordFreeContext(control_, context_);
    context_ = 0;
    if (data_) XCloseDisplay(data_);
    if (control_) XCloseDisplay(control_);
    data_ = control_ = nullptr;
    sink_ = nullptr;
}

// ---- the monitors

GtkKeyMonitors::GtkKeyMonitors(WindowLookup windowFor) : windowFor_(std::move(windowFor)) {}

GtkKeyMonitors::~GtkKeyMonitors() {
    stopRecording();
    if (attached_) gdk_window_remove_filter(nullptr, &GtkKeyMonitors::filterXEvent, this);
}

void GtkKeyMonitors::attach() {
    GdkDisplay* display = gdk_display_get_default();
    if (attached_ || !display || !GDK_IS_X11_DISPLAY(display)) return;
    int event = 0, error = 0;
    if (!XQueryExtension(gdk_x11_display_get_xdisplay(display), "XInputExtension", &xinputOpcode_, &event, &error))
        xinputOpcode_ = -1;
    // Every X event passes the display's filters once, before GDK makes its
    // events of it; the GDK event of a press WebKit hands back does not.
    gdk_window_add_filter(nullptr, &GtkKeyMonitors::filterXEvent, this);
    attached_ = true;
}

KeyMonitorId GtkKeyMonitors::addLocalMonitor(std::function<std::optional<KeyEvent>(const KeyEvent&)> handler) {
    local_.emplace_back(next_, std::move(handler));
    return next_++;
}

KeyMonitorId GtkKeyMonitors::addGlobalMonitor(std::function<void(const KeyEvent&)> handler) {
    global_.emplace_back(next_, std::move(handler));
    if (global_.size() == 1) startRecording();
    return next_++;
}

void GtkKeyMonitors::removeMonitor(KeyMonitorId monitor) {
    std::erase_if(local_, [monitor](const auto& m) { return m.first == monitor; });
    bool hadGlobal = !global_.empty();
    std::erase_if(global_, [monitor](const auto& m) { return m.first == monitor; });
    if (hadGlobal && global_.empty()) stopRecording();
}

bool GtkKeyMonitors::isSystemMonitoringAvailable() const {
    if (systemAvailable_) return *systemAvailable_;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) {
        QV_LOG_INFO("System-wide shortcuts are off: the display is not an X11 display");
        systemAvailable_ = false;
        return false;
    }
    int opcode = 0, event = 0, error = 0;
    systemAvailable_ = XQueryExtension(gdk_x11_display_get_xdisplay(display), "RECORD", &opcode, &event, &error);
    if (!*systemAvailable_) QV_LOG_INFO("System-wide shortcuts are off: the X server has no RECORD extension");
    return *systemAvailable_;
}

GdkFilterReturn GtkKeyMonitors::filterXEvent(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkKeyMonitors*>(data);
    auto* event = static_cast<XEvent*>(xevent);
    bool taken = false;
    if (event->type == GenericEvent) {
        // GDK reads the keyboard through XInput 2 and fetches the event's data before its filters run.
        XGenericEventCookie& cookie = event->xcookie;
        if (cookie.extension != self->xinputOpcode_ || !cookie.data) return GDK_FILTER_CONTINUE;
        if (cookie.evtype != XI_KeyPress && cookie.evtype != XI_KeyRelease) return GDK_FILTER_CONTINUE;
        const auto* device = static_cast<const XIDeviceEvent*>(cookie.data);
        // Auto-repeat presses count as presses.
        taken = self->handleKey(cookie.evtype == XI_KeyPress, static_cast<unsigned>(device->detail),
                                static_cast<unsigned>(device->mods.effective), device->group.effective, device->event);
    } else if (event->type == KeyPress || event->type == KeyRelease) {
        const XKeyEvent& key = event->xkey;
        taken = self->handleKey(event->type == KeyPress, key.keycode, key.state, XkbGroupForCoreState(key.state),
                                key.window);
    }
    return taken ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

bool GtkKeyMonitors::handleKey(bool press, unsigned keycode, unsigned state, int group, unsigned long xwindow) {
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    // Modifier keys alone are no key presses of their own.
    if (gdk_x11_keymap_key_is_modifier(keymap, keycode)) return false;
    KeyEvent key = QVKeyEventForX11Key(keymap, keycode, state, group);
    if (press) {
        auto monitors = local_; // a handler may add or remove monitors
        for (auto& [id, handler] : monitors) {
            std::optional<KeyEvent> passed = handler(key);
            if (!passed) return true;
            key = std::move(*passed);
        }
    }
    GdkWindow* gdkWindow = gdk_x11_window_lookup_for_display(display, xwindow);
    if (!gdkWindow) return false;
    GtkWindowImpl* window = windowFor_(gdk_window_get_toplevel(gdkWindow));
    if (!window || !window->eventHandler()) return false;
    // A modal GTK grab elsewhere (an alert) keeps the keys from the window, as GTK would.
    GtkWidget* grab = gtk_grab_get_current();
    if (grab && gtk_widget_get_toplevel(grab) != GTK_WIDGET(window->gtkWindow())) return false;
    Event event{press ? EventType::KeyDown : EventType::KeyUp, {}, key.keyCode, key.modifierFlags,
                key.charactersIgnoringModifiers};
    return !window->eventHandler()->sendEvent(event);
}

bool GtkKeyMonitors::applicationHasKeyboard() {
    bool has = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
        if (gtk_window_has_toplevel_focus(GTK_WINDOW(item->data))) has = true;
    g_list_free(toplevels);
    return has;
}

void GtkKeyMonitors::startRecording() {
    if (!isSystemMonitoringAvailable() || recorder_.isRunning()) return;
    GdkDisplay* display = gdk_display_get_default();
    std::string name = DisplayString(gdk_x11_display_get_xdisplay(display));
    bool started = recorder_.start(name, [this](unsigned keycode, unsigned state) {
        // The stream's thread: queue the press for the main thread, in order.
        std::lock_guard guard(recordedLock_);
        recorded_.push_back({keycode, state});
        if (!drainSource_) drainSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkKeyMonitors::drainRecorded, this, nullptr);
    });
    if (started) QV_LOG_INFO("Watching key presses system-wide for the page's system shortcuts");
}

void GtkKeyMonitors::stopRecording() {
    if (!recorder_.isRunning()) return;
    recorder_.stop();
    std::lock_guard guard(recordedLock_);
    recorded_.clear(); // nothing typed elsewhere is kept once nobody listens
    if (drainSource_) g_source_remove(drainSource_);
    drainSource_ = 0;
    QV_LOG_INFO("Stopped watching key presses system-wide: no page has a system shortcut");
}

gboolean GtkKeyMonitors::drainRecorded(gpointer data) {
    auto* self = static_cast<GtkKeyMonitors*>(data);
    std::deque<Recorded> presses;
    {
        std::lock_guard guard(self->recordedLock_);
        presses.swap(self->recorded_);
        self->drainSource_ = 0;
    }
    // Presses typed into this application's own windows are the application's stream.
    if (applicationHasKeyboard()) return G_SOURCE_REMOVE;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    for (const Recorded& press : presses) {
        if (gdk_x11_keymap_key_is_modifier(keymap, press.keycode)) continue;
        KeyEvent key = QVKeyEventForX11Key(keymap, press.keycode, press.state, XkbGroupForCoreState(press.state));
        auto monitors = self->global_; // a handler may add or remove monitors
        for (auto& [id, handler] : monitors) handler(key);
    }
    return G_SOURCE_REMOVE;
}

} // namespace qv::gtk
