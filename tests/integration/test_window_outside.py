"""What happens to the window from outside the application: moves and resizes
by the window manager or another program become the window's frame as the page
reads it, and other windows covering it whole hide the page."""

import subprocess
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

    def cover(self, name, geometry):
        """Another program's window of the given size and place."""
        process = subprocess.Popen(["xmessage", "-title", name, "-geometry", geometry, name],
                                   env=self.desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(process.wait, 10)
        self.addCleanup(process.terminate)
        self.desktop.wait_window(name)
        return process

    def test_the_page_is_hidden_while_other_windows_cover_the_window_whole(self):
        self.start_app("/visibility.html")
        self.assertEqual(self.server.report("visibility")["state"], "visible")
        self.desktop.wait_geometry("Quorvia", (100, 400, 500, 300))
        # Two windows, each covering part of it: hidden only while both are there.
        left = self.cover("left", "330x400+50+350")
        with self.assertRaises(AssertionError):
            self.server.report("visibility", timeout=1)
        right = self.cover("right", "330x400+350+350")
        self.assertEqual(self.server.report("visibility", timeout=10)["state"], "hidden")
        left.terminate()
        left.wait(10)
        self.assertEqual(self.server.report("visibility", timeout=10)["state"], "visible")
        # Moved back on top of them, it is seen again.
        self.cover("whole", "800x600+0+200")
        self.assertEqual(self.server.report("visibility", timeout=10)["state"], "hidden")
        self.desktop.run("xdotool", "windowraise", self.desktop.window_id("Quorvia"))
        self.assertEqual(self.server.report("visibility", timeout=10)["state"], "visible")


if __name__ == "__main__":
    unittest.main()
