#!/usr/bin/env python3
"""Prints what a PowerPoint poll costs the main thread when PowerPoint is
LibreOffice Impress, beside the same poll against the stand-in, and what one
call into LibreOffice's API costs from the adapter's side.

Run from the repository, against a build that has the probe and LibreOffice installed:
    QV_BUILD_DIR=build python3 bench/impress_bench.py [--polls 300]
It starts its own virtual display (xvfb-run must be on the path), private session
bus and throw-away LibreOffice profile. Prints, in ms: median, p10 and p90 of
one poll while a three-slide show plays (Impress, then the stand-in), the
requests per poll, and the median of a single LibreOffice API call (the show
controller's current slide, and the active document) timed in LibreOffice's
own Python over the same pipe the adapter uses.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from presentation_bench import (LineProcess, StandIn, percentile, private_bus, run_batch, PROBE, ROOT)  # noqa: E402

DRIVER = os.path.join(ROOT, "tests", "integration", "impress_driver.py")
SOFFICE = "/usr/lib/libreoffice/program/soffice"
# Polls 150 ms apart: like the real half-second ones, each starts afresh in the
# adapter, which keeps what it looked up for 0.1 s.
SPACING_MS = 150
API_TIMING = r"""
import time, uno
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
context = resolver.resolve("uno:pipe,name=quorvia-impress;urp;StarOffice.ComponentContext")
desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
document = desktop.getCurrentComponent()
controller = document.getPresentation().getController()
for name, call in (("slide", controller.getCurrentSlideIndex), ("document", desktop.getCurrentComponent)):
    times = []
    for _ in range(500):
        start = time.perf_counter_ns()
        call()
        times.append(time.perf_counter_ns() - start)
    times.sort()
    print(name, times[len(times) // 2] / 1e6)
"""


def summary(batch):
    times = batch["times"]
    return "%7.2f %7.2f %7.2f   %5.1f" % (percentile(times, 0.5), percentile(times, 0.1), percentile(times, 0.9),
                                          batch["probe_app_calls"] / batch["polls"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--polls", type=int, default=300)
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1440x900x24", sys.executable] + sys.argv)
    home = tempfile.mkdtemp(prefix="quorvia-impress-bench-")
    bus, address = private_bus()
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, XDG_CONFIG_HOME=os.path.join(home, "config"),
               SAL_USE_VCLPLUGIN="gen")
    settings = os.path.join(home, "config", "libreoffice", "4", "user")
    os.makedirs(settings)
    with open(os.path.join(settings, "registrymodifications.xcu"), "w") as handle:
        handle.write('<?xml version="1.0" encoding="UTF-8"?>\n<oor:items xmlns:oor="http://openoffice.org/2001/registry">\n'
                     '<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupConnectionURL" oor:op="fuse">'
                     '<value>pipe,name=quorvia-impress;urp;StarOffice.ComponentContext</value></prop></item>\n'
                     '</oor:items>\n')
    office = subprocess.Popen([SOFFICE, "--norestore", "--nologo", "--nodefault"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = LineProcess(["/usr/bin/python3", DRIVER], env)
    rows = []
    try:
        driver.expect("ready")
        for command in ("new", "start", "next"):
            driver.send(command)
            driver.expect("ok")
        probe = LineProcess([PROBE], dict(env, QV_POWERPOINT_APPLICATION="impress"))
        probe.expect("started")
        run_batch(probe, "powerpoint", True, 20, None)  # the adapter starts and connects
        time.sleep(2)
        rows.append(("Impress", run_batch(probe, "powerpoint", True, args.polls, None, SPACING_MS)))
        probe.close()
        api = subprocess.run(["/usr/bin/python3", "-c", API_TIMING], env=env, capture_output=True, text=True)
        standin = StandIn("powerpoint", env)
        for command in ("open 3", "start", "next"):
            standin.command(command)
        probe = LineProcess([PROBE], dict(env, QV_POWERPOINT_APPLICATION="bus"))
        probe.expect("started")
        rows.append(("stand-in", run_batch(probe, "powerpoint", True, args.polls, standin, SPACING_MS)))
        probe.close()
        standin.close()
    finally:
        driver.close()
        office.kill()
        office.wait()
        bus.kill()
    print("PowerPoint poll while a show plays, %d polls each (ms)" % args.polls)
    print("application   median     p10     p90   requests/poll")
    for name, batch in rows:
        print("%-12s %s" % (name, summary(batch)))
    print("ratio Impress / stand-in (medians): %.1f" %
          (percentile(rows[0][1]["times"], 0.5) / percentile(rows[1][1]["times"], 0.5)))
    print("one LibreOffice API call from its own Python, median of 500 (ms):")
    print(api.stdout.strip() or api.stderr.strip())


if __name__ == "__main__":
    main()
