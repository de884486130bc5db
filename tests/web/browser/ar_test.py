#!/usr/bin/python3
"""The AR mode in chromium, looking through the fake camera at a clip of a shipped card
(sorvik-card-clip: held, tilted, out of view and back, looped by the camera): the first
start on the phone's shape with its dialogs answered by real taps, then the AR mode on the
device root the first start left in IndexedDB; the card found within 10 camera frames of
the first one (counted in the page), a real tap on the animal answered with its name and
its call, a two-finger pinch, the card out of view and found again, two photos kept and
downloaded; that flow's events the same as the native headless run's of it (ar_trace.py);
the second visit's models come from the cache (each visit's AR start is printed); a
refused and a missing camera with the notice; Coba AR on a clip of the test picture: the
mascot on it.
Screenshots and each visit's trace go to SHOTS_FOLDER.

    ar_test.py SITE_FOLDER NATIVE_BUILD SHOTS_FOLDER
"""

import functools
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_test  # noqa: E402
import ar_trace  # noqa: E402
import chromium  # noqa: E402

CARD = "gajah"  # its record: "Gajah", sounds Hewan/gajah_nama and Hewan/gajah_suara


class Quiet(http.server.SimpleHTTPRequestHandler):
    extensions_map = {".wasm": "application/wasm", ".js": "text/javascript", ".html": "text/html",
                      "": "application/octet-stream"}

    def log_message(self, *a):
        pass


def events(page, start=0):
    return chromium.trace_events(page, start)


def answer_dialogs(page):
    """Taps the positive button of an HTML dialog that is up; true when it did."""
    at = page.evaluate("""(() => {
      const d = [...document.querySelectorAll('dialog.sorvik-dialog')].find(e => e.open);
      const b = d && d.querySelector('button[data-answer=positive]');
      if (!b) return null;
      const r = b.getBoundingClientRect();
      return [r.x + r.width / 2, r.y + r.height / 2];
    })()""")
    if at:
        page.tap(*at)
    return bool(at)


def wait_event(page, what, test, start=0, answer=True):
    def seen():
        if answer:
            answer_dialogs(page)
        return next((e for e in events(page, start) if test(e)), None)

    return page.wait(what, seen)


# In the page, as each found card's trace line is written (the tracker runs in the frame
# loop, so that is the frame that found it): how many camera frames the page had received
# and handed to the tracker.
FOUND_HOOK = """(() => {
  const log = console.log;
  window.sorvikFound = [];
  console.log = function (line) {
    if (typeof line === 'string' && line.startsWith('{"event":"target"') && window.Module &&
        Module.sorvikCameraFrames) {
      const e = JSON.parse(line);
      if (e.found) window.sorvikFound.push(Object.assign({name: e.name}, Module.sorvikCameraFrames()));
    }
    return log.apply(this, arguments);
  };
})();"""


def console_times(page, start):
    """The page's time (epoch seconds) of each console line from index `start` on."""
    stamps = [p.get("timestamp", 0) / 1000 for m, p in page.events if m == "Runtime.consoleAPICalled"]
    return stamps[start:]


def ar_visit(page, base, shots, name):
    """Opens the AR mode, waits for the card; returns the console index of the start, the
    card's found event and the camera frames it was found in (sorvikFound)."""
    start = len(page.console)
    opened = time.time()
    page.open(base + "index.html?scene=Scene4D&trace=console")
    # The page before goes on a moment after the address changed: its lines are not this
    # visit's (a card it found again there once passed for this one's, at its own clock's
    # 15-23 s).
    page.wait("the AR scene", lambda: any(l.startswith('{"event":"scene"') and '"name":"Scene4D"' in l
                                          for l in page.console[start:]))
    scene = next(i for i in range(start, len(page.console))
                 if page.console[i].startswith('{"event":"scene"') and '"name":"Scene4D"' in page.console[i])
    stale = sum(1 for l in page.console[start:scene] if l.startswith('{"event":"target"'))
    if stale:
        print("%s: the page before reported %d cards found or lost after the address changed" % (name, stale))
    start = scene
    found = wait_event(page, "the card found",
                       lambda e: e.get("event") == "target" and e.get("name") == "Gajah" and e.get("found"), start)
    at = page.evaluate("window.sorvikFound && window.sorvikFound[0]")
    page.frames(3)
    page.screenshot(os.path.join(shots, name + "-found.png"))
    with open(os.path.join(shots, name + ".trace"), "w") as f:
        f.write("".join(json.dumps(e) + "\n" for e in events(page, start)))
    # the AR start, from the address opened: the scene's 26 models built (first visit) or
    # read from the cache, the camera started; by the page's own clock
    marks = {}
    for line, stamp in zip(page.console[start:], console_times(page, start)):
        for mark, test in (("scene", '"name":"Scene4D"'), ("camera", "camera: browser camera"),
                           ("first frame", "camera: first frame"), ("found", '"event":"target"')):
            if mark not in marks and test in line:
                marks[mark] = stamp - opened
    print("%s: the AR start: %s; camera frames at the card found: %s" % (
        name, ", ".join("%s %.2f s" % m for m in marks.items()), at), flush=True)
    return start, found, at


def first_start(page, base):
    """The first start, its dialogs answered: the assets unpacked into IndexedDB."""
    page.open(base + "index.html?trace=console")
    wait_event(page, "the menu after the first start", lambda e: e.get("event") == "scene" and "Menu" in e.get("name", ""))
    page.frames(30)  # the last files written back


# The trial's downloads, as the site's server answers them: "ok" the picture, "slow" the
# picture in pieces over a few seconds (its progress seen, time to cancel), "404", "cut"
# half the picture and then the connection closed.
TRIAL = {"answer": "ok", "asked": 0}
PERCENT = "Canvas/BGDownload/PanelUnduh/TextPercentage"
RESULT = "Canvas/BGDownloadFinished/PanelSelesai/TextInfoFinished"
SAVED = "Gambar telah selesai di download. Silahkan periksa Gallery HP Anda"
FAILED = "Gagal mendownload Gambar, silahkan periksa koneksi internet Anda lalu coba lagi"
CANCELLED = "Download dibatalkan"


class Site(Quiet):
    def do_GET(self):
        if self.path.split("?")[0] != "/test-scan-AR.jpg" or TRIAL["answer"] == "ok":
            return super().do_GET()
        TRIAL["asked"] += 1
        if TRIAL["answer"] == "404":
            return self.send_error(404)
        body = open(os.path.join(self.directory, "test-scan-AR.jpg"), "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "image/jpeg")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            if TRIAL["answer"] == "cut":
                self.wfile.write(body[:len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            pieces = 20
            for i in range(pieces):
                self.wfile.write(body[i * len(body) // pieces:(i + 1) * len(body) // pieces])
                self.wfile.flush()
                time.sleep(0.25)
        except OSError:
            pass  # the page cancelled


def trial_points(oracle, screen):
    """Where the trial's buttons are, from the native program's same way in on a screen of the page's size."""
    w, h, ratio = screen
    answer = {"dialog": "positive", "gallery_permission": "granted", "http": {"*": {"status": 404, "seconds": 2}},
              "permissions": {"android.permission.CAMERA": "granted",
                              "android.permission.WRITE_EXTERNAL_STORAGE": "granted"}}
    script = [{"answer": answer}, {"at": 13.9, "dump": "ButtonTest4D"}, {"at": 14, "tap": "ButtonTest4D"},
              {"at": 17.9, "dump": "ButtonUnduh"}, {"at": 18, "tap": "ButtonUnduh"}, {"at": 18.5, "dump": "ButtonCancel"},
              {"at": 21.5, "dump": "ButtonOkFinished"}]
    places = {}
    for line in oracle.run(["--screen", "%dx%d" % (w, h), "--until", "22"], script):
        e = json.loads(line)
        if e.get("event") == "dump" and "screen" in e:
            x, y = e["screen"]
            places[e["object"].split("/")[-1]] = (x / ratio, (h - y) / ratio)
    missing = {"ButtonTest4D", "ButtonUnduh", "ButtonCancel", "ButtonOkFinished"} - set(places)
    if missing:
        raise chromium.Failure("the native run showed no %s" % sorted(missing))
    return places


def trial(base, site, y4m, native, work, shots, expect):
    """Coba AR from the menu by real taps: the test picture downloaded and
    saved; the camera looking at the test picture: the mascot on it."""
    browser = chromium.Browser(camera_file=y4m)
    try:
        page = browser.page()
        page.shape(chromium.PHONE)
        first_start(page, base)
        downloads = os.path.join(work, "trial-downloads")
        os.makedirs(downloads)
        page.send("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
        w, h, ratio = page.evaluate("(() => { const c = document.querySelector('canvas');"
                                    " return [c.width, c.height, c.width / c.clientWidth]; })()")
        places = trial_points(app_test.Native(native), (w, h, ratio))
        start = len(page.console)
        page.open(base + "index.html?trace=console")
        wait_event(page, "the menu", lambda e: e.get("event") == "scene" and e.get("name") == "SceneMenu", start)
        page.frames(60)
        page.tap(*places["ButtonTest4D"])
        wait_event(page, "the trial", lambda e: e.get("event") == "scene" and e.get("name") == "SceneTest4D", start)
        page.wait("the AR notice answered", lambda: not answer_dialogs(page) and any(
            e.get("event") == "dialog" and e.get("positive") == "Ok, saya mengerti" for e in events(page, start)))
        page.frames(90)  # the scene's transition over

        def texts(at, object):
            return [e["text"] for e in events(page, at) if e.get("event") == "text" and e.get("object") == object]

        def download(answer, cancel=False):
            """One tap on Unduh against the server's `answer`: the percents shown and the result."""
            TRIAL["answer"] = answer
            at = len(page.console)
            page.tap(*places["ButtonUnduh"])
            if cancel:
                page.wait("the download under way", lambda: any(t not in ("0%", "") for t in texts(at, PERCENT)))
                page.tap(*places["ButtonCancel"])
            page.wait("the download's result", lambda: texts(at, RESULT))
            page.frames(3)
            page.screenshot(os.path.join(shots, "trial-%s%s.png" % (answer, "-cancel" if cancel else "")))
            percents = [int(t.rstrip("%")) for t in texts(at, PERCENT) if t.endswith("%")]
            result = texts(at, RESULT)
            kept = [e for e in events(page, at) if e.get("event") == "gallery"]
            print("%s: %s" % (answer, [e["text"] for e in events(page, at) if e.get("event") == "log"][:6]), flush=True)
            page.tap(*places["ButtonOkFinished"])
            page.frames(10)
            return percents, result, kept

        percents, result, kept = download("slow")
        expect(result == [SAVED], "the trial's download: %s" % result)
        print("the trial's percents: %s" % percents, flush=True)
        expect(len(kept) == 1 and kept[0].get("file") == "test-scan-AR1.jpg", "the picture kept: %s" % kept)
        saved = os.path.join(downloads, "test-scan-AR1.jpg")
        if kept:
            page.wait("the picture downloaded", lambda: os.path.exists(saved) and
                      open(saved, "rb").read() == open(os.path.join(site, "test-scan-AR.jpg"), "rb").read())
            expect(True, "the picture saved as it was served")

        start = len(page.console)
        TRIAL["answer"] = "ok"
        wait_event(page, "the mascot on the test picture", lambda e: e.get("event") == "target" and
                   e.get("name") == "Test4D" and e.get("found"), start)
        page.frames(3)
        page.screenshot(os.path.join(shots, "trial-mascot.png"))
        expect(not page.errors, "no exception on the trial's page: %s" % page.errors[:3])
    finally:
        browser.close()


def main():
    site, native, shots = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(shots, exist_ok=True)
    failures = []

    def expect(ok, what):
        print(("ok: " if ok else "FAILED: ") + what, flush=True)
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory(prefix="sorvik-ar-") as work:
        y4m = clip(native, os.path.join(native, "content-extra", "work", "cards", CARD + ".jpg"), work, "card")
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Site, directory=site))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        base = "http://127.0.0.1:%d/" % server.server_port
        if os.environ.get("SORVIK_AR_STEPS") == "trial":  # only the trial (while working on it)
            try:
                trial(base, site, trial_clip(native, work), native, work, shots, expect)
            finally:
                server.shutdown()
            return finish(failures)
        browser = chromium.Browser(camera_file=y4m)
        try:
            page = browser.page()
            page.shape(chromium.PHONE)
            page.send("Page.addScriptToEvaluateOnNewDocument", source=FOUND_HOOK)
            first_start(page, base)

            start, found, counts = ar_visit(page, base, shots, "first-visit")
            # counted in the page: the frames handed to the tracker after the first
            after = counts["given"] - 1 if counts else None
            expect(after is not None and after <= 10, "the card found %s camera frames after the camera's first frame"
                   % after)

            # a real tap on the animal: it stands on the card, about the middle of the view; the
            # scene says which object a tap ended on
            w, h = chromium.PHONE["width"], chromium.PHONE["height"]
            tapped = None

            def in_view():
                seen = [e for e in events(page, start) if e.get("event") == "target" and e.get("name") == "Gajah"]
                return bool(seen) and seen[-1]["found"]

            for x, y in ((0.55, 0.45), (0.5, 0.5), (0.6, 0.4), (0.45, 0.55), (0.65, 0.5), (0.5, 0.4)):
                page.wait("the card in view", in_view)  # a busy machine's slow frames lose it a while
                at = len(page.console)
                page.tap(w * x, h * y)
                page.frames(4)
                said = [e.get("text", "") for e in events(page, at) if e.get("event") == "log"]
                print("tap at %.0f,%.0f: %s" % (w * x, h * y, said[:4]), flush=True)
                if any(t.startswith("TOUCH ENDED ON Gajah") for t in said):
                    tapped = at
                    break
            expect(tapped is not None, "a tap on the animal reached it")
            if tapped is None:
                raise chromium.Failure("no tap reached the animal")
            name = wait_event(page, "the name sound", lambda e: e.get("event") == "sound" and
                              e.get("clip", "").endswith("gajah_nama"), tapped, answer=False)
            call = wait_event(page, "the call", lambda e: e.get("event") == "sound" and
                              e.get("clip", "").endswith("gajah_suara"), tapped, answer=False)
            expect(name["frame"] <= call["frame"], "the tap answered with the name, then the call")
            page.pinch((w / 2, h / 2), 80, 200)
            page.frames(5)
            page.screenshot(os.path.join(shots, "pinched.png"))

            # the clip takes the card out of view for a second and brings it back: a loss that
            # lasts (not a moment's), then the card found again
            def came_back():
                seen = [e for e in events(page, tapped) if e.get("event") == "target" and e.get("name") == "Gajah"]
                for a, b in zip(seen, seen[1:]):
                    if not a["found"] and b["found"] and b["t"] - a["t"] >= 0.5:
                        return a, b
                return None

            lost, again = page.wait("the card out of view and back", came_back)
            expect(True, "lost at %.2f s, found again at %.2f s" % (lost["t"], again["t"]))
            page.frames(3)
            page.screenshot(os.path.join(shots, "found-again.png"))

            # two photos in a moment: both kept under the desktop's names, both downloaded
            # (chromium on Linux shares no files)
            downloads = os.path.join(work, "downloads")
            os.makedirs(downloads)
            page.send("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
            shot = len(page.console)
            for n in (1, 2):
                # the second as soon as the first is kept (the native run's order)
                page.wait("the card in view", in_view)
                page.tap(w * 0.927, h * 0.497)  # the camera button on the right
                kept = page.wait("photo %d kept" % n, lambda: (lambda g: g if len(g) >= n else None)(
                    [e for e in events(page, shot) if e.get("event") == "gallery"]))
            names = [e["file"] for e in kept[:2]]
            expect(len(set(names)) == 2 and all(n.startswith("Sorvik_Hewan_") for n in names),
                   "two photos kept: %s" % names)
            page.wait("both downloaded", lambda: all(os.path.exists(os.path.join(downloads, n)) for n in names))
            expect(True, "both photos downloaded under their names")
            page.frames(3)
            page.screenshot(os.path.join(shots, "photo.png"))

            # the same flow in the native headless run: the same events in the same order
            flow = ar_trace.until_photos(events(page, start))
            with open(os.path.join(shots, "flow.trace"), "w") as f:
                f.write("".join(json.dumps(e) + "\n" for e in flow))
            want = ar_trace.normalise(ar_trace.native_flow(native, os.path.join(work, "frames")))
            got = ar_trace.normalise(flow)
            differs = ar_trace.first_difference(want, got)
            expect(differs is None, "the flow's events as in the native headless run (%d): %s" % (
                len(want), differs or " ".join(ar_trace.short(e) for e in got)))

            # the second visit: the models from the cache in IndexedDB
            ar_visit(page, base, shots, "second-visit")
            expect(not page.errors, "no exception on the page: %s" % page.errors[:3])
            # a camera refused at the browser's prompt, and none at all: the desktop's notice
            browser.close()
            for camera, why in (("deny", "the browser refused the camera"), ("none", "the browser has no camera")):
                browser = chromium.Browser(camera=camera)
                try:
                    page = browser.page()
                    page.shape(chromium.PHONE)
                    page.open(base + "index.html?scene=Scene4D&trace=console")
                    said = wait_event(page, "the camera's failure", lambda e: e.get("event") == "log" and
                                      e.get("text", "").startswith("camera: " + why))
                    notice = wait_event(page, "the notice", lambda e: e.get("event") == "text" and
                                        e.get("object", "").endswith("TextMessage"))
                    expect(notice["text"].startswith("Kamera tidak tersedia."),
                           "%s: %s, the notice shown" % (camera, said["text"]))
                    page.frames(3)
                    page.screenshot(os.path.join(shots, "camera-%s.png" % camera))
                finally:
                    browser.close()
            trial(base, site, trial_clip(native, work), native, work, shots, expect)
        finally:
            browser.close()
            server.shutdown()
    return finish(failures)


def finish(failures):
    print("ar_test: all checks held" if not failures else "ar_test: %d checks failed" % len(failures))
    return 1 if failures else 0


def clip(native, picture, work, name):
    """The camera's clip of `picture` (sorvik-card-clip): its frames in work/NAME-frames (the
    card's in work/frames, which the native flow reads) and the y4m the fake camera plays."""
    y4m = os.path.join(work, name + ".y4m")
    frames = os.path.join(work, "frames" if name == "card" else name + "-frames")
    subprocess.run([os.path.join(native, "bin", "sorvik-card-clip"), picture, frames, "--y4m", y4m], check=True,
                   stdout=subprocess.DEVNULL)
    return y4m


def trial_clip(native, work):
    """The camera's clip of the test picture."""
    return clip(native, os.path.join(native, "content-extra", "work", "test-scan-AR.jpg"), work, "trial")


if __name__ == "__main__":
    try:
        sys.exit(main())
    except chromium.Failure as e:
        print("FAILED: %s" % e)
        sys.exit(1)
