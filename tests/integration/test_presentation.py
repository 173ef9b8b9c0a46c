"""Slideshow applications followed by the real application: a stand-in plays
Keynote or PowerPoint on the tests' private session bus, and the page reports
the callbacks it receives, in order, with their arguments and the status."""

import os
import queue
import signal
import subprocess
import time
import unittest

import harness

STANDIN = os.path.join(harness.BUILD, "stage", "bin", "quorvia-standin")


class StandIn:
    """One stand-in application, driven by line commands."""

    def __init__(self, which):
        self.process = subprocess.Popen([STANDIN, "--" + which], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)
        assert self.process.stdout.readline().strip() == "ready", "the stand-in did not own its name"

    def __call__(self, line):
        self.process.stdin.write(line + "\n")
        answer = self.process.stdout.readline().strip()
        assert answer == "ok" or answer.startswith("count"), "%s: %s" % (line, answer)
        return answer

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()


class PresentationCase(harness.AppTestCase):
    """A page that reports every slideshow callback, and ways to wait for them."""

    def setUp(self):
        self.ticks = []

    def start(self):
        self.start_app("/presentation.html")
        ready = self.next_event()
        self.assertEqual(ready["kind"], "ready")
        return ready

    def standin(self, which):
        standin = StandIn(which)
        self.addCleanup(standin.close)
        return standin

    def next_event(self, timeout=15):
        """The next report that is not a tick; ticks are kept aside."""
        deadline = time.time() + timeout
        while True:
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError("no callback within %ss" % timeout)
            try:
                item = self.server.reports.get(timeout=left)
            except queue.Empty:
                continue
            if item.get("kind") == "tick":
                self.ticks.append(item)
            else:
                return item

    def collect(self, seconds):
        """The callbacks reported within the time; ticks are kept aside."""
        events = []
        deadline = time.time() + seconds
        while time.time() < deadline:
            try:
                item = self.server.reports.get(timeout=max(0.01, deadline - time.time()))
            except queue.Empty:
                continue
            (self.ticks if item.get("kind") == "tick" else events).append(item)
        return events

    def expect(self, *kinds):
        """The next callbacks, which must be exactly these, in this order."""
        seen = [self.next_event() for _ in kinds]
        self.assertEqual([event["kind"] for event in seen], list(kinds))
        return seen

    def write_notes(self, n, app, text):
        self.server.values["notes-%d" % n] = {"app": app, "text": text}
        self.server.release("notes-%d" % n)
        self.assertEqual(self.expect("notes-written")[0]["n"], n)


class PresentationTest(PresentationCase):
    def test_keynote_show_reaches_the_page_in_order(self):
        ready = self.start()
        self.assertEqual(ready["keynote"], {"bodyText": "", "notes": "", "slideNumber": -1,
                                            "keynoteIsRunning": False, "keynoteIsInSlideshow": False})
        self.assertEqual(ready["handler"], "keynoteSwitched")
        keynote = self.standin("keynote")
        launch, = self.expect("keynote-launch")
        # The launch script runs before the slide is read.
        self.assertEqual(launch["status"]["keynoteIsRunning"], True)
        self.assertEqual(launch["status"]["slideNumber"], -1)

        keynote("open 3")
        switch, = self.expect("keynote-switch")
        self.assertEqual(switch["args"], ["Body 1", "", 1, True, False])
        self.assertEqual(switch["types"], ["string", "string", "number", "boolean", "boolean"])

        keynote("start")
        self.expect("keynote-start")
        keynote("next")
        switch, = self.expect("keynote-switch")
        self.assertEqual(switch["args"], ["Body 2", "", 2, True, True])

        # Notes written by the page reach the stand-in's slide, which the next poll reads back.
        self.write_notes(1, "keynote", "First line\nsecond line")
        switch, = self.expect("keynote-switch")
        self.assertEqual(switch["args"], ["Body 2", "First line\nsecond line", 2, True, True])

        keynote("stop")
        self.expect("keynote-stop")
        keynote("close")
        switch, = self.expect("keynote-switch")
        self.assertEqual(switch["args"], ["", "", -1, True, False])

        keynote("quit")
        quit, = self.expect("keynote-quit")
        self.assertEqual(quit["status"]["keynoteIsRunning"], False)
        # Relaunched, it is followed again.
        keynote = self.standin("keynote")
        self.expect("keynote-launch")
        keynote("open 1")
        switch, = self.expect("keynote-switch")
        self.assertEqual(switch["args"], ["Body 1", "", 1, True, False])

    def test_powerpoint_show_and_notes_with_its_line_ends(self):
        self.start()
        powerpoint = self.standin("powerpoint")
        self.expect("powerpoint-launch")
        powerpoint("open 4")
        switch, = self.expect("powerpoint-switch")
        self.assertEqual(switch["args"], ["Body 1\n", "", 1, True, False])
        powerpoint("goto 3")
        powerpoint("start")
        switch, start = self.expect("powerpoint-switch", "powerpoint-start")
        self.assertEqual(switch["args"], ["Body 3\n", "", 3, True, False])
        self.assertEqual(start["status"], {"bodyText": "Body 3\n", "notes": "", "slideNumber": 3,
                                           "powerPointIsRunning": True, "powerPointIsInSlideshow": True})

        self.write_notes(1, "powerpoint", "one\ntwo\r\nthree")
        switch, = self.expect("powerpoint-switch")
        self.assertEqual(switch["args"], ["Body 3\n", "one\r\ntwo\r\nthree", 3, True, True])

        powerpoint("pause")  # a paused show is not a running one
        self.expect("powerpoint-stop")
        # Quitting mid-show: the quit arrives, the last slide stays held.
        powerpoint("start")
        self.expect("powerpoint-start")
        powerpoint("quit")
        quit, = self.expect("powerpoint-quit")
        self.assertEqual(quit["status"]["powerPointIsRunning"], False)
        self.assertEqual(quit["status"]["powerPointIsInSlideshow"], True)
        self.assertEqual(quit["status"]["slideNumber"], 3)

    def test_a_hung_application_does_not_freeze_the_window(self):
        self.start()
        keynote = self.standin("keynote")
        self.expect("keynote-launch")
        keynote("open 2")
        keynote("start")
        self.expect("keynote-switch", "keynote-start")

        # Stopped, the stand-in keeps its name but answers nothing.
        keynote.process.send_signal(signal.SIGSTOP)
        self.ticks.clear()
        self.assertEqual(self.collect(5), [], "a callback while the application hangs")
        # Every bridge call answered within the request limit (1 s) and its
        # poll's remainder, and the page kept running throughout.
        self.assertGreaterEqual(len(self.ticks), 10)
        self.assertLess(max(tick["longest"] for tick in self.ticks), 2500, self.ticks)
        gaps = [b["at"] - a["at"] for a, b in zip(self.ticks, self.ticks[1:])]
        self.assertLess(max(gaps), 2500)

        # It vanishes in the middle of a hung request: the quit arrives.
        keynote.process.kill()
        keynote.process.wait()
        self.expect("keynote-quit")
        self.assertIn("Keynote poll abandoned: Keynote did not answer in time", self.app.log_text())


if __name__ == "__main__":
    unittest.main()
