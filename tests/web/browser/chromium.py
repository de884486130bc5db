"""Debian's chromium, headless with WebGL 2 on SwiftShader, driven through the DevTools
protocol (python3-websocket): pages, real touch events, keys, the console, screenshots.

Every wait is on an event or a state of the page, with a generous limit for a loaded
machine; a chromium that does not start is tried once more, then the run fails saying so.
"""

import base64
import functools
import http.server
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.request

import websocket

# A loaded machine (eight builds at once) runs SwiftShader slowly: limits are generous.
START_SECONDS = 90
WAIT_SECONDS = 240

PHONE = {"width": 412, "height": 915, "deviceScaleFactor": 2.6, "mobile": True}
TABLET = {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": True}


class Failure(Exception):
    pass


def chromium_path():
    for p in (os.environ.get("SORVIK_CHROMIUM"), shutil.which("chromium"), "/usr/bin/chromium"):
        if p and os.path.exists(p):
            return p
    raise Failure("chromium is not installed (scripts/setup.sh installs it)")


class Browser:
    """One chromium with a profile of its own, on a DevTools port it picks itself."""

    def __init__(self, camera_file=None, camera="fake"):
        """camera: "fake" (chromium's own, or camera_file), "deny" (the prompt refused), "none"."""
        self.camera = camera
        self.proc = None
        self.profile = None
        self.port = None
        last = None
        for attempt in (1, 2):
            try:
                self._start(camera_file)
                return
            except Failure as e:
                last = e
                self.close()
                print(f"chromium did not start (attempt {attempt}): {e}", flush=True)
        raise Failure(f"chromium could not be started twice: {last}")

    def _start(self, camera_file):
        self.profile = tempfile.mkdtemp(prefix="sorvik-chromium-")
        args = [chromium_path(), "--headless=new", "--use-gl=angle", "--use-angle=swiftshader",
                "--enable-unsafe-swiftshader", "--remote-debugging-port=0", "--user-data-dir=" + self.profile,
                "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--mute-audio", "--autoplay-policy=no-user-gesture-required",
                "--use-fake-device-for-media-stream",
                "--use-fake-ui-for-media-stream" + ("=deny" if self.camera == "deny" else ""),
                # A page behind others (a new tab on top) keeps drawing its frames.
                "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                "--disable-backgrounding-occluded-windows",
                # Nothing leaves the machine: a tab the app opens elsewhere finds no host.
                "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # chromium refuses to run as root with its sandbox
        if camera_file:
            args.insert(1, "--use-file-for-fake-video-capture=" + camera_file)
        if self.camera == "none":
            args.remove("--use-fake-device-for-media-stream")
        self.log = open(os.path.join(self.profile, "chromium.log"), "wb")
        self.proc = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        active = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise Failure(f"chromium ended with status {self.proc.returncode}: {self._log_tail()}")
            if os.path.exists(active):
                lines = open(active).read().split()
                if lines:
                    self.port = int(lines[0])
                    return
            time.sleep(0.2)
        raise Failure(f"no DevTools port after {START_SECONDS} s: {self._log_tail()}")

    def _log_tail(self):
        try:
            self.log.flush()
            return open(self.log.name, errors="replace").read()[-2000:]
        except OSError:
            return ""

    def targets(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/list", timeout=30) as r:
            return json.load(r)

    def page(self):
        """The first tab, as a Page."""
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            pages = [t for t in self.targets() if t.get("type") == "page"]
            if pages:
                return Page(pages[0]["webSocketDebuggerUrl"])
            time.sleep(0.2)
        raise Failure("chromium shows no tab")

    def close(self):
        if self.proc and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(timeout=20)
            except (subprocess.TimeoutExpired, ProcessLookupError):
                try:
                    os.killpg(self.proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.proc.wait()
        self.proc = None
        if self.profile:
            shutil.rmtree(self.profile, ignore_errors=True)
            self.profile = None


class Page:
    """One tab over its DevTools socket: commands in order, events kept as they come."""

    def __init__(self, ws_url):
        self.ws = websocket.create_connection(ws_url, timeout=WAIT_SECONDS, suppress_origin=True)
        self.next_id = 1
        self.events = []  # (method, params) not yet looked at
        self.console = []  # every console line, in order
        self.console_types = []  # each console line's kind ("log", "error", ...), in the same order
        self.errors = []  # exceptions the page threw
        self.targets = []  # addresses of tabs the page opened
        self.send("Runtime.enable")
        self.send("Page.enable")
        self.send("Target.setDiscoverTargets", discover=True)

    def _take(self, message):
        m = json.loads(message)
        method = m.get("method")
        if method == "Runtime.consoleAPICalled":
            args = m["params"].get("args", [])
            self.console.append(" ".join(str(a.get("value", a.get("description", ""))) for a in args))
            self.console_types.append(m["params"].get("type", ""))
        elif method == "Runtime.exceptionThrown":
            d = m["params"]["exceptionDetails"]
            self.errors.append(d.get("exception", {}).get("description") or d.get("text", ""))
        elif method == "Target.targetCreated":
            self.targets.append(m["params"]["targetInfo"].get("url", ""))
        elif method == "Target.targetInfoChanged":
            self.targets.append(m["params"]["targetInfo"].get("url", ""))
        if method:
            self.events.append((method, m.get("params", {})))
        return m

    def _read(self, seconds):
        self.ws.settimeout(max(0.05, seconds))
        try:
            return self._take(self.ws.recv())
        except websocket.WebSocketTimeoutException:
            return None

    def send(self, method, **params):
        i = self.next_id
        self.next_id += 1
        self.ws.send(json.dumps({"id": i, "method": method, "params": params}))
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            m = self._read(deadline - time.monotonic())
            if m and m.get("id") == i:
                if "error" in m:
                    raise Failure(f"{method}: {m['error'].get('message')}")
                return m.get("result", {})
        raise Failure(f"{method}: no answer in {WAIT_SECONDS} s")

    def pump(self, seconds=0.05):
        """Reads what came in for up to `seconds`."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0 or self._read(left) is None:
                return

    def wait(self, what, test, seconds=WAIT_SECONDS):
        """Waits until test() is true, reading events meanwhile."""
        deadline = time.monotonic() + seconds
        while True:
            value = test()
            if value:
                return value
            if time.monotonic() > deadline:
                raise Failure(f"waited {seconds} s for {what}; console ends with:\n" + "\n".join(self.console[-30:]))
            self.pump(0.1)

    def wait_console(self, test, what=None, seconds=WAIT_SECONDS, start=0):
        """The first console line from index `start` on that test(line) accepts."""
        return self.wait(what or "a console line", lambda: next((l for l in self.console[start:] if test(l)), None),
                         seconds)

    def evaluate(self, expression):
        r = self.send("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in r:
            raise Failure(f"page script failed: {r['exceptionDetails'].get('text')}: {expression[:200]}")
        return r.get("result", {}).get("value")

    def frames(self, n=2):
        """Lets the page draw `n` frames (an event of the page, not a sleep)."""
        self.evaluate("new Promise(r => { let n = %d; const f = () => --n > 0 ? requestAnimationFrame(f) : r(1);"
                      " requestAnimationFrame(f); })" % n)

    def shape(self, metrics):
        self.send("Emulation.setDeviceMetricsOverride", **metrics)
        self.send("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)

    def open(self, url):
        self.send("Page.navigate", url=url)

    def front(self):
        """Brings this tab before one it opened (a tab behind waits with its camera prompt)."""
        self.send("Page.bringToFront")

    def reload(self):
        self.send("Page.reload", ignoreCache=False)

    # Real touches: each finger a point (CSS pixels of the page) with an id.
    def touch(self, kind, points):
        self.send("Input.dispatchTouchEvent", type=kind,
                  touchPoints=[{"x": x, "y": y, "id": i, "radiusX": 4, "radiusY": 4, "force": 1}
                               for i, (x, y) in points])

    def tap(self, x, y):
        self.touch("touchStart", [(0, (x, y))])
        self.touch("touchEnd", [])

    def drag(self, start, end, steps=12):
        (x0, y0), (x1, y1) = start, end
        self.touch("touchStart", [(0, start)])
        for s in range(1, steps + 1):
            t = s / steps
            self.touch("touchMove", [(0, (x0 + (x1 - x0) * t, y0 + (y1 - y0) * t))])
            self.frames(1)
        self.touch("touchEnd", [])

    def pinch(self, centre, start_gap, end_gap, steps=12):
        """Two fingers moving apart (end_gap > start_gap) or together around `centre`."""
        cx, cy = centre

        def fingers(gap):
            return [(0, (cx - gap / 2, cy)), (1, (cx + gap / 2, cy))]

        self.touch("touchStart", fingers(start_gap))
        for s in range(1, steps + 1):
            self.touch("touchMove", fingers(start_gap + (end_gap - start_gap) * s / steps))
            self.frames(1)
        self.touch("touchEnd", [])

    def key(self, key, code, keycode):
        for kind in ("keyDown", "keyUp"):
            self.send("Input.dispatchKeyEvent", type=kind, key=key, code=code, windowsVirtualKeyCode=keycode,
                      nativeVirtualKeyCode=keycode)

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def logs(self, kind="log"):
        """The console lines of that kind (a program's standard output is "log"), in order."""
        return [line for line, k in zip(self.console, self.console_types) if k == kind]

    def close(self):
        try:
            self.ws.close()
        except Exception:  # noqa: BLE001 - the browser may be gone already
            pass


def trace_events(page, start=0):
    """The trace events the page wrote on its console (a run with &trace=console) from
    console line `start` on, in order."""
    out = []
    for line in page.console[start:]:
        if line.startswith("{") and '"event"' in line:
            try:
                out.append(json.loads(line))
            except ValueError:
                pass
    return out


def open_dialog(page):
    """The app's dialog up on the page now (web_dialogs.cpp's <dialog>): its title, its
    message, the answer whose button has the focus, each button's answer -> [x, y, text]
    (its centre in CSS pixels) in the page's order, and how many dialogs the page holds;
    None when none is up."""
    return page.evaluate("""(() => {
      const all = document.querySelectorAll('dialog.sorvik-dialog');
      const d = [...all].find(e => e.open);
      if (!d) return null;
      const buttons = {};
      for (const b of d.querySelectorAll('button')) {
        const r = b.getBoundingClientRect();
        buttons[b.dataset.answer] = [r.x + r.width / 2, r.y + r.height / 2, b.textContent];
      }
      return {title: d.querySelector('h2').textContent, message: d.querySelector('p').textContent,
              focused: document.activeElement && document.activeElement.dataset.answer, buttons, count: all.length};
    })()""")


def wait_dialog(page, title, seconds=WAIT_SECONDS):
    """The dialog with that title, once it is up."""
    return page.wait(f"the dialog \"{title}\"",
                     lambda: (lambda d: d if d and d["title"] == title else None)(open_dialog(page)), seconds)


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    """A site's files with the types the browser needs (WebAssembly among them), never
    cached, so a rebuilt site is the one loaded; nothing logged."""

    extensions_map = {".wasm": "application/wasm", ".js": "text/javascript", ".html": "text/html",
                      ".data": "application/octet-stream", ".jsonl": "application/x-ndjson",
                      ".json": "application/json", ".webmanifest": "application/manifest+json",
                      ".png": "image/png", ".pdf": "application/pdf", "": "application/octet-stream"}

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, *a):
        pass


def serve(folder, handler=SiteHandler, port=0):
    """Serves `folder` on 127.0.0.1 (on a free port unless `port` names one) from a thread
    of this process; the server's shutdown() ends it, server_close() frees its port. Its
    address is http://127.0.0.1:{server.server_port}/."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(handler, directory=folder))
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Checks:
    """A test's checks: each failure said as it happens, the count and the exit code at the end."""

    def __init__(self):
        self.failures = []

    def expect(self, ok, what):
        if not ok:
            self.fail(what)
        return ok

    def fail(self, what):
        self.failures.append(what)
        print("FAIL " + what, flush=True)

    def end(self):
        print(f"{len(self.failures)} failed" if self.failures else "all passed", flush=True)
        return 1 if self.failures else 0
