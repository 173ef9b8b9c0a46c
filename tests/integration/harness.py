"""The real application under a virtual display, driven through local pages.

A test starts the application against the page server below; the pages call
the bridge and post what they saw to /report, where the test waits for it.
The desktop (Xvfb with a window manager) lives for the whole test module.
"""

import json
import os
import queue
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
BUILD = os.environ.get("QV_BUILD_DIR", os.path.join(HERE, "..", "..", "build"))
APP = os.path.join(BUILD, "stage", "bin", "quorvia")
SCREEN = (1440, 900)


class Desktop:
    """Xvfb (1440×900 unless told) with openbox, on a display number Xvfb picks itself."""

    def __init__(self, screen=SCREEN, server_args=()):
        self.screen = screen
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % screen, "-nolisten", "tcp", *server_args],
            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def close(self):
        for process in (self.wm, self.xvfb):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()

    def run(self, *command):
        return subprocess.run(list(command), env=self.env, capture_output=True, text=True, timeout=20).stdout

    def windows(self):
        """Every mapped, named window: name -> (x, y, width, height) in X11 coordinates."""
        found = {}
        for window in self.run("xdotool", "search", "--onlyvisible", "--name", ".").split():
            info = self.run("xwininfo", "-id", window)
            name = re.search(r'xwininfo: Window id: \S+ "(.*)"', info)
            fields = dict(re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s*(-?\d+)",
                                     info, re.M))
            if name and len(fields) == 4:
                found.setdefault(name.group(1), (int(fields["Absolute upper-left X"]),
                                                 int(fields["Absolute upper-left Y"]),
                                                 int(fields["Width"]), int(fields["Height"])))
        return found

    def wait_until(self, condition, what, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if condition():
                return
            time.sleep(0.1)
        raise AssertionError("timed out waiting for " + what)

    def wait_geometry(self, name, geometry, timeout=10):
        """Waits until the named window stands at (x, y, width, height) in X11 coordinates."""
        deadline = time.time() + timeout
        seen = None
        while time.time() < deadline:
            seen = self.windows().get(name)
            if seen == tuple(geometry):
                return None
            time.sleep(0.1)
        raise AssertionError("window %r stands at %s, not %s" % (name, seen, tuple(geometry)))

    def frame_extents(self, name):
        """The window manager's decoration around the window: left, right, top, bottom."""
        text = self.property(name, "_NET_FRAME_EXTENTS")
        numbers = re.findall(r"\d+", text.split("=", 1)[1]) if "=" in text else []
        return [int(n) for n in numbers] if numbers else [0, 0, 0, 0]

    def count_windows(self, name):
        return len(self.run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(name)).split())

    def wait_window(self, name, timeout=20, present=True):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if (name in self.windows()) == present:
                return self.windows().get(name)
            time.sleep(0.2)
        raise AssertionError("window %r %s" % (name, "never appeared" if present else "never went away"))

    def key(self, window_name, keys):
        ids = self.run("xdotool", "search", "--name", "^%s$" % re.escape(window_name)).split()
        if not ids:
            raise AssertionError("no window named %r" % window_name)
        # Real key presses to the focused window: GTK ignores events sent to a window directly.
        self.run("xdotool", "windowactivate", "--sync", ids[-1])
        # On a loaded machine the window manager may hand the focus over a little later;
        # window-manager keys such as alt+F4 act on whichever window has it then.
        deadline = time.time() + 3
        while time.time() < deadline and self.run("xdotool", "getwindowfocus").strip() != ids[-1]:
            time.sleep(0.05)
        self.run("xdotool", "key", "--clearmodifiers", *keys.split())

    def window_id(self, name):
        ids = self.run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(name)).split()
        if not ids:
            raise AssertionError("no visible window named %r" % name)
        return ids[-1]

    def property(self, name, atom):
        """An X property of the named window, as xprop prints it."""
        return self.run("xprop", "-id", self.window_id(name), atom)

    def screenshot(self, path):
        self.run("import", "-window", "root", path)

    def move_pointer(self, x, y, settle=0.06):
        """Moves the pointer to (x, y) in X11 coordinates, as a real pointer would (XTest)."""
        self.run("xdotool", "mousemove", str(x), str(y))
        time.sleep(settle)

    def press_pointer(self, settle=0.1):
        self.run("xdotool", "mousedown", "1")
        time.sleep(settle)

    def release_pointer(self, settle=0.2):
        self.run("xdotool", "mouseup", "1")
        time.sleep(settle)

    def drag_pointer(self, start, end, steps=10):
        """Presses at start, moves to end in small steps and releases there."""
        self.move_pointer(*start)
        self.press_pointer()
        for step in range(1, steps + 1):
            self.move_pointer(start[0] + (end[0] - start[0]) * step // steps,
                              start[1] + (end[1] - start[1]) * step // steps)
        self.release_pointer()


class PageServer:
    """Serves the test pages on 127.0.0.1 (and so on localhost) and collects reports."""

    def __init__(self):
        self.reports = queue.Queue()
        self.gates = {}  # name -> threading.Event the page waits on at /wait?name=
        self.gates_lock = threading.Lock()
        self.status = {}  # path -> status code to answer instead of the page
        self.hits = []
        self.values = {}  # name -> JSON value the page reads at /value?name=
        server = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path = urllib.parse.urlparse(self.path).path
                query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
                server.hits.append(path)
                if path in server.status:
                    self.answer(server.status[path], b"<html><body>answered with a status</body></html>")
                    return
                if path == "/wait":
                    # The page holds still until the test has looked at the window.
                    ok = server.gate(query.get("name", [""])[0]).wait(30)
                    self.answer(200 if ok else 504, b"go" if ok else b"timeout", "text/plain")
                    return
                if path == "/value":
                    value = server.values.get(query.get("name", [""])[0])
                    self.answer(200 if value is not None else 404, json.dumps(value).encode(), "application/json")
                    return
                if path == "/slow":
                    time.sleep(float(query.get("seconds", ["3"])[0]))
                    self.answer(200, b"<html><body>slow</body></html>")
                    return
                file = os.path.normpath(os.path.join(PAGES, path.lstrip("/")))
                if not file.startswith(PAGES + os.sep) or not os.path.isfile(file):
                    self.answer(404, b"not found")
                    return
                with open(file, "rb") as handle:
                    self.answer(200, handle.read(), "text/html; charset=utf-8" if file.endswith(".html") else
                                "text/javascript" if file.endswith(".js") else "text/plain")

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                if urllib.parse.urlparse(self.path).path == "/report":
                    server.reports.put(json.loads(body or b"null"))
                self.answer(204, b"")

            def answer(self, status, body, kind="text/html; charset=utf-8"):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                if body:
                    self.wfile.write(body)

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.base = "http://127.0.0.1:%d" % self.port
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def gate(self, name):
        with self.gates_lock:
            return self.gates.setdefault(name, threading.Event())

    def release(self, name):
        """Lets the page go on past its wait for the name."""
        self.gate(name).set()

    def report(self, kind=None, timeout=30):
        """The next report (of the given kind), or an AssertionError after the timeout."""
        deadline = time.time() + timeout
        while True:
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError("no %s report within %ss" % (kind or "", timeout))
            try:
                item = self.reports.get(timeout=left)
            except queue.Empty:
                continue
            if kind is None or (isinstance(item, dict) and item.get("kind") == kind):
                return item

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class App:
    """The application, started against the page server with its own data folders."""

    def __init__(self, desktop, server, path, extra_env=None, prefix=()):
        self.home = tempfile.mkdtemp(prefix="quorvia-it-")
        self.log_path = os.path.join(self.home, "app.log")
        env = dict(desktop.env,
                   QV_APP_BASE_URL=server.base, QV_APP_PATH=path, QV_LOG_LEVEL="debug",
                   XDG_DATA_HOME=os.path.join(self.home, "data"),
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   GDK_BACKEND="x11", NO_AT_BRIDGE="1",
                   # PowerPoint is the stand-in on the bus unless a test follows LibreOffice.
                   QV_POWERPOINT_APPLICATION="bus")
        env.update(extra_env or {})
        self.log = open(self.log_path, "w")
        self.started = time.time()
        self.process = subprocess.Popen(list(prefix) + [APP], env=env, stdout=self.log, stderr=subprocess.STDOUT)

    def log_text(self):
        self.log.flush()
        with open(self.log_path) as handle:
            return handle.read()

    def close(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)
        return self.process.returncode


class AppTestCase(unittest.TestCase):
    """Tests of the real application: one desktop and one page server for the
    test class, and an application per test that must quit cleanly at its end."""

    screen = SCREEN  # the display's size, in pixels
    server_args = ()  # more arguments for Xvfb

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(cls.screen, cls.server_args)
        cls.server = PageServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.desktop.close()

    def start_app(self, path, env=None, prefix=()):
        while not self.server.reports.empty():
            self.server.reports.get()
        self.app = App(self.desktop, self.server, path, env, prefix)
        self.addCleanup(self.quit_app)
        return self.app

    def quit_app(self):
        log = self.app.log_text()  # read before close() removes the application's folder
        code = self.app.close()
        if os.environ.get("QV_SHOW_LOG"):
            print(log)
        self.assertIn(code, (0, None), "the application did not quit cleanly")
