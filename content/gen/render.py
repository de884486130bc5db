"""A small numpy rasterizer: cel-shaded models with thick outlines, for icons, cards and
the contact sheet.  It draws the same mesh data that goes into the models."""
import math

import numpy as np
from PIL import Image

from . import palette
from .geom import rot

LIGHT = np.array([-0.4, 0.75, 0.55])
LIGHT = LIGHT / np.linalg.norm(LIGHT)


def _disc(r):
    ys, xs = np.mgrid[-r:r + 1, -r:r + 1]
    return [(y, x) for y, x in zip(ys.ravel(), xs.ravel()) if x * x + y * y <= r * r + 0.5]


def _dilate(mask, r):
    out = mask.copy()
    h, w = mask.shape
    pad = np.pad(mask, r)
    for dy, dx in _disc(r):
        out |= pad[r + dy:r + dy + h, r + dx:r + dx + w]
    return out


def render(items, size=(160, 160), yaw=30.0, pitch=-12.0, pad=0.08, ss=3, outline=None,
           frame=None, ink="ink"):
    """items: list of (positions, normals, tris, colour names, part ids) in model space.
    frame: (cx, cy, half) in view units to share framing between renders; default fits.
    Returns an RGBA image."""
    w, h = size
    W, H = w * ss, h * ss
    R = rot(x=-pitch) @ rot(y=yaw)
    P, N, T, C, Q = [], [], [], [], []
    off = 0
    for p, n, t, c, q in items:
        P.append(p)
        N.append(n)
        T.append(t + off)
        C.extend(c)
        Q.append(q)
        off += len(p)
    P = np.concatenate(P) @ R.T
    N = np.concatenate(N) @ R.T
    N /= np.maximum(np.linalg.norm(N, axis=1, keepdims=True), 1e-9)
    T = np.concatenate(T)
    Q = np.concatenate(Q)
    names = sorted(set(C))
    cidx = np.array([names.index(c) for c in C])
    lut = np.array([palette.rgb(c) for c in names], float)
    if frame is None:
        x0, x1 = P[:, 0].min(), P[:, 0].max()
        y0, y1 = P[:, 1].min(), P[:, 1].max()
        half = max(x1 - x0, (y1 - y0) * w / h) / 2 / (1 - 2 * pad)
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    else:
        cx, cy, half = frame
    k = (W / 2) / half
    sx = (P[:, 0] - cx) * k + W / 2
    sy = -(P[:, 1] - cy) * k + H / 2
    sz = P[:, 2]
    Lv = LIGHT
    inten = np.clip(N @ Lv, -1, 1)
    zbuf = np.full((H, W), -np.inf)
    cbuf = np.zeros((H, W), dtype=np.int32)
    pbuf = np.full((H, W), -1, dtype=np.int32)
    ibuf = np.zeros((H, W))
    for ti in range(len(T)):
        a, b, c = T[ti]
        xa, ya, xb, yb, xc, yc = sx[a], sy[a], sx[b], sy[b], sx[c], sy[c]
        minx = max(int(math.floor(min(xa, xb, xc))), 0)
        maxx = min(int(math.ceil(max(xa, xb, xc))), W - 1)
        miny = max(int(math.floor(min(ya, yb, yc))), 0)
        maxy = min(int(math.ceil(max(ya, yb, yc))), H - 1)
        if minx > maxx or miny > maxy:
            continue
        den = (yb - yc) * (xa - xc) + (xc - xb) * (ya - yc)
        if abs(den) < 1e-9:
            continue
        ys, xs = np.mgrid[miny:maxy + 1, minx:maxx + 1]
        px, py = xs + 0.5, ys + 0.5
        l1 = ((yb - yc) * (px - xc) + (xc - xb) * (py - yc)) / den
        l2 = ((yc - ya) * (px - xc) + (xa - xc) * (py - yc)) / den
        l3 = 1 - l1 - l2
        inside = (l1 >= -1e-6) & (l2 >= -1e-6) & (l3 >= -1e-6)
        if not inside.any():
            continue
        z = l1 * sz[a] + l2 * sz[b] + l3 * sz[c]
        sub = zbuf[miny:maxy + 1, minx:maxx + 1]
        upd = inside & (z > sub)
        if not upd.any():
            continue
        sub[upd] = z[upd]
        cbuf[miny:maxy + 1, minx:maxx + 1][upd] = cidx[ti]
        pbuf[miny:maxy + 1, minx:maxx + 1][upd] = Q[ti]
        it = l1 * inten[a] + l2 * inten[b] + l3 * inten[c]
        ibuf[miny:maxy + 1, minx:maxx + 1][upd] = it[upd]
    mask = np.isfinite(zbuf)
    # two-tone cel shading with a soft highlight band
    tone = np.where(ibuf > 0.55, 1.08, np.where(ibuf > -0.15, 0.97, 0.8))
    rgb = lut[cbuf] * tone[..., None]
    rgb = np.clip(rgb, 0, 255)
    ink_rgb = np.array(palette.rgb(ink), float)
    # inner lines where parts meet with a depth step
    edge = np.zeros_like(mask)
    lw = max(1, ss // 2 + 1)
    zf = np.where(mask, zbuf, -1e9)
    thr = 0.02 * half
    for dy, dx in [(0, lw), (lw, 0), (lw, lw), (lw, -lw)]:
        pb = np.roll(np.roll(pbuf, dy, 0), dx, 1)
        zb = np.roll(np.roll(zf, dy, 0), dx, 1)
        diff = mask & (pb != pbuf) & (np.abs(zb - zf) > thr)
        edge |= diff & (zf < zb)
        edge |= np.roll(np.roll(diff & (zb < zf), -dy, 0), -dx, 1)
    edge &= mask
    rgb[edge] = ink_rgb
    if outline is None:
        outline = max(2, int(round(min(W, H) * 0.022)))
    sil = _dilate(mask, outline) & ~mask
    alpha = np.where(mask | sil, 255, 0).astype(np.uint8)
    rgb[sil] = ink_rgb
    img = np.dstack([rgb.astype(np.uint8), alpha])
    im = Image.fromarray(img, "RGBA")
    if ss > 1:
        im = im.resize((w, h), Image.LANCZOS)
    return im


def view_frame(items_list, yaw=30.0, pitch=-12.0, pad=0.08, aspect=1.0):
    """A common framing (cx, cy, half) for several poses of one model."""
    R = rot(x=-pitch) @ rot(y=yaw)
    pts = np.concatenate([np.concatenate([it[0] for it in items]) for items in items_list]) @ R.T
    x0, x1 = pts[:, 0].min(), pts[:, 0].max()
    y0, y1 = pts[:, 1].min(), pts[:, 1].max()
    half = max(x1 - x0, (y1 - y0) * aspect) / 2 / (1 - 2 * pad)
    return ((x0 + x1) / 2, (y0 + y1) / 2, half)
