#!/usr/bin/env python3
"""Frame changes from the page as fast as it can make them (setWindowFrameJSON,
not animated): calls per second for a move with a resize and for a move alone,
beside the plainest bridge call (windowTitle) timed by the same page in the same
run, and whether the X window stands where the last call put it.

    dbus-run-session --config-file=tests/integration/session.conf -- python3 bench/frame_bench.py [build-dir]
"""

import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))
if len(sys.argv) > 1:
    os.environ["QV_BUILD_DIR"] = os.path.abspath(sys.argv[1])
import harness  # noqa: E402


def main():
    desktop = harness.Desktop()
    server = harness.PageServer()
    try:
        for label, path in (("move and resize", "/frame_bench.html"), ("move alone", "/frame_bench.html?only=move")):
            app = harness.App(desktop, server, path)
            try:
                report = server.report("frames", timeout=300)
                height = harness.SCREEN[1]
                expected = (123, height - 234 - 321, 456, 321)
                try:
                    desktop.wait_geometry("Quorvia", expected, timeout=5)
                    matches = "X geometry matches %s" % (expected,)
                except AssertionError as error:
                    matches = "X geometry DOES NOT match: %s" % error
            finally:
                app.close()
            rates, floor = report["callsPerSecond"], report["floorCallsPerSecond"]
            print("setWindowFrameJSON, %s: median %.0f calls/s (min %.0f, max %.0f) over %d batches; "
                  "windowTitle in the same run %.0f calls/s (ratio %.2f); %s" %
                  (label, statistics.median(rates), min(rates), max(rates), len(rates), statistics.median(floor),
                   statistics.median(rates) / statistics.median(floor), matches))
    finally:
        server.close()
        desktop.close()


if __name__ == "__main__":
    main()
