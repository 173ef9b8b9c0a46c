#include "platform/gtk/CairoDrawing.h"

#include <cmath>
#include <memory>

namespace qv::gtk {

namespace {

// Loaded once per name for the process; a missing image draws nothing.
cairo_surface_t* image(const std::string& directory, const std::string& name) {
    static std::map<std::string, cairo_surface_t*> cache;
    std::string path = directory + "/" + name + ".png";
    auto found = cache.find(path);
    if (found != cache.end()) return found->second;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        surface = nullptr;
    }
    cache[path] = surface;
    return surface;
}

// The image as the target's device keeps it: an image painted onto an X
// window's surface is otherwise sent to the X server again on every draw.
cairo_surface_t* deviceImage(cairo_surface_t* target, cairo_surface_t* image, int width, int height) {
    cairo_device_t* device = cairo_surface_get_device(target);
    if (!device || cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE) return image;
    static std::map<std::pair<cairo_device_t*, cairo_surface_t*>, cairo_surface_t*> cache;
    auto key = std::make_pair(device, image);
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    cairo_surface_t* copy = cairo_surface_create_similar(target, CAIRO_CONTENT_COLOR_ALPHA, width, height);
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        return image;
    }
    cache[key] = copy;
    return copy;
}

} // namespace

CairoDrawingContext::CairoDrawingContext(cairo_t* cr, float viewHeight, const std::string& imageDirectory)
    : cr_(cr), imageDirectory_(imageDirectory) {
    // y upwards, as the views count.
    cairo_translate(cr_, 0, viewHeight);
    cairo_scale(cr_, 1, -1);
}

void CairoDrawingContext::clipToRoundedRect(QVRect r, float rx, float) {
    double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height, radius = rx;
    cairo_new_path(cr_);
    cairo_arc(cr_, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr_, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr_, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr_, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
    cairo_clip(cr_);
}

void CairoDrawingContext::fill(QVRect r, QVColor c) {
    cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha);
    cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_fill(cr_);
}

void CairoDrawingContext::linearGradient(QVRect r, QVColor start, QVColor end, float angleDegrees) {
    double angle = angleDegrees * M_PI / 180.0;
    double dx = std::cos(angle), dy = std::sin(angle);
    double cx = r.origin.x + r.size.width / 2.0, cy = r.origin.y + r.size.height / 2.0;
    // Far enough along the direction to reach the rectangle's corners.
    double reach = std::fabs(r.size.width / 2.0 * dx) + std::fabs(r.size.height / 2.0 * dy);
    cairo_pattern_t* pattern = cairo_pattern_create_linear(cx - dx * reach, cy - dy * reach, cx + dx * reach, cy + dy * reach);
    cairo_pattern_add_color_stop_rgba(pattern, 0, start.red, start.green, start.blue, start.alpha);
    cairo_pattern_add_color_stop_rgba(pattern, 1, end.red, end.green, end.blue, end.alpha);
    cairo_set_source(cr_, pattern);
    cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_fill(cr_);
    cairo_pattern_destroy(pattern);
}

void CairoDrawingContext::drawImage(const std::string& name, QVRect r) {
    cairo_surface_t* surface = image(imageDirectory_, name);
    if (!surface) return;
    int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    if (width <= 0 || height <= 0) return;
    cairo_save(cr_);
    // Images are stored top row first: turn them the right way up.
    cairo_translate(cr_, r.origin.x, r.origin.y + r.size.height);
    cairo_scale(cr_, r.size.width / width, -r.size.height / height);
    cairo_set_source_surface(cr_, deviceImage(cairo_get_target(cr_), surface, width, height), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

void CairoDrawingContext::drawText(const std::string& text, QVRect r) {
    cairo_save(cr_);
    cairo_set_source_rgba(cr_, 0.9, 0.9, 0.9, 1);
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, 11);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, text.c_str(), &extents);
    double x = r.origin.x + (r.size.width - extents.width) / 2 - extents.x_bearing;
    double y = r.origin.y + (r.size.height - extents.height) / 2;
    cairo_translate(cr_, x, y);
    cairo_scale(cr_, 1, -1);
    cairo_move_to(cr_, 0, 0);
    cairo_show_text(cr_, text.c_str());
    cairo_restore(cr_);
}

} // namespace qv::gtk
