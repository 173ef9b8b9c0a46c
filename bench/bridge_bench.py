#!/usr/bin/env python3
"""Times the synchronous bridge call (page -> application -> page) in the real
application under Xvfb, for windowTitle and for a call carrying a 1 kB text,
beside the bare socket round trip between two processes and WebKitGTK's own
asynchronous message and reply, all measured in the same run, pinned to one
core and unpinned; and the time from launch to the page's first bridge call.

    dbus-run-session -- python3 bench/bridge_bench.py [build-dir] [--launch-only] [--runs N] [--returning]

--launch-only times the launch alone, N times (5 unless told), and breaks each
launch down by the application's own log: its first line, the page's URL set
on the web view, and the page's first call as the application logged it.
Each launch has new data folders, as a first launch has; with --returning
they all share one set, made by an untimed launch before them, as a user's
later launches do.
"""

import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))
ARGS = [a for a in sys.argv[1:]]
LAUNCH_ONLY = "--launch-only" in ARGS
RUNS = int(ARGS[ARGS.index("--runs") + 1]) if "--runs" in ARGS else 5
RETURNING = "--returning" in ARGS
POSITIONAL = [a for i, a in enumerate(ARGS) if not a.startswith("--") and (i == 0 or ARGS[i - 1] != "--runs")]
if POSITIONAL:
    os.environ["QV_BUILD_DIR"] = os.path.abspath(POSITIONAL[0])
import harness  # noqa: E402

BUILD = os.environ.get("QV_BUILD_DIR", os.path.join(HERE, "..", "build"))
PINGPONG = os.path.join(BUILD, "bench", "socket_pingpong")
WEBKIT_MESSAGE = os.path.join(BUILD, "bench", "webkit_message_bench")
WEBKIT_EXTENSION = os.path.join(BUILD, "bench", "webkit-message-extension")


def floor(pinned):
    command = ([ "taskset", "-c", "0"] if pinned else []) + [PINGPONG]
    line = subprocess.run(command, capture_output=True, text=True, check=True).stdout.strip()
    return float(line.split("median ")[1].split(" ")[0]), line


def webkit_message(desktop, pinned):
    command = (["taskset", "-c", "0"] if pinned else []) + [WEBKIT_MESSAGE, WEBKIT_EXTENSION, "15", "2000"]
    env = dict(os.environ, DISPLAY=desktop.display, GDK_BACKEND="x11")
    line = subprocess.run(command, capture_output=True, text=True, check=True, env=env, timeout=180).stdout.strip()
    line = [l for l in line.splitlines() if "median" in l][-1]
    return float(line.split("median ")[1].split(" ")[0]), line


def bridge(desktop, server, pinned, path="/bench.html"):
    # Affinity is inherited: the web process the application starts runs on the same core.
    app = harness.App(desktop, server, path, prefix=["taskset", "-c", "0"] if pinned else [])
    try:
        report = server.report("bench", timeout=120)
    finally:
        app.close()
    return statistics.median(report["perCallMicroseconds"]), report


def logged_at(log, text):
    """When the application logged the first line holding the text, in seconds since the epoch."""
    for line in log.splitlines():
        if text is None or text in line:
            try:
                return datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f").timestamp()
            except ValueError:
                continue
    return None


# Milestones of a launch in the application's log, each timed from the start of the process.
MILESTONES = (("first log line", None), ("URL set", "Setting main frame URL"), ("first call", "JSLog - first call"))


def launch_to_first_call(desktop, server, runs=5, returning=False):
    times = []
    steps = {name: [] for name, _ in MILESTONES}
    folders = tempfile.mkdtemp(prefix="quorvia-bench-") if returning else None
    env = {name: os.path.join(folders, name.lower()) for name in
           ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME")} if folders else None
    for run in range(-1 if returning else 0, runs):
        while not server.reports.empty():
            server.reports.get()
        start = time.time()
        app = harness.App(desktop, server, "/first.html", env)
        try:
            server.report("first", timeout=60)
            if run < 0:
                continue  # the user's first launch, which made the folders
            times.append(time.time() - start)
            log = app.log_text()
            for name, text in MILESTONES:
                at = logged_at(log, text)
                if at is not None:
                    steps[name].append(at - start)
        finally:
            app.close()
    if folders:
        shutil.rmtree(folders, ignore_errors=True)
    return statistics.median(times), times, steps


def main():
    desktop = harness.Desktop()
    server = harness.PageServer()
    try:
        for pinned in (() if LAUNCH_ONLY else (True, False)):
            label = "pinned to core 0" if pinned else "unpinned"
            floor_median, floor_line = floor(pinned)
            print("%s: %s" % (label, floor_line))
            for what, path in (("windowTitle", "/bench.html"), ("1 kB text argument", "/bench.html?text=1024")):
                bridge_median, _ = bridge(desktop, server, pinned, path)
                print("%s: bridge call (%s) median %.2f us; ratio to the socket floor %.2f" %
                      (label, what, bridge_median, bridge_median / floor_median))
            message_median, message_line = webkit_message(desktop, pinned)
            print("%s: %s; ratio to the socket floor %.2f" % (label, message_line, message_median / floor_median))
        median, times, steps = launch_to_first_call(desktop, server, RUNS, RETURNING)
        for name, _ in MILESTONES:
            if steps[name]:
                print("  %s: median %.3f s after the launch" % (name, statistics.median(steps[name])))
        print("launch to first bridge call%s: median %.2f s over %d launches (%s)" %
              (" (returning user)" if RETURNING else "", median, len(times), ", ".join("%.2f" % t for t in times)))
    finally:
        server.close()
        desktop.close()


if __name__ == "__main__":
    main()
