"""The browser of tests/web/chromium.py with what the page checks need besides: console
lines waited for, scripts whose promise is awaited, the network cut, a key press, and a
command whose answer never comes (one that takes the page down)."""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from chromium import Browser, Server, free_port  # noqa: E402,F401


class PageBrowser(Browser):
    def __init__(self):
        super().__init__(free_port())
        self.send("Network.enable")

    @property
    def lines(self):
        return [text for _, text in self.console]

    def forget(self):
        self.console.clear()

    def wait_line(self, pred, seconds=30):
        end = time.time() + seconds
        while time.time() < end:
            for line in self.lines:
                if pred(line):
                    return line
            self.pump(0.1)
        raise AssertionError("no such console line; saw:\n" + "\n".join(self.lines[-30:]))

    def eval(self, expression):
        r = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": True, "returnByValue": True})
        if "exceptionDetails" in r:
            raise RuntimeError(json.dumps(r["exceptionDetails"])[:400])
        return r["result"].get("value")

    def post(self, method, params=None):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params or {}}))

    def offline(self, cut):
        self.send("Network.emulateNetworkConditions",
                  {"offline": cut, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})

    def reload(self):
        self.forget()
        self.send("Page.reload")

    def key(self):
        """A real key press: the user's gesture that lets the page's sound start."""
        for kind in ("keyDown", "keyUp"):
            self.send("Input.dispatchKeyEvent",
                      {"type": kind, "key": "a", "code": "KeyA", **({"text": "a"} if kind == "keyDown" else {})})
