#!/usr/bin/python3
"""The browser's device services in chromium: the page of service checks
(services_check.cpp) against a server of this test's own that answers the checks'
addresses (a body, a missing file, a redirect, a stall, silence), the dialogs answered
with real taps and keys, on a phone's shape.

    services_test.py PAGE_FOLDER SHOTS_FOLDER
"""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium  # noqa: E402

BODY = bytes(i % 251 for i in range(300000))
CHECKS = ["http-body", "http-status", "http-cap-announced", "http-cap-streamed", "http-scheme", "http-refused",
          "http-redirect", "http-stall", "http-no-answer", "http-cancel", "http-none-left", "storage-state",
          "permissions-request", "camera-state", "dialog-show", "link-web", "dialog-order", "link-pdf",
          "link-store-off-android", "link-held-back"] + [f"link-refused-{n}" for n in range(1, 8)]


def serve(folder):
    seen = []

    class Handler(chromium.SiteHandler):
        extensions_map = {".wasm": "application/wasm", ".js": "text/javascript", ".html": "text/html", "": "text/plain"}

        def send_body(self, body, length=True):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if length:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the page gave up on it, as the check wants

        def do_GET(self):
            seen.append(self.path)
            if self.path == "/check/body.bin":
                return self.send_body(BODY)
            if self.path == "/check/unannounced":
                return self.send_body(BODY, length=False)  # HTTP/1.0: the body ends with the connection
            if self.path == "/check/redirect":
                self.send_response(302)
                self.send_header("Location", f"http://127.0.0.1:{self.server.server_port}/check/body.bin")
                self.end_headers()
                return
            if self.path == "/check/stall":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(b"x" * 10)
                self.wfile.flush()
                time.sleep(6)
                return
            if self.path == "/check/silent":
                time.sleep(6)
                return self.send_body(b"late")
            if self.path == "/check/opened":
                return self.send_body(b"opened")
            return super().do_GET()

    return chromium.serve(folder, Handler), seen


def main():
    signal.signal(signal.SIGTERM, lambda *a: sys.exit("stopped"))  # the browser is closed on the way out
    folder, shots = sys.argv[1], sys.argv[2]
    os.makedirs(shots, exist_ok=True)
    server, seen = serve(folder)
    browser = chromium.Browser()
    checks = chromium.Checks()
    expect = checks.expect

    try:
        page = browser.page()
        page.shape(chromium.PHONE)
        page.open(f"http://127.0.0.1:{server.server_port}/index.html")
        held = chromium.wait_dialog(page, "Buka halaman")  # a tab opened before any tap of the user's
        expect("/check/held" in held["message"], "the held-back tab's address is shown: " + held["message"])
        x, y, _ = held["buttons"]["positive"]
        page.tap(x, y)
        page.wait("the held-back tab", lambda: "/check/held" in seen, 60)
        page.front()
        page.wait_console(lambda l: l == "dialogs up", "the dialogs")

        first = chromium.wait_dialog(page, "Satu")
        expect(first["count"] == 1, f"one dialog on the page at a time, not {first['count']}")
        expect("<b>bukan tebal</b>" in first["message"], "the message is shown as text: " + first["message"])
        expect(first["focused"] == "positive", "the positive button has the focus")
        page.screenshot(os.path.join(shots, "dialog-phone.png"))
        x, y, _ = first["buttons"]["positive"]
        page.tap(x, y)

        second = chromium.wait_dialog(page, "Dua")
        expect(list(second["buttons"]) == ["negative", "positive"], f"buttons in order: {list(second['buttons'])}")
        page.key("Escape", "Escape", 27)  # the back answer: negative

        third = chromium.wait_dialog(page, "Tiga")
        page.key("Escape", "Escape", 27)  # no back answer: it stays
        page.frames(10)
        still = chromium.open_dialog(page)
        expect(still and still["title"] == "Tiga", "a dialog without a back answer stays up after Escape")
        page.evaluate("document.querySelector('dialog.sorvik-dialog[open]').close()")  # as a browser's own close
        page.frames(10)
        still = chromium.open_dialog(page)
        expect(still and still["title"] == "Tiga", "a dialog without a back answer comes back when the browser closes it")
        x, y, _ = third["buttons"]["neutral"]
        page.tap(x, y)

        done = page.wait_console(lambda l: l.startswith("checks done"), "the end of the checks")
        page.wait("the PDF's tab", lambda: any(t.startswith("blob:") for t in page.targets), 60)
        expect("/check/opened" in seen, "the web address opened in a tab reached the server")
        results = {l[6:].split(":")[0]: l for l in page.console if l.startswith("check ")}
        for name in CHECKS:
            expect(name in results, f"the check {name} ran")
        for line in results.values():
            expect(": ok" in line, line)
        expect(not page.errors, "page errors: " + "; ".join(page.errors))
        print(done, flush=True)
    except chromium.Failure as e:
        checks.fail(str(e))
    finally:
        browser.close()
        server.shutdown()
    return checks.end()


if __name__ == "__main__":
    sys.exit(main())
