"""The bridge against hostile pages and local processes: the real application under Xvfb."""

import glob
import os
import resource
import socket
import tempfile
import time
import unittest

import harness


class BridgeHardening(harness.AppTestCase):
    def start(self, path, env=None, prefix=()):
        return self.start_app(path, env, prefix)

    def test_values_a_call_cannot_carry_fail_at_once_and_texts_keep_their_nul(self):
        self.start("/hardening_values.html")
        r = self.server.report("values")  # a sparse array joined element by element would take minutes
        for refused in ("sparse", "arrayLike"):
            self.assertNotIn("value", r[refused])
            self.assertIn("argument 1: a list of 4294967295 elements", r[refused]["error"])
            self.assertIn("at most 4096", r[refused]["error"])
        self.assertIn("QVPollDocument.log", r["sparse"]["error"])
        self.assertEqual(r["after"], {"value": "Quorvia"})  # the title was not touched, the bridge works
        self.assertEqual(r["nul"], "a\x00b")

    def test_a_call_too_large_for_the_bridge_fails_alone(self):
        # (No page operation answers with more than the page sent; the channel tests cover an answer too large.)
        self.start("/hardening_large.html")
        r = self.server.report("large", timeout=60)
        self.assertIn("QVPollDocument.log: argument 1: the texts are larger than a call may carry (at most 64 MiB",
                      r["bigText"].get("error", ""))
        # Within the limit as a text, beyond it once the frame's head and name are added.
        self.assertIn("QVPollDocument.log: the call is too large for the bridge", r["bigCall"].get("error", ""))
        self.assertIn("at most 64 MiB", r["bigCall"]["error"])
        self.assertEqual(r["afterCall"], {"value": "Quorvia"})

    def test_back_from_another_origin_gives_the_page_a_working_bridge(self):
        app = self.start("/hardening_back.html")
        first = self.server.report("first")
        self.assertEqual(first, {"kind": "first", "title": "Quorvia", "callback": "minimized()"})
        self.assertEqual(self.server.report("away")["type"], "undefined")
        back = self.server.report("back")
        self.assertNotIn("error", back)
        self.assertFalse(back["restored"])
        self.assertEqual(back["type"], "object")
        self.assertEqual(back["title"], "Quorvia")
        self.assertIsNone(back["callback"])  # callbacks cleared, as for any new page
        self.assertEqual(back["names"], 117)
        self.assertIn("[debug] Removing all callbacks", app.log_text())

    def test_silent_connections_do_not_use_up_the_applications_descriptors(self):
        runtime = tempfile.mkdtemp(prefix="quorvia-runtime-")
        self.addCleanup(lambda: __import__("shutil").rmtree(runtime, ignore_errors=True))
        # The application with an ordinary descriptor limit, which this process then outnumbers.
        app = self.start("/hardening_flood.html", {"XDG_RUNTIME_DIR": runtime},
                         prefix=("prlimit", "--nofile=1024:1024", "--"))
        self.server.report("ready")
        sockets = glob.glob(os.path.join(runtime, "quorvia-*", "bridge-*"))
        self.assertEqual(len(sockets), 1)
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        silent = []
        self.addCleanup(lambda: [s.close() for s in silent])
        deadline = time.time() + 60
        while len(silent) < 1200 and time.time() < deadline:
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            connection.setblocking(False)
            try:
                connection.connect(sockets[0])
            except BlockingIOError:  # the backlog is full until the application accepts
                connection.close()
                time.sleep(0.001)
                continue
            silent.append(connection)
        self.assertGreater(len(silent), 1024)
        self.server.release("flooded")
        r = self.server.report("flood")
        self.assertEqual(r.get("preferences"), {"saved": "during the flood"})
        self.assertEqual(r["title"], "Quorvia")
        lines = [line for line in app.log_text().splitlines() if "Turned away" in line]
        self.assertGreaterEqual(len(lines), 1)
        self.assertLessEqual(len(lines), 5)  # a line for a burst, not one per connection


if __name__ == "__main__":
    unittest.main()
