// The poll document's solid-rectangle frame: where on screen, leaving the
// poll window itself out, the largest solid-coloured rectangle lies.

#include <algorithm>

#include "document/QVPollDocument.h"
#include "screens/QVSolidRectangleFinder.h"
#include "screens/QVSolidRectangleFrame.h"
#include "support/QVLogger.h"

QVPollDocument::Text QVPollDocument::solidRectangleFrameJSON() {
    auto& platform = qv::platform();
    qv::ScreenCapture* capture = platform.screenCapture();
    // A missing screen capture is not an error: the rectangle stays empty and is still converted
    // and returned.
    if (capture) capture->prepare();
    // Gives whatever the page just changed on screen (a slide, the window) time to show.
    platform.runLoop().sleepForTimeInterval(0.25);

    // These zeros reach the conversion unchanged when there is no capture, so the answer is then a
    // zero-sized frame, with the scale and origin still applied.
    int x = 0, y = 0, width = 0, height = 0;
    if (capture) {
        cv::Mat image;
        {
            const std::vector<uint32_t> windows = capture->onScreenWindowList();
            const uint32_t own = panel_->window().windowNumber();
            QV_LOG_TRACE("Current Window ID: %i", static_cast<int>(own));
            const std::vector<uint32_t> notifications = capture->notificationWindowNumbers();
            QV_LOG_TRACE("Notification windows: %zu", notifications.size());
            std::vector<uint32_t> kept;
            kept.reserve(windows.size());
            for (uint32_t number : windows) {
                // The poll window's own number is dropped silently, notification windows are
                // dropped with a log line, and every other on-screen window goes into the capture;
                // the trace at the loop's end names every window, kept or not.
                if (number == own) {
                } else if (std::find(notifications.begin(), notifications.end(), number) != notifications.end()) {
                    QV_LOG_TRACE("Leaving out notification window ID: %i", static_cast<int>(number));
                } else {
                    kept.push_back(number);
                }
                QV_LOG_TRACE("Window ID: %i", static_cast<int>(number));
            }
            // When the capture fails, image stays an empty matrix and is still handed to the
            // finder.
            std::optional<qv::CapturedImage> captured = capture->captureWindows(kept);
            // The capture goes as soon as the matrix holds its pixels.
            if (captured) image = QVSolidRectangleFinder::MatFromUIImage(*captured);
        }
        // The finder writes x, y, width and height as out-parameters in capture pixels; they
        // become screen coordinates only in the conversion below.
        QVSolidRectangleFinder::findLargestSolidRectangleFromMat(x, y, width, height, image);
    }

    const std::vector<qv::Screen> screens = platform.screens().screens();
    const float scale = QVCaptureScale(screens);
    const QVPoint origin = QVCaptureOrigin(screens, scale);
    QV_LOG_DEBUG("Before origin and scale adjustment: (%i,%i) width = %i, height = %i", x, y, width, height);
    // The conversion takes the capture-pixel rectangle through one scale and origin derived from
    // all screens together; the unadjusted point is logged only, and the adjusted frame is what
    // the page receives.
    const QVSolidRectangleFrameConversion conversion = QVSolidRectangleFrame(x, y, width, height, scale, origin);
    QV_LOG_DEBUG("After origin and scale adjustment: (%f,%f)", conversion.unadjusted.x, conversion.unadjusted.y);
    return JSONForRect(conversion.frame);
}
