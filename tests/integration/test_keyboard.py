"""Keyboard shortcuts of the page with real key presses: the window's, the
application's and the system's, the reload key and Escape in full screen."""

import os
import subprocess
import time
import unittest
import urllib.parse

import harness

# Runs no callback of its own: after it, every callback of the presses before has reported.
SENTINEL = ("F2", "#120")


class Keyboard(harness.AppTestCase):
    def start(self, env=None, **shortcuts):
        query = []
        for scope, keys in shortcuts.items():
            for key in keys if isinstance(keys, (list, tuple)) else [keys]:
                query.append((scope, key))
        self.start_app("/keyboard.html?" + urllib.parse.urlencode(query), env)
        ready = self.server.report("ready")
        self.desktop.wait_window("Quorvia")
        return ready

    def press(self, *keys, window="Quorvia"):
        for key in keys:
            self.desktop.key(window, key)

    def fired_until_sentinel(self):
        """The callbacks that ran, in order, up to the sentinel's; other reports are left out."""
        self.press(SENTINEL[0])
        fired = []
        while True:
            item = self.server.report("fired", timeout=15)
            if item["key"] == SENTINEL[1]:
                return fired
            fired.append((item["scope"], item["key"]))

    def test_a_window_shortcut_runs_once_per_press_with_and_without_modifiers(self):
        self.start(window=["S-q", "C-M-x", "s-#36", "#123", SENTINEL[1]])
        self.press("super+q", "super+q", "ctrl+alt+x", "shift+Return", "Left", "super+q")
        self.assertEqual(self.fired_until_sentinel(),
                         [("window", "S-q"), ("window", "S-q"), ("window", "C-M-x"), ("window", "s-#36"),
                          ("window", "#123"), ("window", "S-q")])

    def test_a_window_shortcut_runs_once_while_a_text_field_has_the_keyboard_and_other_keys_reach_the_field(self):
        self.start(window=["S-q", "C-M-x", SENTINEL[1]], focus="1")
        self.press("super+q", "a", "b", "ctrl+alt+x", "super+q", "c")
        self.press(SENTINEL[0])
        fired, field = [], None
        while True:
            item = self.server.report("fired", timeout=15)
            if item["key"] == SENTINEL[1]:
                field = item["field"]
                break
            fired.append(item["key"])
        self.assertEqual(fired, ["S-q", "C-M-x", "S-q"])
        # Keys without a shortcut are typed into the field, once each; the shortcuts' keys are not.
        self.assertEqual(field, "abc")

    def test_an_application_shortcut_wins_over_the_window_shortcut_for_the_same_keys(self):
        self.start(window=["C-M-x", "S-w", SENTINEL[1]], application="C-M-x")
        self.press("ctrl+alt+x", "super+w", "ctrl+alt+x")
        self.assertEqual(self.fired_until_sentinel(),
                         [("application", "C-M-x"), ("window", "S-w"), ("application", "C-M-x")])

    def test_a_system_shortcut_fires_for_presses_in_another_program_which_still_gets_them(self):
        self.start_app("/keyboard.html?" + urllib.parse.urlencode(
            [("global", "C-M-p"), ("global", "#120"), ("window", "C-M-p"), ("window", SENTINEL[1])]))
        self.server.report("ready")
        self.desktop.wait_window("Quorvia")
        # Another X client that prints every key event it gets.
        other = subprocess.Popen(["xev", "-event", "keyboard"], env=self.desktop.env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(other.kill)
        self.desktop.wait_window("Event Tester")
        self.press("ctrl+alt+p", "ctrl+alt+p", "F2", window="Event Tester")
        seen = []
        while True:
            item = self.server.report("fired", timeout=15)
            seen.append((item["scope"], item["key"]))
            if item["key"] == "#120":
                break
        self.assertEqual(seen, [("global", "C-M-p"), ("global", "C-M-p"), ("global", "#120")])
        other.terminate()
        output = other.communicate(timeout=10)[0]
        self.assertEqual(output.count("KeyPress event"), output.count("KeyRelease event"))
        self.assertEqual(len([l for l in output.splitlines() if "keysym 0x70, p)" in l]), 4)  # two presses, two releases
        self.assertIn("keysym 0xffbf, F2)", output)
        # The same keys typed into the poll window are the window's, not the system's.
        self.assertEqual(self.fired_until_sentinel(), [])
        self.press("ctrl+alt+p")
        self.assertEqual(self.fired_until_sentinel(), [("window", "C-M-p")])
        self.assertIn("Watching key presses system-wide", self.app.log_text())

    def test_the_system_key_stream_closes_when_the_last_system_shortcut_goes(self):
        self.start_app("/keyboard.html?" + urllib.parse.urlencode([("global", "C-M-p"), ("once", "1")]))
        self.server.report("ready")
        self.desktop.wait_window("Quorvia")
        log = self.app.log_text()
        self.assertEqual(log.count("Watching key presses system-wide"), 1)
        other = subprocess.Popen(["xev", "-event", "keyboard"], env=self.desktop.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(other.kill)
        self.desktop.wait_window("Event Tester")
        self.press("ctrl+alt+p", window="Event Tester")
        self.assertEqual(self.server.report("fired")["scope"], "global")  # and its callback removes it
        self.desktop.wait_until(lambda: "Stopped watching key presses system-wide" in self.app.log_text(),
                                "the system key stream to close")
        self.press("ctrl+alt+p", window="Event Tester")
        time.sleep(0.5)
        self.assertTrue(self.server.reports.empty(), "a removed system shortcut fired")

    def test_the_reload_key_reloads_the_page_while_debugging(self):
        ready = self.start({"QV_WEBVIEW_DEBUG": "yes"}, window=SENTINEL[1])
        self.assertEqual(ready["loads"], 1)
        self.press("r")
        self.assertEqual(self.server.report("ready")["loads"], 2)
        self.press("super+r")
        self.assertEqual(self.server.report("ready")["loads"], 3)

    def test_escape_in_full_screen_runs_the_window_escape_shortcut_and_leaves_full_screen(self):
        ready = self.start(window=["#53", SENTINEL[1]], fullScreen="1")
        self.assertTrue(ready["fullScreen"])
        size = lambda: self.desktop.windows().get("Quorvia", (0, 0, 0, 0))[2:]
        self.desktop.wait_until(lambda: size() == harness.SCREEN, "the window to cover the screen")
        self.press("Escape", SENTINEL[0])
        seen = []
        while True:
            item = self.server.report("fired", timeout=15)
            if item["key"] == SENTINEL[1]:
                break
            seen.append((item["scope"], item["key"]))
            in_full_screen = item["fullScreen"]
        # The shortcut runs for the press, and once more as full screen is cancelled.
        self.assertEqual(seen, [("window", "#53"), ("window", "#53")])
        self.assertFalse(in_full_screen)
        self.desktop.wait_until(lambda: size() == (400, 300), "the window to leave full screen")
        # Out of full screen, Escape is the page's shortcut alone.
        self.press("Escape")
        self.assertEqual(self.fired_until_sentinel(), [("window", "#53")])


if __name__ == "__main__":
    unittest.main()
