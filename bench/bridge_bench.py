#!/usr/bin/env python3
"""Times the synchronous bridge call (page -> application -> page) in the real
application under Xvfb, beside the bare socket round trip between two
processes measured in the same run, pinned to one core and unpinned; and the
time from launch to the page's first bridge call.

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


def floor(pinned):
    command = ([ "taskset", "-c", "0"] if pinned else []) + [PINGPONG]
    line = subprocess.run(command, capture_output=True, text=True, check=True).stdout.strip()
    return float(line.split("median ")[1].split(" ")[0]), line


def bridge(desktop, server, pinned):
    # Affinity is inherited: the web process the application starts runs on the same core.
    app = harness.App(desktop, server, "/bench.html", prefix=["taskset", "-c", "0"] if pinned else [])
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
            bridge_median, _ = bridge(desktop, server, pinned)
            floor_median, floor_line = floor(pinned)
            print("%s: bridge call median %.2f us; %s; ratio %.1f" %
                  (label, bridge_median, floor_line, bridge_median / floor_median))
        median, times = launch_to_first_call(desktop, server)
        print("launch to first bridge call: median %.2f s over %d launches (%s)" %
              (median, len(times), ", ".join("%.2f" % t for t in times)))
    finally:
        server.close()
        desktop.close()


if __name__ == "__main__":
    main()
