"""A headless chromium driven through the DevTools protocol, for the page checks:
console lines, script evaluation, reloads, offline and real key presses."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.request

import websocket


class Chromium:
    def __init__(self, port, profile=None, extra=()):
        self.port = port
        self.own_profile = profile is None
        self.profile = profile or tempfile.mkdtemp(prefix="chromium-")
        self.proc = subprocess.Popen(
            ["chromium", "--headless=new", "--no-sandbox", "--use-gl=angle", "--use-angle=swiftshader",
             "--enable-unsafe-swiftshader", "--autoplay-policy=user-gesture-required",
             f"--remote-debugging-port={port}", f"--user-data-dir={self.profile}", *extra, "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.lines = []
        self.next_id = 0
        self.ws = None
        for _ in range(100):
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/json") as r:
                    pages = [t for t in json.load(r) if t["type"] == "page"]
                if pages:
                    self.ws = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=60)
                    break
            except OSError:
                pass
            time.sleep(0.1)
        if not self.ws:
            self.close()
            raise RuntimeError("chromium did not start")
        for domain in ("Page", "Runtime", "Network"):
            self.call(domain + ".enable")

    def _event(self, m):
        if m.get("method") == "Runtime.consoleAPICalled":
            args = m["params"]["args"]
            self.lines.append(" ".join(str(a.get("value", a.get("description", ""))) for a in args))
        elif m.get("method") == "Runtime.exceptionThrown":
            self.lines.append("exception: " + json.dumps(m["params"]["exceptionDetails"])[:400])

    def call(self, method, **params):
        self.next_id += 1
        mine = self.next_id
        self.ws.send(json.dumps({"id": mine, "method": method, "params": params}))
        while True:
            m = json.loads(self.ws.recv())
            if m.get("id") == mine:
                if "error" in m:
                    raise RuntimeError(f"{method}: {m['error']}")
                return m.get("result", {})
            self._event(m)

    def send(self, method, **params):
        """A command whose answer is not waited for (one that takes the page down)."""
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))

    def pump(self, seconds):
        """Takes the events of `seconds` seconds."""
        end = time.time() + seconds
        self.ws.settimeout(0.05)
        try:
            while time.time() < end:
                try:
                    self._event(json.loads(self.ws.recv()))
                except websocket.WebSocketTimeoutException:
                    pass
        finally:
            self.ws.settimeout(60)

    def wait_line(self, pred, seconds=30):
        end = time.time() + seconds
        while time.time() < end:
            for line in self.lines:
                if pred(line):
                    return line
            self.pump(0.1)
        raise AssertionError("no such console line; saw:\n" + "\n".join(self.lines[-30:]))

    def eval(self, expression, wait=True):
        r = self.call("Runtime.evaluate", expression=expression, awaitPromise=wait, returnByValue=True)
        if "exceptionDetails" in r:
            raise RuntimeError(json.dumps(r["exceptionDetails"])[:400])
        return r["result"].get("value")

    def go(self, url):
        self.lines = []
        self.call("Page.navigate", url=url)

    def key(self):
        """A real key press: the user's gesture that lets the page's sound start."""
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key="a", code="KeyA", text="a" if kind == "keyDown" else "")

    def close(self):
        if self.ws:
            self.ws.close()
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        if self.own_profile:
            shutil.rmtree(self.profile, ignore_errors=True)


def serve(folder, port):
    return subprocess.Popen(["python3", "-m", "http.server", "--bind", "127.0.0.1", str(port)], cwd=folder,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_served(port):
    for _ in range(100):
        try:
            urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError("the server did not start")


if __name__ == "__main__":
    os.sys.exit(0)
