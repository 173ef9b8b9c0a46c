"""Hostile window values through the real engine: titles of millions of characters,
geometry that is not a number, animations and dances of giant windows."""

import json
import math
import os
import unittest

import harness

LIMIT = 32767  # the largest coordinate or length the application keeps


def numbers(value):
    if isinstance(value, dict):
        for member in value.values():
            yield from numbers(member)
    elif isinstance(value, list):
        for member in value:
            yield from numbers(member)
    else:
        yield value


class WindowHardening(harness.AppTestCase):
    def start(self, case):
        return self.start_app("/hardening_window.html?case=" + case)

    def test_a_title_of_millions_of_characters_is_cut_and_the_application_lives_on(self):
        app = self.start("title")
        r = self.server.report("title", timeout=60)
        self.assertEqual(r["keptLength"], 4096)
        self.assertTrue(r["keptPrefix"])
        self.assertIsNotNone(r["frame"])  # the next call answered
        self.assertIsNone(app.process.poll(), "the application ended")
        self.assertIn("a" * 4096, self.desktop.windows())  # X took the cut name
        self.server.release("title")
        accented = self.server.report("accented")["title"]
        self.assertEqual(accented, "\u00e9" * 4096)  # cut between characters, not inside one
        log = app.log_text()
        self.assertIn("[info] Window title of 17000000 characters cut to 4096", log)
        self.assertNotIn("a" * 5000, log)
        self.assertIsNone(app.process.poll())

    def test_geometry_that_is_not_a_number_reads_back_as_valid_geometry(self):
        self.start("geometry")
        seen = self.server.report("geometry")["seen"]
        for step in seen:
            for getter, text in step["texts"].items():
                what = "%s(%s) then %s answered %s" % (step["call"], step["text"], getter, text)
                self.assertNotIn("null", text, what)
                values = list(numbers(json.loads(text)))
                self.assertTrue(values, what)
                for value in values:
                    self.assertIsInstance(value, (int, float), what)
                    self.assertTrue(math.isfinite(value) and abs(value) <= LIMIT, what)
        first = json.loads(seen[0]["texts"]["windowFrameJSON"])
        self.assertEqual(first["size"], {"width": LIMIT, "height": LIMIT})

    def test_an_animated_giant_frame_takes_its_duration_and_the_application_answers(self):
        self.start("animation")
        r = self.server.report("animation")
        print("animated frame 400 -> 20000 -> 400 points: %d ms and %d ms; next call %d ms"
              % (r["grow"], r["shrink"], r["answer"]))
        self.assertEqual(r["frame"], {"origin": {"x": 100, "y": 100}, "size": {"width": 400, "height": 300}})
        # 200 ms each; generous bounds for a loaded machine, far below the seconds they took
        # when every step resized the whole giant window.
        self.assertLess(r["grow"], 2000)
        self.assertLess(r["shrink"], 2000)
        self.assertLess(r["answer"], 1000)

    def test_a_giant_dance_takes_its_duration_and_ends_on_its_frame(self):
        self.start("dance")
        r = self.server.report("dance")
        print("dance of a 20000-point window: %d ms; next call %d ms" % (r["dance"], r["answer"]))
        giant = {"origin": {"x": 0, "y": 0}, "size": {"width": 20000, "height": 20000}}
        self.assertEqual(r["grown"], giant)
        self.assertEqual(r["frame"], giant)  # no late report from X taken for a move by the user
        self.assertLess(r["dance"], 3000)  # two animations of 200 ms
        self.assertLess(r["answer"], 1000)
        # X holds only the part on the screen; the frame stays the page's.
        x, y, width, height = self.desktop.wait_window("Quorvia")
        self.assertLessEqual(width, harness.SCREEN[0])
        self.assertLessEqual(height, harness.SCREEN[1])

    def test_a_frame_partly_off_the_screen_shows_its_part_on_it_in_place(self):
        self.start("partial")
        r = self.server.report("right")
        self.assertEqual(r["frame"], {"origin": {"x": 1300, "y": 100}, "size": {"width": 300, "height": 200}})
        self.assertEqual(r["inner"], [300, 180])  # the page keeps the whole frame's size, less the title bar
        self.desktop.wait_geometry("Quorvia", (1300, 600, 140, 200))  # X holds the part up to the right edge
        self.server.release("right")
        r = self.server.report("top")
        self.assertEqual(r["frame"], {"origin": {"x": 100, "y": 800}, "size": {"width": 300, "height": 200}})
        self.assertEqual(r["inner"], [300, 180])
        self.desktop.wait_geometry("Quorvia", (100, 0, 300, 100))  # the lower 100 points, below the top edge
        # What shows at the top of the screen is the page, lower down than the hidden title bar.
        shot = os.path.join(self.app.home, "top.png")
        self.desktop.screenshot(shot)
        pixel = self.desktop.run("convert", shot, "-format", "%[pixel:p{150,5}]", "info:")
        self.assertIn(pixel.strip(), ("srgb(51,102,170)", "srgba(51,102,170,1)"), pixel)


if __name__ == "__main__":
    unittest.main()
