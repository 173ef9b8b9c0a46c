#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ScreenCapture.h"
#include "platform/gtk/X11ScreenCapture.h"

namespace qv::gtk {

// The desktop's capture for the system's logic: the X11 capture of the area
// that the screens cover together, in device pixels.
class GtkScreenCapture : public ScreenCapture {
public:
    // A capture of GDK's X display, or none (with the reason) where capture
    // is impossible: not an X display, a Wayland session, no Composite.
    static std::unique_ptr<GtkScreenCapture> create(std::string& unavailableReason);

    void prepare() override { capture_->prepare(); }
    std::vector<uint32_t> onScreenWindowList() override { return capture_->onScreenWindowList(); }
    std::vector<uint32_t> notificationWindowNumbers() override { return capture_->notificationWindowNumbers(); }
    std::optional<CapturedImage> captureWindows(const std::vector<uint32_t>& windows) override;

private:
    explicit GtkScreenCapture(std::unique_ptr<X11ScreenCapture> capture) : capture_(std::move(capture)) {}
    std::unique_ptr<X11ScreenCapture> capture_;
};

} // namespace qv::gtk
