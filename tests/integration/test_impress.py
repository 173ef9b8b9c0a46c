"""LibreOffice Impress followed as PowerPoint: the application configures a
throw-away LibreOffice profile, LibreOffice plays a presentation on the virtual
display, and the page reports what it hears through its PowerPoint callbacks."""

import json
import os
import shutil
import subprocess
import unittest

import harness
from test_presentation import PresentationCase

SOFFICE = shutil.which("soffice") or "/usr/lib/libreoffice/program/soffice"
DRIVER = os.path.join(harness.HERE, "impress_driver.py")


@unittest.skipUnless(os.path.exists(SOFFICE), "LibreOffice is not installed")
class ImpressTest(PresentationCase):
    def driver(self, line):
        self.lo_driver.stdin.write(line + "\n")
        self.lo_driver.stdin.flush()
        answer = self.lo_driver.stdout.readline().strip()
        self.assertFalse(answer.startswith("error") or not answer, "%s: %s" % (line, answer))
        return answer

    def start_libreoffice(self):
        env = dict(self.desktop.env, XDG_CONFIG_HOME=os.path.join(self.app.home, "config"), SAL_USE_VCLPLUGIN="gen")
        self.office = subprocess.Popen([SOFFICE, "--norestore", "--nologo", "--nodefault"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_libreoffice)
        self.lo_driver = subprocess.Popen(["/usr/bin/python3", DRIVER], env=env, stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, text=True)
        self.assertEqual(self.lo_driver.stdout.readline().strip(), "ready")

    def stop_libreoffice(self):
        for process in (getattr(self, "lo_driver", None), self.office):
            if process and process.poll() is None:
                process.kill()
            if process:
                process.wait()

    def test_an_impress_show_reaches_the_page_as_powerpoint(self):
        app = self.start_app("/presentation.html", env={"QV_POWERPOINT_APPLICATION": "impress"})
        self.assertEqual(self.next_event()["kind"], "ready")
        settings = os.path.join(app.home, "config", "libreoffice", "4", "user", "registrymodifications.xcu")
        with open(settings) as handle:
            self.assertIn("ooSetupConnectionURL", handle.read())

        self.start_libreoffice()
        self.expect("powerpoint-launch")
        self.driver("new")
        # A poll may see the presentation while it is still being filled in:
        # those switches come first, each with what the slide held then.
        wanted = ["Welcome\nFirst point\nSecond point\n", "Say hello", 1, True, False]
        for _ in range(10):
            switch, = self.expect("powerpoint-switch")
            if switch["args"] == wanted:
                break
        # The picture has no text; every shape with text gives a line.
        self.assertEqual(switch["args"], wanted)

        self.driver("select 2")
        switch, = self.expect("powerpoint-switch")
        self.assertEqual(switch["args"], ["Results\n", "Show the chart", 2, True, False])

        self.driver("start")
        switch, start = self.expect("powerpoint-switch", "powerpoint-start")
        self.assertEqual(switch["args"][2:], [1, True, False])
        self.driver("next")
        switch, = self.expect("powerpoint-switch")
        self.assertEqual(switch["args"], ["Results\n", "Show the chart", 2, True, True])

        self.driver("pause")
        self.expect("powerpoint-stop")
        self.driver("resume")
        self.expect("powerpoint-start")

        # Notes from the page land in the document as paragraphs, one per line.
        self.write_notes(1, "powerpoint", "Line one\nLine two")
        switch, = self.expect("powerpoint-switch")
        self.assertEqual(switch["args"][1], "Line one\nLine two")
        self.assertEqual(json.loads(self.driver("notes 2")), ["Line one", "Line two"])

        # Back in the editing window, whose slide LibreOffice may change as
        # the show ends: switches may come around the stop and the quit.
        self.driver("end")
        self.until("powerpoint-stop")
        self.driver("quit")
        quit = self.until("powerpoint-quit")
        self.assertEqual(quit["status"]["powerPointIsRunning"], False)

    def until(self, kind):
        """The next callback of the kind, after any slide switches."""
        while True:
            event = self.next_event()
            if event["kind"] == kind:
                return event
            self.assertEqual(event["kind"], "powerpoint-switch", "%s before %s" % (event["kind"], kind))


if __name__ == "__main__":
    unittest.main()
