#!/usr/bin/env python3
"""The application with its demo page open and nobody touching anything: CPU
of the application process and of its web process over a minute, the system
calls each makes meanwhile (strace -c, a second minute), and the application's
peak memory. It runs the application as scripts/run does (--demo) under Xvfb.

    dbus-run-session -- python3 bench/idle_bench.py [build-dir] [seconds]
"""

import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))
if len(sys.argv) > 1:
    os.environ["QV_BUILD_DIR"] = os.path.abspath(sys.argv[1])
import harness  # noqa: E402

SECONDS = int(sys.argv[2]) if len(sys.argv) > 2 else 60
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as handle:
                    if int(handle.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except OSError:
                pass
    return found


def web_process(pid):
    for child in children(pid):
        with open("/proc/%d/cmdline" % child, "rb") as handle:
            if b"WebKitWebProcess" in handle.read():
                return child
    return None


def status(pid, key):
    with open("/proc/%d/status" % pid) as handle:
        for line in handle:
            if line.startswith(key + ":"):
                return line.split(":", 1)[1].strip()
    return "?"


def strace_summary(pid, seconds):
    out = tempfile.mktemp(suffix=".strace")
    tracer = subprocess.Popen(["strace", "-c", "-f", "-p", str(pid), "-o", out],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(seconds)
    tracer.send_signal(2)
    tracer.wait(30)
    with open(out) as handle:
        text = handle.read()
    os.unlink(out)
    lines = [l for l in text.splitlines() if l.strip() and not l.startswith("---") and "% time" not in l]
    total = [l for l in lines if l.strip().endswith("total")]
    calls = int(total[0].split()[3]) if total else 0
    # Columns: % time, seconds, usecs/call, calls, [errors], name.
    top = ", ".join("%s %s" % (l.split()[-1], l.split()[3]) for l in lines[:6] if not l.strip().endswith("total"))
    return calls, top


def main():
    desktop = harness.Desktop()
    home = tempfile.mkdtemp(prefix="quorvia-idle-")
    env = dict(desktop.env, GDK_BACKEND="x11", NO_AT_BRIDGE="1",
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"))
    app = subprocess.Popen([harness.APP, "--demo"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 30
        web = None
        while web is None and time.time() < deadline:
            time.sleep(0.5)
            web = web_process(app.pid)
        time.sleep(10)  # the page loads and settles
        start = {p: cpu_seconds(p) for p in (app.pid, web)}
        began = time.time()
        time.sleep(SECONDS)
        elapsed = time.time() - began
        for name, pid in (("application", app.pid), ("web process", web)):
            share = 100 * (cpu_seconds(pid) - start[pid]) / elapsed
            print("idle %s: %.2f %% of a core over %.0f s" % (name, share, elapsed))
        print("application peak memory (VmHWM): %s; web process: %s" % (status(app.pid, "VmHWM"), status(web, "VmHWM")))
        for name, pid in (("application", app.pid), ("web process", web)):
            calls, top = strace_summary(pid, SECONDS)
            print("idle %s: %d system calls in %d s (strace -c -f): %s" % (name, calls, SECONDS, top))
    finally:
        app.terminate()
        app.wait(10)
        desktop.close()


if __name__ == "__main__":
    main()
