#pragma once

#include <functional>
#include <string>

#include "platform/Drawing.h"
#include "platform/View.h"

namespace qv {

// A button that draws an image, and its alternate image while pressed, and
// runs its action when clicked.
class Button : public View {
public:
    using View::View;
    void setImage(const std::string& name) { image_ = name; setNeedsDisplay(true); }
    const std::string& image() const { return image_; }
    void setAlternateImage(const std::string& name) { alternateImage_ = name; }
    const std::string& alternateImage() const { return alternateImage_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; setNeedsDisplay(true); }
    bool isHighlighted() const { return highlighted_; }
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    // A click: what the desktop calls when the button is pressed and released on it.
    void performClick() {
        if (action_) action_();
    }
    void draw(DrawingContext& context, QVRect) override {
        const std::string& name = highlighted_ && !alternateImage_.empty() ? alternateImage_ : image_;
        if (!name.empty()) context.drawImage(name, bounds());
    }

private:
    std::string image_;
    std::string alternateImage_;
    bool highlighted_ = false;
    std::function<void()> action_;
};

// A view that shows one image from the application's resources.
class ImageView : public View {
public:
    using View::View;
    void setImage(const std::string& name) { image_ = name; setNeedsDisplay(true); }
    const std::string& image() const { return image_; }
    void draw(DrawingContext& context, QVRect) override {
        if (!image_.empty()) context.drawImage(image_, bounds());
    }

private:
    std::string image_;
};

// A line of text.
class TextField : public View {
public:
    using View::View;
    void setText(const std::string& text) { text_ = text; setNeedsDisplay(true); }
    const std::string& text() const { return text_; }
    void draw(DrawingContext& context, QVRect) override {
        if (!text_.empty()) context.drawText(text_, bounds());
    }

private:
    std::string text_;
};

} // namespace qv
