"""Printable animal cards that a feature tracker can find: dense, non-repeating, high
contrast detail over the whole card (seeded per card), the animal, its name and letter."""
import io
import math
import time

import numpy as np
from PIL import Image

from . import palette as P
from .draw import Canvas

CARD_W, CARD_H = 800, 1000
CARD_BG = ["sky", "yellow", "green", "pink", "orange", "lilac", "teal", "lime", "peach"]
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
LETTER_COLORS = ["red", "blue", "green", "purple", "orange", "teal", "pink", "blue_dark"]
CONTRAST = P.BRIGHT + ["white", "white", "white", "navy", "yellow_light", "violet"]


def confetti(c, rng, box, n, sizes=(10, 46), avoid=None, ink_w=4, colors=P.BRIGHT, ink="ink",
             inside=None):
    """Seeded shapes and letters; `inside` = (cx, cy, r) keeps them within a circle."""
    x0, y0, x1, y1 = box
    shapes = 0
    tries = 0
    while shapes < n and tries < n * 20:
        tries += 1
        x, y = rng.uniform(x0, x1), rng.uniform(y0, y1)
        s = rng.uniform(*sizes)
        if avoid and any(ax0 - s < x < ax1 + s and ay0 - s < y < ay1 + s for ax0, ay0, ax1, ay1 in avoid):
            continue
        if inside and math.hypot(x - inside[0], y - inside[1]) > inside[2] - s:
            continue
        col = colors[int(rng.integers(len(colors)))]
        # Mostly irregular blobs and letters: discs, stars and hearts look alike on every
        # card, and alike is what a tracker must not be able to mistake.
        kind = int(rng.choice(8, p=[0.06, 0.06, 0.08, 0.08, 0.04, 0.18, 0.38, 0.12]))
        rot = rng.uniform(0, 360)
        if kind == 0:
            c.circle((x, y), s / 2, col, ink=ink, lw=ink_w, highlight=False)
        elif kind == 1:
            c.star((x, y), s * 0.6, col, ink=ink, lw=ink_w, rot=rot)
        elif kind == 2:
            pts = [(x + s * 0.6 * math.cos(math.radians(rot + a)), y + s * 0.6 * math.sin(math.radians(rot + a)))
                   for a in (0, 120, 240)]
            c.poly(pts, col, ink, ink_w)
        elif kind == 3:
            pts = [(x + s * 0.5 * math.cos(math.radians(rot + a)), y + s * 0.5 * math.sin(math.radians(rot + a)))
                   for a in (45, 135, 225, 315)]
            c.poly(pts, col, ink, ink_w)
        elif kind == 4:
            c.heart((x, y), s * 0.5, col, ink=ink, lw=ink_w)
        elif kind == 5:
            ch = LETTERS[int(rng.integers(26))]
            c.text((x, y), ch, int(s * 1.1), fill=col, ink=ink, stroke=3, shadow=False)
        elif kind == 6:
            # an irregular blob of its own: shapes no other card repeats
            k = int(rng.integers(5, 9))
            pts = []
            for j in range(k):
                a = math.radians(rot) + 2 * math.pi * j / k + rng.uniform(-0.3, 0.3)
                rr = s * rng.uniform(0.3, 0.7)
                pts.append((x + rr * math.cos(a), y + rr * math.sin(a)))
            c.poly(pts, col, ink, ink_w)
        else:
            a = math.radians(rot)
            pts = [(x - s * 0.6 * math.cos(a), y - s * 0.6 * math.sin(a)), (x, y + s * 0.2),
                   (x + s * 0.6 * math.cos(a), y + s * 0.6 * math.sin(a))]
            c.line(pts, ink, s * 0.28)
            c.line(pts, col, s * 0.16)
        shapes += 1


def card(index, name, figure):
    rng = np.random.default_rng(1000 + index)
    W, H = CARD_W, CARD_H
    bg = CARD_BG[index % len(CARD_BG)]
    c = Canvas(W, H, bg=bg)
    # a unique background of stripes and rings under the confetti
    for k in range(14):
        a = rng.uniform(0, math.pi)
        r = rng.uniform(60, 220)
        x, y = rng.uniform(0, W), rng.uniform(0, H)
        col = CONTRAST[int(rng.integers(len(CONTRAST)))]
        c.ellipse((x - r, y - r, x + r, y + r), col)
        c.ellipse((x - r * 0.7, y - r * 0.7, x + r * 0.7, y + r * 0.7), bg)
    # three bold zigzag bands of the card's own slope and step: large corners that survive
    # a card seen small or blurred, laid out like no other card's
    for _ in range(3):
        a = rng.uniform(0, math.pi)
        step, amp = rng.uniform(50, 90), rng.uniform(18, 34)
        ox, oy = rng.uniform(0.2, 0.8) * W, rng.uniform(0.2, 0.8) * H
        ux, uy, vx, vy = math.cos(a), math.sin(a), -math.sin(a), math.cos(a)
        pts = [(ox + ux * t + vx * (amp if k % 2 else -amp), oy + uy * t + vy * (amp if k % 2 else -amp))
               for k, t in enumerate(range(-1400, 1400, int(step)))]
        c.line(pts, "ink", 34)
        c.line(pts, CONTRAST[int(rng.integers(len(CONTRAST)))], 20)
    # bold shapes first, small ones over them: a card seen small or blurred keeps the
    # big ones' corners, a card seen close has the small ones too
    # The tracker sees the card in grey, where bright colours on a bright ground are much
    # alike: white and dark shapes and thick outlines give it the contrast it needs.
    confetti(c, rng, (0, 0, W, H), 60, (60, 140), ink_w=8, colors=CONTRAST)
    confetti(c, rng, (0, 0, W, H), 260, (14, 44), ink_w=6, colors=CONTRAST)
    # The animal on a round window. Its size and place, and the ring of marks on its rim,
    # differ from card to card: a layout every card shared would let the tracker take one
    # card for another.
    cx, cy, r = W / 2 + rng.uniform(-22, 22), 470 + rng.uniform(-18, 12), rng.uniform(250, 268)
    c.circle((cx, cy), r, "white", lw=10, shadow=10, highlight=False)
    marks = int(rng.integers(24, 40))
    start = rng.uniform(0, 2 * math.pi)
    for k in range(marks):
        a = start + 2 * math.pi * k / marks + rng.uniform(-0.1, 0.1)
        rr = r - rng.uniform(20, 34)
        x, y = cx + rr * math.cos(a), cy + rr * math.sin(a)
        col = P.BRIGHT[int(rng.integers(len(P.BRIGHT)))]
        size = rng.uniform(7, 14)
        shape = int(rng.integers(3))
        if shape == 0:
            c.star((x, y), size * 1.4, col, lw=3, rot=rng.uniform(0, 72))
        elif shape == 1:
            c.circle((x, y), size, col, lw=3, highlight=False)
        else:
            pts = [(x + size * 1.2 * math.cos(a + t), y + size * 1.2 * math.sin(a + t)) for t in (0, 2.1, 4.2)]
            c.poly(pts, col, "ink", 3)
    # shapes behind the animal give the tracker detail inside the window too
    confetti(c, rng, (cx - r, cy - r, cx + r, cy + r), 110, (12, 28), ink_w=3, colors=P.BRIGHT,
             inside=(cx, cy, r - 45))
    fig = figure.resize((372, 372), Image.LANCZOS)
    c.paste(fig, (int(cx - 186), int(cy - 202)))
    # letter badge and name banner
    c.circle((110, 110), 86, "white", ink="ink", lw=10, shadow=8, highlight=False)
    letter = name[0].upper()
    c.text((110, 106), letter + letter.lower(), 82, fill=LETTER_COLORS[index % len(LETTER_COLORS)], stroke=8)
    tw, _ = c.text_size(name.upper(), 100)
    fs = 100 if tw < 640 else int(100 * 640 / tw)
    tw, _ = c.text_size(name.upper(), fs)
    c.rrect((W / 2 - tw / 2 - 50, 812, W / 2 + tw / 2 + 50, 960), 60, "white", lw=10, shadow=10, highlight=False)
    x = W / 2 - tw / 2
    for i, ch in enumerate(name.upper()):
        cw, _ = c.text_size(ch, fs)
        if ch.strip():
            c.text((x + cw / 2, 884), ch, fs, fill=P.BRIGHT[(i * 3 + index) % len(P.BRIGHT)], stroke=9)
        x += cw
    # frame
    c.d.rounded_rectangle(c.s(6, 6, W - 6, H - 6), 40 * 2, outline=P.rgba("ink"), width=12 * 2)
    return c.done().convert("RGB")


def test_picture(figure):
    """The trial's test target: the mascot on a busy, festive field."""
    rng = np.random.default_rng(4242)
    W, H = 1000, 800
    c = Canvas(W, H, bg="teal")
    for k in range(12):
        r = rng.uniform(80, 240)
        x, y = rng.uniform(0, W), rng.uniform(0, H)
        c.ellipse((x - r, y - r, x + r, y + r), P.BRIGHT[k % len(P.BRIGHT)])
        c.ellipse((x - r * 0.75, y - r * 0.75, x + r * 0.75, y + r * 0.75), "teal")
    confetti(c, rng, (0, 0, W, H), 320, (14, 50))
    c.circle((W / 2, 380), 270, "white", lw=10, shadow=10, highlight=False)
    confetti(c, rng, (W / 2 - 270, 110, W / 2 + 270, 650), 70, (12, 30), ink_w=2, colors=P.BACKGROUNDS,
             ink="grey", inside=(W / 2, 380, 220))
    c.paste(figure, (W / 2 - 230, 140))
    c.rrect((W / 2 - 260, 655, W / 2 + 260, 770), 55, "white", lw=10, shadow=8, highlight=False)
    x = W / 2 - c.text_size("SORVIK", 96)[0] / 2
    for i, ch in enumerate("SORVIK"):
        cw, _ = c.text_size(ch, 96)
        c.text((x + cw / 2, 710), ch, 96, fill=P.BRIGHT[i * 2 % len(P.BRIGHT)], stroke=9)
        x += cw
    c.rrect((40, 30, 290, 110), 40, "white", lw=7, shadow=6, highlight=False)
    c.text((165, 70), "Coba AR!", 50, fill="orange", stroke=6)
    c.d.rounded_rectangle(c.s(6, 6, W - 6, H - 6), 40 * 2, outline=P.rgba("ink"), width=12 * 2)
    return c.done().convert("RGB")


def jpeg(im, quality=92):
    buf = io.BytesIO()
    im.save(buf, "JPEG", quality=quality, optimize=False, progressive=False, subsampling=0)
    return buf.getvalue()


def pdf_pages(cards):
    """A4 pages at 300 dpi, four cards a page with dashed cut lines."""
    PW, PH = 2480, 3508
    cw, ch = 1000, 1250
    pages = []
    for p in range(0, len(cards), 4):
        page = Canvas(PW // 2, PH // 2, bg="white")  # drawn at page size (SS = 2)
        page.text((PW / 4, 90), "Kartu Hewan Sorvik - gunting di garis putus-putus", 44, fill="orange",
                  stroke=5, shadow=False)
        for k, im in enumerate(cards[p:p + 4]):
            x = 190 + (k % 2) * (cw + 100)
            y = 300 + (k // 2) * (ch + 200)
            page.im.paste(im.resize((cw, ch), Image.LANCZOS), (x, y))
            # dashed cut line around the card
            for side in range(4):
                if side in (0, 1):
                    yy = y - 30 if side == 0 else y + ch + 30
                    for xx in range(x - 30, x + cw + 30, 40):
                        page.d.line((xx, yy, min(xx + 22, x + cw + 30), yy), fill=P.rgba("grey_dark"), width=5)
                else:
                    xx = x - 30 if side == 2 else x + cw + 30
                    for yy in range(y - 30, y + ch + 30, 40):
                        page.d.line((xx, yy, xx, min(yy + 22, y + ch + 30)), fill=P.rgba("grey_dark"), width=5)
        pages.append(page.im.convert("RGB"))
    return pages


def pdf(cards, path):
    pages = pdf_pages(cards)
    fixed = time.struct_time((2020, 1, 1, 0, 0, 0, 2, 1, 0))
    pages[0].save(path, "PDF", save_all=True, append_images=pages[1:], resolution=300.0, quality=88,
                  title="Kartu Hewan Sorvik", author="Kirna Studio", creationDate=fixed, modDate=fixed)
