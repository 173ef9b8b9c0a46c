#pragma once

#include <memory>
#include <vector>

#include "support/QVGeometry.h"

namespace qv {

class Window;
class DrawingContext;

// A retained view: a frame in its superview's coordinates (origin at the
// bottom-left, y upwards), hidden and needs-display flags and subviews. The
// system's logic arranges the tree; a backend shows it and is told of changes
// through the window that holds the tree.
class View : public std::enable_shared_from_this<View> {
public:
    explicit View(QVRect frame = {}) : frame_(frame) {}
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    QVRect frame() const { return frame_; }
    virtual void setFrame(QVRect frame);

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);

    bool needsDisplay() const { return needsDisplay_; }
    void setNeedsDisplay(bool needsDisplay);

    // Whether subviews follow this view's size changes. Nothing in the system
    // relies on automatic resizing; the layout sets every frame itself.
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool autoresizes) { autoresizesSubviews_ = autoresizes; }

    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    View* superview() const { return superview_; }
    // The window whose content tree holds this view, or none.
    Window* window() const { return window_; }

    // Adds the view on top of the others; it leaves its former superview first.
    void addSubview(const std::shared_ptr<View>& view);
    void removeFromSuperview();

    // For the window whose content view this is.
    void setWindow(Window* window);

    // Draws the view itself (not its subviews) in its own coordinates, origin
    // at its bottom-left corner; the dirty rectangle is what needs drawing.
    virtual void draw(DrawingContext&, QVRect /*dirty*/) {}
    // The view's own rectangle: origin zero, its frame's size.
    QVRect bounds() const { return QVMakeRect(0, 0, frame_.size.width, frame_.size.height); }

private:
    void notifyChanged();

    QVRect frame_;
    bool hidden_ = false;
    bool needsDisplay_ = false;
    bool autoresizesSubviews_ = true;
    std::vector<std::shared_ptr<View>> subviews_;
    View* superview_ = nullptr;
    Window* window_ = nullptr;
};

} // namespace qv
