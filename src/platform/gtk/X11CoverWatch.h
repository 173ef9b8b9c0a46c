#pragma once
// Whether other windows cover a top-level window whole, so that what it shows
// need not be drawn. X reports no visibility for a window with an alpha
// channel (the server redirects it), so the answer comes from the stacking
// order and the geometry of the windows above it, looked at shortly after the
// desktop's windows change and never otherwise.
#include <functional>

#include <gtk/gtk.h>

namespace qv::gtk {

class X11CoverWatch {
public:
    // changed hears of each change of the answer; the window starts uncovered.
    X11CoverWatch(GtkWidget* window, std::function<void(bool covered)> changed);
    ~X11CoverWatch();
    X11CoverWatch(const X11CoverWatch&) = delete;
    X11CoverWatch& operator=(const X11CoverWatch&) = delete;

    bool covered() const { return covered_; }
    // Asks for a look soon (the window itself was shown, moved or resized).
    void schedule();

private:
    static GdkFilterReturn rootEvent(GdkXEvent*, GdkEvent*, gpointer self);
    static gboolean look(gpointer self);
    void uncover();
    bool isCovered() const;

    GtkWidget* window_;
    std::function<void(bool)> changed_;
    GdkWindow* root_ = nullptr;
    guint lookSource_ = 0;
    bool covered_ = false;
};

} // namespace qv::gtk
