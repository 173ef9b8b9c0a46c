"""The bridge through a real browser engine: the application under Xvfb."""

import os
import subprocess
import time
import unittest

import harness


def page_names():
    with open(os.path.join(harness.HERE, "..", "unit", "fixtures", "page_names.txt")) as fixture:
        return sorted(line.split("|")[0] for line in fixture if line.strip() and not line.startswith("#"))


class Bridge(harness.AppTestCase):
    def start(self, path, **env):
        return self.start_app(path, env)

    def test_object_holds_exactly_the_page_names(self):
        self.start("/names.html")
        report = self.server.report("names")
        self.assertEqual(report["type"], "object")
        self.assertEqual(report["names"], page_names())
        self.assertEqual(len(report["names"]), 117)
        self.assertEqual(report["hidden"], [])

    def test_calls_return_their_values_synchronously(self):
        app = self.start("/calls.html")
        r = self.server.report("calls")
        self.assertIs(r["log"], True)
        self.assertIs(r["logNumber"], True)
        self.assertEqual(r["title"], "Quorvia")
        self.assertEqual(r["numberTitle"], "1234.5")
        self.assertEqual(r["stored"], "minimized()")
        self.assertEqual(r["empty"], "")
        self.assertIsNone(r["cleared"])
        self.assertIsNone(r["missingArgument"])
        self.assertEqual(r["preferencesBefore"], "{}")
        self.assertEqual(r["preferencesAfter"], {"a": 1, "list": [1, "two", True], "nested": {"x": 0.5}})
        self.assertEqual(r["preferencesKept"], r["preferencesAfter"])
        self.assertEqual(r["notYet"], [False, None, None])  # operations built later answer empty values
        self.assertEqual(r["kinds"], [0, True, ["nonactivating"], "string"])
        self.assertNotIn("removeAll", r)  # a call without a result answers undefined
        log = app.log_text()
        self.assertIn("[info] JSLog - hello from the page", log)
        self.assertIn("[info] JSLog - 42", log)
        self.assertIn("[error] Error parsing JSON to set preferences", log)

    def test_a_reload_publishes_again_without_callbacks(self):
        app = self.start("/reload.html")
        self.assertEqual(self.server.report("before")["handler"], "onSlide")
        after = self.server.report("after")
        self.assertEqual(after["type"], "object")
        self.assertIsNone(after["handler"])
        self.assertIsNone(after["launch"])
        self.assertEqual(after["names"], 117)
        self.assertIn("[debug] Removing all callbacks", app.log_text())

    def test_inner_frames_get_no_object(self):
        self.start("/frames.html")
        report = self.server.report("frames")
        self.assertEqual(report["main"], "object")
        self.assertEqual(report["inner"], "undefined")
        self.assertEqual(report["callbackKept"], "launched()")

    def test_pages_of_another_origin_get_no_object(self):
        app = self.start("/origin.html")
        self.assertEqual(self.server.report("home")["type"], "object")
        foreign = self.server.report("foreign")
        self.assertEqual(foreign["host"], "localhost")
        self.assertEqual(foreign["type"], "undefined")
        self.assertIn("Not publishing QVPollDocument to a page of another origin: http://localhost:%d" % self.server.port,
                      app.log_text())

    def test_an_http_error_shows_the_alert_and_retry_loads_again(self):
        self.server.status["/retry.html"] = 404
        self.addCleanup(self.server.status.clear)
        app = self.start("/retry.html")
        self.desktop.wait_window("Connection error")
        self.assertIn("HTTP Error: status 404", app.log_text())
        shot = os.path.join(app.home, "alert.png")
        self.desktop.screenshot(shot)
        del self.server.status["/retry.html"]
        self.desktop.key("Connection error", "Return")  # Retry is the default button
        self.assertEqual(self.server.report("loaded")["type"], "object")
        self.desktop.wait_window("Connection error", present=False)

    def test_cancel_closes_the_document_and_the_application_keeps_running(self):
        self.server.status["/retry.html"] = 500
        self.addCleanup(self.server.status.clear)
        app = self.start("/retry.html")
        self.desktop.wait_window("Connection error")
        self.desktop.key("Connection error", "shift+Tab space")  # from the default Retry to Cancel
        self.desktop.wait_window("Quorvia", present=False)
        self.assertIsNone(app.process.poll(), "the application quit with its document")
        self.assertIn("[debug] dealloc", app.log_text())

    def test_a_cancelled_load_shows_nothing(self):
        app = self.start("/cancel.html")
        self.server.report("start")
        self.assertEqual(self.server.report("done")["type"], "object")
        time.sleep(1)
        self.assertNotIn("Connection error", self.desktop.windows())
        self.assertNotIn("failprovisionalloadwitherror", app.log_text())

    def test_a_second_launch_reopens_the_running_instance(self):
        app = self.start("/names.html")
        self.server.report("names")
        self.desktop.wait_window("Quorvia")
        again = subprocess.run([harness.APP], env=dict(self.desktop.env, QV_APP_BASE_URL=self.server.base,
                                                       QV_APP_PATH="/names.html", XDG_DATA_HOME=app.home),
                               capture_output=True, timeout=30)
        self.assertEqual(again.returncode, 0)
        time.sleep(0.5)
        self.assertEqual(self.desktop.count_windows("Quorvia"), 1)  # a document is open: no second one
        self.assertTrue(self.server.reports.empty())

        self.desktop.key("Quorvia", "alt+F4")  # the window manager closes the window
        self.desktop.wait_window("Quorvia", present=False)
        self.assertIsNone(app.process.poll(), "closing the window quit the application")
        subprocess.run([harness.APP], env=dict(self.desktop.env), capture_output=True, timeout=30)
        self.assertEqual(self.server.report("names")["type"], "object")  # a new document, a new page
        self.assertEqual(self.desktop.count_windows("Quorvia"), 1)

    def test_the_page_controls_its_window(self):
        app = self.start("/window.html")
        height = harness.SCREEN[1]

        r = self.server.report("frame")
        self.assertEqual(r["frame"], {"origin": {"x": 100, "y": 200}, "size": {"width": 500, "height": 300}})
        self.assertEqual(r["content"], {"width": 500, "height": 280})  # below the 20-point title bar
        self.assertEqual(r["screens"], [{"type": "main", "frame": {"origin": {"x": 0, "y": 0},
                                                                    "size": {"width": 1440, "height": 900}}}])
        self.assertEqual(r["screen"], {"origin": {"x": 0, "y": 0}, "size": {"width": 1440, "height": 900}})
        self.assertEqual(self.desktop.wait_geometry("Quorvia", (100, height - 200 - 300, 500, 300)), None)
        self.server.release("frame")

        r = self.server.report("anchored")
        # The top-right corner stays: the web view goes from 500 x 280 to 300 x 200.
        self.assertEqual(r["frame"], {"origin": {"x": 300, "y": 280}, "size": {"width": 300, "height": 220}})
        self.assertEqual(r["content"], {"width": 300, "height": 200})
        self.desktop.wait_geometry("Quorvia", (300, height - 280 - 220, 300, 220))
        self.server.release("anchored")

        r = self.server.report("fullscreen")
        self.assertEqual(r["order"], ["callback:true", "returned"])
        self.assertTrue(r["full"])
        self.assertTrue(r["hidden"])
        self.assertEqual(r["frame"], {"origin": {"x": 0, "y": 0}, "size": {"width": 1440, "height": 900}})
        self.desktop.wait_geometry("Quorvia", (0, 0, 1440, 900))
        self.assertIn("_NET_WM_STATE_ABOVE", self.desktop.property("Quorvia", "_NET_WM_STATE"))
        self.desktop.screenshot(os.path.join(app.home, "fullscreen.png"))
        self.server.release("fullscreen")

        r = self.server.report("windowed")
        self.assertFalse(r["full"])
        self.assertEqual(r["frame"], {"origin": {"x": 300, "y": 280}, "size": {"width": 300, "height": 220}})
        self.desktop.wait_geometry("Quorvia", (300, height - 280 - 220, 300, 220))
        self.assertNotIn("_NET_WM_STATE_ABOVE", self.desktop.property("Quorvia", "_NET_WM_STATE"))
        self.server.release("windowed")

        r = self.server.report("titled")
        self.assertEqual(r["names"], ["titled", "closeable"])
        self.assertNotEqual(self.desktop.frame_extents("Quorvia"), [0, 0, 0, 0])  # the window manager decorates it
        self.server.release("titled")
        r = self.server.report("borderless")
        self.assertEqual(r["names"], ["borderless"])
        self.desktop.wait_until(lambda: self.desktop.frame_extents("Quorvia") == [0, 0, 0, 0], "the decoration to go")
        self.server.release("borderless")

        r = self.server.report("above")
        self.assertEqual((r["level"], r["maximum"]), (500, 1001))
        self.desktop.wait_until(lambda: "_NET_WM_STATE_ABOVE" in self.desktop.property("Quorvia", "_NET_WM_STATE"), "keep-above")
        self.server.release("above")
        self.assertEqual(self.server.report("normal")["level"], 0)
        self.desktop.wait_until(lambda: "_NET_WM_STATE_ABOVE" not in self.desktop.property("Quorvia", "_NET_WM_STATE"),
                           "keep-above to go")
        self.server.release("normal")

        # Wholly beyond the right edge: pulled back so its right edge is the screen's.
        r = self.server.report("offscreen")
        self.assertEqual(r["frame"], {"origin": {"x": 1140, "y": 100}, "size": {"width": 300, "height": 200}})
        self.desktop.wait_geometry("Quorvia", (1140, height - 100 - 200, 300, 200))
        self.assertIn("Correcting the frame as we believe it is off-screen", app.log_text())
        self.server.release("offscreen")

        r = self.server.report("danced")
        self.assertEqual(r["after"], r["before"])
        self.assertGreaterEqual(r["max"]["width"], 450)  # the limits widened to admit the grown frame
        self.desktop.wait_geometry("Quorvia", (1140, height - 100 - 200, 300, 200))
        self.server.release("danced")

    def test_the_window_stands_where_the_set_up_put_it(self):
        self.start("/names.html")
        self.server.report("names")
        x, y, width, height = self.desktop.wait_window("Quorvia")
        self.assertEqual((width, height), (480, 380))
        self.assertEqual(x, (harness.SCREEN[0] - 480) // 2)


if __name__ == "__main__":
    unittest.main()
