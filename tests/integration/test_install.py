"""An installation into a prefix: the launcher entry, the icon, the command line,
and the installed application running with its icon on the window."""

import configparser
import os
import shutil
import subprocess
import tempfile

import harness

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


class Install(harness.AppTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.prefix = tempfile.mkdtemp(prefix="quorvia-prefix-")
        subprocess.run(["cmake", "--install", harness.BUILD, "--prefix", cls.prefix], check=True,
                       capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)
        super().tearDownClass()

    def test_the_prefix_holds_the_application_its_launcher_entry_and_its_icon(self):
        executable = os.path.join(self.prefix, "bin", "quorvia")
        self.assertTrue(os.access(executable, os.X_OK))
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "lib", "quorvia", "libquorvia-webext.so")))
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "share", "quorvia", "demo", "index.html")))
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(os.path.join(self.prefix, "share", "applications", "org.quorvia.Quorvia.desktop"))
        desktop = entry["Desktop Entry"]
        self.assertEqual(desktop["Type"], "Application")
        self.assertEqual(desktop["Name"], "Quorvia")
        self.assertEqual(desktop["Exec"], executable)
        self.assertEqual(desktop["Icon"], "org.quorvia.Quorvia")
        self.assertEqual(desktop["Terminal"], "false")
        self.assertTrue(desktop["Categories"].endswith(";"))
        icons = os.path.join(self.prefix, "share", "icons", "hicolor")
        self.assertTrue(os.path.isfile(os.path.join(icons, "scalable", "apps", "org.quorvia.Quorvia.svg")))
        for size in ICON_SIZES:
            png = os.path.join(icons, "%dx%d" % (size, size), "apps", "org.quorvia.Quorvia.png")
            with open(png, "rb") as handle:
                header = handle.read(24)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n", png)
            self.assertEqual((int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")),
                             (size, size), png)

    def test_the_command_line_answers_help_and_version(self):
        executable = os.path.join(self.prefix, "bin", "quorvia")
        version = subprocess.run([executable, "--version"], capture_output=True, text=True, timeout=10)
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^quorvia \d+\.\d+\.\d+\n$")
        usage = subprocess.run([executable, "--help"], capture_output=True, text=True, timeout=10)
        self.assertEqual(usage.returncode, 0)
        for option in ("--demo", "--demo-port", "--help", "--version"):
            self.assertIn(option, usage.stdout)
        wrong = subprocess.run([executable, "--nonsense"], capture_output=True, text=True, timeout=10)
        self.assertEqual(wrong.returncode, 2)
        self.assertIn("Unknown option --nonsense", wrong.stderr)

    def test_the_installed_application_runs_and_its_window_carries_the_icon(self):
        installed = os.path.join(self.prefix, "bin", "quorvia")
        original, harness.APP = harness.APP, installed
        try:
            self.start_app("/first.html")
        finally:
            harness.APP = original
        self.desktop.wait_window("Quorvia")
        icon = self.desktop.property("Quorvia", "_NET_WM_ICON")
        self.assertIn("_NET_WM_ICON(CARDINAL)", icon)
        # Found in the installed icon theme; without it GTK sets no icon at all.
        self.assertRegex(icon, r"Icon \(\d+ x \d+\)")
