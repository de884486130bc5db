"""Mesh building from simple shapes.

A Mesh collects parts; each part is a set of triangles that belongs to one bone and has one
colour per triangle (a palette name, or a function of the triangle's centre so that stripes
and spots come out of the geometry).  Positions are in model space, +Y up, facing +Z.
"""
import math

import numpy as np


def rot(x=0.0, y=0.0, z=0.0):
    """Rotation matrix from Euler degrees, applied as Z, then X, then Y (yaw last)."""
    ax, ay, az = (math.radians(v) for v in (x, y, z))
    cx, sx, cy, sy, cz, sz = (math.cos(ax), math.sin(ax), math.cos(ay), math.sin(ay),
                              math.cos(az), math.sin(az))
    rx = np.array([[1, 0, 0], [0, cx, -sx], [0, sx, cx]])
    ry = np.array([[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]])
    rz = np.array([[cz, -sz, 0], [sz, cz, 0], [0, 0, 1]])
    return ry @ rx @ rz


def _unit_sphere(nu, nv):
    """Lat-long unit sphere: positions (= normals) and triangles."""
    v = np.linspace(0, math.pi, nv + 1)
    u = np.linspace(0, 2 * math.pi, nu + 1)[:-1]
    pts = [np.array([[0, 1, 0]])]
    for vi in v[1:-1]:
        ring = np.stack([np.sin(vi) * np.sin(u), np.full_like(u, math.cos(vi)),
                         np.sin(vi) * np.cos(u)], axis=1)
        pts.append(ring)
    pts.append(np.array([[0, -1, 0]]))
    p = np.concatenate(pts)
    tris = []
    for i in range(nu):
        j = (i + 1) % nu
        tris.append((0, 1 + j, 1 + i))
    for r in range(nv - 2):
        a0 = 1 + r * nu
        b0 = 1 + (r + 1) * nu
        for i in range(nu):
            j = (i + 1) % nu
            tris.append((a0 + i, a0 + j, b0 + i))
            tris.append((a0 + j, b0 + j, b0 + i))
    last = len(p) - 1
    base = 1 + (nv - 2) * nu
    for i in range(nu):
        j = (i + 1) % nu
        tris.append((last, base + i, base + j))
    return p, np.array(tris, dtype=np.int64)


def ellipsoid(center, radii, r=None, seg=(16, 10), axis="y"):
    """axis="z" puts the poles on Z so that bands at constant z follow the rings."""
    p, t = _unit_sphere(*seg)
    if axis == "z":
        p = p[:, [0, 2, 1]] * np.array([1.0, 1.0, -1.0])
    radii = np.asarray(radii, float)
    pos = p * radii
    nrm = p / radii
    if r is not None:
        pos = pos @ r.T
        nrm = nrm @ r.T
    nrm /= np.linalg.norm(nrm, axis=1, keepdims=True)
    return pos + np.asarray(center, float), nrm, t


def sphere(center, radius, seg=(12, 8)):
    return ellipsoid(center, (radius, radius, radius), seg=seg)


def _frames(path):
    """Parallel-transport frames along a polyline."""
    path = np.asarray(path, float)
    tang = np.gradient(path, axis=0)
    tang /= np.linalg.norm(tang, axis=1, keepdims=True)
    ref = np.array([0.0, 1.0, 0.0]) if abs(tang[0][1]) < 0.9 else np.array([1.0, 0.0, 0.0])
    n = np.cross(tang[0], ref)
    n /= np.linalg.norm(n)
    normals = [n]
    for i in range(1, len(path)):
        n = n - np.dot(n, tang[i]) * tang[i]
        ln = np.linalg.norm(n)
        if ln < 1e-9:
            n = normals[-1]
        else:
            n = n / ln
        normals.append(n)
    normals = np.array(normals)
    binorm = np.cross(tang, normals)
    return tang, normals, binorm


def tube(path, radii, seg=12, caps=True, flat=1.0):
    """A tube swept along a polyline with a radius per point; round caps at both ends.
    flat < 1 squashes the cross-section (for fins, tongues, flat tails)."""
    path = np.asarray(path, float)
    radii = np.atleast_1d(np.asarray(radii, float))
    if len(radii) != len(path):
        radii = np.interp(np.linspace(0, 1, len(path)), np.linspace(0, 1, len(radii)), radii)
    tang, nn, bb = _frames(path)
    ang = np.linspace(0, 2 * math.pi, seg + 1)[:-1]
    ca, sa = np.cos(ang), np.sin(ang)
    pos, nrm = [], []
    for i in range(len(path)):
        d = ca[:, None] * nn[i] + sa[:, None] * bb[i] * flat
        nd = ca[:, None] * nn[i] + sa[:, None] * bb[i] / max(flat, 1e-3)
        pos.append(path[i] + radii[i] * d)
        nrm.append(nd / np.linalg.norm(nd, axis=1, keepdims=True))
    pos = np.concatenate(pos)
    nrm = np.concatenate(nrm)
    tris = []
    n = len(path)
    for i in range(n - 1):
        a, b = i * seg, (i + 1) * seg
        for k in range(seg):
            k2 = (k + 1) % seg
            tris.append((a + k, b + k, a + k2))
            tris.append((a + k2, b + k, b + k2))
    tris = np.array(tris, dtype=np.int64)
    parts = [(pos, nrm, tris)]
    if caps:
        for i in (0, n - 1):
            if radii[i] > 1e-4:
                if flat == 1.0:
                    parts.append(sphere(path[i], radii[i], seg=(seg, max(6, seg // 2))))
                else:
                    frame = np.stack([nn[i], tang[i], bb[i]], axis=1)
                    parts.append(ellipsoid(path[i], (radii[i], radii[i], radii[i] * flat), r=frame,
                                           seg=(seg, max(6, seg // 2))))
    return merge(parts)


def capsule(a, b, r, r2=None, seg=12):
    r2 = r if r2 is None else r2
    n = 4
    path = [np.asarray(a, float) + (np.asarray(b, float) - np.asarray(a, float)) * t
            for t in np.linspace(0, 1, n)]
    return tube(path, np.linspace(r, r2, n), seg=seg)


def cone(base, tip, r, seg=14, flat=1.0):
    base = np.asarray(base, float)
    tip = np.asarray(tip, float)
    axis = tip - base
    h = np.linalg.norm(axis)
    ax = axis / h
    ref = np.array([0.0, 1.0, 0.0]) if abs(ax[1]) < 0.9 else np.array([1.0, 0.0, 0.0])
    u = np.cross(ax, ref)
    u /= np.linalg.norm(u)
    w = np.cross(ax, u)
    ang = np.linspace(0, 2 * math.pi, seg + 1)[:-1]
    ring = base + r * (np.cos(ang)[:, None] * u + flat * np.sin(ang)[:, None] * w)
    side_n = np.cos(ang)[:, None] * u + np.sin(ang)[:, None] * w / max(flat, 1e-3) + ax * (r / h)
    side_n /= np.linalg.norm(side_n, axis=1, keepdims=True)
    pos = np.concatenate([ring, np.repeat(tip[None], seg, 0), ring, base[None]])
    nrm = np.concatenate([side_n, side_n, np.repeat(-ax[None], seg + 1, 0)])
    tris = []
    for k in range(seg):
        k2 = (k + 1) % seg
        tris.append((k, k2, seg + k))
        tris.append((2 * seg + k2, 2 * seg + k, 3 * seg))
    return pos, nrm, np.array(tris, dtype=np.int64)


def torus(center, radius, tube_r, axis_rot=None, seg=24, tseg=10):
    ang = np.linspace(0, 2 * math.pi, seg + 1)
    path = np.stack([np.cos(ang) * radius, np.zeros_like(ang), np.sin(ang) * radius], axis=1)
    if axis_rot is not None:
        path = path @ axis_rot.T
    path = path + np.asarray(center, float)
    return tube(path, tube_r, seg=tseg, caps=False)


def merge(parts):
    pos, nrm, tris = [], [], []
    off = 0
    for p, n, t in parts:
        pos.append(p)
        nrm.append(n)
        tris.append(t + off)
        off += len(p)
    return np.concatenate(pos), np.concatenate(nrm), np.concatenate(tris)


def spline(points, n=16):
    """Catmull-Rom curve through the points, n samples."""
    pts = np.asarray(points, float)
    pts = np.concatenate([pts[:1] * 2 - pts[1:2], pts, pts[-1:] * 2 - pts[-2:-1]])
    out = []
    segs = len(pts) - 3
    for s in range(segs):
        p0, p1, p2, p3 = pts[s:s + 4]
        last = s == segs - 1
        for t in np.linspace(0, 1, max(2, n // segs) + (1 if last else 0), endpoint=last):
            t2, t3 = t * t, t * t * t
            out.append(0.5 * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2
                              + (-p0 + 3 * p1 - 3 * p2 + p3) * t3))
    return np.array(out)


class Mesh:
    """Parts of a model: triangles with a bone and a colour each."""

    def __init__(self):
        self.pos, self.nrm, self.tris, self.bone, self.color, self.part = [], [], [], [], [], []
        self.count = 0
        self.nparts = 0

    def add(self, shape, bone, color, part_id=None):
        p, n, t = shape
        if callable(color):
            cent = p[t].mean(axis=1)
            cols = [color(c) for c in cent]
        else:
            cols = [color] * len(t)
        self.pos.append(p)
        self.nrm.append(n)
        self.tris.append(t + self.count)
        self.bone.append((bone, len(p)))
        self.color.extend(cols)
        self.part.append(np.full(len(t), self.nparts if part_id is None else part_id))
        self.nparts += 1
        self.count += len(p)

    def arrays(self, bone_index):
        pos = np.concatenate(self.pos)
        nrm = np.concatenate(self.nrm)
        tris = np.concatenate(self.tris)
        bones = np.concatenate([np.full(n, bone_index[b], dtype=np.int64) for b, n in self.bone])
        part = np.concatenate(self.part)
        return pos, nrm, tris, bones, list(self.color), part
