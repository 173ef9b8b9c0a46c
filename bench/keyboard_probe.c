/* Injects key presses with XTest and times what the X server does with them.
 *   keyboard_probe title POLL_WINDOW COUNT KEYCODE
 *       presses go to whichever window has the keyboard; prints "title US" per press:
 *       injection to the poll window's title changing (its page's callback sets it).
 *   keyboard_probe other POLL_WINDOW COUNT KEYCODE
 *       opens a bare window of its own, gives it the keyboard, and prints per press
 *       "floor US" (injection to this client getting the press) and "title US".
 * Built by keyboard_bench.py: cc -O2 keyboard_probe.c -lX11 -lXtst */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long long now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

/* Waits for the next event, at most timeout_ms; 0 when none came. */
static int next_event(Display *d, XEvent *e, int timeout_ms) {
    long long end = now_us() + timeout_ms * 1000LL;
    while (!XPending(d)) {
        long long left = end - now_us();
        if (left <= 0) return 0;
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, (int)(left / 1000) + 1);
    }
    XNextEvent(d, e);
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s title|other POLL_WINDOW COUNT KEYCODE\n", argv[0]);
        return 2;
    }
    int other = strcmp(argv[1], "other") == 0;
    Window poll_window = (Window)strtoul(argv[2], NULL, 0);
    int count = atoi(argv[3]);
    unsigned keycode = (unsigned)atoi(argv[4]);
    Display *d = XOpenDisplay(NULL);
    int a, b, c, e;
    if (!d || !XTestQueryExtension(d, &a, &b, &c, &e)) {
        fprintf(stderr, "keyboard_probe: no display with XTest\n");
        return 1;
    }
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    XSelectInput(d, poll_window, PropertyChangeMask);
    Window own = 0;
    if (other) {
        own = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0);
        XStoreName(d, own, "keyboard probe");
        XSelectInput(d, own, KeyPressMask | StructureNotifyMask);
        XMapRaised(d, own);
        XEvent ev;
        do next_event(d, &ev, 2000); while (ev.type != MapNotify);
        XSetInputFocus(d, own, RevertToParent, CurrentTime);
        XSync(d, False);
    }
    for (int i = 0; i < count; ++i) {
        XEvent ev;
        while (XPending(d)) XNextEvent(d, &ev);
        long long start = now_us();
        XTestFakeKeyEvent(d, keycode, True, CurrentTime);
        XFlush(d);
        int got_title = 0, got_floor = !other;
        while (!(got_title && got_floor) && next_event(d, &ev, 2000)) {
            long long at = now_us();
            if (ev.type == PropertyNotify && ev.xproperty.window == poll_window && ev.xproperty.atom == net_name &&
                !got_title) {
                got_title = 1;
                printf("title %lld\n", at - start);
            } else if (ev.type == KeyPress && ev.xkey.window == own && !got_floor) {
                got_floor = 1;
                printf("floor %lld\n", at - start);
            }
        }
        if (!got_title) printf("missed\n");
        XTestFakeKeyEvent(d, keycode, False, CurrentTime);
        XFlush(d);
        struct timespec pause = {0, 15 * 1000000L};
        nanosleep(&pause, NULL);
    }
    fflush(stdout);
    XCloseDisplay(d);
    return 0;
}
