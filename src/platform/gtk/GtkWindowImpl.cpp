#include "platform/gtk/GtkWindowImpl.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gdk/gdkx.h>

#include "platform/gtk/CairoDrawing.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/GtkScreens.h"
#include "platform/gtk/NativeView.h"
#include "support/QVLogger.h"

namespace qv::gtk {

namespace {
// The GDK event a window's handler is running for, if any.
GdkEvent* gCurrentPointerEvent = nullptr;
} // namespace

GtkWindowImpl::GtkWindowImpl(GtkPlatform& platform, QVRect contentRect, uint32_t styleMask)
    : platform_(platform), frame_(contentRect), styleMask_(styleMask) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window_);
    gtk_window_set_decorated(GTK_WINDOW(window_), (styleMask & QVTitledWindowMask) != 0);
    // Positions name the window's own area, with or without the window manager's decoration.
    gtk_window_set_gravity(GTK_WINDOW(window_), GDK_GRAVITY_STATIC);
    // Translucent backgrounds need an alpha channel, where the screen has one.
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
    root_ = viewContainerNew();
    gtk_container_add(GTK_CONTAINER(window_), root_);
    contentView_ = std::make_shared<View>(QVMakeRect(0, 0, contentRect.size.width, contentRect.size.height));
    contentView_->setWindow(this);
    mirrors_[contentView_.get()] = {contentView_, GTK_WIDGET(g_object_ref(root_))};

    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(onConfigure), this);
    g_signal_connect(window_, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(onActiveChanged), this);
    // The window's own pointer handling (moving, resizing, its title bar and
    // buttons) sees every pointer event before the web view does; the window's
    // own area (the title bar) must report them too.
    gtk_widget_add_events(window_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                       GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    watchPointerEvents(this, true);
    // GDK holds a move of a compressing window back until its next frame or
    // the next event; a drag session runs inside the dispatch of the event
    // that began it, where no frame comes, so each move of a drag would wait
    // for the one after it. The window's own moves (the title bar and every
    // move during a drag) come uncompressed; the web view keeps its own.
    g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
        GdkWindow* gdkWindow = gtk_widget_get_window(widget);
        gdk_window_set_event_compression(gdkWindow, FALSE);
        if (GDK_IS_X11_WINDOW(gdkWindow)) gdk_window_add_filter(gdkWindow, &GtkWindowImpl::filterXEvent, self);
    }), this);

    // Nothing of a window that other windows cover whole can be seen: its
    // content is taken off the screen meanwhile, and the web view, no longer
    // shown, stops drawing and tells the page it is hidden.
    coverWatch_ = std::make_unique<X11CoverWatch>(window_, [this](bool covered) {
        gtk_widget_set_child_visible(root_, !covered);
    });

    shown_ = shownPart(frame_);
    X11Rect placed = x11FromGlobal(shown_);
    gtk_window_set_default_size(GTK_WINDOW(window_), placed.width, placed.height);
    gtk_window_move(GTK_WINDOW(window_), placed.x, placed.y);
    applyGeometryHints();
}

GtkWindowImpl::~GtkWindowImpl() {
    contentView_->setWindow(nullptr);
    watchPointerEvents(this, false);
    coverWatch_.reset();
    g_signal_handlers_disconnect_by_data(window_, this);
    if (GdkWindow* gdkWindow = gtk_widget_get_window(window_))
        gdk_window_remove_filter(gdkWindow, &GtkWindowImpl::filterXEvent, this);
    if (settleTimer_) g_source_remove(settleTimer_);
    if (configureSource_) g_source_remove(configureSource_);
    if (flushSource_) g_source_remove(flushSource_);
    if (syncSource_) g_source_remove(syncSource_);
    if (grabbed_) gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
    freePending();
    // Views outlive the window's widgets: take every widget out of its parent
    // first, so that destroying the window destroys none that a view still owns.
    for (auto& [view, mirror] : mirrors_)
        if (GtkWidget* parent = gtk_widget_get_parent(mirror.widget))
            gtk_container_remove(GTK_CONTAINER(parent), mirror.widget);
    for (auto& [view, mirror] : mirrors_) g_object_unref(mirror.widget);
    mirrors_.clear();
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

void GtkWindowImpl::placeX11Window(const X11Rect& placed) {
    requested_ = placed;
    requestedAt_ = g_get_monotonic_time();
    // GTK keeps the size for its own layout; the window goes to X in one
    // request. (A mapped window's move is no more than GDK's own, a second
    // request.)
    gtk_window_resize(GTK_WINDOW(window_), placed.width, placed.height);
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    if (!gtk_widget_get_mapped(window_)) gtk_window_move(GTK_WINDOW(window_), placed.x, placed.y);
    if (gdkWindow) gdk_window_move_resize(gdkWindow, placed.x, placed.y, placed.width, placed.height);
}

void GtkWindowImpl::applyFrame(QVRect frame) {
    frame_ = QVClampRect(frame);
    shown_ = shownPart(frame_);
    applyGeometryHints();
    placeX11Window(x11FromGlobal(shown_));
    contentView_->setFrame(QVMakeRect(0, 0, frame_.size.width, frame_.size.height));
    scheduleSync(); // the views move with the part shown, even when the content's size stays
}

QVRect GtkWindowImpl::shownPart(QVRect frame) const {
    // Only the part of a frame that lies on the screens can be seen. The X
    // window covers just that part: a window far larger than the screens
    // makes X reallocate its pixmap and GTK paint what nobody sees, on every
    // change of a giant frame and on every step of its animation.
    std::optional<QVRect> desktop;
    for (const auto& screen : platform_.screens().screens()) {
        QVRect s = screen.frame;
        if (!desktop) {
            desktop = s;
            continue;
        }
        float left = std::min(desktop->origin.x, s.origin.x), bottom = std::min(desktop->origin.y, s.origin.y);
        float right = std::max(desktop->origin.x + desktop->size.width, s.origin.x + s.size.width);
        float top = std::max(desktop->origin.y + desktop->size.height, s.origin.y + s.size.height);
        desktop = QVMakeRect(left, bottom, right - left, top - bottom);
    }
    if (!desktop) return frame;
    float left = std::max(frame.origin.x, desktop->origin.x);
    float bottom = std::max(frame.origin.y, desktop->origin.y);
    float right = std::min(frame.origin.x + frame.size.width, desktop->origin.x + desktop->size.width);
    float top = std::min(frame.origin.y + frame.size.height, desktop->origin.y + desktop->size.height);
    if (right > left && top > bottom) {
        // A frame wholly on the screens is shown whole, to the point.
        if (left == frame.origin.x && bottom == frame.origin.y && right - left == frame.size.width &&
            top - bottom == frame.size.height)
            return frame;
        return QVMakeRect(left, bottom, right - left, top - bottom);
    }
    // Wholly off the screens: where it is, no larger than the screens.
    return QVMakeRect(frame.origin.x, frame.origin.y, std::min(frame.size.width, desktop->size.width),
                      std::min(frame.size.height, desktop->size.height));
}

void GtkWindowImpl::setFrame(QVRect frame, bool, bool animate) {
    frame = QVClampRect(frame);
    QVRect before = frame_;
    if (animate && gtk_widget_get_visible(window_) && frame != frame_) {
        // A short ease-in-out from the current frame; the call returns when it
        // is over. Each tick shows where the window should be at that moment,
        // so a tick that comes late skips the steps it missed instead of
        // making the animation longer; the views keep their layout until the end.
        constexpr double kDuration = 0.2;
        struct Step {
            GtkWindowImpl* window;
            QVRect from, to;
            gint64 start;
            RunLoop* loop;
        } step{this, frame_, frame, g_get_monotonic_time(), &platform_.runLoop()};
        auto tick = [](gpointer data) -> gboolean {
            auto* s = static_cast<Step*>(data);
            double t = std::min(1.0, (g_get_monotonic_time() - s->start) / (kDuration * 1e6));
            if (t >= 1) {
                s->loop->stopModal(0);
                return G_SOURCE_REMOVE;
            }
            double e = t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
            auto mix = [e](float a, float b) { return static_cast<float>(a + (b - a) * e); };
            QVRect at = QVMakeRect(mix(s->from.origin.x, s->to.origin.x), mix(s->from.origin.y, s->to.origin.y),
                                   mix(s->from.size.width, s->to.size.width), mix(s->from.size.height, s->to.size.height));
            s->window->placeX11Window(x11FromGlobal(s->window->shownPart(at)));
            gdk_display_flush(gdk_display_get_default());
            return G_SOURCE_CONTINUE;
        };
        // In its own run-loop mode: queued operations (such as letting go of a
        // closed document) wait until the animation is over.
        guint timer = g_timeout_add(16, tick, &step);
        platform_.runLoop().runModal(QVEventTrackingRunLoopMode);
        if (g_main_context_find_source_by_id(nullptr, timer)) g_source_remove(timer);
    }
    applyFrame(frame);
    // As the desktop reports them: a move, a new size, or both. A drag's
    // moves must not read as resizes (those restart the pointer's idle timer).
    if (!delegate()) return;
    if (frame.origin != before.origin) delegate()->windowDidMove();
    if (frame.size != before.size) delegate()->windowDidResize();
}

void GtkWindowImpl::applyGeometryHints() {
    GdkGeometry hints{};
    // The limits admit the part shown as well as the whole frame.
    float lowWidth = std::min(frame_.size.width, shown_.size.width);
    float lowHeight = std::min(frame_.size.height, shown_.size.height);
    hints.min_width = x11Length(std::min(minSize_.width, lowWidth));
    hints.min_height = x11Length(std::min(minSize_.height, lowHeight));
    hints.max_width = x11Length(std::max(maxSize_.width, frame_.size.width));
    hints.max_height = x11Length(std::max(maxSize_.height, frame_.size.height));
    // Setting the same hints again would still make GTK lay the window out anew and
    // rewrite them on the X window: a frame change sets them up to three times.
    if (hintsApplied_ && hints.min_width == appliedHints_.min_width && hints.min_height == appliedHints_.min_height &&
        hints.max_width == appliedHints_.max_width && hints.max_height == appliedHints_.max_height)
        return;
    appliedHints_ = hints;
    hintsApplied_ = true;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void GtkWindowImpl::setMinSize(QVSize size) {
    minSize_ = QVClampSize(size);
    applyGeometryHints();
}

void GtkWindowImpl::setMaxSize(QVSize size) {
    maxSize_ = QVClampSize(size);
    applyGeometryHints();
}

void GtkWindowImpl::applyKeepAbove() {
    // Levels above normal, and a window covering its screen, float above others.
    gtk_window_set_keep_above(GTK_WINDOW(window_), level_ > QVNormalWindowLevel || coversScreen_);
}

void GtkWindowImpl::setLevel(int level) {
    level_ = level;
    applyKeepAbove();
}

void GtkWindowImpl::setCoversScreen(bool covers) {
    coversScreen_ = covers;
    applyKeepAbove();
}

void GtkWindowImpl::setStyleMask(uint32_t mask) {
    styleMask_ = mask;
    gtk_window_set_decorated(GTK_WINDOW(window_), (mask & QVTitledWindowMask) != 0);
}

void GtkWindowImpl::setOpaque(bool opaque) {
    opaque_ = opaque;
    gtk_widget_queue_draw(window_);
}

void GtkWindowImpl::setBackgroundColor(QVColor color) {
    background_ = color;
    gtk_widget_queue_draw(window_);
}

std::string GtkWindowImpl::title() const {
    const char* title = gtk_window_get_title(GTK_WINDOW(window_));
    return title ? title : "";
}

void GtkWindowImpl::setTitle(const std::string& title) {
    // X refuses a name longer than its request limit, and GDK exits on that
    // error: whatever the caller hands over, the window's name stays short
    // and valid UTF-8.
    constexpr glong kMaxTitleCharacters = 4096;
    gchar* valid = g_utf8_make_valid(title.c_str(), static_cast<gssize>(std::min(title.size(), size_t{1} << 16)));
    if (g_utf8_strlen(valid, -1) > kMaxTitleCharacters) {
        gchar* cut = g_utf8_substring(valid, 0, kMaxTitleCharacters);
        g_free(valid);
        valid = cut;
    }
    gtk_window_set_title(GTK_WINDOW(window_), valid);
    g_free(valid);
}

bool GtkWindowImpl::isVisible() const { return gtk_widget_get_visible(window_); }

bool GtkWindowImpl::isKeyWindow() const { return gtk_window_is_active(GTK_WINDOW(window_)); }

void GtkWindowImpl::makeKeyAndOrderFront() {
    syncViews();
    gtk_widget_show(root_);
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

void GtkWindowImpl::orderOut() {
    hiddenWithApplication_ = false; // hidden on its own: showing the application leaves it hidden
    gtk_widget_hide(window_);
}

void GtkWindowImpl::hideWithApplication() {
    if (closed_ || !gtk_widget_get_visible(window_)) return;
    hiddenWithApplication_ = true;
    gtk_widget_hide(window_);
}

void GtkWindowImpl::unhideWithApplication(bool activate) {
    if (!hiddenWithApplication_ || closed_) return;
    hiddenWithApplication_ = false;
    // Without activation the window manager is asked not to give the new window the focus.
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), activate);
    gtk_widget_show(window_);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), TRUE);
    applyFrame(frame_); // back where it was, whatever the window manager had in mind
    if (activate) gtk_window_present(GTK_WINDOW(window_));
}

void GtkWindowImpl::close() {
    if (closed_) return;
    closed_ = true;
    // A read waiting for the window's events ends with none.
    if (grabbed_) {
        gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
        grabbed_ = false;
    }
    if (waitingMask_ && platform_.runLoop().currentMode() == QVEventTrackingRunLoopMode) platform_.runLoop().stopModal(0);
    gtk_widget_hide(window_);
    platform_.application().removeWindowsItem(*this);
    if (delegate()) delegate()->windowWillClose();
}

uint32_t GtkWindowImpl::windowNumber() const {
    GdkWindow* window = window_ ? gtk_widget_get_window(window_) : nullptr;
    return window && GDK_IS_X11_WINDOW(window) ? static_cast<uint32_t>(GDK_WINDOW_XID(window)) : 0;
}

std::optional<Screen> GtkWindowImpl::screen() const {
    return screenHoldingMostOf(frame_, platform_.screens().screens());
}

void GtkWindowImpl::viewDidChange(View&) { scheduleSync(); }

void GtkWindowImpl::scheduleSync() {
    // A frame change moves several views, each telling of its change: their
    // widgets follow once, before GTK lays out and paints the next frame.
    if (!syncSource_) syncSource_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE + 5, &GtkWindowImpl::onSync, this, nullptr);
}

gboolean GtkWindowImpl::onSync(gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    self->syncSource_ = 0;
    self->syncViews();
    return G_SOURCE_REMOVE;
}

void GtkWindowImpl::detachChildren(GtkWidget* container) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* item = children; item; item = item->next) gtk_container_remove(GTK_CONTAINER(container), GTK_WIDGET(item->data));
    g_list_free(children);
}

GtkWidget* GtkWindowImpl::widgetFor(View& view) {
    auto found = mirrors_.find(&view);
    if (found != mirrors_.end() && !found->second.view.expired()) return found->second.widget;
    if (found != mirrors_.end()) { // a view that died left its address to this one
        g_object_unref(found->second.widget);
        mirrors_.erase(found);
    }
    GtkWidget* widget = nullptr;
    if (auto* native = dynamic_cast<NativeView*>(&view)) {
        widget = native->widget();
    } else {
        widget = viewContainerNew();
        g_object_set_data(G_OBJECT(widget), "qv-view", &view);
        g_signal_connect(widget, "draw", G_CALLBACK(onViewDraw), this);
    }
    g_object_ref_sink(widget);
    mirrors_[&view] = {view.weak_from_this(), widget};
    return widget;
}

void GtkWindowImpl::syncViews() {
    if (syncing_) return;
    syncing_ = true;
    if (syncSource_) g_source_remove(syncSource_);
    syncSource_ = 0;
    // Widgets of views that are gone leave the window.
    for (auto it = mirrors_.begin(); it != mirrors_.end();) {
        if (it->second.view.expired()) {
            GtkWidget* widget = it->second.widget;
            if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(parent), widget);
            // A disposed container destroys its children; views still alive must not go with it.
            if (isViewContainer(widget)) detachChildren(widget);
            g_object_unref(widget);
            it = mirrors_.erase(it);
        } else {
            ++it;
        }
    }
    // The root container is the part shown: the views of the whole frame sit
    // shifted by the part hidden to its left and above it.
    QVRect content = contentView_->frame();
    float hiddenLeft = shown_.origin.x - frame_.origin.x;
    float hiddenAbove = (frame_.origin.y + frame_.size.height) - (shown_.origin.y + shown_.size.height);
    for (const auto& subview : contentView_->subviews())
        syncView(*subview, content.size.height, hiddenLeft, hiddenAbove);
    // Children in the root that no view claims any more.
    std::vector<GtkWidget*> wanted;
    for (const auto& subview : contentView_->subviews()) wanted.push_back(widgetFor(*subview));
    GList* children = gtk_container_get_children(GTK_CONTAINER(root_));
    std::vector<GtkWidget*> present;
    for (GList* item = children; item; item = item->next) present.push_back(GTK_WIDGET(item->data));
    g_list_free(children);
    if (present != wanted) {
        for (GtkWidget* child : present) gtk_container_remove(GTK_CONTAINER(root_), child); // we hold references
        for (GtkWidget* child : wanted) gtk_container_add(GTK_CONTAINER(root_), child);
    }
    gtk_widget_queue_resize(root_);
    syncing_ = false;
}

void GtkWindowImpl::syncView(View& view, float containerHeight, float shiftLeft, float shiftUp) {
    GtkWidget* widget = widgetFor(view);
    QVRect frame = view.frame();
    // Views count y up from their container's bottom; GTK counts down from its
    // top. Edges are rounded, so that neighbouring views leave no gap.
    double x = static_cast<double>(frame.origin.x) - shiftLeft;
    double y = static_cast<double>(containerHeight) - frame.origin.y - frame.size.height - shiftUp;
    int left = x11Coordinate(x);
    int right = x11Coordinate(x + frame.size.width);
    int top = x11Coordinate(y);
    int bottom = x11Coordinate(y + frame.size.height);
    viewContainerPlace(widget, left, top, std::max(right - left, 0), std::max(bottom - top, 0));
    auto* native = dynamic_cast<NativeView*>(&view);
    gtk_widget_set_visible(widget, !view.isHidden() && (!native || native->nativeVisible()));
    if (view.needsDisplay()) gtk_widget_queue_draw(widget);
    if (native) return; // a native widget holds no views of ours
    std::vector<GtkWidget*> wanted;
    for (const auto& subview : view.subviews()) {
        syncView(*subview, frame.size.height, 0, 0);
        wanted.push_back(widgetFor(*subview));
    }
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    std::vector<GtkWidget*> present;
    for (GList* item = children; item; item = item->next) present.push_back(GTK_WIDGET(item->data));
    g_list_free(children);
    if (present != wanted) {
        for (GtkWidget* child : present) gtk_container_remove(GTK_CONTAINER(widget), child);
        for (GtkWidget* child : wanted) {
            if (GtkWidget* parent = gtk_widget_get_parent(child)) gtk_container_remove(GTK_CONTAINER(parent), child);
            gtk_container_add(GTK_CONTAINER(widget), child);
        }
    }
}

gboolean GtkWindowImpl::onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    if (!self->delegate() || self->delegate()->windowShouldClose()) self->close();
    return TRUE; // the window's owner destroys it
}

GdkFilterReturn GtkWindowImpl::filterXEvent(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    auto* event = static_cast<XEvent*>(xevent);
    if (event->type == ReparentNotify) {
        self->reparented_ = event->xreparent.parent != DefaultRootWindow(event->xreparent.display);
        return GDK_FILTER_CONTINUE;
    }
    if (event->type != ConfigureNotify || event->xconfigure.override_redirect) return GDK_FILTER_CONTINUE;
    if (event->xconfigure.send_event) {
        self->positionGuessed_ = false; // the window manager's word, in root coordinates
        return GDK_FILTER_CONTINUE;
    }
    // A real configure notification gives the position within the window's
    // parent, and GDK asks X for the root position of every one (a round
    // trip). Within the root that position is already the root position.
    // Within a window manager's frame the position has not changed unless the
    // frame moved: then it is the one asked for, if X now has the size asked
    // for, else the last one known. The window manager tells of a move of its
    // own with a notification of its own; what X ends with is checked once
    // things settle (confirmedGeometry).
    XConfigureEvent& configure = event->xconfigure;
    if (self->reparented_) {
        GdkWindow* gdkWindow = gtk_widget_get_window(self->window_);
        int scale = gdk_window_get_scale_factor(gdkWindow);
        int x = 0, y = 0;
        gdk_window_get_position(gdkWindow, &x, &y);
        if (configure.width == self->requested_.width * scale && configure.height == self->requested_.height * scale)
            x = self->requested_.x, y = self->requested_.y;
        configure.x = x * scale;
        configure.y = y * scale;
        self->positionGuessed_ = true;
    }
    configure.send_event = True;
    return GDK_FILTER_CONTINUE;
}

X11Rect GtkWindowImpl::confirmedGeometry() {
    if (positionGuessed_) {
        positionGuessed_ = false;
        if (GdkWindow* gdkWindow = gtk_widget_get_window(window_)) gdk_window_get_origin(gdkWindow, &seen_.x, &seen_.y);
    }
    return seen_;
}

gboolean GtkWindowImpl::onConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    if (self->tellingMonitor_) return FALSE; // our own notice to the web view (onConfigured)
    // GDK gives a toplevel's configure notification in root coordinates. A
    // burst of changes brings a burst of them; only the last one counts.
    self->configured_ = {event->x, event->y, event->width, event->height};
    if (!self->configureSource_)
        self->configureSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkWindowImpl::onConfigured, self, nullptr);
    // The web view asks X where the window is on every notification (four
    // round trips) only to learn which monitor it is on: GTK's own handling
    // runs here and the web view is told once the monitor has changed.
    GTK_WIDGET_GET_CLASS(widget)->configure_event(widget, event);
    g_signal_stop_emission_by_name(widget, "configure-event");
    return TRUE;
}

void GtkWindowImpl::tellWebViewOfMonitor() {
    // The monitor holding most of the window, from the screens already known.
    auto screen = screenHoldingMostOf(globalFromX11(seen_), platform_.screens().screens());
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* monitor = screen ? gdk_display_get_monitor(display, screen->number) : nullptr;
    if (monitor == monitorTold_) return;
    monitorTold_ = monitor;
    // The web view's handler reads the monitor from X itself; the
    // notification's contents are for no one else (GTK ignores one that names
    // no window).
    GdkEvent* notice = gdk_event_new(GDK_CONFIGURE);
    gboolean handled = FALSE;
    tellingMonitor_ = true;
    g_signal_emit_by_name(window_, "configure-event", notice, &handled);
    tellingMonitor_ = false;
    gdk_event_free(notice);
}

gboolean GtkWindowImpl::onConfigured(gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    self->configureSource_ = 0;
    self->seen_ = self->configured_;
    self->tellWebViewOfMonitor();
    X11Rect s = self->seen_;
    if (s.x == self->requested_.x && s.y == self->requested_.y && s.width == self->requested_.width &&
        s.height == self->requested_.height)
        return G_SOURCE_REMOVE; // what was asked for
    // Shortly after a request, another geometry is most likely an older one
    // arriving late; what X ends with is looked at once things settle.
    if (g_get_monotonic_time() - self->requestedAt_ < G_USEC_PER_SEC) {
        if (!self->settleTimer_) self->settleTimer_ = g_timeout_add(1100, &GtkWindowImpl::onSettled, self);
        return G_SOURCE_REMOVE;
    }
    self->adoptGeometry(self->seen_);
    // A guessed position is checked with X once things settle, not on every
    // notification of a burst.
    if (self->positionGuessed_) {
        self->adoptedGuess_ = true;
        if (!self->settleTimer_) self->settleTimer_ = g_timeout_add(1100, &GtkWindowImpl::onSettled, self);
    }
    return G_SOURCE_REMOVE;
}

gboolean GtkWindowImpl::onSettled(gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    self->settleTimer_ = 0;
    if (g_get_monotonic_time() - self->requestedAt_ < G_USEC_PER_SEC) {
        self->settleTimer_ = g_timeout_add(1100, &GtkWindowImpl::onSettled, self); // a newer request: wait for it
        return G_SOURCE_REMOVE;
    }
    X11Rect s = self->confirmedGeometry(), r = self->requested_;
    if (s.x != r.x || s.y != r.y || s.width != r.width || s.height != r.height || self->adoptedGuess_)
        self->adoptGeometry(s);
    self->adoptedGuess_ = false;
    return G_SOURCE_REMOVE;
}

void GtkWindowImpl::adoptGeometry(const X11Rect& geometry) {
    // The window manager or the user placed the window: that is now its frame.
    // A move of a window shown in part moves the whole frame along.
    QVRect seen = globalFromX11(geometry);
    QVRect frame = seen;
    if (shown_ != frame_ && seen.size == shown_.size)
        frame = QVClampRect(QVMakeRect(frame_.origin.x + (seen.origin.x - shown_.origin.x),
                                       frame_.origin.y + (seen.origin.y - shown_.origin.y), frame_.size.width,
                                       frame_.size.height));
    bool moved = frame.origin != frame_.origin;
    bool resized = frame.size != frame_.size;
    if (!moved && !resized) return;
    frame_ = frame;
    shown_ = seen;
    contentView_->setFrame(QVMakeRect(0, 0, frame.size.width, frame.size.height));
    scheduleSync();
    if (delegate()) {
        if (moved) delegate()->windowDidMove();
        if (resized) delegate()->windowDidResize();
    }
}

gboolean GtkWindowImpl::onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    QVColor color = self->background_;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, self->opaque_ ? 1.0 : color.alpha);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE; // the views draw on top
}

gboolean GtkWindowImpl::onViewDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    auto* view = static_cast<View*>(g_object_get_data(G_OBJECT(widget), "qv-view"));
    auto found = self->mirrors_.find(view);
    if (!view || found == self->mirrors_.end() || found->second.view.expired() || found->second.widget != widget)
        return FALSE;
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    cairo_save(cr);
    CairoDrawingContext context(cr, static_cast<float>(allocation.height),
                                self->platform_.layout().dataDirectory + "/images");
    view->draw(context, view->bounds());
    cairo_restore(cr);
    view->setNeedsDisplay(false);
    return FALSE; // the subviews draw on top
}

void GtkWindowImpl::onActiveChanged(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    bool active = gtk_window_is_active(GTK_WINDOW(self->window_));
    if (active == self->wasActive_) return;
    self->wasActive_ = active;
    if (!self->delegate()) return;
    if (active) self->delegate()->windowDidBecomeKey();
    else self->delegate()->windowDidResignKey();
}

// Pointer events. The window's event handler sees each left press, release
// and move and each entry and exit of the whole window first and says whether
// the web view gets it as well. While the handler reads events itself (a drag
// of the title bar, a press held on a title-bar button), or is still busy with
// an earlier one, events wait in a queue instead of reaching it again; what no
// read takes is dispatched as usual afterwards.

namespace {

std::vector<GtkWindowImpl*>& watchedWindows() {
    static std::vector<GtkWindowImpl*> windows;
    return windows;
}

bool isPointerEvent(GdkEventType type) {
    switch (type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
    case GDK_SCROLL:
    case GDK_GRAB_BROKEN:
        return true;
    default:
        return false;
    }
}

} // namespace

// GTK 3 offers no public signal that runs before the widget an event is
// meant for (the web view has a GDK window of its own, and its events never
// pass the toplevel's handlers unless it leaves them). So the window's
// pointer events are taken from the display's event handler, ahead of GTK's
// own dispatch, which everything else still goes through.
void GtkWindowImpl::watchPointerEvents(GtkWindowImpl* window, bool watch) {
    auto& windows = watchedWindows();
    static bool installed = false;
    if (watch) {
        windows.push_back(window);
        if (!installed) {
            gdk_event_handler_set(&GtkWindowImpl::dispatchDisplayEvent, nullptr, nullptr);
            installed = true;
        }
    } else {
        std::erase(windows, window);
    }
}

void GtkWindowImpl::abandonReads() {
    for (GtkWindowImpl* window : watchedWindows()) {
        window->abandoned_ = true;
        if (window->waitingMask_ && window->platform_.runLoop().currentMode() == QVEventTrackingRunLoopMode)
            window->platform_.runLoop().stopModal(0);
    }
}

void GtkWindowImpl::dispatchDisplayEvent(GdkEvent* event, gpointer) {
    if (isPointerEvent(event->type) && event->any.window) {
        GdkWindow* toplevel = gdk_window_get_toplevel(event->any.window);
        // A modal GTK grab elsewhere (an alert, a menu) keeps the window's events from its handler, as GTK would.
        GtkWidget* grab = gtk_grab_get_current();
        for (GtkWindowImpl* window : watchedWindows()) {
            if (gtk_widget_get_window(window->window_) != toplevel) continue;
            if (grab && gtk_widget_get_toplevel(grab) != window->window_) break;
            if (window->handlePointerEvent(event)) return; // taken
            break;
        }
    }
    gtk_main_do_event(event);
}

std::optional<EventType> GtkWindowImpl::eventTypeFor(GdkEvent* event) const {
    switch (event->type) {
    case GDK_BUTTON_PRESS:
        if (event->button.button == 1) return EventType::LeftMouseDown;
        if (event->button.button == 3) return EventType::RightMouseDown;
        return std::nullopt;
    case GDK_BUTTON_RELEASE:
        if (event->button.button == 1) return EventType::LeftMouseUp;
        return std::nullopt;
    case GDK_MOTION_NOTIFY:
        return (event->motion.state & GDK_BUTTON1_MASK) ? EventType::LeftMouseDragged : EventType::MouseMoved;
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY: {
        const GdkEventCrossing& crossing = event->crossing;
        // Only the edge of the whole window counts: crossings between the
        // window and the web view inside it are no entry or exit.
        if (crossing.window != gtk_widget_get_window(window_) || crossing.detail == GDK_NOTIFY_INFERIOR)
            return std::nullopt;
        if (crossing.mode == GDK_CROSSING_DEVICE_SWITCH) return std::nullopt;
        if (event->type == GDK_ENTER_NOTIFY) return EventType::MouseEntered;
        // Someone else taking the pointer leaves it where it is: no exit.
        if (crossing.mode == GDK_CROSSING_GRAB || crossing.mode == GDK_CROSSING_GTK_GRAB) return std::nullopt;
        return EventType::MouseExited;
    }
    default:
        return std::nullopt;
    }
}

bool GtkWindowImpl::handlePointerEvent(GdkEvent* event) {
    bool replay = replaying_;
    replaying_ = false;
    double rootX = 0, rootY = 0;
    gdk_event_get_root_coords(event, &rootX, &rootY);
    QVPoint global = globalPointFromX11(static_cast<int>(std::floor(rootX)), static_cast<int>(std::floor(rootY)));

    if (event->type == GDK_GRAB_BROKEN) {
        // Another client took the pointer from a running drag: the drag ends here.
        if (tracking_ && grabbed_ && !event->grab_broken.implicit) {
            grabbed_ = false;
            QV_LOG_DEBUG("The pointer was taken from the window during a drag");
            enqueue(EventType::LeftMouseUp, platform_.screens().mouseLocation(), nullptr);
        }
        return false;
    }
    std::optional<EventType> type = eventTypeFor(event);
    if (tracking_ || dispatchDepth_ > 0 || (!pending_.empty() && !replay)) {
        enqueue(type, global, event);
        if (!tracking_ && dispatchDepth_ == 0) scheduleFlush();
        return true;
    }
    if (!type) {
        // A double or triple click follows its press: to the web view only
        // when the press went there.
        if ((event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) && event->button.button == 1)
            return !pressForContent_;
        return false;
    }
    if (*type == EventType::MouseEntered || *type == EventType::MouseExited) {
        bool inside = *type == EventType::MouseEntered;
        if (inside == pointerInside_) return false; // told already
        pointerInside_ = inside;
    }
    GdkEvent* outer = gCurrentPointerEvent;
    gCurrentPointerEvent = event;
    bool forContent = deliver(*type, global);
    gCurrentPointerEvent = outer;
    if (*type == EventType::LeftMouseDown) pressForContent_ = forContent;
    return !forContent;
}

GdkEvent* GtkWindowImpl::currentPointerEvent() { return gCurrentPointerEvent; }

bool GtkWindowImpl::deliver(EventType type, QVPoint global) {
    WindowEventHandler* handler = eventHandler();
    if (!handler) return true;
    Event event;
    event.type = type;
    event.locationInWindow = {global.x - frame_.origin.x, global.y - frame_.origin.y};
    ++dispatchDepth_;
    bool forContent = handler->sendEvent(event);
    --dispatchDepth_;
    if (dispatchDepth_ == 0 && !tracking_ && (!pending_.empty() || reconcile_)) scheduleFlush();
    return forContent;
}

void GtkWindowImpl::enqueue(std::optional<EventType> type, QVPoint global, GdkEvent* original) {
    pending_.push_back({type, global, original ? gdk_event_copy(original) : nullptr});
    if (type && waitingMask_ && (*waitingMask_ & QVEventMaskFor(*type)) &&
        platform_.runLoop().currentMode() == QVEventTrackingRunLoopMode)
        platform_.runLoop().stopModal(0);
}

std::optional<Event> GtkWindowImpl::nextEventMatchingMask(uint64_t mask) {
    if (abandoned_) {
        endTracking();
        return std::nullopt;
    }
    if (!tracking_ && !closed_) beginTracking();
    for (;;) {
        while (!pending_.empty()) {
            Pending next = pending_.front();
            pending_.pop_front();
            if (next.original) gdk_event_free(next.original);
            if (!next.type || !(mask & QVEventMaskFor(*next.type))) continue; // not wanted: dropped
            if (*next.type == EventType::MouseEntered) pointerInside_ = true;
            if (*next.type == EventType::MouseExited) pointerInside_ = false;
            Event event;
            event.type = *next.type;
            event.locationInWindow = {next.global.x - frame_.origin.x, next.global.y - frame_.origin.y};
            if (*next.type == EventType::LeftMouseUp) endTracking();
            return event;
        }
        if (closed_ || abandoned_) {
            endTracking();
            return std::nullopt;
        }
        waitingMask_ = mask;
        platform_.runLoop().runModal(QVEventTrackingRunLoopMode);
        waitingMask_.reset();
    }
}

void GtkWindowImpl::beginTracking() {
    tracking_ = true;
    // The pointer belongs to the window until the release, wherever it goes.
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (!gdkWindow || !seat || !gdk_window_is_viewable(gdkWindow)) return;
    GdkGrabStatus status =
        gdk_seat_grab(seat, gdkWindow, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr, nullptr);
    grabbed_ = status == GDK_GRAB_SUCCESS;
    if (!grabbed_) QV_LOG_DEBUG("The window could not take the pointer for a drag (status %d)", static_cast<int>(status));
}

void GtkWindowImpl::endTracking() {
    if (grabbed_) {
        gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
        grabbed_ = false;
    }
    if (!tracking_) return;
    tracking_ = false;
    reconcile_ = true;
    scheduleFlush(); // what no read took, and where the pointer is now
}

void GtkWindowImpl::scheduleFlush() {
    if (!flushSource_) flushSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkWindowImpl::onFlush, this, nullptr);
}

gboolean GtkWindowImpl::onFlush(gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    self->flushSource_ = 0;
    if (self->tracking_ || self->dispatchDepth_ > 0) return G_SOURCE_REMOVE; // the next delivery comes back here
    if (!self->pending_.empty()) {
        Pending next = self->pending_.front();
        self->pending_.pop_front();
        if (next.original) {
            self->replaying_ = true;
            if (!self->handlePointerEvent(next.original)) gtk_main_do_event(next.original);
            self->replaying_ = false;
            gdk_event_free(next.original);
        } else if (next.type) {
            self->deliver(*next.type, next.global);
        }
        self->scheduleFlush();
        return G_SOURCE_REMOVE;
    }
    // Entries and exits during a drag went to the drag, which had no use for
    // them: the handler hears where the pointer ended up.
    if (!self->reconcile_) return G_SOURCE_REMOVE;
    self->reconcile_ = false;
    if (self->closed_ || !gtk_widget_get_visible(self->window_)) return G_SOURCE_REMOVE;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkWindow* own = gtk_widget_get_window(self->window_);
    if (!pointer || !own) return G_SOURCE_REMOVE;
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    bool inside = under && gdk_window_get_toplevel(under) == own;
    if (inside != self->pointerInside_) {
        self->pointerInside_ = inside;
        self->deliver(inside ? EventType::MouseEntered : EventType::MouseExited, self->platform_.screens().mouseLocation());
    }
    return G_SOURCE_REMOVE;
}

void GtkWindowImpl::freePending() {
    for (Pending& item : pending_)
        if (item.original) gdk_event_free(item.original);
    pending_.clear();
}

} // namespace qv::gtk
