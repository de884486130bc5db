"""The browser of tests/web/browser/chromium.py with what the page checks need besides:
console lines waited for, scripts whose promise is awaited, the network cut, a key press,
and a command whose answer never comes (one that takes the page down)."""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
import chromium  # noqa: E402


class Server:
    """Serves a folder on 127.0.0.1 for as long as it lasts (on `port` where given)."""

    def __init__(self, folder, port=0):
        self.server = chromium.serve(folder, port=port)
        self.port = self.server.server_port
        self.url = f"http://127.0.0.1:{self.port}/"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class PageBrowser:
    def __init__(self):
        self.browser = chromium.Browser()
        try:
            self.page = self.browser.page()
            self.page.send("Network.enable")
        except chromium.Failure:
            self.browser.close()
            raise
        self.start = 0  # where the console lines of interest begin

    @property
    def lines(self):
        return self.page.console[self.start:]

    def forget(self):
        self.start = len(self.page.console)

    def send(self, method, params=None):
        return self.page.send(method, **(params or {}))

    def open(self, url):
        self.page.open(url)

    def pump(self, seconds):
        self.page.pump(seconds)

    def wait_line(self, pred, seconds=30):
        end = time.time() + seconds
        while time.time() < end:
            for line in self.lines:
                if pred(line):
                    return line
            self.pump(0.1)
        raise AssertionError("no such console line; saw:\n" + "\n".join(self.lines[-30:]))

    def eval(self, expression):
        return self.page.evaluate(expression)

    def post(self, method, params=None):
        page = self.page
        page.ws.send(json.dumps({"id": page.next_id, "method": method, "params": params or {}}))
        page.next_id += 1

    def offline(self, cut):
        self.page.send("Network.emulateNetworkConditions", offline=cut, latency=0, downloadThroughput=-1,
                       uploadThroughput=-1)

    def reload(self):
        self.forget()
        self.page.send("Page.reload")

    def key(self):
        """A real key press: the user's gesture that lets the page's sound start."""
        for kind in ("keyDown", "keyUp"):
            self.page.send("Input.dispatchKeyEvent", type=kind, key="a", code="KeyA",
                           **({"text": "a"} if kind == "keyDown" else {}))

    def close(self):
        self.page.close()
        self.browser.close()
