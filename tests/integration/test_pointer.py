"""The poll window under a real pointer: title-bar moves, corner resizes, the
self-hiding title bar, the page's pointer callbacks and the title-bar buttons.

Geometry is read back from X (x, y, width, height with y downwards); the
page's frame is 400 x 300 with its top-left corner at (200, 300) on the screen.
"""

import os
import signal
import tempfile
import time
import unittest

import harness

TITLE_BAR = 20
OUTSIDE = (5, 5)


class Pointer(harness.AppTestCase):
    def start(self, query=""):
        self.desktop.move_pointer(*OUTSIDE)
        self.start_app("/pointer.html" + query)
        ready = self.server.report("ready")
        geometry = self.desktop.wait_window("Quorvia")
        time.sleep(0.3)  # the first frame settles
        return ready, self.desktop.windows()["Quorvia"] if geometry else None

    def reports(self, settle=0.4):
        """Every report that came in, after the page had time to send them."""
        time.sleep(settle)
        seen = []
        while not self.server.reports.empty():
            seen.append(self.server.reports.get())
        return seen

    def kinds(self, reports):
        return [r["kind"] for r in reports]

    def shot(self, name):
        """A screenshot kept beside the temporary files, for a person to look at."""
        folder = os.environ.get("QV_SCREENSHOT_DIR", tempfile.gettempdir())
        self.desktop.screenshot(os.path.join(folder, "pointer-%s.png" % name))

    def grey_at(self, x, y):
        """The mean of the red, green and blue levels (0-255) of one screen pixel."""
        path = os.path.join(tempfile.gettempdir(), "pointer-pixel-%d.png" % os.getpid())
        self.desktop.screenshot(path)
        text = self.desktop.run("convert", path, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-")
        os.remove(path)
        red, green, blue = (int(v) for v in text.split("(", 2)[1].split(")")[0].split(",")[:3])
        return (red + green + blue) / 3

    def test_a_title_bar_drag_moves_the_window_by_the_pointer_offset_and_the_page_sees_no_press(self):
        _, (x, y, width, height) = self.start()
        for offset in ((30, 40), (-110, -60)):
            x0, y0 = self.desktop.windows()["Quorvia"][:2]
            grab = (x0 + 150, y0 + TITLE_BAR // 2)
            self.desktop.move_pointer(*grab)
            self.desktop.press_pointer()
            for step in range(1, 11):
                self.desktop.move_pointer(grab[0] + offset[0] * step // 10, grab[1] + offset[1] * step // 10)
            # The window follows while the button is still down, not only at the release.
            self.desktop.wait_geometry("Quorvia", (x0 + offset[0], y0 + offset[1], width, height), timeout=2)
            if offset == (30, 40):
                self.shot("dragging")
            self.desktop.release_pointer()
            self.desktop.wait_geometry("Quorvia", (x0 + offset[0], y0 + offset[1], width, height))
        self.assertNotIn("page-down", self.kinds(self.reports()))
        # A press on the page itself reaches the page, at the point under the pointer.
        x1, y1 = self.desktop.windows()["Quorvia"][:2]
        self.desktop.move_pointer(x1 + 50, y1 + TITLE_BAR + 60)
        self.desktop.press_pointer()
        self.desktop.release_pointer()
        downs = [r for r in self.reports() if r["kind"] == "page-down"]
        self.assertEqual([(d["x"], d["y"]) for d in downs], [(50, 60)])
        self.assertEqual(self.desktop.windows()["Quorvia"], (x1, y1, width, height))

    def test_the_application_quits_on_a_termination_signal_in_the_middle_of_a_drag(self):
        _, (x, y, width, height) = self.start()
        self.addCleanup(self.desktop.release_pointer)
        self.desktop.move_pointer(x + 150, y + 10)
        self.desktop.press_pointer()
        self.desktop.move_pointer(x + 160, y + 20)  # the first move starts the drag, the next ones move
        self.desktop.move_pointer(x + 170, y + 30)
        self.desktop.wait_geometry("Quorvia", (x + 20, y + 20, width, height), timeout=2)
        # With the button still held.
        self.app.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.process.wait(10), 0)

    def test_a_corner_drag_resizes_with_the_top_left_fixed_and_stops_at_the_minimum_size(self):
        for query, minimum in (("", (64, 64)), ("?minWidth=150&minHeight=120", (150, 120))):
            with self.subTest(minimum=minimum):
                ready, (x, y, width, height) = self.start(query)
                self.assertEqual(ready["min"], {"width": minimum[0], "height": minimum[1]})
                corner = (x + width - 2, y + height - 2)
                # The bottom-right corner follows the pointer, 3 points right of and below it.
                self.desktop.drag_pointer(corner, (corner[0] + 50, corner[1] + 30))
                self.desktop.wait_geometry("Quorvia", (x, y, width + 51, height + 31))
                corner = (x + width + 49, y + height + 29)
                self.desktop.drag_pointer(corner, (x + 10, y + 10), steps=15)
                self.desktop.wait_geometry("Quorvia", (x, y) + minimum)
                self.doCleanups()  # this application quits before the next starts

    def test_the_self_hiding_title_bar_shows_while_the_pointer_is_over_the_window(self):
        _, hidden = self.start("?autohide=1")
        x, y, width, height = hidden
        self.assertEqual((x, y, width, height), (200, 320, 400, 280), "the title bar hides with the pointer away")
        self.shot("title-bar-hidden")
        self.desktop.move_pointer(x + 200, y + 150)
        self.desktop.move_pointer(x + 210, y + 150)
        # The window grows at the top by the title bar; its bottom edge stays.
        self.desktop.wait_geometry("Quorvia", (x, y - TITLE_BAR, width, height + TITLE_BAR))
        self.shot("title-bar-shown")
        self.desktop.move_pointer(*OUTSIDE)
        self.desktop.wait_geometry("Quorvia", (x, y, width, height))
        self.assertEqual(self.kinds(r for r in self.reports() if r["kind"] in ("enter", "leave")), ["enter", "leave"])

    def test_the_page_hears_entries_exits_and_every_move_after_the_first_in_window_coordinates(self):
        _, (x, y, width, height) = self.start()
        self.reports()
        for visit in range(2):
            self.desktop.move_pointer(x + 100, y + 100)
            self.desktop.move_pointer(x + 110, y + 120)
            self.desktop.move_pointer(x + 399, y + 299)
            self.desktop.move_pointer(*OUTSIDE)
            seen = self.reports()
            self.assertEqual(self.kinds(seen), ["enter", "move", "move", "leave"], "visit %d" % visit)
            # x from the left edge, y up from the bottom edge (the last pixel row is 1 up).
            self.assertEqual([r["args"] for r in seen if r["kind"] == "move"],
                             [[110, 180, width, height], [399, 1, width, height]])
            self.assertEqual(seen[1]["types"], ["number"] * 4)

    def test_the_close_button_closes_on_a_release_over_it_only(self):
        _, (x, y, width, height) = self.start()
        close = (x + 4 + 6, y + 3 + 6)
        ring = (close[0] - 4, close[1])  # on the button's face, off its cross
        released = self.grey_at(*ring)
        # Pressed, dragged off the button and released elsewhere: nothing closes.
        self.desktop.move_pointer(*close)
        self.desktop.press_pointer()
        self.shot("close-pressed")
        self.assertLess(self.grey_at(*ring), released - 25, "the pressed artwork shows while the button is held")
        self.desktop.move_pointer(close[0] + 60, close[1] + 60)
        self.assertAlmostEqual(self.grey_at(*ring), released, delta=10, msg="off the button it looks released")
        self.desktop.move_pointer(OUTSIDE[0] + 1, OUTSIDE[1] + 1)
        self.desktop.move_pointer(*OUTSIDE)
        self.desktop.release_pointer()
        time.sleep(0.5)
        self.assertEqual(self.desktop.windows().get("Quorvia"), (x, y, width, height))
        # The pointer ended outside: the page hears that it left.
        self.assertEqual(self.kinds(r for r in self.reports() if r["kind"] in ("enter", "leave"))[-1:], ["leave"])
        self.desktop.move_pointer(*close)
        self.desktop.press_pointer()
        self.desktop.release_pointer()
        self.desktop.wait_window("Quorvia", present=False)
        self.assertIsNone(self.app.process.poll(), "the application runs on without its window")

    def test_the_minimize_button_runs_the_page_script_and_leaves_the_window_in_place(self):
        _, (x, y, width, height) = self.start("?minimize=1")
        self.desktop.move_pointer(x + 19 + 6, y + 3 + 6)
        self.desktop.press_pointer()
        self.desktop.release_pointer()
        report = self.server.report("minimize", timeout=5)
        self.assertEqual(report["frame"]["size"], {"width": width, "height": height})
        time.sleep(0.3)
        self.assertEqual(self.desktop.windows().get("Quorvia"), (x, y, width, height))
        self.assertIn("IsViewable", self.desktop.run("xwininfo", "-id", self.desktop.window_id("Quorvia")))


if __name__ == "__main__":
    unittest.main()
