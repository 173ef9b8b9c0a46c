"""Damaged, hostile and oversized preferences with the real application."""

import json
import os
import shutil
import tempfile
import unittest

import harness


class Preferences(harness.AppTestCase):
    def start(self, query, prepare=None):
        """Starts the application on the preferences page with a data folder that prepare() filled."""
        data = tempfile.mkdtemp(prefix="quorvia-data-")
        self.addCleanup(shutil.rmtree, data, True)
        self.folder = os.path.join(data, "quorvia")
        os.makedirs(self.folder)
        self.file = os.path.join(self.folder, "QuorviaPreferences.plist")
        if prepare:
            prepare()
        self.start_app("/hardening_preferences.html?" + query, {"XDG_DATA_HOME": data})
        return self.server.report("preferences")

    def assertRepaired(self, report):
        self.assertNotIn("error", report)
        self.assertEqual(json.loads(report["second"]), {"ok": True})
        self.assertEqual(report["title"], "Quorvia")
        self.assertIsNone(self.app.process.poll(), "the application ended")

    def test_a_deeply_nested_file_is_unreadable_and_the_launch_goes_on(self):
        def nested():
            with open(self.file, "w") as handle:
                handle.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict><key>a</key>' +
                             "<array>" * 100000 + "</array>" * 100000 + "</dict></plist>\n")
            # What a write cut short leaves beside the file; the launch clears it away.
            with open(self.file + ".Zq81xW", "w") as handle:
                handle.write("<?xml")
        report = self.start("nested", nested)
        self.assertIsNone(report["first"])
        self.assertRepaired(report)
        self.assertFalse(os.path.exists(self.file + ".Zq81xW"))
        self.assertIn("deeper than 200 levels", self.app.log_text())

    def test_a_pipe_at_the_path_is_unreadable_without_waiting(self):
        report = self.start("fifo", lambda: os.mkfifo(self.file))
        self.assertIsNone(report["first"])
        self.assertLess(report["firstMs"], 5000)
        self.assertRepaired(report)
        self.assertIn("is not a regular file", self.app.log_text())

    def test_preferences_too_large_to_read_back_are_refused_and_the_bridge_stays(self):
        report = self.start("huge")
        self.assertEqual(report["first"], "{}")
        self.assertRepaired(report)  # the old preferences, read over a working bridge
        self.assertIn("more than the limit of 1048576 bytes", self.app.log_text())
        self.assertLess(os.path.getsize(self.file), 4096)


if __name__ == "__main__":
    unittest.main()
