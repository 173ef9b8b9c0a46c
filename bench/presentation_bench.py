#!/usr/bin/env python3
"""Prints what the presentation monitors' polls cost the main thread, and the UI process's CPU while they poll.

Run from the repository, against a build that has the probe:
    QV_BUILD_DIR=build python3 bench/presentation_bench.py           # everything: about 5 minutes
    QV_BUILD_DIR=build python3 bench/presentation_bench.py --quick   # 1 round of polls, 1 CPU run of 10 s
    ... --polls N --rounds R --cpu-seconds S --cpu-runs R --no-polls --no-cpu
It needs dbus-daemon, dbus-run-session, xvfb-run (Xvfb, xauth); no X server for part 1.

1. One poll of each monitor (Keynote, PowerPoint), called directly in a loop by
   bench/presentation_probe on the real GTK platform and session-bus client, on a
   private dbus-daemon, in three situations:
     not running   no stand-in owns the application's name
     running, idle the stand-in (stage/bin/quorvia-standin) runs with nothing open
     show playing  the stand-in plays a 200-slide document, at slide 100
   For each: median, p10 and p90 of the wall time of one poll (steady clock, in
   microseconds, all rounds pooled, with each round's median beside), the
   main thread's CPU per poll, the requests the application answered per poll (the
   stand-in's own count before and after), the calls to the bus daemon itself per
   poll (counted in the probe), and the poll against the team's aim (0.2 ms not
   running, 2 ms playing). Then the bare round trip of one request to the bus and to
   the stand-in through the same connection: a poll costs about its requests times that.
2. The application (stage/bin/quorvia --demo under xvfb-run and dbus-run-session, its
   own XDG folders and session bus) with both monitors polling and no slideshow application: CPU of
   the UI process (utime+stime from /proc) over the window, in percent of one core,
   beside its web and network processes; median of the runs.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.path.abspath(os.environ.get("QV_BUILD_DIR", os.path.join(ROOT, "build")))
PROBE = os.path.join(BUILD, "stage", "bin", "presentation_probe")
STANDIN = os.path.join(BUILD, "stage", "bin", "quorvia-standin")
APP = os.path.join(BUILD, "stage", "bin", "quorvia")
SESSION_CONF = os.path.join(ROOT, "tests", "integration", "session.conf")
AIMS_MS = {"not running": 0.2, "show playing": 2.0}


class LineProcess:
    """A child spoken to line by line on its standard input and output."""

    def __init__(self, argv, env):
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        bufsize=1)

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def line(self):
        text = self.process.stdout.readline()
        if not text:
            raise RuntimeError("%s ended early" % self.process.args[0])
        return text.rstrip("\n")

    def expect(self, wanted):
        text = self.line()
        if text != wanted:
            raise RuntimeError("%s said %r, not %r" % (self.process.args[0], text, wanted))

    def close(self, command="quit"):
        if self.process.poll() is None:
            try:
                self.send(command)
                self.process.stdin.close()
                self.process.wait(10)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()


class StandIn(LineProcess):
    def __init__(self, which, env):
        super().__init__([STANDIN, "--" + which], env)
        self.expect("ready")

    def command(self, line):
        self.send(line)
        self.expect("ok")

    def count(self):
        self.send("count")
        answer = self.line()
        return int(answer.split()[1])


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def run_batch(probe, app, running, polls, standin, spacing_ms=0):
    """One batch of timed polls: each poll's ms, and the calls counted on both ends."""
    probe.send("batch %s %s %d %d" % (app, "running" if running else "stopped", polls, spacing_ms))
    ready = probe.line()
    if ready != "ready":
        raise RuntimeError("probe: " + ready)
    before = standin.count() if standin else None
    probe.send("go")
    result = {}
    while True:
        text = probe.line()
        if text == "done":
            break
        key, _, rest = text.partition(" ")
        result[key] = rest
    after = standin.count() if standin else None
    return {
        "times": [int(t) / 1e6 for t in result["times"].split()],
        "polls": polls,
        "cpu_ns": int(result["cpu"]),
        "standin_calls": (after - before) if standin else 0,
        "probe_app_calls": int(result["app"]),
        "bus_calls": int(result["bus"]),
    }


def summarise(batches):
    """Figures of one situation over all its batches: percentiles of all polls pooled, calls per poll."""
    times = [t for b in batches for t in b["times"]]
    polls = sum(b["polls"] for b in batches)
    return {
        "median": statistics.median(times),
        "p10": percentile(times, 0.10),
        "p90": percentile(times, 0.90),
        "max": max(times),
        "run_medians": [statistics.median(b["times"]) for b in batches],
        "polls": polls,
        "cpu": sum(b["cpu_ns"] for b in batches) / 1e6 / polls,
        "app_requests": sum(b["standin_calls"] for b in batches) / polls,
        "probe_app_calls": sum(b["probe_app_calls"] for b in batches) / polls,
        "bus_calls": sum(b["bus_calls"] for b in batches) / polls,
    }


def run_rtt(probe, app, count):
    probe.send("rtt %s %d" % (app, count))
    found = {}
    while True:
        text = probe.line()
        if text == "done":
            return found
        if text.startswith("error"):
            raise RuntimeError("probe: " + text)
        _, kind, *values = text.split()
        found[kind] = [int(v) / 1e6 for v in values]


def private_bus():
    """A dbus-daemon of our own (no service activation): its process and address."""
    daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + SESSION_CONF, "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = daemon.stdout.readline().strip()
    if not address:
        raise RuntimeError("dbus-daemon gave no address")
    return daemon, address


def measure_polls(polls, rtt_count, repeats):
    daemon, address = private_bus()
    # PowerPoint is the stand-in on the bus, even where LibreOffice is installed.
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, NO_AT_BRIDGE="1", QV_POWERPOINT_APPLICATION="bus")
    env.pop("DISPLAY", None)  # the monitors need no display; keep GTK off any X server
    env.pop("WAYLAND_DISPLAY", None)
    batches, round_trips = {}, {}
    probe = LineProcess([PROBE], env)
    try:
        probe.expect("started")
        # Rounds one after the other rather than each situation at once, so
        # that a busy spell of the shared machine spreads over all of them.
        for _ in range(repeats):
            for app, label in (("keynote", "Keynote"), ("powerpoint", "PowerPoint")):
                batches.setdefault((label, "not running"), []).append(run_batch(probe, app, False, polls, None))
                standin = StandIn(app, env)
                try:
                    batches.setdefault((label, "running, idle"), []).append(
                        run_batch(probe, app, True, polls, standin))
                    standin.command("open 200")
                    standin.command("start")
                    standin.command("goto 100")
                    batches.setdefault((label, "show playing"), []).append(
                        run_batch(probe, app, True, polls, standin))
                    for kind, values in run_rtt(probe, app, rtt_count).items():
                        round_trips.setdefault(label, {}).setdefault(kind, []).extend(values)
                finally:
                    standin.close()
    finally:
        probe.close()
        daemon.terminate()
        daemon.wait()
    rows = [(label, situation, summarise(found)) for (label, situation), found in batches.items()]
    rtts = {label: {kind: statistics.median(values) for kind, values in kinds.items()}
            for label, kinds in round_trips.items()}
    return rows, rtts


def standin_checked(situation):
    return situation != "not running"


def print_polls(rows, rtts):
    print("One poll on the main thread (%d polls each, in %d rounds; wall microseconds on the steady clock)" % (
        rows[0][2]["polls"], len(rows[0][2]["run_medians"])))
    header = "%-11s %-14s %9s %9s %9s %9s %9s %8s %8s %7s  %s" % (
        "monitor", "situation", "median", "p10", "p90", "max", "cpu/poll", "app req", "bus req", "/ rtt", "aim")
    print(header)
    print("-" * len(header))
    us = 1000.0
    for label, situation, r in rows:
        aim = AIMS_MS.get(situation)
        verdict = ""
        if aim is not None:
            verdict = "< %.0f us: %s (median %.3gx the aim)" % (aim * us, "met" if r["median"] < aim else "NOT met",
                                                                r["median"] / aim)
        if standin_checked(situation) and abs(r["app_requests"] - r["probe_app_calls"]) > 0.01:
            verdict += " (the probe sent %.2f calls per poll, the stand-in counted %.2f)" % (
                r["probe_app_calls"], r["app_requests"])
        ratio = "%7.1f" % (r["median"] / rtts[label]["app"]) if label in rtts else "%7s" % "-"
        print("%-11s %-14s %9.1f %9.1f %9.1f %9.1f %9.1f %8.2f %8.2f %s  %s" % (
            label, situation, r["median"] * us, r["p10"] * us, r["p90"] * us, r["max"] * us, r["cpu"] * us,
            r["app_requests"], r["bus_calls"], ratio, verdict))
    for label, situation, r in rows:
        print("  %-11s %-14s medians of the rounds (us): %s" % (
            label, situation, " ".join("%.1f" % (m * us) for m in r["run_medians"])))
    print("  cpu/poll: the main thread's CPU time inside the poll; app req: method calls the stand-in received per"
          " poll (its count command); bus req: calls to the bus daemon itself per poll, counted in the probe;"
          " / rtt: the median poll in bare stand-in round trips (below)")
    for label, found in rtts.items():
        burst = [k for k in found if k.startswith("burst")][0]
        print("  %s, bare round trips through the same connection, median: bus GetNameOwner %.1f us,"
              " stand-in Get %.1f us; %s Gets sent at once and all awaited %.1f us" % (
                  label, found["bus"] * us, found["app"] * us, burst[5:], found[burst] * us))
    for label, situation, r in rows:
        if situation == "not running" or label not in rtts:
            continue
        requests = r["app_requests"] + r["bus_calls"]
        estimate = r["app_requests"] * rtts[label]["app"] + r["bus_calls"] * rtts[label]["bus"]
        print("  %s, %s: %.0f sequential round trips x their bare cost = %.1f us, against the %.1f us median"
              " (%.0f%%); main thread on CPU %.0f%% of the poll" % (
                  label, situation, requests, estimate * us, r["median"] * us, 100.0 * estimate / r["median"],
                  100.0 * r["cpu"] / r["median"]))


# ---- the application's CPU while both monitors poll

def ticks_of(pid):
    """utime + stime of a process (all its threads), in clock ticks; None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as handle:
            fields = handle.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return int(fields[11]) + int(fields[12])  # fields 14 and 15 of the whole line


def processes():
    """pid -> (parent pid, command name) of every process we can see."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as handle:
                text = handle.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        found[int(entry)] = (int(text.rsplit(")", 1)[1].split()[1]), name)
    return found


def descendants(root):
    table = processes()
    children = {}
    for pid, (parent, _) in table.items():
        children.setdefault(parent, []).append(pid)
    result, stack = [], [root]
    while stack:
        pid = stack.pop()
        for child in children.get(pid, []):
            result.append((child, table[child][1]))
            stack.append(child)
    return result


def app_processes(session):
    """The UI process under the session, and its WebKit helpers (web, network) by name."""
    tree = descendants(session)
    ui = [pid for pid, name in tree if name == "quorvia"]
    if not ui:
        return None, {}
    helpers = {name: pid for pid, name in descendants(ui[0]) if name.startswith("WebKit")}
    return ui[0], helpers


def measure_cpu_once(seconds, settle):
    home = tempfile.mkdtemp(prefix="quorvia-pbench-")
    env = dict(os.environ, GDK_BACKEND="x11", NO_AT_BRIDGE="1", QV_POWERPOINT_APPLICATION="bus",
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_RUNTIME_DIR=os.path.join(home, "runtime"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    for key in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(key, None)
    log = open(os.path.join(home, "app.log"), "w")
    session = subprocess.Popen(
        ["dbus-run-session", "--config-file=" + SESSION_CONF, "--",
         "xvfb-run", "-a", "-s", "-screen 0 1440x900x24", APP, "--demo"],
        env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        deadline = time.time() + 30
        ui, helpers = None, {}
        while time.time() < deadline and (ui is None or not any("WebProces" in n for n in helpers)):
            time.sleep(0.2)
            ui, helpers = app_processes(session.pid)
        if ui is None:
            raise RuntimeError("the application did not start; see its log:\n" +
                               open(os.path.join(home, "app.log")).read()[-2000:])
        time.sleep(settle)  # the page loads and settles first
        ui, helpers = app_processes(session.pid)
        watched = dict(helpers, quorvia=ui)
        before = {name: ticks_of(pid) for name, pid in watched.items()}
        started = time.monotonic()
        time.sleep(seconds)
        after = {name: ticks_of(pid) for name, pid in watched.items()}
        elapsed = time.monotonic() - started
        hz = os.sysconf("SC_CLK_TCK")
        result = {}
        for name in watched:
            if before[name] is not None and after[name] is not None:
                result[name] = 100.0 * (after[name] - before[name]) / hz / elapsed
        if session.poll() is not None:
            raise RuntimeError("the application ended during the measurement")
        return result
    finally:
        # The application quits on SIGTERM; then its session ends by itself.
        ui, _ = app_processes(session.pid)
        if ui:
            os.kill(ui, signal.SIGTERM)
        try:
            session.wait(15)
        except subprocess.TimeoutExpired:
            os.killpg(session.pid, signal.SIGKILL)
            session.wait()
        log.close()
        shutil.rmtree(home, ignore_errors=True)


def measure_cpu(seconds, runs, settle):
    results = []
    for run in range(runs):
        result = measure_cpu_once(seconds, settle)
        print("  run %d: %s" % (run + 1, ", ".join("%s %.2f%%" % (n, v) for n, v in sorted(result.items()))),
              flush=True)
        results.append(result)
    names = sorted(set().union(*results))
    print("CPU over %d s with both monitors polling, no slideshow application running (percent of one core;"
          " median of %d run%s, after %d s to settle)" % (seconds, runs, "" if runs == 1 else "s", settle))
    for name in names:
        values = [r[name] for r in results if name in r]
        label = "UI process (quorvia)" if name == "quorvia" else name
        print("  %-26s median %6.2f%%   runs: %s" % (label, statistics.median(values),
                                                     " ".join("%.2f" % v for v in values)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--polls", type=int, default=500)
    parser.add_argument("--rounds", type=int, default=3, help="rounds of all the poll batches")
    parser.add_argument("--rtt", type=int, default=300, help="bare round trips timed per application and round")
    parser.add_argument("--cpu-seconds", type=int, default=60)
    parser.add_argument("--cpu-runs", type=int, default=3)
    parser.add_argument("--settle", type=int, default=10, help="seconds the application runs before the window")
    parser.add_argument("--quick", action="store_true", help="one round of polls, one CPU run of 10 s")
    parser.add_argument("--no-polls", action="store_true")
    parser.add_argument("--no-cpu", action="store_true")
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.cpu_seconds, args.cpu_runs, args.settle = 1, 10, 1, 5
    for path in (PROBE, STANDIN, APP):
        if not os.path.exists(path):
            sys.exit("%s is missing: build with scripts/build (QV_BUILD_DIR=%s)" % (path, BUILD))
    print("build %s, %d cores, load average %s" % (BUILD, os.cpu_count(), " ".join("%.2f" % v for v in os.getloadavg())))
    if not args.no_polls:
        rows, rtts = measure_polls(args.polls, args.rtt, args.rounds)
        print_polls(rows, rtts)
        print(flush=True)
    if not args.no_cpu:
        measure_cpu(args.cpu_seconds, args.cpu_runs, args.settle)


if __name__ == "__main__":
    main()
