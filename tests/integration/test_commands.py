"""The page's commands on the real desktop: alerts read back from the dialog,
notifications reaching a stand-in service on the private bus, help pages
handed to a stand-in URL opener, the application menu from the title bar,
its keys and the status icon, hiding and showing the application."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICES = os.path.join(HERE, "standins", "desktop_services.py")
# Debian's interpreter, which has the GLib bindings the stand-ins need.
SYSTEM_PYTHON = "/usr/bin/python3"
SHOTS = os.environ.get("QV_SHOTS_DIR")
WARNING = ("Access for assistive devices is not currently enabled in System Preferences. Without this enabled, "
           "the global keyboard shortcuts won't work.")


def log_lines(app, pattern):
    return re.findall(pattern, app.log_text(), re.M)


class Service:
    """A stand-in desktop service; stops with the test."""

    def __init__(self, test, kind, *options):
        self.record = os.path.join(tempfile.mkdtemp(prefix="quorvia-service-"), "record.jsonl")
        self.process = subprocess.Popen([SYSTEM_PYTHON, SERVICES, kind, self.record] + list(options),
                                        stdout=subprocess.PIPE, text=True)
        test.addCleanup(self.stop)
        if self.process.stdout.readline().strip() != "ready":
            raise AssertionError("the stand-in %s service did not start" % kind)

    def entries(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as handle:
            return [json.loads(line) for line in handle if line.strip()]

    def wait_entries(self, count, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if len(self.entries()) >= count:
                return self.entries()
            time.sleep(0.1)
        raise AssertionError("the stand-in service saw %d calls, not %d" % (len(self.entries()), count))

    def stop(self):
        self.process.terminate()
        self.process.wait(5)
        shutil.rmtree(os.path.dirname(self.record), ignore_errors=True)


class Opener:
    """A stand-in web browser, made the desktop's default for http and https
    through the ordinary XDG desktop-entry and mimeapps.list lookup."""

    def __init__(self, test):
        self.root = tempfile.mkdtemp(prefix="quorvia-opener-")
        test.addCleanup(shutil.rmtree, self.root, True)
        self.record = os.path.join(self.root, "opened.txt")
        script = os.path.join(self.root, "opener.sh")
        with open(script, "w") as handle:
            handle.write('#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a" >> "%s"; done\n' % self.record)
        os.chmod(script, 0o755)
        os.makedirs(os.path.join(self.root, "data", "applications"))
        with open(os.path.join(self.root, "data", "applications", "quorvia-test-opener.desktop"), "w") as handle:
            handle.write("[Desktop Entry]\nType=Application\nName=Test opener\nExec=%s %%u\n"
                         "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % script)
        os.makedirs(os.path.join(self.root, "config"))
        with open(os.path.join(self.root, "config", "mimeapps.list"), "w") as handle:
            handle.write("[Default Applications]\nx-scheme-handler/http=quorvia-test-opener.desktop\n"
                         "x-scheme-handler/https=quorvia-test-opener.desktop\n")
        self.env = {"XDG_DATA_DIRS": os.path.join(self.root, "data") + ":/usr/local/share:/usr/share",
                    "XDG_CONFIG_DIRS": os.path.join(self.root, "config")}

    def opened(self, count=1, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(self.record):
                with open(self.record) as handle:
                    urls = handle.read().split()
                if len(urls) >= count:
                    return urls
            time.sleep(0.1)
        raise AssertionError("the opener was not handed %d URL(s)" % count)


class CommandsTestCase(harness.AppTestCase):
    def screenshot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.desktop.screenshot(os.path.join(SHOTS, name))

    def wait_log(self, app, pattern, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = log_lines(app, pattern)
            if found:
                return found
            time.sleep(0.1)
        raise AssertionError("the log never said %r" % pattern)

    def controls(self, app):
        """The alert's controls as the application laid them out: label -> (x, y, width, height) in the dialog."""
        found = {}
        for label, check, x, y, w, h in log_lines(app, r'Alert control "(.*)"( \(check box\))? at (\d+),(\d+) size (\d+)x(\d+)$'):
            found[label] = (int(x), int(y), int(w), int(h), bool(check))
        return found

    def click_control(self, dialog_name, control):
        x, y, width, height = self.desktop.windows()[dialog_name]
        self.desktop.move_pointer(x + control[0] + control[2] // 2, y + control[1] + control[3] // 2)
        self.desktop.run("xdotool", "click", "1")
        time.sleep(0.3)

    def assert_sheet_of(self, dialog_name, window_name="Quorvia"):
        """The dialog is attached to the poll window: transient for it, modal, centred on it."""
        transient = self.desktop.property(dialog_name, "WM_TRANSIENT_FOR")
        poll_id = int(self.desktop.window_id(window_name))
        self.assertIn("0x%x" % poll_id, transient)
        self.assertIn("_NET_WM_STATE_MODAL", self.desktop.property(dialog_name, "_NET_WM_STATE"))
        dx, dy, dw, dh = self.desktop.windows()[dialog_name]
        px, py, pw, ph = self.desktop.windows()[window_name]
        self.assertLessEqual(abs((dx + dw / 2) - (px + pw / 2)), 4)
        self.assertLessEqual(abs((dy + dh / 2) - (py + ph / 2)), 30)  # the window manager's title bar


class Alerts(CommandsTestCase):
    def test_an_alert_shows_the_title_bold_the_message_literally_and_one_ok_on_the_window(self):
        app = self.start_app("/commands.html?case=alert")
        self.assertEqual(self.server.report("alert"), {"kind": "alert", "returned": True, "error": None})
        self.desktop.wait_window("Poll saved")
        shown = self.wait_log(app, r"Alert shown: (.*)$")
        self.assertEqual(shown[-1], "Poll saved | Saved 100% of 5 %@ %d <b>bold?</b>")
        self.wait_log(app, r'Alert control "OK"')
        controls = self.controls(app)
        self.assertEqual(list(controls), ["OK"])
        self.assert_sheet_of("Poll saved")
        self.screenshot("alert.png")
        self.click_control("Poll saved", controls["OK"])
        self.desktop.wait_window("Poll saved", present=False)
        self.assertIsNone(app.process.poll())


# Makes the X server seem to have no RECORD extension to the application. Xvfb's own
# "-extension RECORD" would take XTEST away with it, and with it every click and key
# the tests send: xdotool then only moves the pointer.
NO_RECORD = os.path.join(harness.BUILD, "tests", "quorvia-no-record.so")


class AccessibilityWithoutKeyObservation(CommandsTestCase):
    def show_warning(self, env=None):
        env = dict(env or {}, LD_PRELOAD=NO_RECORD)
        app = self.start_app("/commands.html?case=accessibility", env)
        self.wait_log(app, r"System-wide shortcuts are off: the X server has no RECORD extension")
        self.server.report("checking")
        self.desktop.wait_window(WARNING)
        shown = self.wait_log(app, r"Alert shown: (.*)$")
        self.assertEqual(shown[-1], WARNING)
        self.wait_log(app, r'Alert control "Do not show this message again" \(check box\)')
        return app

    def test_the_warning_shows_on_the_window_and_the_page_waits_for_it(self):
        app = self.show_warning()
        controls = self.controls(app)
        self.assertEqual(sorted(controls), ["Continue Anyway", "Do not show this message again", "Learn how to enable"])
        self.assertTrue(controls["Do not show this message again"][4])
        self.assert_sheet_of(WARNING)
        self.screenshot("accessibility.png")
        time.sleep(1)
        self.assertTrue(self.server.reports.empty(), "the page's call returned before the answer")
        # Quitting while the sheet waits ends its loop: the application quits cleanly (checked at clean-up).

    def test_the_answer_saves_the_box_and_opens_the_help(self):
        opener = Opener(self)
        app = self.show_warning(opener.env)
        controls = self.controls(app)
        self.click_control(WARNING, controls["Do not show this message again"])
        self.click_control(WARNING, controls["Learn how to enable"])
        answered = self.server.report("answered")
        self.assertIsNone(answered["error"])
        self.assertEqual(answered["preferences"], {"visits": 7, "name": "Ann", "nested": {"a": [1, 2]},
                                                   "SuppressAccessibilityWarning": True})
        self.assertEqual(opener.opened(), [self.server.base + "/macpresenter#keyboard_shortcuts_not_working"])
        # Suppressed now: the next check shows nothing and returns.
        self.server.release("again")
        self.assertIsNone(self.server.report("again")["error"])
        self.assertEqual(len(log_lines(app, r"Alert shown: ")), 1)


class AccessibilityWithKeyObservation(CommandsTestCase):
    def test_no_warning_shows_where_system_wide_keys_are_observed(self):
        app = self.start_app("/commands.html?case=accessibility")
        self.server.report("checking")
        answered = self.server.report("answered")
        self.assertIsNone(answered["error"])
        self.assertNotIn("SuppressAccessibilityWarning", answered["preferences"])
        self.assertEqual(log_lines(app, r"Alert shown: "), [])


class Notifications(CommandsTestCase):
    def test_a_notification_reaches_the_desktops_service(self):
        service = Service(self, "notifications")
        self.start_app("/commands.html?case=notify")
        report = self.server.report("notified")
        self.assertIsNone(report["error"])
        entry = service.wait_entries(1)[0]
        self.assertEqual(entry["app"], "Quorvia")
        self.assertEqual(entry["summary"], "Quorvia")
        # The service reads markup, so the text travels escaped and shows literally.
        self.assertEqual(entry["body"], "Poll closed: 42% &lt;b&gt;voted&lt;/b&gt; &amp; more")
        self.assertEqual(entry["icon"], "")
        self.assertEqual(entry["actions"], [])
        self.assertEqual(entry["timeout"], -1)
        self.assertEqual(entry["hints"], {"urgency": 1, "desktop-entry": "org.quorvia.Quorvia"})

    def test_a_hung_service_holds_nothing_up(self):
        # A service that takes the call and never answers: the page's calls go on.
        service = Service(self, "notifications", "--hang")
        app = self.start_app("/commands.html?case=notify")
        report = self.server.report("notified")
        self.assertIsNone(report["error"])
        self.assertIsNotNone(report["frame"])
        service.wait_entries(1)
        self.assertIsNone(app.process.poll())

    def test_without_a_service_nothing_shows_and_the_call_returns(self):
        app = self.start_app("/commands.html?case=notify")
        self.assertIsNone(self.server.report("notified")["error"])
        self.wait_log(app, r"did not show a notification: .*org\.freedesktop\.Notifications")


class HelpAndMenu(CommandsTestCase):
    def test_the_help_url_goes_to_the_desktops_url_opener(self):
        opener = Opener(self)
        self.start_app("/commands.html?case=help", opener.env)
        self.assertIsNone(self.server.report("help")["error"])
        self.assertEqual(opener.opened(), [self.server.base + "/macpresenter"])

    def test_the_menu_opens_from_the_title_bar_below_the_window_and_its_keys_work(self):
        opener = Opener(self)
        app = self.start_app("/commands.html?case=menu", opener.env)
        self.assertEqual(self.server.report("ready"), {"kind": "ready", "level": 500, "logout": True})
        x, y, width, height = self.desktop.windows()["Quorvia"]
        self.desktop.move_pointer(x + width // 2, y + 10)  # the title bar
        self.desktop.run("xdotool", "click", "3")
        self.wait_log(app, r"Application menu opened")
        states = dict(log_lines(app, r"Menu item (\w+) is (enabled|disabled)$"))
        self.assertEqual(states, {"reopen": "enabled", "showMyHelp": "enabled", "showGettingStartedHelp": "enabled",
                                  "showSettingUpPresentationsHelp": "enabled", "showLivePresentationHelp": "enabled",
                                  "showTroubleshootingHelp": "enabled", "logout": "enabled",
                                  "toggleFullScreenMode": "disabled", "performMiniaturize": "enabled",
                                  "performClose": "enabled", "hide": "enabled", "terminate": "enabled"})
        self.wait_log(app, r"Menu opened\.  Reducing .* window level from 500 to 23")
        time.sleep(0.5)
        self.screenshot("menu.png")
        self.desktop.run("xdotool", "key", "Escape")
        self.wait_log(app, r"All menus closed, restoring .* window level to 500")
        # The keys: F1 for help, Ctrl+W closes the window and the application runs on.
        self.desktop.key("Quorvia", "F1")
        self.assertEqual(opener.opened(), [self.server.base + "/macpresenter"])
        self.desktop.key("Quorvia", "ctrl+w")
        self.desktop.wait_window("Quorvia", present=False)
        self.assertIsNone(app.process.poll())

    def test_the_status_icon_registers_and_carries_the_menu(self):
        watcher = Service(self, "watcher")
        app = self.start_app("/commands.html?case=menu")
        self.server.report("ready")
        entry = watcher.wait_entries(1)[0]
        self.assertEqual(entry["service"], entry["sender"])
        item = entry["service"]
        properties = self.desktop.run("gdbus", "call", "--session", "--dest", item, "--object-path",
                                      "/StatusNotifierItem", "--method", "org.freedesktop.DBus.Properties.GetAll",
                                      "org.kde.StatusNotifierItem")
        self.assertIn("'IconName': <'org.quorvia.Quorvia'>", properties)
        self.assertIn("'Title': <'Quorvia'>", properties)
        self.desktop.run("gdbus", "call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem",
                         "--method", "org.kde.StatusNotifierItem.ContextMenu", "1300", "20")
        self.wait_log(app, r"Application menu opened at 1300, 20")
        self.desktop.run("xdotool", "key", "Escape")
        self.wait_log(app, r"Application menu closed")
        # Activating it is asking for the application again: a closed window comes back.
        self.desktop.key("Quorvia", "ctrl+w")
        self.desktop.wait_window("Quorvia", present=False)
        self.desktop.run("gdbus", "call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem",
                         "--method", "org.kde.StatusNotifierItem.Activate", "0", "0")
        self.desktop.wait_window("Quorvia")

    def test_without_a_status_icon_host_there_is_no_icon_and_no_error(self):
        app = self.start_app("/commands.html?case=menu")
        self.server.report("ready")
        time.sleep(1)
        log = app.log_text()
        self.assertNotIn("[error]", log)
        self.assertNotIn("Status icon registered", log)


class HideAndShow(CommandsTestCase):
    def hide_and_show(self, activate):
        self.desktop.move_pointer(5, 5)
        app = self.start_app("/commands.html?case=hide&activate=%s" % ("true" if activate else "false"))
        self.server.report("hidden")
        self.desktop.wait_window("Quorvia", present=False)
        self.assertIn("IsUnMapped", self.desktop.run("xwininfo", "-name", "Quorvia"))
        self.server.release("show")
        self.server.report("shown")
        self.desktop.wait_window("Quorvia")
        # The move at the centre reaches the window's own handling and from there
        # the page's handler; the user's pointer stays where it was.
        self.assertEqual(self.server.report("moved"), {"kind": "moved", "x": 200, "y": 150, "width": 400, "height": 300})
        self.assertIn("x:5 y:5", self.desktop.run("xdotool", "getmouselocation"))
        self.assertEqual(self.desktop.windows()["Quorvia"][2:], (400, 300))
        return app

    def test_hide_takes_the_window_off_the_screen_and_show_brings_it_back_active(self):
        app = self.hide_and_show(True)
        self.wait_log(app, r"\[debug\] Unhiding with activation")
        focused = self.desktop.run("xdotool", "getwindowfocus").strip()
        self.assertEqual(focused, self.desktop.window_id("Quorvia"))

    def test_show_without_activation_leaves_the_focus_where_it_was(self):
        app = self.hide_and_show(False)
        self.wait_log(app, r"\[debug\] Unhiding without activation")
        focused = self.desktop.run("xdotool", "getwindowfocus").strip()
        self.assertNotEqual(focused, self.desktop.window_id("Quorvia"))


if __name__ == "__main__":
    unittest.main()
