"""Every picture of the resource root, by path (without extension), and how it is drawn.

Screens refer to pictures by these paths.  The animal icons "gfx/Scene3D/<gfx>" come from
the catalogue and are drawn from the models (see icon())."""
import math

import numpy as np
from PIL import Image

from . import animals, palette as P, render
from .draw import SS, Canvas, drop_shadow, glow, gradient

ICON_SIZE = 160
ICON_BG = ["bg_sky", "bg_lemon", "bg_mint", "bg_rose", "bg_lilac", "bg_peach"]
ICON_RING = ["sky", "yellow", "green", "pink", "lilac", "orange"]

_models = {}


def model(key):
    if key not in _models:
        _models[key] = animals.build(key)
    return _models[key]


MASCOT_EXTRAS = ("SetTopi", "SetKacamata")


def figure(key, size, yaw=28, pitch=-10, clip=None, t=0.0, pad=0.06, extras=False):
    """A render of a model; the mascot shows only its default set unless `extras`."""
    m = model(key)
    skip = () if extras else MASCOT_EXTRAS
    return render.render(m.posed(clip, t, skip=skip), size, yaw=yaw, pitch=pitch, pad=pad)


def icon(m, index):
    """Grid icon: the model's rest pose on a soft round badge."""
    S = ICON_SIZE
    c = Canvas(S, S)
    c.circle((S / 2, S / 2), S / 2 - 4, ICON_BG[index % len(ICON_BG)], ink=ICON_RING[index % len(ICON_RING)],
             lw=7, highlight=False)
    fig = render.render(m.posed(), (int(S * 0.86), int(S * 0.86)), yaw=28, pitch=-10, pad=0.04)
    c.paste(fig, (S * 0.07, S * 0.06))
    return c.done()


# ---- buttons and panels -----------------------------------------------------------------
def round_button(size, fill, glyph):
    c = Canvas(size, size)
    r = size / 2 - 6
    c.circle((size / 2, size / 2 - 3), r, fill, lw=max(5, size // 20), shadow=6)
    glyph(c, size / 2, size / 2 - 3, r)
    return c.done()


def pill_button(w, h, fill, label, size=None, icon_fn=None):
    c = Canvas(w, h)
    c.rrect((4, 4, w - 4, h - 10), (h - 14) / 2, fill, lw=max(5, h // 16), shadow=6)
    fs = size or int(h * 0.42)
    x = w / 2
    if icon_fn:
        icon_fn(c, h * 0.55, (h - 10) / 2, h * 0.26)
        x = w / 2 + h * 0.22
    if label:
        c.text((x, (h - 10) / 2), label, fs)
    return c.done()


def g_arrow_left(c, x, y, r):
    s = r * 0.55
    c.poly([(x - s, y), (x + s * 0.1, y - s * 0.8), (x + s * 0.1, y - s * 0.35), (x + s, y - s * 0.35),
            (x + s, y + s * 0.35), (x + s * 0.1, y + s * 0.35), (x + s * 0.1, y + s * 0.8)], "white", "ink", 4)


def g_cross(c, x, y, r):
    s = r * 0.42
    c.line([(x - s, y - s), (x + s, y + s)], "ink", r * 0.36)
    c.line([(x - s, y + s), (x + s, y - s)], "ink", r * 0.36)
    c.line([(x - s, y - s), (x + s, y + s)], "white", r * 0.22)
    c.line([(x - s, y + s), (x + s, y - s)], "white", r * 0.22)


def g_check(c, x, y, r):
    s = r * 0.45
    pts = [(x - s, y), (x - s * 0.25, y + s * 0.7), (x + s, y - s * 0.6)]
    c.line(pts, "ink", r * 0.36)
    c.line(pts, "white", r * 0.22)


def g_camera(c, x, y, r):
    s = r * 0.55
    c.rrect((x - s, y - s * 0.6, x + s, y + s * 0.75), s * 0.25, "white", lw=4, highlight=False)
    c.rrect((x - s * 0.35, y - s * 0.85, x + s * 0.35, y - s * 0.45), s * 0.12, "white", lw=4, highlight=False)
    c.circle((x, y + s * 0.08), s * 0.42, "sky", lw=4, highlight=False)
    c.circle((x, y + s * 0.08), s * 0.18, "navy", lw=0, highlight=False)


def g_reload(c, x, y, r):
    s = r * 0.5
    pts = [(x + s * math.cos(math.radians(a)), y + s * math.sin(math.radians(a))) for a in range(-60, 230, 10)]
    c.line(pts, "ink", r * 0.3)
    c.line(pts, "white", r * 0.17)
    tip = pts[0]
    c.poly([(tip[0] + s * 0.45, tip[1] - s * 0.2), (tip[0] - s * 0.35, tip[1] - s * 0.45), (tip[0] - s * 0.05, tip[1] + s * 0.45)],
           "white", "ink", 4)


def g_download(c, x, y, r):
    s = r * 0.55
    c.poly([(x - s * 0.3, y - s), (x + s * 0.3, y - s), (x + s * 0.3, y), (x + s * 0.7, y), (x, y + s * 0.65),
            (x - s * 0.7, y), (x - s * 0.3, y)], "white", "ink", 4)
    c.rrect((x - s, y + s * 0.75, x + s, y + s * 1.05), 4, "white", lw=3, highlight=False)


def g_gear(c, x, y, r):
    s = r * 0.55
    pts = []
    for k in range(32):
        a = 2 * math.pi * k / 32
        rr = s if (k // 2) % 2 == 0 else s * 0.75
        pts.append((x + rr * math.cos(a), y + rr * math.sin(a)))
    c.poly(pts, "white", "ink", 4)
    c.circle((x, y), s * 0.32, "sky", lw=4, highlight=False)


def g_info(c, x, y, r):
    c.text((x, y + r * 0.05), "i", int(r * 1.2))


def g_grid(c, x, y, r):
    s = r * 0.28
    for i, col in enumerate(("red", "yellow", "green", "sky")):
        cx = x + (i % 2 - 0.5) * s * 2.1
        cy = y + (i // 2 - 0.5) * s * 2.1
        c.rrect((cx - s, cy - s, cx + s, cy + s), s * 0.4, col, lw=3, highlight=False)


def g_star(c, x, y, r):
    c.star((x, y), r * 0.6, "yellow", lw=4)


def g_play(c, x, y, r):
    s = r * 0.5
    c.poly([(x - s * 0.6, y - s), (x + s, y), (x - s * 0.6, y + s)], "white", "ink", 4)


def panel(w, h, fill="cream", title=None, title_fill="orange"):
    c = Canvas(w, h)
    c.rrect((6, 30 if title else 6, w - 6, h - 14), 44, fill, lw=8, shadow=10, highlight=False)
    if title:
        tw, _ = c.text_size(title, 46)
        bw = max(260, tw + 90)
        c.rrect((w / 2 - bw / 2, 4, w / 2 + bw / 2, 84), 38, title_fill, lw=7, shadow=0)
        c.text((w / 2, 42), title, 46)
    # paw prints in the corners for a friendly touch
    c.paw((52, h - 60), 18, _tint(fill, -0.08), rot=-20)
    c.paw((w - 52, h - 60), 18, _tint(fill, -0.08), rot=20)
    return c.done()


def _tint(name, k):
    r, g, b = P.rgb(name)
    if k < 0:
        return (int(r * (1 + k)), int(g * (1 + k)), int(b * (1 + k)), 255)
    return (int(r + (255 - r) * k), int(g + (255 - g) * k), int(b + (255 - b) * k), 255)


def cell():
    c = Canvas(180, 180)
    c.rrect((6, 6, 174, 168), 36, "white", ink="sky", lw=8, shadow=6, highlight=False)
    return c.done()


def cell_selected():
    c = Canvas(180, 180)
    c.rrect((2, 2, 178, 172), 40, "yellow", ink="orange", lw=10, shadow=6, highlight=False)
    c.rrect((16, 16, 164, 158), 28, "yellow_light", ink="yellow", lw=0, highlight=False)
    c.star((150, 28), 22, "yellow", lw=4)
    return c.done()


def label_panel():
    c = Canvas(560, 130)
    c.rrect((6, 6, 554, 118), 56, "white", ink="ink", lw=8, shadow=8)
    c.star((44, 62), 22, "yellow", lw=4, rot=-10)
    c.star((516, 62), 22, "yellow", lw=4, rot=10)
    return c.done()


def scan_hint(target="kartu hewan", line="Scan kartu untuk melihat hewan 3D!"):
    c = Canvas(640, 340)
    c.rrect((6, 6, 634, 320), 40, "cream", lw=8, shadow=10, highlight=False)
    # a phone looking at a card
    c.rrect((70, 70, 250, 230), 16, "white", lw=6, highlight=False)
    c.star((160, 140), 40, "orange", lw=4)
    c.rrect((200, 40, 300, 250), 20, "navy", lw=6, highlight=False)
    c.rrect((212, 60, 288, 226), 10, "sky", lw=0, highlight=False)
    for k in range(3):
        c.line([(300 + k * 14, 120 - k * 10), (320 + k * 14, 110 - k * 12)], "orange", 6)
    c.text((470, 110), "Arahkan", 44, fill="orange")
    c.text((470, 165), "kamera ke", 40, fill="sky")
    c.text((470, 220), target, 40, fill="green")
    c.text((320, 288), line, 26, fill="white", stroke=4, shadow=False)
    return c.done()


def photo_frame():
    c = Canvas(720, 460)
    c.rrect((6, 6, 714, 444), 30, "white", lw=8, shadow=10, highlight=False)
    c.d.rounded_rectangle(c.s(36, 36, 684, 414), 14 * 2, fill=(0, 0, 0, 0))
    return c.done()


def message_bar():
    c = Canvas(940, 110)
    c.rrect((6, 6, 934, 96), 44, "cream", lw=7, shadow=8, highlight=False)
    return c.done()


def flash():
    return Image.new("RGBA", (64, 64), (255, 255, 255, 255))


def dim():
    return Image.new("RGBA", (64, 64), P.rgba("ink", 170))


# ---- scenes -----------------------------------------------------------------------------
# Full-screen worlds come in layers, so that every window shape shows them undistorted: a sky
# that covers the window (cut, never squeezed), strips twice the reference width along its
# top and bottom edges (cut at the sides), and round things on their own.
STRIP = 2732  # twice the reference width: covers up to 32:9 without scaling


def _drawn(w, h, top, bottom):
    from PIL import ImageDraw
    c = Canvas(w, h)
    c.im = gradient(w, h, top, bottom).resize((w * SS, h * SS))
    c.d = ImageDraw.Draw(c.im)
    return c


def sky(top="sky", bottom="bg_sky"):
    return gradient(683, 384, top, bottom)


def sun():
    c = Canvas(176, 176)
    c.circle((88, 88), 80, "yellow", ink="orange", lw=8, highlight=False)
    return c.done()


def clouds(seed=3):
    """Clouds along the top edge; the middle 1366 px are what a 16:9 window shows."""
    w, h = STRIP, 400
    c = Canvas(w, h)
    rng = np.random.default_rng(seed)
    for k in range(10):
        x, y, s = (k + rng.uniform(0.1, 0.9)) * w / 10, rng.uniform(70, 290), rng.uniform(0.7, 1.3)
        for dx, dy, r in ((-50, 10, 40), (0, -10, 55), (55, 8, 42), (0, 20, 45)):
            c.ellipse((x + dx * s - r * s, y + dy * s - r * s, x + dx * s + r * s, y + dy * s + r * s), "white")
    return c.done()


HILLS_H = 280  # the hills strip; its front (lime) hill tops out 43 to 93 px above its bottom


def hills(seed=3):
    w, h = STRIP, HILLS_H
    c = Canvas(w, h)
    rng = np.random.default_rng(seed)
    top = 768 - h  # the strip is the bottom of a 768 px tall picture, centred
    for col, y0, amp, ph in (("green", 560, 50, 0.3), ("green_dark", 640, 35, 1.7), ("lime", 700, 25, 2.9)):
        pts = [(x, y0 - top + amp * math.sin((x - w / 2 + 683) / 180 + ph)) for x in range(0, w + 20, 20)]
        c.poly(pts + [(w, h), (0, h)], col)
    for k in range(36):
        x, y = rng.uniform(20, w - 20), rng.uniform(610, 750) - top
        col = P.BRIGHT[k % len(P.BRIGHT)]
        for a in range(5):
            ang = a * 72
            c.ellipse((x + 9 * math.cos(math.radians(ang)) - 7, y + 9 * math.sin(math.radians(ang)) - 7,
                       x + 9 * math.cos(math.radians(ang)) + 7, y + 9 * math.sin(math.radians(ang)) + 7), col)
        c.ellipse((x - 6, y - 6, x + 6, y + 6), "yellow")
    return c.done()


def night_sky():
    c = _drawn(1366, 768, "navy", "violet")
    rng = np.random.default_rng(5)
    for k in range(90):
        x, y, r = rng.uniform(0, 1366), rng.uniform(0, 768), rng.uniform(1.2, 3.2)
        c.ellipse((x - r, y - r, x + r, y + r), "yellow_light")
    return c.done()


def moon():
    c = Canvas(160, 160)
    c.circle((80, 80), 70, "yellow_light", ink="yellow", lw=6, highlight=False)
    c.circle((108, 60), 60, "navy", ink="navy", lw=0, highlight=False)
    return c.done()


def night_hills():
    w, h = STRIP, 260
    c = Canvas(w, h)
    top = 768 - h
    for col, y0, amp, ph in (("green_dark", 560, 40, 0.5), ("teal", 650, 30, 2.0)):
        pts = [(x, y0 - top + amp * math.sin((x - w / 2 + 683) / 150 + ph)) for x in range(0, w + 20, 20)]
        c.poly(pts + [(w, h), (0, h)], col)
    return c.done()


def contact_shadow():
    """A soft round shadow, darkest in the middle; laid flat under the learning mode's animal."""
    S = 128
    ys, xs = np.mgrid[0:S, 0:S]
    d = np.hypot((xs + 0.5) / S * 2 - 1, (ys + 0.5) / S * 2 - 1)
    a = np.clip(1 - d, 0, 1) ** 1.6
    img = np.dstack([np.full((S, S), 43), np.full((S, S), 37), np.full((S, S), 64), a * 255])
    return Image.fromarray(img.astype(np.uint8), "RGBA")


def cover():
    """The full-screen transition cover: paw prints on orange (the mascot's face is its own picture)."""
    w, h = 1366, 768
    c = _drawn(w, h, "orange", "yellow")
    rng = np.random.default_rng(12)
    for row in range(7):
        for col in range(12):
            x = col * 120 + (60 if row % 2 else 0) + rng.uniform(-10, 10)
            y = row * 120 + 40 + rng.uniform(-10, 10)
            c.paw((x, y), 26, _tint(["orange", "yellow"][(row + col) % 2], 0.35), rot=rng.uniform(-30, 30))
    return c.done()


def cover_face():
    c = Canvas(484, 484)
    c.circle((242, 236), 230, "white", ink="ink", lw=10, shadow=12, highlight=False)
    c.paste(figure("Sorvik", (380, 380), yaw=15, pitch=-6), (52, 42))
    return c.done()


def title():
    w, h = 960, 340
    c = Canvas(w, h)
    word = "SORVIK"
    cols = ["red", "orange", "yellow", "green", "sky", "purple"]
    x = 130
    for i, ch in enumerate(word):
        tw, _ = c.text_size(ch, 170)
        y = 120 + (-12 if i % 2 else 8)
        c.text((x + tw / 2, y), ch, 170, fill=cols[i], stroke=14)
        x += tw + 6
    c.rrect((240, 220, 720, 320), 48, "blue", lw=8, shadow=8)
    c.text((480, 268), "Belajar Hewan", 64, stroke=7)
    c.star((90, 70), 40, "yellow", lw=6, rot=-15)
    c.star((880, 230), 34, "pink", lw=6, rot=12)
    return c.done()


def bubble(label, animal, extra=None, tint="sky"):
    S = 380
    c = Canvas(S, S + 60)
    cx, cy, r = S / 2, S / 2, S / 2 - 12
    g = glow((int(2 * r), int(2 * r)), "white", r0=0.75, power=1.2)
    c.circle((cx, cy), r, tint, ink="blue", lw=9, highlight=False)
    c.paste(g, (cx - r, cy - r))
    fig = figure(animal, (250, 250), yaw=30, pitch=-8)
    c.paste(fig, (cx - 125, cy - 150))
    if extra:
        extra(c, cx, cy, r)
    c.ellipse((cx - r * 0.6, cy - r * 0.8, cx - r * 0.2, cy - r * 0.55), (255, 255, 255, 200))
    c.ellipse((cx + r * 0.45, cy - r * 0.5, cx + r * 0.58, cy - r * 0.35), (255, 255, 255, 200))
    tw, _ = c.text_size(label, 50)
    c.rrect((cx - tw / 2 - 34, S - 70, cx + tw / 2 + 34, S + 44), 52, "orange", lw=8, shadow=6)
    c.text((cx, S - 14), label, 50, stroke=6)
    return c.done()


def _ar_extra(c, cx, cy, r):
    # a phone frame with corner marks: augmented reality
    for sx, sy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
        x, y = cx + sx * r * 0.55, cy - 20 + sy * r * 0.5
        c.line([(x, y - sy * 30), (x, y), (x - sx * 30, y)], "ink", 14)
        c.line([(x, y - sy * 30), (x, y), (x - sx * 30, y)], "yellow", 7)


def store_icon(k):
    S = 200
    c = Canvas(S, S)
    c.circle((S / 2, S / 2), S / 2 - 6, ["bg_rose", "bg_lemon", "bg_mint", "bg_lilac"][k - 1],
             ink=["pink", "yellow", "green", "purple"][k - 1], lw=8, highlight=False)
    if k == 1:  # a shopping bag
        c.rrect((52, 78, 148, 160), 14, "red", lw=6)
        c.line([(78, 82), (78, 60), (122, 60), (122, 82)], "ink", 9)
        c.star((100, 118), 18, "yellow", lw=3)
    elif k == 2:  # a picture book
        c.rrect((46, 62, 100, 150), 10, "sky", lw=6, highlight=False)
        c.rrect((100, 62, 154, 150), 10, "sky", lw=6, highlight=False)
        c.heart((73, 104), 14, "pink", lw=3)
        c.star((127, 104), 16, "yellow", lw=3)
    elif k == 3:  # a toy ball
        c.circle((100, 104), 48, "orange", lw=6)
        c.line([(58, 104), (142, 104)], "ink", 6)
        c.line([(100, 58), (100, 150)], "ink", 6)
    else:  # the mascot plush
        fig = figure("Sorvik", (140, 140), yaw=15, extras=True)
        c.paste(fig, (30, 30))
    c.rrect((40, 156, 160, 192), 18, "green", lw=5, highlight=False)
    c.text((100, 173), "TOKO", 24, stroke=3, shadow=False)
    return c.done()


def app_icon():
    """The program's icon on the desktop: the mascot on a rounded square."""
    S = 512
    c = Canvas(S, S)
    c.rrect((12, 12, S - 12, S - 20), 112, "bg_sky", ink="sky", lw=20, shadow=8, highlight=False)
    c.paste(figure("Sorvik", (430, 430), yaw=15), (41, 36))
    return c.done()


def gate_word(n):
    words = {1: "SATU", 2: "DUA", 3: "TIGA", 4: "EMPAT"}
    cols = {1: "red", 2: "blue", 3: "green", 4: "purple"}
    c = Canvas(240, 140)
    c.rrect((4, 4, 236, 130), 30, "white", ink=cols[n], lw=8, shadow=6, highlight=False)
    c.text((120, 66), words[n], 58, fill=cols[n], stroke=6)
    return c.done()


def g_mail(c, x, y, r):
    s = r * 0.6
    c.rrect((x - s, y - s * 0.62, x + s, y + s * 0.62), s * 0.15, "white", lw=4, highlight=False)
    c.line([(x - s * 0.8, y - s * 0.45), (x, y + s * 0.12), (x + s * 0.8, y - s * 0.45)], "ink", 5)


def g_printer(c, x, y, r):
    s = r * 0.6
    c.rrect((x - s * 0.55, y - s * 0.95, x + s * 0.55, y - s * 0.2), s * 0.08, "white", lw=3, highlight=False)
    c.rrect((x - s, y - s * 0.4, x + s, y + s * 0.45), s * 0.2, "grey_light", lw=4, highlight=False)
    c.rrect((x - s * 0.55, y + s * 0.1, x + s * 0.55, y + s * 0.95), s * 0.08, "white", lw=3, highlight=False)
    c.star((x, y + s * 0.52), s * 0.3, "yellow", lw=2)


def g_globe(c, x, y, r):
    s = r * 0.55
    c.circle((x, y), s, "sky", lw=4, highlight=False)
    c.ellipse((x - s * 0.45, y - s + 4, x + s * 0.45, y + s - 4), "sky", ink="ink", lw=3)
    c.line([(x - s + 3, y), (x + s - 3, y)], "ink", 3)
    c.line([(x, y - s + 3), (x, y + s - 3)], "ink", 3)


def g_info_badge(c, x, y, r):
    c.circle((x, y), r * 0.75, "white", lw=4, highlight=False)
    c.text((x, y + r * 0.05), "i", int(r * 1.1), fill="blue", stroke=0, shadow=False)


def g_letter(ch, fill="white"):
    return lambda c, x, y, r: c.text((x, y), ch, int(r * 1.5), fill=fill, stroke=5)


def number_button(n):
    """The parental gate's answer buttons: the numerals 1 to 5 on round buttons."""
    fill = ["red", "orange", "green", "blue", "purple"][n - 1]
    return round_button(130, fill, lambda c, x, y, r: c.text((x, y + 2), str(n), int(r * 1.25), stroke=7))


def gate_panel():
    """The gate's dialog: a title for parents and the instruction above the question."""
    w, h = 900, 600
    c = Canvas(w, h)
    c.paste(panel(w, h, title="Khusus Orang Tua", title_fill="purple"), (0, 0))
    c.text((w / 2, 130), "Tekan angkanya sesuai urutan kata:", 38, fill="navy", stroke=0, shadow=False)
    return c.done()


def setting_panel():
    w, h = 760, 520
    c = Canvas(w, h)
    c.paste(panel(w, h, title="Pengaturan", title_fill="purple"), (0, 0))
    c.paste(figure("Sorvik", (200, 200), yaw=15), (w / 2 - 100, 100))
    return c.done()


def info_panel():
    w, h = 1000, 640
    c = Canvas(w, h)
    c.paste(panel(w, h, title="Informasi", title_fill="blue"), (0, 0))
    c.text((w / 2, 125), "Kunjungi kami dan kirim masukan", 36, fill="navy", stroke=0, shadow=False)
    return c.done()


def store_band():
    """The store page's top band (146 px at the reference size); its icon and title stand on it."""
    w, h = STRIP, 146
    c = _drawn(w, h, "yellow", "orange")
    c.rrect((-20, h - 12, w + 20, h + 20), 0, "orange_dark", lw=0, highlight=False)
    return c.done()


def store_title():
    c = Canvas(330, 90)
    c.text((165, 45), "Toko Sorvik", 56, stroke=7)
    return c.done()


def garis():
    w, h = 800, 56
    ys, xs = np.mgrid[0:h, 0:w]
    across = np.exp(-((ys - h / 2 + 0.5) / (h / 5)) ** 2)
    along = np.sin(np.pi * (xs + 0.5) / w) ** 0.7
    a = np.clip(across * along, 0, 1)
    img = np.dstack([np.full((h, w), 255), np.full((h, w), 255), np.full((h, w), 250), a * 255])
    return Image.fromarray(img.astype(np.uint8), "RGBA")


def logo():
    w, h = 640, 420
    c = Canvas(w, h)
    c.circle((w / 2, 150), 120, "orange", ink="ink", lw=10, shadow=8, highlight=False)
    # a stylised K made of two petals and a stem
    c.rrect((w / 2 - 60, 70, w / 2 - 22, 230), 18, "white", lw=0, highlight=False)
    c.poly([(w / 2 - 18, 150), (w / 2 + 70, 70), (w / 2 + 90, 95), (w / 2 + 10, 155)], "white")
    c.poly([(w / 2 - 18, 150), (w / 2 + 10, 145), (w / 2 + 90, 220), (w / 2 + 66, 238)], "white")
    c.star((w / 2 + 78, 58), 22, "yellow", lw=5)
    c.text((w / 2, 330), "Kirna Studio", 84, fill="white", stroke=9)
    return c.done()


def kunang():
    S = 64
    g = glow((S, S), "yellow_light", r0=0.05, power=1.8)
    c = Canvas(S, S)
    c.paste(glow((S, S), "lime", r0=0.0, power=3.0), (0, 0))
    c.paste(g, (0, 0))
    c.ellipse((S / 2 - 7, S / 2 - 7, S / 2 + 7, S / 2 + 7), "yellow_light")
    return c.done()


def exit_panel():
    """The exit dialog's panel; its buttons are separate pictures placed in the lower part."""
    w, h = 760, 460
    c = Canvas(w, h)
    c.paste(panel(w, h, title="Keluar?", title_fill="red"), (0, 0))
    c.paste(figure("Sorvik", (190, 190), yaw=15), (60, 100))
    c.text((470, 165), "Kamu mau", 52, fill="orange", stroke=6)
    c.text((470, 230), "berhenti bermain?", 44, fill="sky", stroke=5)
    return c.done()


def opening_figure(key):
    return lambda: drop_shadow(figure(key, (400, 400), yaw=20, pitch=-8), offset=(0, 8), blur=8)


# path -> maker (no arguments).  Screens load these by path.
PICTURES = {
    "gfx/Scene3D/Cell": cell,
    "gfx/Scene3D/CellSelected": cell_selected,
    "gfx/Scene3D/LabelPanel": label_panel,
    "gfx/Scene3D/Sky": lambda: sky("sky", "bg_mint"),
    "gfx/Scene3D/Clouds": lambda: clouds(8),
    "gfx/Scene3D/Hills": lambda: hills(8),
    "gfx/Scene3D/Shadow": contact_shadow,
    "gfx/Common/ButtonBack": lambda: round_button(120, "orange", g_arrow_left),
    "gfx/Common/ButtonClose": lambda: round_button(100, "red", g_cross),
    "gfx/Common/ButtonOk": lambda: pill_button(260, 110, "green", "OK", icon_fn=lambda c, x, y, r: g_check(c, x, y, r * 1.4)),
    "gfx/Common/ButtonCamera": lambda: round_button(140, "blue", g_camera),
    "gfx/Common/ButtonReload": lambda: round_button(120, "teal", g_reload),
    "gfx/Common/ButtonDownload": lambda: pill_button(320, 110, "blue", "Unduh", icon_fn=lambda c, x, y, r: g_download(c, x, y, r * 1.5)),
    "gfx/Common/ButtonInfo": lambda: round_button(110, "sky", g_info),
    "gfx/Common/ButtonRound": lambda: round_button(120, "yellow", lambda c, x, y, r: None),
    "gfx/Common/ButtonPill": lambda: pill_button(300, 110, "orange", ""),
    "gfx/Common/Panel": lambda: panel(900, 600),
    "gfx/Common/PanelSmall": lambda: panel(640, 400),
    "gfx/Common/ScanHint": scan_hint,
    "gfx/Common/PhotoFrame": photo_frame,
    "gfx/Common/Flash": flash,
    "gfx/Common/Dim": dim,
    "gfx/Scene4D/PanelIzin": lambda: panel(680, 440, title="Izin Galeri", title_fill="blue"),
    "gfx/Scene4D/MessageBar": message_bar,
    "gfx/SceneTest4D/ScanHint": lambda: scan_hint("gambar uji", "Unduh gambar uji, tampilkan atau cetak, lalu scan!"),
    "gfx/SceneTest4D/ButtonCancel": lambda: pill_button(280, 110, "red", "Batal", icon_fn=g_cross),
    "gfx/SceneTest4D/PanelUnduh": lambda: panel(680, 440, title="Gambar Uji", title_fill="blue"),
    "gfx/Transition/Cover": cover,
    "gfx/Transition/Face": cover_face,
    "gfx/SceneMenu/Sky": sky,
    "gfx/SceneMenu/Sun": sun,
    "gfx/SceneMenu/Clouds": clouds,
    "gfx/SceneMenu/Hills": hills,
    "gfx/SceneMenu/Title": title,
    "gfx/SceneMenu/Gelembung3D": lambda: bubble("Belajar 3D", "Gajah"),
    "gfx/SceneMenu/Gelembung4D": lambda: bubble("Mode AR", "Jerapah", _ar_extra, tint="bg_mint"),
    "gfx/SceneMenu/ButtonSetting": lambda: round_button(120, "purple", g_gear),
    "gfx/SceneMenu/ButtonMoreGames": lambda: pill_button(340, 110, "pink", "Game Lain", 40, icon_fn=g_grid),
    "gfx/SceneMenu/ButtonTest4D": lambda: pill_button(340, 110, "teal", "Coba AR", 42, icon_fn=g_play),
    "gfx/SceneMenu/PanelToko": lambda: pill_button(360, 120, "yellow", "Toko Sorvik", 42),
    "gfx/SceneMenu/IconToko1": lambda: store_icon(1),
    "gfx/SceneMenu/IconToko2": lambda: store_icon(2),
    "gfx/SceneMenu/IconToko3": lambda: store_icon(3),
    "gfx/SceneMenu/IconToko4": lambda: store_icon(4),
    "gfx/SceneMenu/ExitBG": dim,
    "gfx/SceneMenu/PanelExit": exit_panel,
    "gfx/SceneMenu/ButtonExit": lambda: pill_button(280, 110, "red", "Keluar"),
    "gfx/SceneMenu/ButtonReview": lambda: pill_button(320, 110, "green", "Beri Nilai", 38, icon_fn=g_star),
    "gfx/SceneMenu/ButtonCloseExit": lambda: round_button(100, "red", g_cross),
    "gfx/DialogPersetujuan/Text1": lambda: gate_word(1),
    "gfx/DialogPersetujuan/Text2": lambda: gate_word(2),
    "gfx/DialogPersetujuan/Text3": lambda: gate_word(3),
    "gfx/DialogPersetujuan/Text4": lambda: gate_word(4),
    "gfx/DialogPersetujuan/Panel": gate_panel,
    "gfx/DialogPersetujuan/Button1": lambda: number_button(1),
    "gfx/DialogPersetujuan/Button2": lambda: number_button(2),
    "gfx/DialogPersetujuan/Button3": lambda: number_button(3),
    "gfx/DialogPersetujuan/Button4": lambda: number_button(4),
    "gfx/DialogPersetujuan/Button5": lambda: number_button(5),
    "gfx/SceneSetting/Panel": setting_panel,
    "gfx/SceneSetting/ButtonInfo": lambda: pill_button(380, 110, "sky", "Info Orang Tua", 38, icon_fn=g_info_badge),
    "gfx/SceneInfo/Panel": info_panel,
    "gfx/SceneInfo/ButtonKirna": lambda: pill_button(400, 100, "orange", "Kirna Studio", 40, icon_fn=g_globe),
    "gfx/SceneInfo/ButtonVesk": lambda: pill_button(400, 100, "green", "Portal Vesk", 40, icon_fn=g_globe),
    "gfx/SceneInfo/ButtonFacebook": lambda: pill_button(270, 100, "blue", "Facebook", 36, icon_fn=g_letter("f")),
    "gfx/SceneInfo/ButtonTwitter": lambda: pill_button(270, 100, "sky", "Twitter", 36, icon_fn=g_letter("t")),
    "gfx/SceneInfo/ButtonInstagram": lambda: pill_button(270, 100, "pink", "Instagram", 36, icon_fn=g_camera),
    "gfx/SceneInfo/ButtonMail": lambda: pill_button(400, 110, "purple", "Kirim Masukan", 38, icon_fn=g_mail),
    "gfx/SceneInfo/ButtonKartu": lambda: pill_button(400, 110, "teal", "Cetak Kartu AR", 36, icon_fn=g_printer),
    "gfx/SceneStore/Band": store_band,
    "gfx/SceneStore/Icon": lambda: store_icon(1).resize((112, 112), Image.LANCZOS),
    "gfx/SceneStore/Title": store_title,
    "gfx/SceneSplash/Garis": garis,
    "gfx/SceneSplash/Logo": logo,
    "gfx/SceneOpening/Sky": night_sky,
    "gfx/SceneOpening/Moon": moon,
    "gfx/SceneOpening/Hills": night_hills,
    "gfx/SceneOpening/Rakun": opening_figure("Rakun"),
    "gfx/SceneOpening/Katak": opening_figure("Katak"),
    "gfx/SceneOpening/Monyet": opening_figure("Monyet"),
    "gfx/SceneOpening/Bebek": opening_figure("Bebek"),
    "gfx/SceneOpening/Koala": opening_figure("Koala"),
    "gfx/SceneOpening/KakakTua": opening_figure("KakakTua"),
    "gfx/SceneOpening/KupuKupu": opening_figure("KupuKupu"),
    "gfx/SceneOpening/KunangKunang": kunang,
}


def icon_paths(catalogue):
    return ["gfx/Scene3D/" + r["gfx"] for r in catalogue]


def all_paths(catalogue):
    return sorted(list(PICTURES) + icon_paths(catalogue))
