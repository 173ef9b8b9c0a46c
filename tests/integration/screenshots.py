#!/usr/bin/env python3
"""Screenshots of the poll window in its states, for a person to look at.

    dbus-run-session -- python3 tests/integration/screenshots.py OUTPUT-DIR [build-dir]
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
if len(sys.argv) > 2:
    os.environ["QV_BUILD_DIR"] = os.path.abspath(sys.argv[2])
import harness  # noqa: E402


def main():
    output = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "screenshots")
    os.makedirs(output, exist_ok=True)
    desktop = harness.Desktop()
    server = harness.PageServer()
    # The pointer away from the window, so a border set to hide itself stays hidden.
    desktop.run("xdotool", "mousemove", "1400", "880")
    app = harness.App(desktop, server, "/shots.html")
    try:
        for state in ("border-shown", "not-resizable", "border-hidden", "full-screen", "restored"):
            report = server.report(state)
            time.sleep(0.6)
            path = os.path.join(output, state + ".png")
            desktop.screenshot(path)
            print("%s: %s -> %s" % (state, report["frame"], path))
            server.release(state)
    finally:
        app.close()
        server.close()
        desktop.close()


if __name__ == "__main__":
    main()
