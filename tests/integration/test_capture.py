"""The solid-rectangle frame on a real X display: another program shows a
picture with a solid placeholder, the poll window lies over part of it, and
the page must get the placeholder's frame in global points."""

import os
import shutil
import subprocess
import tempfile

import harness

IMAGE = (900, 560)
PLACEHOLDER = (150, 120, 520, 330)  # x, y, width, height in the picture, top-left origin
SLACK = 2  # device pixels that edge detection may move an outline by


def make_picture(path):
    """A light slide: a solid placeholder, a smaller solid box, a striped band
    and a patch of noise, none of the others large and solid enough to win."""
    x, y, w, h = PLACEHOLDER
    subprocess.run(["convert", "-size", "%dx%d" % IMAGE, "xc:#f2f2f2", "-stroke", "none",
                    "-fill", "#1f5fbf", "-draw", "rectangle %d,%d %d,%d" % (x, y, x + w - 1, y + h - 1),
                    "-fill", "#c03030", "-draw", "rectangle 700,40 870,160",
                    "-fill", "#404040", "-draw", "rectangle 40,480 860,484",
                    "(", "-size", "120x90", "xc:", "+noise", "Random", ")", "-geometry", "+730+300", "-composite",
                    path], check=True, timeout=30)


class Placeholder:
    def __init__(self, test):
        self.test = test
        self.folder = tempfile.mkdtemp(prefix="quorvia-capture-")
        test.addCleanup(shutil.rmtree, self.folder, True)
        self.path = os.path.join(self.folder, "slide.png")
        make_picture(self.path)

    def show(self, at):
        desktop = self.test.desktop
        process = subprocess.Popen(["display", "-title", "placeholder", "-geometry", "+%d+%d" % at, self.path],
                                   env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.test.addCleanup(process.wait, 10)
        self.test.addCleanup(process.terminate)
        left, top, width, height = desktop.wait_window("placeholder")
        self.test.assertEqual((width, height), IMAGE)
        x, y, w, h = PLACEHOLDER
        return left + x, top + y, w, h  # the placeholder in root pixels


class CaptureCase(harness.AppTestCase):
    scale = 1

    def setUp(self):
        # A desktop picture of a soft gradient: nothing solid in it, but a hole
        # left where the poll window stands would be.
        folder = tempfile.mkdtemp(prefix="quorvia-desktop-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "desktop.png")
        subprocess.run(["convert", "-size", "%dx%d" % self.screen, "gradient:#5a6a7a-#b0b8c0", path],
                       check=True, timeout=30)
        # (display answers 1 here even when it has set the picture.)
        subprocess.run(["display", "-window", "root", path], env=self.desktop.env, timeout=30)

    def expected(self, box):
        """A box in root pixels as a frame in global points (bottom-left origin)."""
        x, y, w, h = box
        height = self.screen[1]
        return {"origin": {"x": x / self.scale, "y": (height - (y + h)) / self.scale},
                "size": {"width": w / self.scale, "height": h / self.scale}}

    def ask(self, frame):
        """Starts the application with its window at the frame (global points)
        and answers what the page got for the solid-rectangle frame."""
        self.server.values["frame"] = frame
        env = {"QV_LOG_LEVEL": "trace"}
        if self.scale != 1:
            env["GDK_SCALE"] = str(self.scale)
        app = self.start_app("/capture.html", env)
        placed = self.server.report("placed")["frame"]
        self.assertEqual(placed, frame)
        self.desktop.wait_until(lambda: "Quorvia" in self.desktop.windows(), "the poll window")
        self.server.release("look")
        answer = self.server.report("answer", timeout=60)
        return app, answer

    def assertFrameNear(self, answer, expected):
        slack = SLACK / self.scale
        for part, keys in (("origin", ("x", "y")), ("size", ("width", "height"))):
            for key in keys:
                self.assertLessEqual(abs(answer[part][key] - expected[part][key]), slack,
                                     "%s is not %s" % (answer, expected))

    def check_placeholder(self):
        box = Placeholder(self).show((100 * self.scale, 80 * self.scale))
        target = self.expected(box)
        # The window covers the placeholder's right part and the picture beside it.
        o, s = target["origin"], target["size"]
        frame = {"origin": {"x": o["x"] + s["width"] * 0.6, "y": o["y"] + s["height"] * 0.2},
                 "size": {"width": 320, "height": 220}}
        app, answer = self.ask(frame)
        self.assertFrameNear(answer["answer"], target)
        # The origin is truncated to whole points; the size is not rounded.
        self.assertEqual(answer["answer"]["origin"]["x"], int(answer["answer"]["origin"]["x"]))
        log = app.log_text()
        self.assertIn("[trace] Current Window ID: ", log)
        self.assertIn("[debug] Before origin and scale adjustment: (", log)
        self.assertIn("[debug] After origin and scale adjustment: (", log)

    def check_nothing_solid(self):
        # Only the root's background and the poll window, which must not count.
        app, answer = self.ask({"origin": {"x": 200, "y": 150}, "size": {"width": 700, "height": 450}})
        self.assertEqual(answer["answer"], {"origin": {"x": 0, "y": 0}, "size": {"width": 0, "height": 0}})


class SolidRectangleFrame(CaptureCase):
    def test_the_placeholder_under_the_poll_window(self):
        self.check_placeholder()

    def test_nothing_solid_gives_a_zero_frame(self):
        self.check_nothing_solid()


class SolidRectangleFrameAtScaleTwo(CaptureCase):
    """GDK_SCALE=2 on a 2880×1800 screen: GTK reports a 1440×900-point screen of scale 2."""
    screen = (2880, 1800)
    scale = 2

    def test_the_placeholder_at_scale_two(self):
        self.check_placeholder()

    def test_nothing_solid_at_scale_two(self):
        self.check_nothing_solid()



class SolidRectangleFrameWithoutComposite(CaptureCase):
    """An X server without the Composite extension cannot show hidden window contents."""
    server_args = ("-extension", "Composite")

    def test_without_composite_the_answer_is_a_zero_frame_and_the_log_says_why(self):
        Placeholder(self).show((100, 80))
        app, answer = self.ask({"origin": {"x": 900, "y": 100}, "size": {"width": 320, "height": 220}})
        self.assertEqual(answer["answer"], {"origin": {"x": 0, "y": 0}, "size": {"width": 0, "height": 0}})
        log = app.log_text()
        why = "[info] The screen cannot be captured, so no solid rectangle is ever found: " \
              "the X server has no Composite extension (0.2 or later)"
        self.assertEqual(log.count(why), 1, log)
