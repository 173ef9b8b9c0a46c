#!/usr/bin/env python3
"""Times the synchronous bridge call (page -> application -> page) in the real
application under Xvfb, for windowTitle and for a call carrying a 1 kB text,
beside the bare socket round trip between two processes and WebKitGTK's own
asynchronous message and reply, all measured in the same run, pinned to one
core and unpinned; and the time from launch to the page's first bridge call.

    dbus-run-session -- python3 bench/bridge_bench.py [build-dir]
"""

import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))
if len(sys.argv) > 1:
    os.environ["QV_BUILD_DIR"] = os.path.abspath(sys.argv[1])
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


def launch_to_first_call(desktop, server, runs=5):
    times = []
    for _ in range(runs):
        start = time.time()
        app = harness.App(desktop, server, "/first.html")
        try:
            server.report("first", timeout=60)
            times.append(time.time() - start)
        finally:
            app.close()
    return statistics.median(times), times


def main():
    desktop = harness.Desktop()
    server = harness.PageServer()
    try:
        for pinned in (True, False):
            label = "pinned to core 0" if pinned else "unpinned"
            floor_median, floor_line = floor(pinned)
            print("%s: %s" % (label, floor_line))
            for what, path in (("windowTitle", "/bench.html"), ("1 kB text argument", "/bench.html?text=1024")):
                bridge_median, _ = bridge(desktop, server, pinned, path)
                print("%s: bridge call (%s) median %.2f us; ratio to the socket floor %.2f" %
                      (label, what, bridge_median, bridge_median / floor_median))
            message_median, message_line = webkit_message(desktop, pinned)
            print("%s: %s; ratio to the socket floor %.2f" % (label, message_line, message_median / floor_median))
        median, times = launch_to_first_call(desktop, server)
        print("launch to first bridge call: median %.2f s over %d launches (%s)" %
              (median, len(times), ", ".join("%.2f" % t for t in times)))
    finally:
        server.close()
        desktop.close()


if __name__ == "__main__":
    main()
