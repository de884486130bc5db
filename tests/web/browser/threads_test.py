#!/usr/bin/python3
"""The page served cross-origin isolated (Cross-Origin-Opener-Policy: same-origin,
Cross-Origin-Embedder-Policy: require-corp) runs the threaded program, whose tracker works
on a thread of its own; served without the headers, the page takes the other program. In
chromium with the fake camera playing a clip of a shipped card (sorvik-card-clip): the AR
mode left while its models are still being built, the page's frames going on and the menu
coming; then the AR mode finding the card, the tracker saying it tracks on its own thread.
Each frame callback of the page is timed (the longest while leaving is printed).
Screenshots go to SHOTS_FOLDER.

    threads_test.py SITE_FOLDER NATIVE_BUILD SHOTS_FOLDER
"""

import functools
import http.server
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ar_test  # noqa: E402
import chromium  # noqa: E402

THREAD_LINE = "image tracker: tracking on a thread of its own"

# Each animation frame's callback timed, from before the program loads.
PROBE = r"""
(function () {
  const raf = window.requestAnimationFrame.bind(window);
  window.sorvikWork = [];
  window.requestAnimationFrame = function (f) {
    return raf(function (now) {
      const t0 = performance.now();
      f(now);
      window.sorvikWork.push(performance.now() - t0);
    });
  };
})();
"""


class Isolated(ar_test.Quiet):
    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()


def serve(handler, site):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(handler, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/" % server.server_port


def program_frames(page, n):
    """Waits for n more of the page's frames without asking for frames of its own (those
    would be timed too)."""
    want = page.evaluate("window.sorvikWork.length") + n
    page.wait("%d frames" % n, lambda: page.evaluate("window.sorvikWork.length") >= want)


def logged(page, text, start=0):
    return [e for e in ar_test.events(page, start) if e.get("event") == "log" and e.get("text", "") == text]


def main():
    site, native, shots = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(shots, exist_ok=True)
    failures = []

    def expect(ok, what):
        print(("ok: " if ok else "FAILED: ") + what, flush=True)
        if not ok:
            failures.append(what)

    if not os.path.exists(os.path.join(site, "sorvik-threads.js")):
        print("FAILED: the site has no threaded program (scripts/build-web.sh builds it)")
        return 1
    with tempfile.TemporaryDirectory(prefix="sorvik-threads-") as work:
        y4m = ar_test.clip(native, os.path.join(native, "content-extra", "work", "cards", ar_test.CARD + ".jpg"), work,
                           "card")
        isolated, base = serve(Isolated, site)
        plain, plain_base = serve(ar_test.Quiet, site)
        browser = chromium.Browser(camera_file=y4m)
        try:
            page = browser.page()
            page.shape(chromium.PHONE)
            page.send("Page.addScriptToEvaluateOnNewDocument", source=PROBE)

            # with them: the threaded program
            ar_test.first_start(page, base)
            expect(page.evaluate("self.crossOriginIsolated") is True and
                   page.evaluate("window.sorvikProgram") == "sorvik-threads" and
                   page.evaluate("typeof SharedArrayBuffer") == "function",
                   "served with the headers: isolated, sorvik-threads.js")

            # the AR mode left at once, its models still being built (the first visit
            # builds all 26): its frames go on and the menu comes
            start = len(page.console)
            page.open(base + "index.html?scene=Scene4D&trace=console")
            ar_test.wait_event(page, "the AR scene",
                               lambda e: e.get("event") == "scene" and e.get("name") == "Scene4D", start)
            ar_test.wait_event(page, "the camera's first frame", lambda e: e.get("event") == "log" and
                               e.get("text", "").startswith("camera: first frame"), start)
            page.wait("the tracker's thread", lambda: logged(page, THREAD_LINE, start))
            page.wait("the AR notice answered", lambda: not ar_test.answer_dialogs(page) and
                      page.evaluate("!document.querySelector('dialog.sorvik-dialog[open]')"))
            at = page.evaluate("window.sorvikWork.length")
            page.screenshot(os.path.join(shots, "threads-loading.png"))
            # the back key, as the app takes it (again while the scene's opening lets none through)
            def back_to_menu():
                for kind in ("rawKeyDown", "keyUp"):
                    page.send("Input.dispatchKeyEvent", type=kind, key="Escape", code="Escape", windowsVirtualKeyCode=27)
                program_frames(page, 30)
                return next((e for e in ar_test.events(page, start) if e.get("event") == "scene" and
                             "Menu" in e.get("name", "")), None)

            page.wait("the menu after the AR mode", back_to_menu)
            program_frames(page, 30)
            work_ms = page.evaluate("window.sorvikWork.slice(%d)" % at)
            expect(len(work_ms) >= 30, "the page's frames went on after the AR mode (%d frames)" % len(work_ms))
            print("leaving the AR mode: the longest frame callback %.1f ms, the median %.1f ms"
                  % (max(work_ms), sorted(work_ms)[len(work_ms) // 2]), flush=True)
            page.screenshot(os.path.join(shots, "threads-left.png"))

            # the AR mode again: the card found, tracked on the tracker's own thread
            start, found, _ = ar_test.ar_visit(page, base, shots, "threads")
            expect(bool(logged(page, THREAD_LINE, start)), "the tracker tracks on a thread of its own")
            expect(bool(found), "the card found")
            expect(not page.errors, "no exception on the page: %s" % page.errors[:3])

            # without the headers: the program that tracks in the frame loop
            start = len(page.console)
            page.open(plain_base + "index.html?scene=SceneMenu&trace=console")
            ar_test.wait_event(page, "the menu", lambda e: e.get("event") == "scene", start, answer=False)
            expect(page.evaluate("self.crossOriginIsolated") is False and page.evaluate("window.sorvikProgram") == "sorvik",
                   "served without the headers: not isolated, sorvik.js")
        finally:
            browser.close()
            isolated.shutdown()
            plain.shutdown()
    print("threads_test: all checks held" if not failures else "threads_test: %d checks failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except chromium.Failure as e:
        print("FAILED: %s" % e)
        sys.exit(1)
