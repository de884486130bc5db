"""Flat, rounded, thick-outlined 2D drawing on PIL, drawn at 2x and scaled down."""
import math
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

from . import palette as P

FONT_FILES = [
    "/usr/share/fonts/opentype/comic-neue/ComicNeue-Bold.otf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
]
SS = 2


def font(size):
    for f in FONT_FILES:
        if os.path.exists(f):
            return ImageFont.truetype(f, int(size))
    raise RuntimeError("no font: install fonts-comic-neue")


class Canvas:
    """A drawing surface in output pixels; everything is drawn at SS times the size."""

    def __init__(self, w, h, bg=None):
        self.w, self.h = w, h
        self.im = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0) if bg is None else _c(bg))
        self.d = ImageDraw.Draw(self.im)

    def s(self, *v):
        return [x * SS for x in v]

    def done(self):
        return self.im.resize((self.w, self.h), Image.LANCZOS)

    # shapes: fill, outline ink, optional drop shadow
    def rrect(self, box, r, fill, ink="ink", lw=6, shadow=0, highlight=True):
        x0, y0, x1, y1 = box
        if shadow:
            self.d.rounded_rectangle(self.s(x0, y0 + shadow, x1, y1 + shadow), r * SS, fill=_c("ink", 70))
        self.d.rounded_rectangle(self.s(x0, y0, x1, y1), r * SS, fill=_c(ink))
        self.d.rounded_rectangle(self.s(x0 + lw, y0 + lw, x1 - lw, y1 - lw), max(1, r - lw) * SS, fill=_c(fill))
        if highlight and y1 - y0 > 4 * lw:
            hl = _lighter(fill, 0.35)
            hh = (y1 - y0 - 2 * lw) * 0.28
            self.d.rounded_rectangle(self.s(x0 + lw + r * 0.3, y0 + lw + 4, x1 - lw - r * 0.3, y0 + lw + 4 + hh),
                                     max(1, int(hh / 2)) * SS, fill=hl)

    def circle(self, c, r, fill, ink="ink", lw=6, shadow=0, highlight=True):
        x, y = c
        if shadow:
            self.d.ellipse(self.s(x - r, y - r + shadow, x + r, y + r + shadow), fill=_c("ink", 70))
        self.d.ellipse(self.s(x - r, y - r, x + r, y + r), fill=_c(ink))
        self.d.ellipse(self.s(x - r + lw, y - r + lw, x + r - lw, y + r - lw), fill=_c(fill))
        if highlight and r > 3 * lw:
            hr = r * 0.45
            self.d.ellipse(self.s(x - hr * 1.1, y - r + lw + 4, x + hr * 1.1, y - r + lw + 4 + hr * 0.8),
                           fill=_lighter(fill, 0.35))

    def ellipse(self, box, fill, ink=None, lw=0):
        if ink:
            self.d.ellipse(self.s(*box), fill=_c(ink))
            x0, y0, x1, y1 = box
            box = (x0 + lw, y0 + lw, x1 - lw, y1 - lw)
        self.d.ellipse(self.s(*box), fill=_c(fill))

    def poly(self, pts, fill, ink=None, lw=0):
        pp = [(x * SS, y * SS) for x, y in pts]
        if ink:
            self.d.polygon(pp, fill=_c(fill), outline=_c(ink))
            self.d.line(pp + [pp[0]], fill=_c(ink), width=lw * SS, joint="curve")
        else:
            self.d.polygon(pp, fill=_c(fill))

    def line(self, pts, color, width):
        pp = [(x * SS, y * SS) for x, y in pts]
        self.d.line(pp, fill=_c(color), width=int(width * SS), joint="curve")
        r = width * SS / 2
        for x, y in (pp[0], pp[-1]):
            self.d.ellipse((x - r, y - r, x + r, y + r), fill=_c(color))

    def text(self, xy, s, size, fill="white", ink="ink", stroke=None, anchor="mm", shadow=True):
        f = font(size * SS)
        sw = int((stroke if stroke is not None else max(2, size // 9)) * SS)
        x, y = xy[0] * SS, xy[1] * SS
        if shadow:
            self.d.text((x, y + sw * 0.8), s, font=f, fill=_c("ink", 90), anchor=anchor,
                        stroke_width=sw, stroke_fill=_c("ink", 90))
        self.d.text((x, y), s, font=f, fill=_c(fill), anchor=anchor, stroke_width=sw,
                    stroke_fill=_c(ink))

    def text_size(self, s, size):
        f = font(size * SS)
        b = self.d.textbbox((0, 0), s, font=f)
        return (b[2] - b[0]) / SS, (b[3] - b[1]) / SS

    def paste(self, im, xy, size=None):
        if size:
            im = im.resize((int(size[0] * SS), int(size[1] * SS)), Image.LANCZOS)
        else:
            im = im.resize((im.width * SS, im.height * SS), Image.LANCZOS)
        self.im.alpha_composite(im, (int(xy[0] * SS), int(xy[1] * SS)))

    def star(self, c, r, fill, ink="ink", lw=4, rot=0.0, inner=0.5):
        pts = []
        for k in range(10):
            a = math.radians(rot - 90 + k * 36)
            rr = r if k % 2 == 0 else r * inner
            pts.append((c[0] + rr * math.cos(a), c[1] + rr * math.sin(a)))
        self.poly(pts, fill, ink, lw)

    def heart(self, c, r, fill, ink="ink", lw=4):
        pts = []
        for k in range(40):
            t = 2 * math.pi * k / 40
            x = 16 * math.sin(t) ** 3
            y = -(13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t))
            pts.append((c[0] + x * r / 16, c[1] + y * r / 16))
        self.poly(pts, fill, ink, lw)

    def paw(self, c, r, fill, rot=0.0):
        a = math.radians(rot)
        ca, sa = math.cos(a), math.sin(a)

        def tr(dx, dy):
            return c[0] + dx * ca - dy * sa, c[1] + dx * sa + dy * ca
        x, y = tr(0, r * 0.35)
        self.ellipse((x - r * 0.55, y - r * 0.45, x + r * 0.55, y + r * 0.45), fill)
        for dx, dy in ((-0.55, -0.35), (-0.2, -0.7), (0.2, -0.7), (0.55, -0.35)):
            x, y = tr(dx * r, dy * r)
            self.ellipse((x - r * 0.2, y - r * 0.24, x + r * 0.2, y + r * 0.24), fill)


def _c(name, a=255):
    if isinstance(name, tuple):
        return name if len(name) == 4 else name + (a,)
    return P.rgba(name, a)


def _lighter(name, k):
    r, g, b = P.rgb(name) if isinstance(name, str) else name[:3]
    return (int(r + (255 - r) * k), int(g + (255 - g) * k), int(b + (255 - b) * k), 255)


def gradient(w, h, top, bottom):
    t = np.linspace(0, 1, h)[:, None, None]
    a = np.array(P.rgb(top), float)[None, None]
    b = np.array(P.rgb(bottom), float)[None, None]
    img = (a * (1 - t) + b * t) * np.ones((1, w, 1))
    alpha = np.full((h, w, 1), 255.0)
    return Image.fromarray(np.concatenate([img, alpha], axis=2).astype(np.uint8), "RGBA")


def glow(size, color, r0=0.1, power=2.0):
    """A soft round glow: colour with alpha falling off from the centre."""
    w, h = size
    ys, xs = np.mgrid[0:h, 0:w]
    d = np.sqrt(((xs - w / 2 + 0.5) / (w / 2)) ** 2 + ((ys - h / 2 + 0.5) / (h / 2)) ** 2)
    a = np.clip(1 - np.clip(d - r0, 0, None) / (1 - r0), 0, 1) ** power
    rgb = np.array(P.rgb(color), float) * np.ones((h, w, 1))
    return Image.fromarray(np.dstack([rgb, a * 255]).astype(np.uint8), "RGBA")


def drop_shadow(im, offset=(0, 6), blur=6, alpha=90):
    a = im.split()[3].point(lambda v: v * alpha // 255)
    sh = Image.new("RGBA", im.size, P.rgba("ink", 0))
    sh.putalpha(a.filter(ImageFilter.GaussianBlur(blur)))
    out = Image.new("RGBA", (im.width, im.height), (0, 0, 0, 0))
    out.alpha_composite(sh, offset)
    out.alpha_composite(im)
    return out
