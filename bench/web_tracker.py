#!/usr/bin/python3
"""The card tracker as WebAssembly under Node against the native tracker, on the same
frames in the same run: a clip of one shipped card (held, tilted, taken out of view and
brought back, made by sorvik-card-clip) tracked against the 26 shipped cards by
`sorvik-cards track` of both builds, on one thread each and pinned to one core. Prints the
tracker's own cost per frame (decoding excluded) for both, their ratio, and whether both
found the same cards in the same frames.

  bench/web_tracker.py --build build --web build-web [--web OTHER ...] [--card gajah]
                       [--rounds 3] [--core N] [--size 640x480] [--profile DIR]

The models are built once per build before the timed rounds (each build its own cache);
the best round of each is compared, so another process's burst spoils one round only.
More than one --web compares WebAssembly builds (other flags, other libraries) in the same
run, their rounds taken in turn with the native one's, so that the machine's load falls on
all of them alike.
--profile writes a Node CPU profile of one WebAssembly round (build the web program with
--profiling-funcs to see the tracker's own functions in it).
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


def targets(content, work):
    """The shipped cards as the app's target list, beside links to their pictures."""
    with open(os.path.join(content["resources"], "json", "hewan.json"), encoding="utf-8") as f:
        catalogue = json.load(f)
    os.symlink(os.path.abspath(os.path.join(content["work"], "cards")), os.path.join(work, "cards"))
    listed = [{"name": r["name"], "meta": "cards/%s.jpg" % r["fbx"].lower(), "size": 1.0} for r in catalogue]
    path = os.path.join(work, "cards.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"targets": listed}, f)
    return path, catalogue


def track(command, listing, frames, cache, out, core, env=None):
    args = ["taskset", "-c", str(core)] + command
    args += ["track", "--targets", listing, "--video", frames, "--cache", cache, "--out", out]
    subprocess.run(args, check=True, env=env, stderr=subprocess.DEVNULL)
    with open(out, encoding="utf-8") as f:
        return [json.loads(line) for line in f]


def summary(lines, skip):
    ms = [l["ms"] for l in lines[skip:]]
    return statistics.mean(ms), statistics.median(ms), sorted(ms)[int(0.95 * (len(ms) - 1))]


def found(lines):
    return [tuple(sorted(t["name"] for t in l["targets"])) for l in lines]


def corner_gap(a, b):
    """The largest distance between the two builds' corners of a card both report."""
    worst = 0.0
    for la, lb in zip(a, b):
        cb = {t["name"]: t["corners"] for t in lb["targets"]}
        for t in la["targets"]:
            if t["name"] in cb:
                for p, q in zip(t["corners"], cb[t["name"]]):
                    worst = max(worst, ((p[0] - q[0]) ** 2 + (p[1] - q[1]) ** 2) ** 0.5)
    return worst


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build", help="the native build (its content and tools)")
    p.add_argument("--web", action="append", help="a WebAssembly build (again for another, in the same run)")
    p.add_argument("--card", default="gajah", help="the shipped card the clip shows")
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--core", type=int, default=os.cpu_count() - 1)
    p.add_argument("--size", default="640x480")
    p.add_argument("--skip", type=int, default=10, help="first frames left out of the figures (warm-up)")
    p.add_argument("--profile", help="a folder for a Node CPU profile of one WebAssembly round (of the first build)")
    a = p.parse_args()
    webs = a.web or ["build-web"]

    native = [os.path.join(a.build, "bin", "sorvik-cards")]
    node = shutil.which("node")
    scripts = [os.path.join(w, "bin", "sorvik-cards.js") for w in webs]
    content = {"resources": os.path.join(a.build, "resources"), "work": os.path.join(a.build, "content-extra", "work")}
    card = os.path.join(content["work"], "cards", a.card + ".jpg")
    for need in [native[0], card] + scripts:
        if not os.path.exists(need):
            sys.exit("web_tracker: %s is missing (build both first)" % need)

    # V8 starts WebAssembly on its quick baseline compiler and optimises the hot functions
    # later: a ten-second clip is mostly over by then, a scene in the browser is not. The
    # steady cost is the one with every function optimised from the start.
    builds = [("native", native)]
    for i, script in enumerate(scripts):
        builds.append(("wasm%d" % i, [node, "--no-experimental-fetch", "--no-liftoff", script]))
        builds.append(("wasm%d-first" % i, [node, "--no-experimental-fetch", script]))

    with tempfile.TemporaryDirectory(prefix="web-tracker-") as work:
        listing, _ = targets(content, work)
        frames = os.path.join(work, "frames")
        subprocess.run([os.path.join(a.build, "bin", "sorvik-card-clip"), card, frames, "--size", a.size], check=True,
                       stdout=subprocess.DEVNULL)
        env = dict(os.environ, NODE_OPTIONS="")
        runs = {name: [] for name, _ in builds}
        cache = lambda name: os.path.join(work, "cache-" + name.split("-")[0])
        # the first run of each build makes its models in its own cache
        for name, cmd in builds:
            if not name.endswith("-first"):
                track(cmd, listing, frames, cache(name), os.path.join(work, "warm.jsonl"), a.core, env)
        for r in range(a.rounds):
            for name, cmd in builds:
                out = os.path.join(work, "%s-%d.jsonl" % (name, r))
                runs[name].append(track(cmd, listing, frames, cache(name), out, a.core, env))
        if a.profile:
            os.makedirs(a.profile, exist_ok=True)
            subprocess.run(["taskset", "-c", str(a.core), node, "--no-experimental-fetch", "--cpu-prof",
                            "--cpu-prof-dir", os.path.abspath(a.profile), "--no-liftoff", scripts[0], "track",
                            "--targets", listing, "--video", frames, "--cache", cache("wasm0"), "--out",
                            os.path.join(work, "prof.jsonl")], check=True, stderr=subprocess.DEVNULL)

    best = {k: min(v, key=lambda lines: summary(lines, a.skip)[0]) for k, v in runs.items()}
    n = summary(best["native"], a.skip)
    frames_seen = len(best["native"])
    same = all(found(x) == found(best["native"]) for v in runs.values() for x in v)
    in_view = sum(1 for f in found(best["native"]) if f)
    print("clip: %s, %d frames at %s; figures over frames %d on, best of %d rounds, core %d" %
          (a.card, frames_seen, a.size, a.skip, a.rounds, a.core))
    print("%-8s %10s %10s %10s" % ("ms", "mean", "median", "95th pct"))
    print("%-8s %10.3f %10.3f %10.3f" % ("native", *n))
    for i, w in enumerate(webs):
        label = "wasm" if len(webs) == 1 else "wasm %d" % i
        m, f = summary(best["wasm%d" % i], a.skip), summary(best["wasm%d-first" % i], a.skip)
        if len(webs) > 1:
            print("%s: %s" % (label, w))
        print("%-8s %10.3f %10.3f %10.3f" % (label, *m))
        print("%s / native: %.2f (mean), %.2f (median)" % (label, m[0] / n[0], m[1] / n[1]))
        print("as first loaded (baseline code until V8 optimises it): %.3f ms mean, %.2f times native" %
              (f[0], f[0] / n[0]))
    gap = max(corner_gap(best["native"], best["wasm%d" % i]) for i in range(len(webs)))
    print("frames with a card reported: %d of %d; the same cards in every frame of every run: %s; "
          "largest corner gap %.3f px" % (in_view, frames_seen, "yes" if same else "NO", gap))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
