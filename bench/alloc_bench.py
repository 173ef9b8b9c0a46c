#!/usr/bin/env python3
"""Counts heap allocations per synchronous bridge call in the application and
in its web process, with a counting allocator preloaded into both (the web
process inherits the application's environment). The page (alloc.html) makes
its calls between two marks; at each mark both processes write their counts.
A run with many calls less a run with few calls, divided by the difference
in calls, leaves what one call allocates: the marks' own allocations and the
start-up cancel out. The main thread is where the calls run in both
processes; the other threads of the web process (the engine's compilers and
collector) add allocations that follow the page's loop, not the bridge.

Two settings: as shipped (GLib's slice allocator and WebKit's own heap keep
most of their objects away from malloc), and with every allocation through
malloc (G_SLICE=always-malloc, Malloc=1), which shows WebKit's and GLib's
allocations as well.

    dbus-run-session -- python3 bench/alloc_bench.py [build-dir] [calls]
"""

import os
import shutil
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))
if len(sys.argv) > 1:
    os.environ["QV_BUILD_DIR"] = os.path.abspath(sys.argv[1])
import harness  # noqa: E402

BUILD = os.environ.get("QV_BUILD_DIR", os.path.join(HERE, "..", "build"))
SHIM = os.path.join(BUILD, "bench", "libqv_alloc_count.so")
CALLS = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
FEW = 100
DUMP = signal.SIGRTMAX - 3  # what the counting allocator answers to

CALL_KINDS = (
    ("title", "windowTitle() -> text"),
    ("text", "setWindowBecomesActiveCallback(1 kB text)"),
    ("short", "setWindowBecomesActiveCallback(7-byte text)"),
    ("boolean", "setShouldAnimateWindowFrameChanges(boolean)"),
    ("number", "defaultWindowLevel() -> number"),
)
SETTINGS = (
    ("as shipped", {}),
    ("everything through malloc", {"G_SLICE": "always-malloc", "Malloc": "1"}),
)


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as handle:
                fields = handle.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def counts(directory, pids):
    """{process name: (all threads, main thread)} from every process of the application."""
    for pid in pids:
        try:
            os.unlink(os.path.join(directory, str(pid)))
        except FileNotFoundError:
            pass
        try:
            os.kill(pid, DUMP)
        except ProcessLookupError:
            pass
    result = {}
    deadline = time.time() + 10
    for pid in pids:
        path = os.path.join(directory, str(pid))
        while not os.path.exists(path) and time.time() < deadline:
            time.sleep(0.01)
        if not os.path.exists(path):
            continue  # not one the allocator was loaded into (taskset, a helper)
        words = open(path).read().split()
        name = " ".join(words[7:])
        result[name if name not in result else "%s %d" % (name, pid)] = (int(words[1]), int(words[3]))
    return result


def run(desktop, server, call, calls, extra_env):
    directory = tempfile.mkdtemp(prefix="quorvia-alloc-")
    env = dict(extra_env, LD_PRELOAD=SHIM, QV_ALLOC_COUNT_DIR=directory)
    app = harness.App(desktop, server, "/alloc.html?call=%s&calls=%d" % (call, calls), extra_env=env)
    try:
        marks = {}
        for name in ("start", "end"):
            server.report("alloc-mark", timeout=120)
            marks[name] = counts(directory, descendants(app.process.pid))
            server.release(name)
        server.report("alloc-done", timeout=60)
    finally:
        app.close()
        for name in ("start", "end"):
            server.gate(name).clear()
        shutil.rmtree(directory, ignore_errors=True)
    return {name: tuple(e - s for e, s in zip(marks["end"][name], marks["start"][name]))
            for name in marks["end"] if name in marks["start"]}


def main():
    if not os.path.exists(SHIM):
        sys.exit("no counting allocator at %s: build the bench directory first" % SHIM)
    desktop = harness.Desktop()
    server = harness.PageServer()
    try:
        for label, extra_env in SETTINGS:
            print("%s: allocations per call (all threads / main thread), %d calls less %d" % (label, CALLS, FEW))
            for call, what in CALL_KINDS:
                many = run(desktop, server, call, CALLS, extra_env)
                few = run(desktop, server, call, FEW, extra_env)
                parts = []
                for name in ("quorvia", "WebKitWebProces"):
                    if name not in many or name not in few:
                        parts.append("%s: not counted" % name)
                        continue
                    per = [(m - f) / float(CALLS - FEW) for m, f in zip(many[name], few[name])]
                    shown = "application" if name == "quorvia" else "web process"
                    parts.append("%s %.2f / %.2f" % (shown, per[0], per[1]))
                print("  %-48s %s" % (what, "; ".join(parts)))
    finally:
        server.close()
        desktop.close()


if __name__ == "__main__":
    main()
