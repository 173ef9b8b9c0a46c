/*
 * Keeps a tree of views, each owning its subviews by shared pointer while holding raw pointers to
 * its superview and window. Each change that affects drawing is reported to the window through
 * viewDidChange, and the window pointer is pushed down the whole subtree whenever a view is
 * attached or detached.
 */
#include "platform/View.h"

#include <algorithm>

#include "platform/Window.h"

namespace qv {

View::~View() {
    for (auto& subview : subviews_) {
        subview->superview_ = nullptr;
        subview->setWindow(nullptr);
    }
}

void View::setFrame(QVRect frame) {
    if (frame == frame_) return;
    frame_ = frame;
    notifyChanged();
}

void View::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    notifyChanged();
}

void View::setNeedsDisplay(bool needsDisplay) {
    needsDisplay_ = needsDisplay;
    if (needsDisplay) notifyChanged();
}

void View::addSubview(const std::shared_ptr<View>& view) {
    if (!view || view.get() == this) return;
    std::shared_ptr<View> keep = view; // removal from the old superview may drop the last reference
    keep->removeFromSuperview();
    keep->superview_ = this;
    subviews_.push_back(keep);
    keep->setWindow(window_);
    notifyChanged();
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    superview_ = nullptr;
    Window* window = window_;
    setWindow(nullptr);
    std::erase_if(parent->subviews_, [this](const std::shared_ptr<View>& v) { return v.get() == this; });
    // The change is reported on the parent, because this view has already lost its window and
    // could not report it through notifyChanged.
    if (window) window->viewDidChange(*parent);
}

void View::setWindow(Window* window) {
    window_ = window;
    for (auto& subview : subviews_) subview->setWindow(window);
}

void View::notifyChanged() {
    if (window_) window_->viewDidChange(*this);
}

} // namespace qv
