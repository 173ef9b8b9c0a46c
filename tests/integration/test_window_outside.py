"""Moves and resizes made outside the application (by the window manager or
another program) become the window's frame as the page reads it."""

import time
import unittest

import harness

SETTLE = 1.6  # geometry X reports shortly after the application's own request is looked at 1.1 s later


class OutsideChanges(harness.AppTestCase):
    def frame_after(self, step, change):
        """Makes a change from outside, waits until X shows it and things settle, and
        returns (the page's frame, the window's X geometry as global coordinates)."""
        window = self.desktop.window_id("Quorvia")
        self.desktop.run("xdotool", *[str(part).replace("ID", window) for part in change])
        time.sleep(SETTLE)
        x, y, width, height = self.desktop.windows()["Quorvia"]
        self.server.release("look%d" % step)
        frame = self.server.report("frame")["frame"]
        screen_height = harness.SCREEN[1]
        return frame, {"origin": {"x": x, "y": screen_height - (y + height)}, "size": {"width": width, "height": height}}

    def test_the_page_reads_the_frame_the_window_was_given_from_outside(self):
        self.start_app("/moved.html")
        first = self.server.report("frame")["frame"]
        self.assertEqual(first, {"origin": {"x": 100, "y": 200}, "size": {"width": 500, "height": 300}})
        changes = [
            ("a move", ["windowmove", "ID", 300, 150]),
            ("a resize", ["windowsize", "ID", 420, 260]),
            ("a resize and a move at once", ["windowsize", "ID", 610, 330, "windowmove", "ID", 40, 90]),
            ("a resize and a move right after one another",
             ["windowmove", "ID", 250, 120, "windowsize", "ID", 350, 280]),
        ]
        for step, (what, change) in enumerate(changes):
            with self.subTest(what):
                frame, expected = self.frame_after(step, change)
                self.assertNotEqual(expected, first, "the change did not reach X")
                self.assertEqual(frame, expected)
                first = expected


if __name__ == "__main__":
    unittest.main()
