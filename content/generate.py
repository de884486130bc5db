#!/usr/bin/env python3
"""Builds the resource root and the streaming assets from the sources in this folder.

  generate.py build --resources DIR --streaming DIR --extra DIR --identifier ID
              --password PW [--stamp FILE] [--jobs N]
  generate.py contact-sheet --resources DIR --extra DIR [--jobs N]

The same sources always give the same bytes: randomness is seeded, archive salts come from
the entries, Ogg streams get serials from their paths, and no file carries a timestamp."""
import argparse
import json
import multiprocessing
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from gen import animals, audio, cards, controllers, glb, mastering, pictures, render, store_page  # noqa: E402
from gen.rig import IDLE  # noqa: E402
from gen.zipaes import AesZip  # noqa: E402

MENU_CHARS = ["Rakun", "Katak", "Koala", "KakakTua", "KupuKupu"]
ICON_SIZES = [512, 256, 128, 64, 48, 32, 24, 16]
REQUIRED_KEYS = ("id", "gfx", "name", "fbx", "sfx")


def load_catalogue():
    with open(os.path.join(HERE, "catalogue.json"), encoding="utf-8") as f:
        text = f.read()
    cat = json.loads(text)
    errors = []
    if not isinstance(cat, list) or len(cat) != 26:
        errors.append("the catalogue must be an array of 26 records")
    names = set()
    for i, r in enumerate(cat):
        for k in REQUIRED_KEYS:
            if k not in r:
                errors.append("record %d lacks %s" % (i, k))
        if r.get("id") != i:
            errors.append("record %d has id %r" % (i, r.get("id")))
        if r.get("name") in names:
            errors.append("name %r is not unique" % r.get("name"))
        names.add(r.get("name"))
        if r.get("fbx") not in animals.ANIMALS:
            errors.append("record %d names an unknown model %r" % (i, r.get("fbx")))
    if errors:
        raise SystemExit("catalogue.json: " + "; ".join(errors))
    return cat, text


def card_file(rec):
    return "cards/%s.jpg" % rec["fbx"].lower()


class Out:
    def __init__(self, resources, extra):
        self.res = resources
        self.extra = extra

    def path(self, rel):
        p = os.path.join(self.res, rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        return p

    def work(self, rel):
        p = os.path.join(self.extra, "work", rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        return p


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def save_png(im, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    im.save(path, "PNG", optimize=True)


# ---- jobs (run in worker processes) -----------------------------------------------------
# Each job returns the files it wrote and the loudness rows of its sounds (the mascot job:
# where its companion sits).
def sound(out, rel, x, kind, target=None):
    """One sound as "sfx/<rel>.ogg"; returns its file and its row of the loudness table."""
    rel = "sfx/%s.ogg" % rel
    row = mastering.master(out.path(rel), rel, x, mastering.LEVELS[kind] if target is None else target)
    row["kind"] = kind
    return rel, row


def job_animal(out, index, rec):
    m = animals.build(rec["fbx"])
    written, rows = [], []
    rel = "fbx/Hewan/%s.glb" % rec["fbx"]
    glb.write_glb(m, out.path(rel))
    written.append(rel)
    rel = "gfx/Scene3D/%s.png" % rec["gfx"]
    save_png(pictures.icon(m, index), out.path(rel))
    written.append(rel)
    fig = render.render(m.posed(), (460, 460), yaw=28, pitch=-10, pad=0.04)
    card = cards.card(index, rec["name"], fig)
    write_bytes(out.work(card_file(rec)), cards.jpeg(card))
    sounds = [sound(out, rec["sfx"], audio.speak(rec["name"]), "name")]
    call = rec.get("suara_hewan") or ""
    if call:
        slug = call.split("/")[-1][:-len("_suara")]
        sounds.append(sound(out, call, audio.CALLS[slug](), "call"))
    for rel, row in sounds:
        written.append(rel)
        rows.append(row)
    return written, rows


def job_menu_char(out, key):
    m = animals.build(key)
    rel = "fbx/Menu/%s.glb" % key
    glb.write_glb(m, out.path(rel))
    rel2, row = sound(out, "Menu/" + key, audio.MENU[key](), "menu")
    return [rel, rel2], [row]


def job_mascot(out):
    """The trial's mascot: a prefab of the mesh with a state machine, which the trial drives
    with its controller (so the mesh carries no clips of its own to compete with it)."""
    m = animals.build("Sorvik")
    mesh = "fbx/Sorvik/Char_Sorvik_Mesh.glb"
    glb.write_glb(m, out.path(mesh), clips=False)
    rel = "fbx/Sorvik/Char_Sorvik.prefab"
    prefab = {"name": "Char_Sorvik", "prefab": mesh[:-len(".glb")], "components": [{"type": "Animator"}]}
    write_bytes(out.path(rel), (json.dumps(prefab, indent=1) + "\n").encode("utf-8"))
    fig = render.render(m.posed(skip=pictures.MASCOT_EXTRAS), (460, 460), yaw=15, pitch=-8, pad=0.04)
    write_bytes(out.work("test-scan-AR.jpg"), cards.jpeg(cards.test_picture(fig)))
    return [mesh, rel], controllers.child_position(m)


def job_picture(out, path):
    rel = path + ".png"
    save_png(pictures.PICTURES[path](), out.path(rel))
    return [rel], []


def job_icons(out, identifier):
    """The desktop icon in the hicolor sizes, named by the application identifier."""
    from PIL import Image
    big = pictures.app_icon()
    for n in ICON_SIZES:
        im = big if n == big.width else big.resize((n, n), Image.LANCZOS)
        save_png(im, os.path.join(out.extra, "icons/hicolor/%dx%d/apps/%s.png" % (n, n, identifier)))
    return [], []


def job_sound(out, name):
    rel, row = sound(out, name, audio.UI[name](), audio.UI_KINDS[name])
    return [rel], [row]


def job_opening(out):
    """The opening's calls together: their level depends on how they sound mixed."""
    calls = {k: f() for k, f in audio.OPENING.items()}
    level = mastering.opening_level(list(calls.values()))
    made = [sound(out, "SuaraHewan/" + k, x, "opening", level) for k, x in calls.items()]
    return [rel for rel, _ in made], [row for _, row in made]


def run_job(args):
    kind, out, rest = args[0], args[1], args[2:]
    fn = {"animal": job_animal, "menu": job_menu_char, "mascot": job_mascot, "picture": job_picture,
          "sound": job_sound, "opening": job_opening, "icons": job_icons}[kind]
    return kind, fn(out, *rest)


def run_all(fn, items, jobs):
    """Results of fn over items, in a pool of at most 8 workers (the machine is shared)."""
    n = max(1, min(jobs, 8))
    if n == 1:
        return list(map(fn, items))
    with multiprocessing.get_context("fork").Pool(n) as p:
        return list(p.imap_unordered(fn, items))


# ---- build -------------------------------------------------------------------------------
def build(a):
    t0 = time.time()
    cat, cat_text = load_catalogue()
    out = Out(a.resources, a.extra)
    jobs = []
    for i, rec in enumerate(cat):
        jobs.append(("animal", out, i, rec))
    jobs.append(("mascot", out))
    for k in MENU_CHARS:
        jobs.append(("menu", out, k))
    for p in pictures.PICTURES:
        jobs.append(("picture", out, p))
    for name in audio.UI:
        jobs.append(("sound", out, name))
    jobs.append(("opening", out))
    jobs.append(("icons", out, a.identifier))
    # the heavy animal jobs first so the pool stays busy
    written = ["json/hewan.json"]
    child = None
    rows = []
    for kind, (res, more) in run_all(run_job, jobs, a.jobs):
        if kind == "mascot":
            child = more
        else:
            rows.extend(more)
        written.extend(res)
    write_loudness_table(a.extra, rows)
    write_bytes(out.path("json/hewan.json"), cat_text.encode("utf-8"))
    for name, c in controllers.all_controllers(child).items():
        rel = "animations/%s.controller" % name
        write_bytes(out.path(rel), controllers.dumps(c).encode("utf-8"))
        written.append(rel)

    # streaming assets: marker lists, card pictures, the test picture, in one AES archive
    markers = {"targets": [{"name": r["name"], "meta": card_file(r), "size": 1.0} for r in cat]}
    test = {"targets": [{"name": "Test4D", "meta": "test-scan-AR.jpg", "size": 1.0}]}
    z = AesZip(a.password)
    z.add_file("marker_hewan.json", (json.dumps(markers, indent=1, ensure_ascii=False) + "\n").encode("utf-8"))
    z.add_file("targets_test4d.json", (json.dumps(test, indent=1) + "\n").encode("utf-8"))
    z.add_dir("cards/")
    card_imgs = []
    for r in cat:
        with open(out.work(card_file(r)), "rb") as f:
            data = f.read()
        z.add_file(card_file(r), data)
        card_imgs.append(data)
    with open(out.work("test-scan-AR.jpg"), "rb") as f:
        z.add_file("test-scan-AR.jpg", f.read())
    arch = os.path.join(a.streaming, a.identifier + ".streamingassets")
    write_bytes(arch, z.finish())
    store_page.write(a.streaming)

    # printable sheet of all cards
    import io
    from PIL import Image
    ims = [Image.open(io.BytesIO(d)).convert("RGB") for d in card_imgs]
    os.makedirs(a.extra, exist_ok=True)
    cards.pdf(ims, os.path.join(a.extra, "cards.pdf"))

    remove_stale(a.resources, written)
    if a.stamp:
        write_bytes(a.stamp, b"content\n")
    print("content: %d resources, archive %d bytes, %.1f s" % (len(written), os.path.getsize(arch),
                                                                 time.time() - t0))


def write_loudness_table(extra, rows):
    """content-extra/loudness.tsv for review, and one line a kind in the build's output."""
    rows = sorted(rows, key=lambda r: r["file"])
    lines = ["file\tkind\tLUFS\tdBTP\tseconds"]
    lines += ["%s\t%s\t%.2f\t%.2f\t%.3f" % (r["file"], r["kind"], r["lufs"], r["dbtp"], r["seconds"]) for r in rows]
    write_bytes(os.path.join(extra, "loudness.tsv"), ("\n".join(lines) + "\n").encode("utf-8"))
    for kind in sorted({r["kind"] for r in rows}):
        of = [r for r in rows if r["kind"] == kind]
        print("sounds %-8s %2d: %.2f to %.2f LUFS, true peak at most %.2f dBTP" % (
            kind, len(of), min(r["lufs"] for r in of), max(r["lufs"] for r in of), max(r["dbtp"] for r in of)))


def remove_stale(root, written):
    """Files that an earlier run made and this one did not (a renamed resource) go."""
    man = os.path.join(root, ".content-files")
    new = sorted(set(written))
    if os.path.exists(man):
        with open(man, encoding="utf-8") as f:
            old = [l.strip() for l in f if l.strip()]
        for rel in set(old) - set(new):
            p = os.path.join(root, rel)
            if os.path.isfile(p):
                os.remove(p)
    write_bytes(man, ("\n".join(new) + "\n").encode("utf-8"))


# ---- contact sheet ------------------------------------------------------------------------
def job_idle(key):
    m = animals.build(key)
    return key, render.render(m.posed(IDLE, 0.6), (150, 150), yaw=-35, pitch=-10)


def contact_sheet(a):
    from PIL import Image
    from gen.draw import Canvas
    cat, _ = load_catalogue()
    keys = [r["fbx"] for r in cat] + ["Sorvik"] + MENU_CHARS
    renders = dict(run_all(job_idle, keys, a.jobs))
    cols = 9
    cw, chh = 180, 230
    rows_icons = (len(cat) + cols - 1) // cols
    rows_cards = (len(cat) + cols - 1) // cols
    rows_models = (len(keys) + cols - 1) // cols
    H = 80 + (rows_icons + rows_models) * chh + rows_cards * 270 + 3 * 60
    c = Canvas(cols * cw + 40, H, bg="cream")
    y = 20
    c.text((cols * cw / 2, y + 20), "Sorvik Hewan - contact sheet", 36, fill="orange", stroke=4, shadow=False)
    y += 70

    def section(title, items, cell_h, loader):
        nonlocal y
        c.text((30, y + 18), title, 28, fill="navy", stroke=0, shadow=False, anchor="lm")
        y += 50
        for i, (label, im) in enumerate(items):
            x0 = 20 + (i % cols) * cw
            y0 = y + (i // cols) * cell_h
            im = loader(im)
            c.paste(im, (x0 + (cw - im.width) / 2, y0))
            c.text((x0 + cw / 2, y0 + im.height + 16), label, 20, fill="ink", stroke=0, shadow=False)
        y += ((len(items) + cols - 1) // cols) * cell_h + 10

    icons = [(r["name"], os.path.join(a.resources, "gfx/Scene3D/%s.png" % r["gfx"])) for r in cat]
    section("Ikon", icons, chh, lambda p: Image.open(p).convert("RGBA"))
    cardl = [(r["name"], os.path.join(a.extra, "work", card_file(r))) for r in cat]
    section("Kartu AR", cardl, 270, lambda p: Image.open(p).convert("RGBA").resize((168, 210), Image.LANCZOS))
    label = {r["fbx"]: r["name"] for r in cat}
    section("Model (01_Idle)", [(label.get(k, k), renders[k]) for k in keys], chh, lambda im: im)
    out = os.path.join(a.extra, "contact-sheet.png")
    c.done().save(out, "PNG", optimize=True)
    print("contact sheet: " + out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("mode", choices=["build", "contact-sheet"])
    ap.add_argument("--resources", required=True)
    ap.add_argument("--streaming")
    ap.add_argument("--extra", required=True)
    ap.add_argument("--identifier", default="com.kirnastudio.sorvikhewan")
    ap.add_argument("--password")
    ap.add_argument("--stamp")
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    a = ap.parse_args()
    if a.mode == "build":
        if not a.streaming or a.password is None:
            ap.error("build needs --streaming and --password")
        build(a)
    else:
        contact_sheet(a)


if __name__ == "__main__":
    main()
