#!/usr/bin/python3
"""The AR trial's download and the photos' Web Share in chromium, on the real site under
its service worker, served by this test's own server that answers the test picture as
each case needs: a slow download (its progress seen between 0 % and 100 %, the picture
kept and downloaded as served, the mascot on it), a missing picture, a body cut short, a
cancel during the download and a server gone, each with the desktop's result and log;
then photos in the AR mode through a Web Share of the test's own that records what it is
given: shared, closed by the user, refused (the photo downloaded instead).

A server that stops sending is not among the cases: the app waits the desktop's 20 s for
it, and the limit itself is checked in services_test.py on a short one.

Screenshots go to SHOTS_FOLDER.

    trial_test.py SITE_FOLDER NATIVE_BUILD SHOTS_FOLDER
"""

import functools
import http.server
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_test  # noqa: E402
import ar_test  # noqa: E402
import chromium  # noqa: E402
from ar_test import CANCELLED, FAILED, PERCENT, RESULT, SAVED, events, wait_event  # noqa: E402

PICTURE = "/test-scan-AR.jpg"
FINISHED = "Canvas/BGDownloadFinished"  # the result's panel
SERVER = {"answer": "slow", "asked": 0}

# A Web Share of the test's own, before the page's scripts: it keeps what each share was
# given and answers as `sorvikShareAnswer` says ("none": no file can be shared here).
SHARE = """(() => {
  window.sorvikShares = [];
  window.sorvikShareAnswer = 'none';
  const answers = {abort: 'AbortError', refuse: 'NotAllowedError'};
  Object.defineProperty(navigator, 'canShare', {configurable: true, value: (data) =>
      window.sorvikShareAnswer !== 'none' && !!data && Array.isArray(data.files)});
  Object.defineProperty(navigator, 'share', {configurable: true, value: (data) => {
    window.sorvikShares.push({keys: Object.keys(data).sort(),
                              files: (data.files || []).map((f) => ({name: f.name, type: f.type, size: f.size}))});
    const a = window.sorvikShareAnswer;
    return a === 'ok' ? Promise.resolve()
                      : Promise.reject(new DOMException('the test says no', answers[a] || 'DataError'));
  }});
})();"""


class Site(ar_test.Quiet):
    """The site, with the test picture answered as SERVER["answer"] says."""

    def do_GET(self):
        if self.path.split("?")[0] != PICTURE:
            return super().do_GET()
        SERVER["asked"] += 1
        if SERVER["answer"] == "404":
            return self.send_error(404)
        body = open(os.path.join(self.directory, PICTURE[1:]), "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "image/jpeg")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            if SERVER["answer"] == "cut":
                self.wfile.write(body[:len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            pieces = 20  # over about 5 s: the progress seen, time to cancel
            for i in range(pieces):
                self.wfile.write(body[i * len(body) // pieces:(i + 1) * len(body) // pieces])
                self.wfile.flush()
                time.sleep(0.25)
        except OSError:
            pass  # the page cancelled


# answer, cancel, the result shown, the start of the log line of the failure (None: none)
CASES = [
    ("slow", False, SAVED, None),
    ("404", False, FAILED, "HTTP status 404"),
    ("cut", False, FAILED, "cut short: "),
    ("slow", True, CANCELLED, None),
    ("gone", False, FAILED, "no connection: "),
]


def texts(page, at, obj):
    return [e["text"] for e in events(page, at) if e.get("event") == "text" and e.get("object") == obj]


def logs(page, at):
    return [e.get("text", "") for e in events(page, at) if e.get("event") == "log"]


def trial(page, places, server, site, downloads, shots, expect):
    start = len(page.console)
    page.open(server["base"] + "index.html?trace=console")
    wait_event(page, "the menu", lambda e: e.get("event") == "scene" and e.get("name") == "SceneMenu", start)
    expect(page.evaluate("!!navigator.serviceWorker.controller"), "the page runs under its service worker")
    page.frames(60)
    page.tap(*places["ButtonTest4D"])
    wait_event(page, "the trial", lambda e: e.get("event") == "scene" and e.get("name") == "SceneTest4D", start)
    page.wait("the AR notice answered", lambda: not ar_test.answer_dialogs(page) and any(
        e.get("event") == "dialog" and e.get("positive") == "Ok, saya mengerti" for e in events(page, start)))
    page.frames(90)  # the scene's transition over

    served = open(os.path.join(site, PICTURE[1:]), "rb").read()
    for answer, cancel, result, failure in CASES:
        name = answer + ("-cancel" if cancel else "")
        SERVER["answer"] = answer
        if answer == "gone":
            server["http"].shutdown()
            server["http"].server_close()
        asked = SERVER["asked"]
        before = set(os.listdir(downloads))
        at = len(page.console)
        page.tap(*places["ButtonUnduh"])
        if cancel:
            page.wait("the download under way", lambda: any(t not in ("0%", "") for t in texts(page, at, PERCENT)))
            page.screenshot(os.path.join(shots, "trial-progress.png"))
            page.tap(*places["ButtonCancel"])
        page.wait("the download's result", lambda: any(
            e.get("event") == "active" and e.get("object") == FINISHED and e.get("active") for e in events(page, at)))
        page.frames(3)
        page.screenshot(os.path.join(shots, "trial-%s.png" % name))
        percents = [int(t.rstrip("%")) for t in texts(page, at, PERCENT) if t.endswith("%")]
        said = logs(page, at)
        kept = [e for e in events(page, at) if e.get("event") == "gallery"]
        print("%s: percents %s, log %s" % (name, percents, said[:4]), flush=True)
        # the text is traced only when it changes: the last one set is what the panel shows
        shown = texts(page, 0, RESULT)[-1:]
        expect(shown == [result], "%s: the result shown: %s" % (name, shown))
        expect(SERVER["asked"] == asked + (answer != "gone"), "%s: the picture asked of the server" % name)
        errors = [t for t in said if failure and t.startswith(failure)]
        expect(bool(errors) == bool(failure), "%s: the failure logged as %r: %s" % (name, failure, said[:4]))
        if answer == "slow" and not cancel:
            between = sorted({p for p in percents if 0 < p < 100})
            expect(len(between) >= 3 and percents == sorted(percents) and percents[-1] == 100,
                   "%s: the progress moved through %s" % (name, between))
            expect([e.get("file") for e in kept] == ["test-scan-AR1.jpg"], "%s: the picture kept: %s" % (name, kept))
            saved = os.path.join(downloads, "test-scan-AR1.jpg")
            page.wait("the picture downloaded",
                      lambda: os.path.exists(saved) and open(saved, "rb").read() == served)
        else:
            expect(not kept, "%s: nothing kept: %s" % (name, kept))
        if cancel:
            expect(page.evaluate("Module.sorvikHttp.running") == 0, "%s: the fetch stopped" % name)
        page.tap(*places["ButtonOkFinished"])
        page.frames(10)
        if answer != "slow" or cancel:
            expect(set(os.listdir(downloads)) == before, "%s: nothing downloaded" % name)

    found = [e for e in events(page, start) if e.get("event") == "target" and e.get("name") == "Test4D" and e.get("found")]
    expect(bool(found), "the mascot found on the test picture")


def photos(page, base, downloads, shots, expect):
    """Photos in the AR mode, each through the test's Web Share answering otherwise."""
    start = len(page.console)
    page.open(base + "index.html?scene=Scene4D&trace=console")
    wait_event(page, "the camera's first frame",
               lambda e: e.get("event") == "log" and e.get("text", "").startswith("camera: first frame"), start)
    page.frames(60)
    w, h = chromium.PHONE["width"], chromium.PHONE["height"]
    # answer, the console's last word on the photo, whether it is downloaded
    for answer, said, downloaded in (("ok", "shared", False), ("abort", "not shared (the user closed the sheet)",
                                                              False), ("refuse", "downloaded", True)):
        page.evaluate("window.sorvikShares.length = 0; window.sorvikShareAnswer = '%s'" % answer)
        at = len(page.console)
        page.tap(w * 0.927, h * 0.497)  # the camera button on the right
        kept = wait_event(page, "the photo kept", lambda e: e.get("event") == "gallery", at, answer=False)
        name = kept["file"]
        line = page.wait_console(lambda l: l.startswith("gallery: " + name + " ") and
                                 not l.startswith("gallery: %s not shared: " % name),
                                 "the photo's fate", start=at)
        shares = page.evaluate("window.sorvikShares")
        print("%s: %s; %s" % (answer, line, shares), flush=True)
        path = "/device/storage/emulated/0/Pictures/%s/%s" % (kept["album"], name)
        size = page.evaluate("(() => { try { return Module.FS.stat('%s').size; } catch (e) { return -1; } })()" % path)
        expect(name.startswith("Sorvik_Hewan_") and name.endswith(".png"), "%s: the photo's name %s" % (answer, name))
        expect(shares == [{"keys": ["files"], "files": [{"name": name, "type": "image/png", "size": size}]}],
               "%s: shared as one PNG file of %d bytes: %s" % (answer, size, shares))
        expect(line == "gallery: %s %s" % (name, said), "%s: %s" % (answer, line))
        expect(size > 0, "%s: the photo stays kept" % answer)
        target = os.path.join(downloads, name)
        if downloaded:
            page.wait("the photo downloaded", lambda: os.path.exists(target) and os.path.getsize(target) == size)
            expect(any(l.startswith("gallery: %s not shared: NotAllowedError" % name) for l in page.console[at:]),
                   "%s: the share's refusal told" % answer)
        else:
            page.frames(30)
            expect(not os.path.exists(target), "%s: not downloaded" % answer)
        page.frames(70)  # the preview gone
    page.screenshot(os.path.join(shots, "photo-shared.png"))


def main():
    site, native, shots = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(shots, exist_ok=True)
    failures = []

    def expect(ok, what):
        print(("ok: " if ok else "FAILED: ") + what, flush=True)
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory(prefix="sorvik-trial-") as work:
        http_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Site, directory=site))
        threading.Thread(target=http_server.serve_forever, daemon=True).start()
        server = {"http": http_server, "base": "http://127.0.0.1:%d/" % http_server.server_port}
        browser = chromium.Browser(camera_file=ar_test.trial_clip(native, work))
        try:
            page = browser.page()
            page.shape(chromium.PHONE)
            page.send("Page.addScriptToEvaluateOnNewDocument", source=SHARE)
            downloads = os.path.join(work, "downloads")
            os.makedirs(downloads)
            page.send("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
            ar_test.first_start(page, server["base"])
            page.evaluate("navigator.serviceWorker.ready.then(() => true)")
            w, h, ratio = page.evaluate("(() => { const c = document.querySelector('canvas');"
                                        " return [c.width, c.height, c.width / c.clientWidth]; })()")
            places = ar_test.trial_points(app_test.Native(native), (w, h, ratio))
            photos(page, server["base"], downloads, shots, expect)
            trial(page, places, server, site, downloads, shots, expect)
            expect(not page.errors, "no exception on the page: %s" % page.errors[:3])
        finally:
            browser.close()
            http_server.shutdown()
    print("trial_test: all checks held" if not failures else "trial_test: %d checks failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except chromium.Failure as e:
        print("FAILED: %s" % e)
        sys.exit(1)
