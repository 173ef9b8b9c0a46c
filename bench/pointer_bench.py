#!/usr/bin/env python3
"""Prints how quickly pointer moves reach the page and how closely a title-bar drag follows the pointer.

Runs the real application under its own Xvfb, like the integration tests, with the
XTest helper pointer_probe from the same build:
    QV_BUILD_DIR=build dbus-run-session --config-file=tests/integration/session.conf -- \\
        python3 bench/pointer_bench.py [moves]

1. Move to page: the helper injects a move and waits until the page's move handler has
   answered by setting the window's title to the point it heard, which the helper sees
   as a property change on the X server: one clock, microseconds, the whole path (X to
   the application, the panel and document, the push to the web process, the page, a
   bridge call back, X) with one bridge call and one property change more than a move
   alone. Beside it, in the same run, the X server's own delivery of a move to a bare
   X client. Then a burst of moves faster than frames: how many the page hears.
   For the native part alone: with a self-hiding title bar, from the move into (or
   out of) the window until the window has grown (or shrunk) on the X server.
2. Title-bar drag: moves injected at a steady rate while the button is held; the
   window positions reached per second against the moves sent per second.
"""

import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "integration"))
import harness  # noqa: E402

PROBE = os.path.join(os.environ.get("QV_BUILD_DIR", harness.BUILD), "bench", "pointer_probe")


def probe(desktop, *args):
    return subprocess.run([PROBE] + [str(a) for a in args], env=desktop.env, capture_output=True, text=True,
                          timeout=300, check=True).stdout.split("\n")


def geometry(desktop, window_id):
    """(x, y, width, height) of a window in X11's space."""
    info = desktop.run("xwininfo", "-id", window_id)
    fields = dict(re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s*(-?\d+)", info, re.M))
    return tuple(int(fields[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def move_to_page(desktop, server, window_id, window, count):
    """Microseconds from each injected move to the page's answer, and how many moves of a fast burst the page hears."""
    x, y, width, height = window
    desktop.move_pointer(x + 20, y + 60)  # the first move into the window is not reported
    desktop.move_pointer(x + 21, y + 60)
    server.report("moves", timeout=10)
    lines = probe(desktop, "echo", window_id, count, x + 50, y + 80, x, y + height, 10000)
    echoes = [int(line.split()[2]) / 1000.0 for line in lines if line.startswith("echo ")]
    server.report("moves", timeout=10)
    probe(desktop, "inject", count, x + 50, y + 120, 3000)
    heard = server.report("moves", timeout=30)["heard"]
    return echoes, heard


def probe_hover(desktop, server, window_id):
    """Milliseconds from a move into the window to its title bar on the X server, and out again."""
    desktop.move_pointer(5, 5)
    server.release("autohide")  # the page turns the self-hiding title bar on
    server.report("autohide", timeout=10)
    time.sleep(0.5)
    x, y, width, height = geometry(desktop, window_id)
    lines = probe(desktop, "hover", window_id, 200, x + 200, y + height // 2, x + 200, y + height + 40)
    show = [int(l.split()[2]) / 1000.0 for l in lines if l.startswith("show ") and not l.endswith(" -1")]
    hide = [int(l.split()[2]) / 1000.0 for l in lines if l.startswith("hide ") and not l.endswith(" -1")]
    return show, hide


def drag(desktop, window_id, window, steps, interval_us, step):
    # Over the window first, so that a self-hiding title bar shows.
    desktop.move_pointer(window[0] + 200, window[1] + 60)
    desktop.move_pointer(window[0] + 201, window[1] + 60, settle=0.3)
    x, y = geometry(desktop, window_id)[:2]
    lines = probe(desktop, "drag", window_id, x + 200, y + 10, step, step, steps, interval_us)
    positions = [tuple(int(v) for v in line.split()[1:]) for line in lines if line.startswith("pos ")]
    start, sent, moves = (int(v) for v in next(l for l in lines if l.startswith("sent ")).split()[1:])
    during = [p for p in positions if p[0] <= sent]
    last = positions[-1][0] if positions else sent
    seconds = (sent - start) / 1e6
    return {"sent_rate": moves / seconds, "reached_rate": len(during) / seconds, "positions": len(positions),
            "moves": moves, "settle_ms": max(0, last - sent) / 1000.0,
            "final": tuple(int(v) for v in next(l for l in lines if l.startswith("done ")).split()[1:]),
            "expected": (x + step * steps, y + step * steps)}


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 600
    desktop = harness.Desktop()
    server = harness.PageServer()
    app = harness.App(desktop, server, "/pointer_bench.html")
    try:
        server.report("ready", timeout=30)
        desktop.wait_window("Quorvia")
        time.sleep(0.5)
        window_id = desktop.window_id("Quorvia")  # the page renames the window as it hears moves
        window = geometry(desktop, window_id)
        bare = [int(line.split()[2]) / 1000.0 for line in probe(desktop, "bare", count) if line.startswith("bare ")]
        echoes, heard = move_to_page(desktop, server, window_id, window, count)
        # Down and right, then back, so the window stays on the screen.
        hover = probe_hover(desktop, server, window_id)
        window = geometry(desktop, window_id)
        drags = [(interval, drag(desktop, window_id, geometry(desktop, window_id), 300, interval,
                                 1 if n % 2 == 0 else -1))
                 for n, interval in enumerate((8000, 4000, 1000))]
    finally:
        app.close()
        server.close()
        desktop.close()
    print("pointer move, injected until seen (median of the moves that arrived)")
    print("  bare X client, server delivery: %8.3f ms  (%d moves)" % (statistics.median(bare), len(bare)))
    print("  page move handler, to its answer:%8.3f ms  (%d of %d moves answered; p90 %.3f ms)" % (
        statistics.median(echoes), len(echoes), count, statistics.quantiles(echoes, n=10)[-1]))
    print("  a burst of %d moves 3 ms apart: the page heard %d" % (count, heard))
    show, hide = hover
    print("  native part: move in until the title bar shows %.3f ms, out until it hides %.3f ms (%d and %d rounds)" % (
        statistics.median(show), statistics.median(hide), len(show), len(hide)))
    print("title-bar drag, 300 moves of one pixel down and right (or back)")
    print("  %14s %16s %18s %16s %10s" % ("moves sent/s", "positions/s", "positions (all)", "settled after", "final ok"))
    for interval, row in drags:
        print("  %14.0f %16.0f %18d %13.1f ms %10s" % (row["sent_rate"], row["reached_rate"], row["positions"],
                                                     row["settle_ms"], row["final"] == row["expected"]))


if __name__ == "__main__":
    main()
