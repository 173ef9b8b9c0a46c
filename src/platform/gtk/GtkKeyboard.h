#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>

#include "platform/KeyMonitor.h"

typedef struct _XDisplay Display;

namespace qv::gtk {

class GtkWindowImpl;

// Key codes of keys the table does not name: the X keycode above every code
// of the table, so each such key keeps one code of its own.
inline constexpr uint16_t QVUnmappedKeyCodeBase = 0x100;

// The system's key code of an X keycode, by the key's place on the keyboard
// (Escape, X keycode 9, is 53; Return, 36, is 36).
uint16_t QVKeyCodeForX11Keycode(unsigned keycode);

// The modifier flags of an X modifier state: Control, Alt (Mod1), Super
// (Mod4) and Shift; locks and every other bit are left out.
uint32_t QVModifierFlagsForX11State(unsigned state);

// The text a key symbol gives for the key code strings: its character as
// UTF-8; the control character for Return, Tab, Escape, Backspace and
// Delete; nothing for keys without a character (function keys, arrows).
std::string QVCharactersForKeysym(unsigned keysym);

// The key press of an X keycode and modifier state, its characters read
// from the keyboard map at the shift level of the state in the given group.
KeyEvent QVKeyEventForX11Key(GdkKeymap* keymap, unsigned keycode, unsigned state, int group);

// Presses of every key on the X server, observed (never taken) through the
// RECORD extension on two connections of its own: one that asks, one that
// streams. The stream blocks on its own thread; each press is handed over as
// its keycode and modifier state, on that thread, and nothing else is kept.
class X11KeyRecorder {
public:
    using Sink = std::function<void(unsigned keycode, unsigned state)>;
    ~X11KeyRecorder() { stop(); }
    // False (and nothing running) when the connections or the context fail.
    bool start(const std::string& displayName, Sink sink);
    void stop();
    bool isRunning() const { return thread_.joinable(); }
    // On the stream's thread: one block of recorded data.
    void received(int category, const unsigned char* data, size_t bytes);

private:
    void close();
    Display* control_ = nullptr;
    Display* data_ = nullptr;
    unsigned long context_ = 0;
    Sink sink_;
    std::thread thread_;
    // The stream is on (or failed): stopping before it is on would leave it on.
    std::mutex startedLock_;
    std::condition_variable startedChanged_;
    bool started_ = false;
};

// The desktop's key monitors. Presses of this application's windows are
// taken from the X events as GDK reads them, once per press (WebKit hands
// presses it did not use back to GTK, which a widget handler would see
// again): first the application monitors, then the poll window's handler.
// Presses typed into other applications come from the recorder, only while
// a system-wide monitor is installed.
class GtkKeyMonitors : public KeyMonitors {
public:
    using WindowLookup = std::function<GtkWindowImpl*(GdkWindow* toplevel)>;
    explicit GtkKeyMonitors(WindowLookup windowFor);
    ~GtkKeyMonitors() override;

    KeyMonitorId addLocalMonitor(std::function<std::optional<KeyEvent>(const KeyEvent&)> handler) override;
    KeyMonitorId addGlobalMonitor(std::function<void(const KeyEvent&)> handler) override;
    void removeMonitor(KeyMonitorId monitor) override;
    bool isSystemMonitoringAvailable() const override;

    // Starts watching the display's key events; once the display is open.
    void attach();
    bool isRecording() const { return recorder_.isRunning(); }

private:
    static GdkFilterReturn filterXEvent(GdkXEvent* xevent, GdkEvent*, gpointer self);
    // True when the press or release is taken and GTK must not see it.
    bool handleKey(bool press, unsigned keycode, unsigned state, int group, unsigned long xwindow);
    void startRecording();
    void stopRecording();
    static gboolean drainRecorded(gpointer self);
    static bool applicationHasKeyboard();

    WindowLookup windowFor_;
    bool attached_ = false;
    int xinputOpcode_ = -1;
    KeyMonitorId next_ = 1;
    std::vector<std::pair<KeyMonitorId, std::function<std::optional<KeyEvent>(const KeyEvent&)>>> local_;
    std::vector<std::pair<KeyMonitorId, std::function<void(const KeyEvent&)>>> global_;
    mutable std::optional<bool> systemAvailable_;

    X11KeyRecorder recorder_;
    // Presses the recorder handed over that the main thread has not taken yet.
    struct Recorded {
        unsigned keycode;
        unsigned state;
    };
    std::mutex recordedLock_;
    std::deque<Recorded> recorded_;
    guint drainSource_ = 0;
};

} // namespace qv::gtk
