#!/usr/bin/env python3
"""Prints how quickly key presses reach the page's shortcut callbacks, per scope,
and what the system-wide key stream costs while nobody types.

Runs the real application under its own Xvfb, like the integration tests:
    QV_BUILD_DIR=build-keys dbus-run-session --config-file=tests/integration/session.conf -- \\
        python3 bench/keyboard_bench.py [presses] [idle-seconds]

Each press is injected with XTest by a small X client (keyboard_probe.c, built here
with cc); the page's callback sets the window title first thing, and the probe notes
when X reports the title change (monotonic clock, microseconds). So each figure is
injection to the start of the callback plus one bridge call and one X property
change. Beside them, in the same run, the X server's delivery of a press to a bare
X client (the floor). Then the UI process's CPU time over the idle period with a
system shortcut registered (the key stream open) and no key pressed.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "integration"))
import harness  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# X keycodes of F5, F6, F7: the page's window, application and system shortcuts.
WINDOW_KEY, APPLICATION_KEY, SYSTEM_KEY = 71, 72, 73


def build_probe():
    target = os.path.join(tempfile.mkdtemp(prefix="quorvia-bench-"), "keyboard_probe")
    subprocess.run(["cc", "-O2", "-o", target, os.path.join(HERE, "keyboard_probe.c"), "-lX11", "-lXtst"], check=True)
    return target


def probe(desktop, binary, mode, window, count, keycode):
    lines = subprocess.run([binary, mode, window, str(count), str(keycode)], env=desktop.env, capture_output=True,
                           text=True, timeout=600, check=True).stdout.split("\n")
    figures = {"title": [], "floor": [], "missed": 0}
    for line in lines:
        if line == "missed":
            figures["missed"] += 1
        elif line:
            kind, value = line.split()
            figures[kind].append(int(value))
    return figures


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def show(name, values, missed=0):
    if not values:
        print("%-44s no figures (missed %d)" % (name, missed))
        return
    print("%-44s median %7.0f us   p90 %7.0f us   (%d presses%s)" % (
        name, statistics.median(values), sorted(values)[int(len(values) * 0.9) - 1], len(values),
        ", %d missed" % missed if missed else ""))


def main():
    presses = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    idle = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    binary = build_probe()
    desktop, server = harness.Desktop(), harness.PageServer()
    app = None
    try:
        app = harness.App(desktop, server, "/keyboard_bench.html")
        server.report("ready")
        desktop.wait_window("Quorvia")
        window = desktop.window_id("Quorvia")
        desktop.run("xdotool", "windowactivate", "--sync", window)
        time.sleep(0.3)
        window_scope = probe(desktop, binary, "title", window, presses, WINDOW_KEY)
        application_scope = probe(desktop, binary, "title", window, presses, APPLICATION_KEY)
        other = probe(desktop, binary, "other", window, presses, SYSTEM_KEY)
        show("window shortcut (poll window focused)", window_scope["title"], window_scope["missed"])
        show("application shortcut (poll window focused)", application_scope["title"], application_scope["missed"])
        show("system shortcut (bare X client focused)", other["title"], other["missed"])
        show("floor: the press reaching the bare X client", other["floor"])

        pid = app.process.pid
        before, started = cpu_ticks(pid), time.time()
        time.sleep(idle)
        used = (cpu_ticks(pid) - before) / os.sysconf("SC_CLK_TCK")
        print("UI process CPU over %.0f s idle with a system shortcut: %.2f s (%.3f%% of one core)" % (
            time.time() - started, used, 100 * used / (time.time() - started)))
    finally:
        if app:
            app.close()
        server.close()
        desktop.close()


if __name__ == "__main__":
    main()
