#!/usr/bin/env python3
"""Prints how long animated frame changes and dances of growing windows hold the page.

Runs the real application under its own Xvfb, like the integration tests:
    QV_BUILD_DIR=build dbus-run-session --config-file=tests/integration/session.conf -- \
        python3 bench/window_timing.py
Each figure is the median of a few rounds, in milliseconds, as the page timed the call.
An animated frame change takes 200 ms and a dance two of them, whatever the size.
"""

import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "integration"))
import harness  # noqa: E402


def main():
    desktop = harness.Desktop()
    server = harness.PageServer()
    app = harness.App(desktop, server, "/hardening_window.html?case=timing")
    try:
        figures = server.report("timing", timeout=300)["figures"]
    finally:
        app.close()
        server.close()
        desktop.close()
    print("%8s %22s %22s" % ("size", "animated frame (ms)", "dance (ms)"))
    for row in figures:
        print("%8d %22.0f %22.0f" % (row["size"], statistics.median(row["animated"]), statistics.median(row["dance"])))


if __name__ == "__main__":
    main()
