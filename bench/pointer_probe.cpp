// Pointer timing helper for bench/pointer_bench.py: injects pointer motion
// with XTest and watches what the X server does with it. Prints one line per
// sample; the Python tool turns them into medians.
//
//   pointer_probe bare COUNT
//       A window of its own under the pointer: for each injected move, the
//       microseconds until the server delivers the motion to it.
//   pointer_probe inject COUNT X Y INTERVAL_US
//       Moves along a row starting at (X, Y), one pixel per move, printing
//       "move INDEX X Y WALLCLOCK_US" when each move has reached the server.
//   pointer_probe echo WINDOW COUNT X Y LEFT BOTTOM INTERVAL_US
//       Moves along a row starting at (X, Y) and, for each move, waits until
//       WINDOW's title reads "m x y" with the move's point in window
//       coordinates (LEFT and BOTTOM are the window's left and bottom edges in
//       X11's space); prints "echo INDEX MICROSECONDS" from the move reaching
//       the server to the title change, or "lost INDEX" after 200 ms.
//   pointer_probe hover WINDOW COUNT INX INY OUTX OUTY
//       With a self-hiding title bar: moves into WINDOW at (INX, INY) and out
//       to (OUTX, OUTY) in turn, printing "show INDEX MICROSECONDS" and
//       "hide INDEX MICROSECONDS" until the window's height changes.
//   pointer_probe drag WINDOW X Y DX DY STEPS INTERVAL_US
//       Presses at (X, Y), moves STEPS times by (DX, DY) and releases, while
//       printing "pos MONOTONIC_US X Y" for each new position of WINDOW
//       (an X window id) and "sent ..." / "done ..." summary lines.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <poll.h>

namespace {

long long microseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void sleepMicroseconds(long long us) {
    timespec pause{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    nanosleep(&pause, nullptr);
}

int bare(Display* display, int count) {
    int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True; // placed exactly, without the window manager
    attributes.event_mask = PointerMotionMask | ExposureMask;
    attributes.background_pixel = WhitePixel(display, screen);
    const int left = 1100, top = 500, size = 300;
    Window window = XCreateWindow(display, RootWindow(display, screen), left, top, size, size, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask | CWBackPixel,
                                  &attributes);
    XMapRaised(display, window);
    XEvent event;
    do XNextEvent(display, &event);
    while (event.type != Expose);
    XTestFakeMotionEvent(display, -1, left + 10, top + 10, CurrentTime);
    XSync(display, True); // the first move in, and anything before it, is not timed
    for (int i = 0; i < count; ++i) {
        int x = left + 20 + i % 200, y = top + 20 + (i / 200) % 200;
        long long start = microseconds(CLOCK_MONOTONIC);
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
        for (;;) {
            XNextEvent(display, &event);
            if (event.type == MotionNotify && event.xmotion.x_root == x && event.xmotion.y_root == y) break;
        }
        std::printf("bare %d %lld\n", i, microseconds(CLOCK_MONOTONIC) - start);
    }
    XDestroyWindow(display, window);
    XSync(display, False);
    return 0;
}

int inject(Display* display, int count, int x, int y, long long interval) {
    for (int i = 0; i < count; ++i) {
        int px = x + i % 300, py = y + (i / 300) * 2;
        XTestFakeMotionEvent(display, -1, px, py, CurrentTime);
        XSync(display, False); // the server has the move: that is when it counts as sent
        std::printf("move %d %d %d %lld\n", i, px, py, microseconds(CLOCK_REALTIME));
        sleepMicroseconds(interval);
    }
    std::fflush(stdout);
    return 0;
}

int echo(Display* display, Window window, int count, int x, int y, int left, int bottom, long long interval) {
    XSelectInput(display, window, PropertyChangeMask);
    Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    auto title = [&]() {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display, window, name, 0, 256, False, utf8, &type, &format, &items, &after, &data) ==
                Success && data) {
            text.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
        }
        return text;
    };
    for (int i = 0; i < count; ++i) {
        int px = x + i % 300, py = y + (i / 300) * 2;
        char expected[64];
        std::snprintf(expected, sizeof expected, "m %d %d", px - left, bottom - py);
        long long start = microseconds(CLOCK_MONOTONIC);
        XTestFakeMotionEvent(display, -1, px, py, CurrentTime);
        XSync(display, False);
        bool seen = false;
        while (!seen && microseconds(CLOCK_MONOTONIC) - start < 200000) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == PropertyNotify && event.xproperty.atom == name && title() == expected) seen = true;
            }
            if (!seen) {
                pollfd fd{ConnectionNumber(display), POLLIN, 0};
                poll(&fd, 1, 5);
            }
        }
        if (seen) std::printf("echo %d %lld\n", i, microseconds(CLOCK_MONOTONIC) - start);
        else std::printf("lost %d\n", i);
        sleepMicroseconds(interval);
    }
    return 0;
}

unsigned windowHeight(Display* display, Window window) {
    Window root;
    int x, y;
    unsigned width = 0, height = 0, border, depth;
    XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth);
    return height;
}

int hover(Display* display, Window window, int count, int inX, int inY, int outX, int outY) {
    XSelectInput(display, window, StructureNotifyMask);
    auto until = [&](int x, int y) -> long long {
        unsigned before = windowHeight(display, window);
        long long start = microseconds(CLOCK_MONOTONIC);
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
        while (microseconds(CLOCK_MONOTONIC) - start < 500000) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == ConfigureNotify && windowHeight(display, window) != before)
                    return microseconds(CLOCK_MONOTONIC) - start;
            }
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 5);
        }
        return -1;
    };
    for (int i = 0; i < count; ++i) {
        std::printf("show %d %lld\n", i, until(inX, inY));
        sleepMicroseconds(30000);
        std::printf("hide %d %lld\n", i, until(outX, outY));
        sleepMicroseconds(30000);
    }
    return 0;
}

bool rootPosition(Display* display, Window window, int& x, int& y) {
    Window child;
    return XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
}

int drag(Display* display, Window window, int x, int y, int dx, int dy, int steps, long long interval) {
    // Every move of the window shows as a configure notification of the
    // window itself or, when the window manager framed it, of its frame.
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, window, &root, &parent, &children, &count);
    if (children) XFree(children);
    Window moving = parent && parent != root ? parent : window;
    XSelectInput(display, root, SubstructureNotifyMask);
    XSelectInput(display, window, StructureNotifyMask);
    int lastX = 0, lastY = 0;
    rootPosition(display, moving, lastX, lastY);
    auto collect = [&]() {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != ConfigureNotify || event.xconfigure.window != moving || event.xconfigure.send_event) continue;
            int nx = event.xconfigure.x, ny = event.xconfigure.y;
            if (nx == lastX && ny == lastY) continue;
            lastX = nx;
            lastY = ny;
            std::printf("pos %lld %d %d\n", microseconds(CLOCK_MONOTONIC), nx, ny);
        }
    };
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    sleepMicroseconds(100000);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    sleepMicroseconds(100000);
    long long start = microseconds(CLOCK_MONOTONIC);
    for (int i = 1; i <= steps; ++i) {
        XTestFakeMotionEvent(display, -1, x + dx * i, y + dy * i, CurrentTime);
        XSync(display, False);
        collect();
        sleepMicroseconds(interval);
    }
    long long sent = microseconds(CLOCK_MONOTONIC);
    std::printf("sent %lld %lld %d\n", start, sent, steps);
    // Positions still coming after the last move.
    while (microseconds(CLOCK_MONOTONIC) - sent < 500000) {
        collect();
        sleepMicroseconds(1000);
    }
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    int finalX = 0, finalY = 0;
    rootPosition(display, window, finalX, finalY);
    std::printf("done %d %d\n", finalX, finalY);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pointer_probe bare|inject|drag ...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    int eventBase, errorBase, major, minor;
    if (!display || !XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        std::fprintf(stderr, "pointer_probe: no display with XTest\n");
        return 1;
    }
    int result = 2;
    if (!std::strcmp(argv[1], "bare")) result = bare(display, std::atoi(argv[2]));
    else if (!std::strcmp(argv[1], "inject") && argc == 6)
        result = inject(display, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoll(argv[5]));
    else if (!std::strcmp(argv[1], "echo") && argc == 9)
        result = echo(display, std::strtoul(argv[2], nullptr, 0), std::atoi(argv[3]), std::atoi(argv[4]),
                      std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]), std::atoll(argv[8]));
    else if (!std::strcmp(argv[1], "hover") && argc == 8)
        result = hover(display, std::strtoul(argv[2], nullptr, 0), std::atoi(argv[3]), std::atoi(argv[4]),
                       std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]));
    else if (!std::strcmp(argv[1], "drag") && argc == 9)
        result = drag(display, std::strtoul(argv[2], nullptr, 0), std::atoi(argv[3]), std::atoi(argv[4]),
                      std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]), std::atoll(argv[8]));
    XCloseDisplay(display);
    return result;
}
