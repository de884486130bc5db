"""The AR flow's trace in chromium against the native headless run of the same flow: the
AR mode opened on a device root the first start left, the card found, a tap on the animal
(its name, then its call), a pinch, the card out of view and found again, two photos.

chromium's fake camera plays the clip in real time and loops it, while the native camera
is stepped one clip frame per virtual frame, so frames and times differ and the tracker
may see the card come and go a different number of times; normalise() keeps what a user
notices, in order, and the check compares that (the app's events and each card's in their
own order).
"""

import json
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.realpath(os.path.join(HERE, "..", "..", ".."))
CLOCK = "2026-01-02T10:00:00"

# The events a user notices and the fields of each that do not depend on time: which
# frame a card was found in, a photo's name (it has the clock's second in it), labels,
# logs and animation states are left out.
MEANINGFUL = {
    "scene": ("name",),
    "dialog": ("title", "message", "positive", "negative", "neutral"),
    "permission_request": ("names",),
    "target": ("name", "found"),
    "sound": ("clip",),
    "gallery": ("album",),
    "url": ("url",),
    "quit": (),
}
# A loss shorter than this is the tracker missing a blurred frame or two, not the card
# taken away: the clip's gap is a second.
BLINK_SECONDS = 0.5


def kept(e):
    return {k: e[k] for k in ("event",) + MEANINGFUL[e["event"]] if k in e}


def normalise(events):
    """The trace events `events` (dicts with "t") as the sequence compared:
    1. only MEANINGFUL events, with only their fields that do not depend on time;
    2. a card lost and found again within BLINK_SECONDS: both dropped (a blink);
    3. a card's losses and returns with no other kept event between them: the first and,
       when it differs, the last. The camera's loop, the page's frame rate (the tracker
       given every sixth frame of the clip on a busy machine loses a swaying card for a
       while) and the test's pace decide how often a card comes and goes between two
       steps of the flow; what a step meets is whether the card went, and whether it
       was there again at the next step.
    """
    events = [e for e in events if e.get("event") in MEANINGFUL]
    drop = set()
    for i, e in enumerate(events):
        if e["event"] != "target" or e.get("found"):
            continue
        back = next((j for j in range(i + 1, len(events))
                     if events[j]["event"] == "target" and events[j].get("name") == e.get("name")), None)
        if back is not None and events[back].get("found") and events[back]["t"] - e["t"] < BLINK_SECONDS:
            drop.update((i, back))
    events = [e for i, e in enumerate(events) if i not in drop]
    drop = set()
    i = 0
    while i < len(events):
        j = i
        while j < len(events) and events[j]["event"] == "target":
            j += 1
        for name in {events[k].get("name") for k in range(i, j)}:
            run = [k for k in range(i, j) if events[k].get("name") == name]
            last = run[-1] if events[run[-1]].get("found") != events[run[0]].get("found") else None
            drop.update(k for k in run[1:] if k != last)
        i = j + 1
    return [kept(e) for i, e in enumerate(events) if i not in drop]


def first_difference(want, got):
    """None when the two normalised flows are the same, else a line saying where they part.
    What the app does (scenes, dialogs, sounds, photos) and what the tracker sees of each
    card are compared each in its own order, not against each other: the clip takes the
    card away at its own time, so whether that falls before or after the call that follows
    the tap depends on the machine's pace, in both runs."""
    def streams(flow):
        out = {"the app's": [e for e in flow if e["event"] != "target"]}
        for e in flow:
            if e["event"] == "target":
                out.setdefault("card %s's" % e.get("name"), []).append(e)
        return out

    mine, theirs = streams(want), streams(got)
    for stream in list(mine) + [k for k in theirs if k not in mine]:
        a, b = mine.get(stream, []), theirs.get(stream, [])
        for i, (x, y) in enumerate(zip(a, b)):
            if x != y:
                return "%s event %d: native %s, chromium %s" % (stream, i + 1, json.dumps(x), json.dumps(y))
        if len(a) != len(b):
            longer, side = (a, "native") if len(a) > len(b) else (b, "chromium")
            return "%s events: the %s run goes on with %s" % (stream, side, json.dumps(longer[min(len(a), len(b))]))
    return None


def until_photos(events, photos=2):
    """The events up to the `photos`-th saved photo (the flow's end)."""
    seen = 0
    for i, e in enumerate(events):
        if e.get("event") == "gallery":
            seen += 1
            if seen == photos:
                return events[:i + 1]
    return events


# The same flow for the stepped camera at the clip's 30 frames a second: the card is in
# view from the start until 6 s, gone from 7 s and back at 8 s.
FLOW = [
    {"answer": {"dialog": "positive", "gallery_permission": "granted",
                "permissions": {"android.permission.CAMERA": "granted",
                                "android.permission.WRITE_EXTERNAL_STORAGE": "granted"}}},
    {"at": 2.0, "tap": "Gajah/Gajah"},
    {"at": 3.5, "pinch": {"center": [535, 1190], "from": 200, "to": 520, "frames": 12}},
    {"at": 8.8, "tap": "ButtonCamera"},
    {"at": 9.2, "tap": "ButtonCamera"},  # the first photo kept
]


def native_flow(native, frames):
    """The flow's trace events in the native headless run with the clip's frames as its camera."""
    program = os.path.join(native, "bin", "sorvik")
    with tempfile.TemporaryDirectory(prefix="sorvik-ar-native-") as work:
        device = os.path.join(work, "device")
        os.makedirs(device)
        script = os.path.join(work, "ar.jsonl")
        with open(script, "w") as f:
            f.write("\n".join(json.dumps(l) for l in FLOW) + "\n")
        common = [program, "--headless", "--data", device, "--resources", os.path.join(native, "resources"),
                  "--streaming", os.path.join(native, "streaming"), "--scenes", os.path.join(SOURCE, "scenes"),
                  "--clock", CLOCK]
        runs = ([*common, "--script", os.path.join(SOURCE, "tests", "web", "first-start.jsonl"), "--until", "24",
                 "--seed", "1", "--trace", os.path.join(work, "first.trace")],
                [*common, "--scene", "Scene4D", "--camera", frames, "--fps", "30", "--screen", "1071x2379",
                 "--script", script, "--until", "9.8", "--trace", os.path.join(work, "ar.trace")])
        for run in runs:
            done = subprocess.run(run, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=600)
            if done.returncode != 0:
                raise RuntimeError("the native run failed (%d): %s" % (done.returncode, done.stderr[-500:]))
        with open(os.path.join(work, "ar.trace"), encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]


def short(e):
    """An event of normalise()'s in a few words, for the report."""
    if e["event"] == "target":
        return "%s-%s" % (e.get("name"), "found" if e.get("found") else "lost")
    if e["event"] == "dialog":
        return "dialog"
    return "%s:%s" % (e["event"], next((str(v) for k, v in e.items() if k != "event"), ""))
