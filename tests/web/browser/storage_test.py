#!/usr/bin/python3
"""Storage that fails in chromium, told to the user: the browser program's page without
IndexedDB (as some private windows are), and with a write-back the quota refuses. Each
shows the app's own dialog "Penyimpanan" once, saying what happens to what is saved; its
OK closes it and the app goes on (a tap opens the learning mode).

    storage_test.py SITE SHOTS_FOLDER
"""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium  # noqa: E402

TITLE = "Penyimpanan"
LEARN = (213, 470)  # "Belajar 3D" on the 1366 x 768 menu, in CSS pixels
SCREEN = {"width": 1366, "height": 768, "deviceScaleFactor": 1, "mobile": True}
# Each case: what is taken from the page before its scripts run, what the page then writes
# (None: nothing of the test's own), and the words the notice must say.
CASES = [
    ("no-indexeddb", "Object.defineProperty(window, 'indexedDB', {get: () => undefined, configurable: true});",
     None, "hilang saat halaman ditutup"),
    ("quota-full", "IDBObjectStore.prototype.put = function () {"
     " throw new DOMException('the quota is full', 'QuotaExceededError'); };",
     "Module.FS.writeFile('/device/storage-test.txt', 'x'); true", "hilang pada kunjungan berikutnya"),
]


def notices(page, start):
    return [e for e in chromium.trace_events(page, start) if e.get("event") == "dialog" and e.get("title") == TITLE]


def run(case, site_url, shots, checks):
    name, taken, write, words = case
    browser = chromium.Browser()
    try:
        page = browser.page()
        page.shape(SCREEN)
        page.send("Page.addScriptToEvaluateOnNewDocument", source=taken)
        start = len(page.console)
        page.open(site_url + "index.html?trace=console&scene=SceneMenu&seed=1")
        page.wait("the menu", lambda: any(e.get("event") == "scene" and e.get("name") == "SceneMenu"
                                          for e in chromium.trace_events(page, start)))
        if write:
            page.evaluate(write)
        shown = chromium.wait_dialog(page, TITLE)
        page.screenshot(os.path.join(shots, f"storage-{name}.png"))
        checks.expect(words in shown["message"] and "Aplikasi tetap dapat dipakai." in shown["message"],
                      f"{name}: the notice says what happens: {shown['message']}")
        checks.expect(list(shown["buttons"]) == ["positive"] and shown["buttons"]["positive"][2] == "OK",
                      f"{name}: one OK button: {shown['buttons']}")
        page.tap(*shown["buttons"]["positive"][:2])
        page.wait("the notice to close", lambda: chromium.open_dialog(page) is None, 60)
        # Later write-backs fail as well (they are tried again every 5 s): still told once.
        if write:
            page.evaluate(write.replace("storage-test", "storage-test-2"))
        page.frames(30)
        page.tap(*LEARN)
        page.wait("the learning mode", lambda: any(e.get("event") == "scene" and e.get("name") == "Scene3D"
                                                   for e in chromium.trace_events(page, start)))
        if write:
            page.pump(6)
        checks.expect(len(notices(page, start)) == 1, f"{name}: told once, not {len(notices(page, start))} times")
        checks.expect(chromium.open_dialog(page) is None, f"{name}: no dialog up again")
        checks.expect(not page.errors, f"{name}: page errors: " + "; ".join(page.errors))
    except chromium.Failure as e:
        checks.fail(f"{name}: {e}")
    finally:
        browser.close()


def main():
    signal.signal(signal.SIGTERM, lambda *a: sys.exit("stopped"))  # the browser is closed on the way out
    site, shots = sys.argv[1], sys.argv[2]
    os.makedirs(shots, exist_ok=True)
    server = chromium.serve(site)
    checks = chromium.Checks()
    try:
        for case in CASES:
            run(case, f"http://127.0.0.1:{server.server_port}/", shots, checks)
    finally:
        server.shutdown()
    return checks.end()


if __name__ == "__main__":
    sys.exit(main())
