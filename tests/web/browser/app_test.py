#!/usr/bin/python3
"""The app in Debian's headless chromium, as a family's tablet or phone runs it.

Driven by real touches (DevTools Input.dispatchTouchEvent) on the page's own services,
with the trace on the console (&trace=console): the first start to the menu with the
notice answered in the page, the learning mode (taps, a drag, a two-finger pinch), the
parent gate with taps, settings and information, the store page in a new tab, a reload.
With SORVIK_WEB_STEPS=scripted, every scripted flow of tests/web/flows.txt in the page
(?script=...), whose trace must equal the native headless run's (as the ctest
web_browser_traces also checks). Screenshots on a tablet's and
a phone's shape go to SHOTS.

Where to tap comes from the native program: the same scene on a screen of the page's
size, with a dump of the object, gives its point.

    app_test.py SITE NATIVE_BUILD SHOTS
"""

import json
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FLOWS = os.path.join(HERE, "..")  # tests/web: flows.txt and the scripts it names
SOURCE = os.path.realpath(os.path.join(HERE, "..", "..", ".."))
CLOCK = "2026-01-02T10:00:00"
NOTICE = "Memerlukan sejumlah izin"
BAND = "Halaman toko dibuka di peramban web."


class FlowsHandler(chromium.SiteHandler):
    """The site, and tests/web's scripts under /flows/."""

    def translate_path(self, path):
        if path.startswith("/flows/"):
            return os.path.join(FLOWS, os.path.basename(path.split("?")[0]))
        return super().translate_path(path)


class Native:
    """The native program: the oracle of where objects are and of the scripted traces."""

    def __init__(self, build):
        self.build = os.path.realpath(build)
        self.program = os.path.join(self.build, "bin", "sorvik")
        if not os.access(self.program, os.X_OK):
            raise chromium.Failure(f"no native program in {self.build}")

    def run(self, args, script_lines=None, script_file=None):
        with tempfile.TemporaryDirectory(prefix="sorvik-native-") as work:
            device = os.path.join(work, "device")
            os.makedirs(device)
            if script_lines is not None:
                script_file = os.path.join(work, "script.jsonl")
                with open(script_file, "w") as f:
                    f.write("\n".join(json.dumps(l) for l in script_lines) + "\n")
            trace = os.path.join(work, "trace")
            cmd = [self.program, "--headless", "--data", device, "--resources", os.path.join(self.build, "resources"),
                   "--streaming", os.path.join(self.build, "streaming"), "--scenes", os.path.join(SOURCE, "scenes"),
                   "--clock", CLOCK, "--trace", trace, *args]
            if script_file:
                cmd += ["--script", script_file]
            r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=600)
            if r.returncode != 0:
                raise chromium.Failure(f"native run failed ({r.returncode}): {' '.join(args)}: {r.stderr[-500:]}")
            return open(trace).read().splitlines()

    def points(self, screen, scene, names, before=(), at=None, seed=1):
        """Each name's point in the page's CSS pixels, dumped `at` seconds after `before`'s taps."""
        w, h, ratio = screen
        lines = list(before)
        t = (max((l["at"] for l in lines), default=0) + 3) if at is None else at
        lines += [{"at": t, "dump": n} for n in names]
        trace = self.run(["--scene", scene, "--screen", f"{w}x{h}", "--until", str(t + 0.5), "--seed", str(seed)],
                         lines)
        found = {}
        for line in trace:
            e = json.loads(line)
            if e.get("event") == "dump" and "screen" in e:
                name = e["object"].split("/")[-1]
                x, y = e["screen"]
                found[name] = (x / ratio, (h - y) / ratio)  # origin bottom-left in device pixels
            elif e.get("event") == "dump" and e.get("found") is False:
                raise chromium.Failure(f"{e['object']} is not in {scene}")
            if e.get("event") == "dump" and "sprite" in e:
                found[e["object"].split("/")[-1] + ".sprite"] = e["sprite"]
        return found


class App:
    """The page and its trace: the console lines that are trace events, in order."""

    def __init__(self, page, base):
        self.page, self.base = page, base
        self.start = 0

    def open(self, query, fresh=False):
        if fresh:
            self.page.send("Storage.clearDataForOrigin", origin=self.base.rstrip("/"), storageTypes="all")
        self.start = len(self.page.console)
        self.page.open(self.base + "index.html?" + query)

    def events(self):
        return chromium.trace_events(self.page, self.start)

    def lines(self):
        return [l for l in self.page.console[self.start:] if l.startswith("{") and '"event"' in l]

    def find(self, test):
        return next((e for e in self.events() if test(e)), None)

    def wait(self, what, test, seconds=chromium.WAIT_SECONDS):
        return self.page.wait(what, lambda: self.find(test), seconds)

    def wait_scene(self, name, seconds=chromium.WAIT_SECONDS, after=0):
        return self.wait(f"the scene {name}", lambda e: e.get("event") == "scene" and e.get("name") == name
                         and e.get("frame", 0) >= after, seconds)

    def frame(self):
        """The newest frame the trace shows."""
        ev = self.events()
        return ev[-1]["frame"] if ev else 0

    def settle(self, seconds):
        """Lets `seconds` of the app's time pass, counted in the page's animation frames."""
        self.page.frames(max(1, int(seconds * 60)))

    def dialog(self):
        d = chromium.open_dialog(self.page)
        return d and {"title": d["title"], "positive": d["buttons"]["positive"][:2]}


def first_start(app, shots, expect):
    """A fresh device: splash, the notice answered by a tap in the page, the permissions, the unpacking, the menu."""
    app.open("trace=console&seed=1", fresh=True)
    app.wait_scene("SceneSplashLandscape")
    answered = []
    deadline = time.monotonic() + chromium.WAIT_SECONDS * 2
    while not app.find(lambda e: e.get("event") == "scene" and e.get("name") == "SceneMenu"):
        if time.monotonic() > deadline:
            raise chromium.Failure("the first start did not reach the menu; trace ends with:\n" +
                                   "\n".join(app.lines()[-20:]))
        d = app.dialog()
        if d:
            if not answered:
                app.page.screenshot(os.path.join(shots, "tablet-notice.png"))
            answered.append(d["title"])
            app.page.tap(*d["positive"])
            app.page.wait("the dialog to go", lambda: (app.dialog() or {}).get("title") != d["title"] or
                          len(answered) > 20, 60)
        app.page.pump(0.2)
    expect(answered[:1] == [NOTICE], f"the first start's notice came first and was answered: {answered}")
    expect(app.find(lambda e: e.get("event") == "permission_request"), "the first start asked for permissions")
    app.settle(2)
    app.page.screenshot(os.path.join(shots, "tablet-menu.png"))


def learning(app, native, screen, shots, expect):
    """The learning mode with real touches: its bubble, an animal's cell, a tap on the animal, a drag, a pinch."""
    menu = native.points(screen, "SceneMenu", ["Gelembung3D"], at=1)
    grid = native.points(screen, "SceneMenu", ["Cell6"], before=[{"at": 1, "tap": "Gelembung3D"}])
    animal = native.points(screen, "SceneMenu", ["Gajah"],
                           before=[{"at": 1, "tap": "Gelembung3D"}, {"at": 4, "tap": "Cell6"}])
    app.settle(1)
    since = app.frame()
    app.page.tap(*menu["Gelembung3D"])
    app.wait_scene("Scene3D", after=since)
    app.wait("the grid's transition to end", lambda e: e.get("event") == "destroy" and
             e.get("object") == "Canvas/Transition" and e["frame"] > since)
    app.settle(0.5)
    app.page.tap(*grid["Cell6"])
    app.wait("the elephant", lambda e: e.get("event") == "text" and e.get("text") == "Gajah")
    app.settle(1.5)
    since = app.frame()
    app.page.tap(*animal["Gajah"])
    app.wait("the elephant's reaction to the tap", lambda e: e.get("event") == "clip" and e.get("clip") == "02_Klik" and
             e.get("object", "").endswith("/Gajah") and e["frame"] >= since)
    app.settle(1)
    app.page.screenshot(os.path.join(shots, "tablet-learning.png"))
    x, y = animal["Gajah"]
    app.page.drag((x, y), (x - 250, y))
    app.settle(0.5)
    app.page.screenshot(os.path.join(shots, "tablet-learning-turned.png"))
    w, h = screen[0] / screen[2], screen[1] / screen[2]
    app.page.pinch((w / 2, h / 2), 100, 300)
    app.settle(0.5)
    app.page.screenshot(os.path.join(shots, "tablet-learning-zoomed.png"))
    # Neither the turn nor the zoom shows in the trace: the animal's grey is measured on the
    # screen instead (about 1.3 times the size after this pinch, in the native run as well).
    before, after = (animal_area(os.path.join(shots, f)) for f in ("tablet-learning-turned.png",
                                                                   "tablet-learning-zoomed.png"))
    expect(after > 1.25 * before, f"the pinch zoomed the animal in: {before} -> {after} pixels")
    # The device back key as a phone gives it, the browser's back button (in full screen
    # a first Escape is the browser's own, leaving full screen).
    since = app.frame()
    app.page.evaluate("history.back()")
    app.wait_scene("SceneMenu", after=since)
    expect(not app.find(lambda e: e.get("event") == "log" and "error" in e.get("text", "").lower()),
           "no error in the learning mode's log")


def animal_area(path):
    """Pixels of the elephant's grey right of the grid (every second one)."""
    from PIL import Image  # Debian's python3-pil, which the set-up installs

    im = Image.open(path).convert("RGB")
    px = im.load()
    w, h = im.size
    n = 0
    for y in range(h // 5, h, 2):
        for x in range(w // 3, w, 2):
            r, g, b = px[x, y]
            n += abs(r - g) < 12 and 0 <= b - r < 25 and 110 < r < 200
    return n


def gate(app, native, screen, shots, expect):
    """Settings, then the parent gate answered with real taps, then the information screen."""
    seed = 11
    # Nothing draws a random number between the menu and the gate: the page with this seed
    # asks what the native program with it asks.
    question = native.points(screen, "SceneMenu", ["Soal1", "Soal2", "Soal3"], seed=seed,
                             before=[{"at": 1, "tap": "ButtonSetting"}, {"at": 2.5, "tap": "ButtonInfo"}], at=4)
    numbers = [int(re.search(r"(\d+)$", question[f"Soal{i}.sprite"]).group(1)) for i in (1, 2, 3)]
    places = native.points(screen, "SceneMenu", ["ButtonSetting"], at=1, seed=seed)
    places.update(native.points(screen, "SceneMenu", ["ButtonInfo"], seed=seed, before=[{"at": 1, "tap": "ButtonSetting"}]))
    places.update(native.points(screen, "SceneMenu", [f"ButtonJawaban{n}" for n in range(1, 6)], seed=seed,
                                before=[{"at": 1, "tap": "ButtonSetting"}, {"at": 2.5, "tap": "ButtonInfo"}], at=4))
    app.open(f"trace=console&scene=SceneMenu&seed={seed}")
    app.wait_scene("SceneMenu")
    app.settle(1)
    app.page.tap(*places["ButtonSetting"])
    app.wait_scene("SceneSetting")
    app.settle(1)
    app.page.screenshot(os.path.join(shots, "tablet-settings.png"))
    app.page.tap(*places["ButtonInfo"])
    app.wait_scene("ScenePersetujuan")
    app.settle(1.5)  # the gate takes no answer while it slides in
    app.page.screenshot(os.path.join(shots, "tablet-gate.png"))
    for n in numbers:
        app.page.tap(*places[f"ButtonJawaban{n}"])
        app.settle(0.2)
    app.wait_scene("SceneInfo")
    app.settle(1)
    app.page.screenshot(os.path.join(shots, "tablet-info.png"))
    # The printable cards are served beside the page and open there in a tab of their own.
    kartu = native.points(screen, "SceneInfo", ["ButtonKartu"], at=1)["ButtonKartu"]
    tabs = len(app.page.targets)
    app.page.tap(*kartu)
    url = app.wait("the cards' address", lambda e: e.get("event") == "url")["url"]
    expect(url == app.base + "documents/cards.pdf", "the cards open from the site: " + url)
    tab_opens(app, url, tabs, "the cards", None)


def tab_opens(app, url, tabs, what, held_shot):
    """The page's first tap went to full screen: the browser may hold a new tab back, and the
    page then asks for a tap of the user's own."""
    def opened_or_asked():
        if url in app.page.targets[tabs:]:
            return "opened"
        d = app.dialog()
        return d if d and d["title"] == "Buka halaman" else None

    got = app.page.wait(f"{what}'s tab or the page's question", opened_or_asked, 60)
    if got != "opened":
        if held_shot:
            app.page.screenshot(held_shot)
        app.page.tap(*got["positive"])
        app.page.wait(f"{what}'s tab", lambda: url in app.page.targets[tabs:], 60)
    app.page.front()


def store(app, native, screen, shots, expect):
    """The store from the menu: no web view here, so its page opens in a new tab and the band says so."""
    places = native.points(screen, "SceneMenu", ["PanelTokoSorvik"], at=1)
    app.open("trace=console&scene=SceneMenu&seed=2")
    app.wait_scene("SceneMenu")
    app.settle(1)
    tabs = len(app.page.targets)
    app.page.tap(*places["PanelTokoSorvik"])
    app.wait_scene("SceneStore")
    url = app.wait("the store's address", lambda e: e.get("event") == "url")["url"]
    app.wait("the band", lambda e: e.get("event") == "text" and e.get("text") == BAND)
    tab_opens(app, url, tabs, "the store", os.path.join(shots, "tablet-store-held.png"))
    expect(not app.find(lambda e: e.get("event") == "log" and "address not opened" in e.get("text", "")),
           "the store's address was opened")


def reload_keeps(app, expect):
    """A reload after the first start: the unpacked assets and the preferences are kept, so no notice again."""
    stored = app.page.evaluate("indexedDB.databases ? indexedDB.databases().then(d => d.length) : 0")
    expect(stored, "the site keeps the device root in IndexedDB")
    app.open("trace=console&seed=1")
    app.wait_scene("SceneMenu")
    expect(not app.find(lambda e: e.get("event") == "dialog" and e.get("title") == NOTICE),
           "the notice is not shown again after a reload")


def phone(app, shots):
    app.page.shape(chromium.PHONE)
    for scene in ("SceneMenu", "Scene3D"):
        app.open(f"trace=console&scene={scene}&seed=3")
        app.wait_scene(scene)
        app.settle(3)
        app.page.screenshot(os.path.join(shots, f"phone-{scene}.png"))


def scripted(app, native, expect):
    """Each flow of flows.txt as ?script=: the same trace as the native headless run."""
    for line in open(os.path.join(FLOWS, "flows.txt")):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        name, *args = shlex.split(line)
        want = native.run(args, script_file=os.path.join(FLOWS, name + ".jsonl"))
        query = [f"script=flows/{name}.jsonl", "trace=console", f"clock={CLOCK}"]
        query += [f"{a[2:]}={v}" for a, v in zip(args[::2], args[1::2])]
        app.open("&".join(query), fresh=True)
        app.page.wait(f"the flow {name} to end",
                      lambda: app.page.evaluate("window.sorvikDone !== null && window.sorvikDone !== undefined"),
                      chromium.WAIT_SECONDS * 2)
        code = app.page.evaluate("window.sorvikDone")
        got = app.lines()
        same = got == want
        if not same:
            diff = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
            print(f"{name}: the traces differ from line {diff + 1} ({len(got)} lines, native {len(want)}):\n"
                  f"  page:   {got[diff] if diff < len(got) else '(end)'}\n"
                  f"  native: {want[diff] if diff < len(want) else '(end)'}", flush=True)
        else:
            print(f"{name}: same trace as native ({len(want)} lines)", flush=True)
        expect(code == 0, f"{name}: the run ended with {code}")
        expect(same, f"{name}: the page's trace equals the native one")


def main():
    signal.signal(signal.SIGTERM, lambda *a: sys.exit("stopped"))  # the browser is closed on the way out
    site, build, shots = sys.argv[1:4]
    os.makedirs(shots, exist_ok=True)
    native = Native(build)
    server = chromium.serve(site, FlowsHandler)
    base = f"http://127.0.0.1:{server.server_port}/"
    checks = chromium.Checks()
    expect = checks.expect

    # SORVIK_WEB_STEPS="gate,store" runs only those steps (while working on one).
    only = [s for s in os.environ.get("SORVIK_WEB_STEPS", "").split(",") if s]
    browser = chromium.Browser()
    try:
        page = browser.page()
        app = App(page, base)
        screen = (1280, 800, 1)
        page.shape(chromium.TABLET)
        for name, step in [("first start", lambda: first_start(app, shots, expect)),
                           ("learning", lambda: learning(app, native, screen, shots, expect)),
                           ("reload", lambda: reload_keeps(app, expect)),
                           ("gate", lambda: gate(app, native, screen, shots, expect)),
                           ("store", lambda: store(app, native, screen, shots, expect)),
                           ("phone", lambda: phone(app, shots)),
                           ("scripted", lambda: scripted(app, native, expect))]:
            # The scripted flows are web_browser_traces' ctest too: here only when named.
            if (only and name not in only) or (not only and name == "scripted"):
                continue
            t0 = time.monotonic()
            try:
                step()
            except chromium.Failure as e:
                checks.fail(f"{name}: {e}")
            print(f"{name}: {time.monotonic() - t0:.0f} s", flush=True)
        expect(not page.errors, "page errors: " + "; ".join(page.errors))
    finally:
        browser.close()
        server.shutdown()
    return checks.end()


if __name__ == "__main__":
    sys.exit(main())
