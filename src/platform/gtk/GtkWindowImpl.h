#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtk/gtk.h>

#include "platform/Window.h"
#include "platform/gtk/GtkScreens.h"
#include "platform/gtk/X11CoverWatch.h"

namespace qv::gtk {

class GtkPlatform;

// A top-level GTK window on X11. Its view tree is shown as nested containers
// that place every view exactly at its frame.
class GtkWindowImpl : public Window {
public:
    GtkWindowImpl(GtkPlatform& platform, QVRect contentRect, uint32_t styleMask);
    ~GtkWindowImpl() override;

    GtkWindow* gtkWindow() const { return GTK_WINDOW(window_); }

    QVRect frame() const override { return frame_; }
    void setFrame(QVRect frame, bool display, bool animate) override;
    QVSize minSize() const override { return minSize_; }
    void setMinSize(QVSize size) override;
    QVSize maxSize() const override { return maxSize_; }
    void setMaxSize(QVSize size) override;
    int level() const override { return level_; }
    void setLevel(int level) override;
    bool hasShadow() const override { return shadow_; }
    void setHasShadow(bool shadow) override { shadow_ = shadow; }
    uint32_t styleMask() const override { return styleMask_; }
    void setStyleMask(uint32_t mask) override;
    bool isOpaque() const override { return opaque_; }
    void setOpaque(bool opaque) override;
    QVColor backgroundColor() const override { return background_; }
    void setBackgroundColor(QVColor color) override;
    bool acceptsMouseMovedEvents() const override { return acceptsMouseMoved_; }
    void setAcceptsMouseMovedEvents(bool accepts) override { acceptsMouseMoved_ = accepts; }
    void setCoversScreen(bool covers) override;
    bool coversScreen() const override { return coversScreen_; }
    std::string title() const override;
    void setTitle(const std::string& title) override;
    bool isVisible() const override;
    bool isKeyWindow() const override;
    void makeKeyAndOrderFront() override;
    void orderOut() override;
    void close() override;
    void miniaturize() override { gtk_window_iconify(GTK_WINDOW(window_)); }
    void zoom() override {
        if (gtk_window_is_maximized(GTK_WINDOW(window_))) gtk_window_unmaximize(GTK_WINDOW(window_));
        else gtk_window_maximize(GTK_WINDOW(window_));
    }
    std::optional<Screen> screen() const override;
    uint32_t windowNumber() const override;
    View& contentView() override { return *contentView_; }
    void viewDidChange(View& view) override;
    std::optional<Event> nextEventMatchingMask(uint64_t mask) override;
    // The application is quitting: reads of every window end with none, now and later.
    static void abandonReads();
    // The application hides: a shown window leaves the screen until the
    // application shows again, where it was, taking the focus or not.
    void hideWithApplication();
    void unhideWithApplication(bool activate);
    // The GDK event whose handling is under way, while the window's event
    // handler runs for it; none otherwise.
    static GdkEvent* currentPointerEvent();

private:
    void applyGeometryHints();
    void syncViews();
    void syncView(View& view, float containerHeight, float shiftLeft, float shiftUp);
    GtkWidget* widgetFor(View& view);
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean onConfigure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean onDraw(GtkWidget*, cairo_t*, gpointer self);
    static gboolean onViewDraw(GtkWidget*, cairo_t*, gpointer self);
    void applyFrame(QVRect frame);
    // Asks X for the geometry, noting what was asked and when.
    void placeX11Window(const X11Rect& placed);
    // The part of a frame that the X window covers: what lies on the screens.
    QVRect shownPart(QVRect frame) const;
    static gboolean onSettled(gpointer self);
    static gboolean onConfigured(gpointer self);
    void scheduleSync();
    static gboolean onSync(gpointer self);
    static GdkFilterReturn filterXEvent(GdkXEvent*, GdkEvent*, gpointer self);
    X11Rect confirmedGeometry();
    void tellWebViewOfMonitor();
    void adoptGeometry(const X11Rect& geometry);
    static void detachChildren(GtkWidget* container);
    void applyKeepAbove();
    static void onActiveChanged(GObject*, GParamSpec*, gpointer self);

    // Pointer events, before any widget of the window sees them.
    static void watchPointerEvents(GtkWindowImpl* window, bool watch);
    static void dispatchDisplayEvent(GdkEvent* event, gpointer);
    // True when the event is taken: no widget gets it.
    bool handlePointerEvent(GdkEvent* event);
    // The system's event for a GDK pointer event of this window, if it has one.
    std::optional<EventType> eventTypeFor(GdkEvent* event) const;
    bool deliver(EventType type, QVPoint global);
    void enqueue(std::optional<EventType> type, QVPoint global, GdkEvent* original);
    void beginTracking();
    void endTracking();
    void scheduleFlush();
    static gboolean onFlush(gpointer self);
    void freePending();

    // An event held back while the system reads events itself or is still
    // handling an earlier one: where the pointer was, in the global space,
    // and a copy of the GDK event to dispatch if nobody reads it.
    struct Pending {
        std::optional<EventType> type;
        QVPoint global;
        GdkEvent* original; // ours, or none
    };
    std::deque<Pending> pending_;
    bool tracking_ = false;              // a modal read session is on
    std::optional<uint64_t> waitingMask_; // a read waits for one of these
    int dispatchDepth_ = 0;              // sendEvent calls on the stack
    bool grabbed_ = false;
    bool pointerInside_ = false; // as last told to the event handler
    bool pressForContent_ = true; // where the last left press went
    bool replaying_ = false;      // a held-back event is being dispatched
    bool reconcile_ = false;      // a read session ended: check where the pointer is
    bool abandoned_ = false;      // the application quits: no more reads
    guint flushSource_ = 0;

    GtkPlatform& platform_;
    GtkWidget* window_ = nullptr;
    GtkWidget* root_ = nullptr;
    std::shared_ptr<View> contentView_;
    struct Mirror {
        std::weak_ptr<View> view;
        GtkWidget* widget; // a reference of ours
    };
    std::map<View*, Mirror> mirrors_;
    bool syncing_ = false;
    guint syncSource_ = 0; // the widgets follow the views (scheduleSync)

    QVRect frame_;
    QVRect shown_; // the part of frame_ that the X window covers
    QVSize minSize_;
    QVSize maxSize_{QVGeometryLimit, QVGeometryLimit};
    int level_ = QVNormalWindowLevel;
    bool shadow_ = false;
    uint32_t styleMask_;
    bool opaque_ = true;
    QVColor background_{1, 1, 1, 1};
    bool acceptsMouseMoved_ = false;
    bool closed_ = false;
    bool coversScreen_ = false;
    // The geometry last asked of X and when: configure notifications lag
    // behind requests, and only a change nobody asked for is news.
    X11Rect requested_{0, 0, 0, 0};
    gint64 requestedAt_ = 0;
    X11Rect seen_{0, 0, 0, 0}; // the geometry X last reported
    guint settleTimer_ = 0;
    guint configureSource_ = 0; // looks at the last configure notification of a burst
    X11Rect configured_{0, 0, 0, 0}; // its root position and size
    // The web view hears of the window's configure notifications only when
    // the window has come onto another monitor (see onConfigure).
    GdkMonitor* monitorTold_ = nullptr;
    bool tellingMonitor_ = false;
    bool reparented_ = false;     // into a window manager's frame
    bool positionGuessed_ = false; // seen_'s position is not X's word (filterXEvent)
    bool adoptedGuess_ = false;    // and the frame took it on
    GdkGeometry appliedHints_{};
    bool hintsApplied_ = false;
    bool wasActive_ = false;
    bool hiddenWithApplication_ = false;
    std::unique_ptr<X11CoverWatch> coverWatch_;
};

} // namespace qv::gtk
