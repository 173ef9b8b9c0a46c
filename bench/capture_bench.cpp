// The screen capture behind the solid-rectangle frame, on a real X display
// (run it under Xvfb at the screen size to measure, e.g.
//   xvfb-run -s "-screen 0 2880x1800x24" build/bench/capture_bench 21).
// A full-screen window shows a slide-like picture, painting it whenever X
// asks (as applications do), and a solid window stands for the poll window
// over part of it. Prints the median times of the capture alone, the capture
// with the conversion to the finder's matrix, the whole call apart from its
// quarter-second wait, and the plain transcription of the search on the same
// pixels; checks that the finder and the transcription give the same box and
// that the pixels under the stand-in are the picture's; prints the peak extra
// memory of one call. Then the same capture with the redirection set and
// dropped around every call instead of kept.
//   capture_bench [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "SlideBench.h"
#include "platform/gtk/X11ScreenCapture.h"
#include "screens/QVSolidRectangleFrame.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// A kB figure of this process from /proc/self/status.
long statusKB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Our own windows on their own connection: the slide, painted on every
// exposure, and the stand-in for the poll window.
struct Scene {
    Display* display;
    Window slide, poll;
    XImage* picture;
    GC gc;
    cv::Rect pollRect;

    Scene(const cv::Mat& rgb, cv::Rect pollArea) : pollRect(pollArea) {
        display = XOpenDisplay(nullptr);
        const int screen = DefaultScreen(display);
        Window root = RootWindow(display, screen);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixmap = None; // what the server shows is what we paint
        attributes.event_mask = ExposureMask;
        slide = XCreateWindow(display, root, 0, 0, rgb.cols, rgb.rows, 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect | CWBackPixmap | CWEventMask, &attributes);
        attributes.background_pixel = 0x22aa66;
        poll = XCreateWindow(display, root, pollArea.x, pollArea.y, pollArea.width, pollArea.height, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        // The picture as X wants it: blue, green, red and a spare byte.
        char* data = static_cast<char*>(std::malloc(size_t(rgb.cols) * rgb.rows * 4));
        picture = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0, data,
                               rgb.cols, rgb.rows, 32, 0);
        cv::Mat bgrx(rgb.rows, rgb.cols, CV_8UC4, data);
        cv::cvtColor(rgb, bgrx, cv::COLOR_RGB2BGRA);
        gc = XCreateGC(display, slide, 0, nullptr);
        XMapWindow(display, slide);
        XMapRaised(display, poll);
        XSync(display, False);
        pump(300);
    }
    ~Scene() {
        XDestroyImage(picture);
        XCloseDisplay(display);
    }
    // Repaints what X asks for, for a while.
    void pump(int ms) {
        auto start = Clock::now();
        while (msSince(start) < ms) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == Expose && event.xexpose.window == slide)
                    XPutImage(display, slide, gc, picture, event.xexpose.x, event.xexpose.y, event.xexpose.x,
                              event.xexpose.y, event.xexpose.width, event.xexpose.height);
            }
            XFlush(display);
            struct timespec pause{0, 2'000'000};
            nanosleep(&pause, nullptr);
        }
    }
};

struct Call {
    cv::Mat rgb;
    int box[4] = {0, 0, 0, 0};
    QVRect frame;
};

// What the poll document does, apart from the wait: list, leave the poll
// window out, capture, convert, search, convert the box.
template <typename Step>
Call call(qv::gtk::X11ScreenCapture& capture, uint32_t own, int width, int height, Step stopAfter) {
    Call result;
    std::vector<uint32_t> kept;
    const auto notifications = capture.notificationWindowNumbers();
    for (uint32_t number : capture.onScreenWindowList())
        if (number != own && std::find(notifications.begin(), notifications.end(), number) == notifications.end())
            kept.push_back(number);
    {
        auto captured = capture.captureWindows(kept, 0, 0, width, height);
        if (stopAfter(0) || !captured) return result;
        result.rgb = QVSolidRectangleFinder::MatFromUIImage(*captured);
    }
    if (stopAfter(1)) return result;
    QVSolidRectangleFinder::findLargestSolidRectangleFromMat(result.box[0], result.box[1], result.box[2], result.box[3],
                                                             result.rgb);
    const std::vector<qv::Screen> screens{qv::Screen{0, QVMakeRect(0, 0, float(width), float(height)),
                                                     QVMakeRect(0, 0, float(width), float(height)), 1}};
    const float scale = QVCaptureScale(screens);
    result.frame = QVSolidRectangleFrame(result.box[0], result.box[1], result.box[2], result.box[3], scale,
                                         QVCaptureOrigin(screens, scale))
                       .frame;
    return result;
}

bool sameUnderPoll(const cv::Mat& captured, const cv::Mat& picture, cv::Rect poll) {
    if (captured.empty()) return false;
    cv::Mat difference;
    cv::absdiff(captured(poll), picture(poll), difference);
    return cv::countNonZero(difference.reshape(1)) == 0;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    qv::gtk::X11ScreenCapture capture(nullptr);
    if (!capture.unavailableReason().empty()) {
        std::fprintf(stderr, "no capture: %s\n", capture.unavailableReason().c_str());
        return 2;
    }
    Display* display = capture.display();
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    const cv::Mat picture = makeSlide(cv::Size(width, height), 1, false); // taken as R, G, B
    const cv::Rect pollArea(width / 4, height / 3, width / 3, height / 4);
    Scene scene(picture, pollArea);
    const uint32_t own = static_cast<uint32_t>(scene.poll);
    std::printf("screen %dx%d, %d runs each, compositing manager: %s\n", width, height, runs,
                capture.compositingManagerRuns() ? "yes" : "no");

    // Redirection kept: set once, then the slide repaints what X asks for.
    capture.prepare();
    scene.pump(300);
    auto stopAt = [](int step) { return [step](int reached) { return reached == step; }; };
    auto median = [&](auto stop) {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            auto start = Clock::now();
            call(capture, own, width, height, stop);
            times.push_back(msSince(start));
        }
        return medianOf(times);
    };
    const double captureMs = median(stopAt(0));
    const double convertMs = median(stopAt(1));
    std::vector<double> wholeTimes, plainTimes;
    bool sameBoxes = true;
    Call last;
    for (int run = 0; run < runs; ++run) { // interleaved, so that drift hits both alike
        auto start = Clock::now();
        last = call(capture, own, width, height, stopAt(-1));
        wholeTimes.push_back(msSince(start));
        int plain[4];
        start = Clock::now();
        transcribedFind(last.rgb, plain[0], plain[1], plain[2], plain[3]);
        plainTimes.push_back(msSince(start));
        sameBoxes = sameBoxes && std::equal(plain, plain + 4, last.box);
    }
    const bool kept = sameUnderPoll(last.rgb, picture, pollArea);

    // The peak memory one call adds to the process (resident pages, from the
    // moment the peak was reset); the server's canvas and background are
    // beside it, width × height × 4 bytes each, for part of the call.
    const long before = statusKB("VmRSS:");
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    call(capture, own, width, height, stopAt(-1));
    const long peak = statusKB("VmHWM:");

    std::printf("%-46s %10.2f ms\n", "capture alone (list, composite, read)", captureMs);
    std::printf("%-46s %10.2f ms\n", "capture + conversion to the matrix", convertMs);
    std::printf("%-46s %10.2f ms\n", "whole call apart from the wait", medianOf(wholeTimes));
    std::printf("%-46s %10.2f ms\n", "plain transcription of the search alone", medianOf(plainTimes));
    std::printf("%-46s %10.2f\n", "whole call / plain transcription", medianOf(wholeTimes) / medianOf(plainTimes));
    std::printf("box (%d,%d %dx%d), frame (%g,%g %gx%g); same box as the transcription on every run: %s\n", last.box[0],
                last.box[1], last.box[2], last.box[3], last.frame.origin.x, last.frame.origin.y, last.frame.size.width,
                last.frame.size.height, sameBoxes ? "yes" : "NO");
    std::printf("pixels under the poll window are the picture's: %s\n", kept ? "yes" : "NO");
    std::printf("peak extra memory of one call: %.1f MB (client; picture %.1f MB as R, G, B)\n", (peak - before) / 1024.0,
                width * height * 3 / 1048576.0);

    // Redirection set and dropped around every call.
    capture.release();
    scene.pump(200);
    std::vector<double> perCall;
    int correct = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        capture.prepare();
        Call result = call(capture, own, width, height, stopAt(1));
        capture.release();
        perCall.push_back(msSince(start));
        correct += sameUnderPoll(result.rgb, picture, pollArea);
        scene.pump(50);
    }
    std::printf("%-46s %10.2f ms\n", "capture + conversion, redirected per call", medianOf(perCall));
    std::printf("per-call captures with the right pixels under the poll window: %d of %d\n", correct, runs);
    return sameBoxes && kept ? 0 : 1;
}
