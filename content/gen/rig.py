"""Models with a skeleton and two baked clips.

Bones have a pivot in model space and no rest rotation, so a bone's bind pose is a pure
translation.  Motions are functions of time that give an offset (translation), Euler
degrees and a scale for a bone; clips are baked from them at a fixed key rate.
"""
import math

import numpy as np

from .geom import Mesh, rot

IDLE = "01_Idle"
KLIK = "02_Klik"
IDLE_LEN = 2.4
KLIK_LEN = 1.2
KEY_STEP = 0.05


class Model:
    def __init__(self, name):
        self.name = name
        self.bones = {"Root": (None, np.zeros(3))}
        self.order = ["Root"]
        # node name -> Mesh; skinned meshes are top-level nodes next to Root
        self.meshes = {"Mesh_" + name.replace(" ", "").replace("-", ""): Mesh()}
        self.plain = {}  # node name -> (pivot, Mesh) unskinned top-level nodes
        self.motions = {IDLE: [], KLIK: []}
        self.lengths = {IDLE: IDLE_LEN, KLIK: KLIK_LEN}
        self.scale = 1.0

    @property
    def mesh(self):
        return next(iter(self.meshes.values()))

    def bone(self, name, parent, pivot):
        assert name not in self.bones, name
        self.bones[name] = (parent, np.asarray(pivot, float))
        self.order.append(name)
        return name

    def add(self, shape, bone, color, mesh=None):
        m = self.mesh if mesh is None else self.meshes[mesh]
        m.add(shape, bone, color)

    def add_plain(self, name, pivot):
        """An unskinned top-level node (the mascot's companion); shapes are given in model
        space and stored relative to the pivot."""
        self.plain[name] = (np.asarray(pivot, float), Mesh())

    def add_to_plain(self, name, shape, color):
        pv, m = self.plain[name]
        p, n, t = shape
        m.add((p - pv, n, t), None, color)

    def motion(self, clip, bone, fn):
        self.motions[clip].append((bone, fn))

    def targets(self):
        return self.order + list(self.plain.keys())

    def parent_pivot(self, b):
        if b in self.plain:
            return np.zeros(3)
        par = self.bones[b][0]
        return np.zeros(3) if par is None else self.bones[par][1]

    def pivot(self, b):
        return self.plain[b][0] if b in self.plain else self.bones[b][1]

    def local_at(self, clip, t):
        """Local transforms of every animated node at time t: name -> (T, quat xyzw, S)."""
        out = {}
        for b in self.targets():
            out[b] = [np.zeros(3), np.zeros(3), np.ones(3)]
        if clip is not None:
            for b, fn in self.motions[clip]:
                d, e, s = fn(t)
                out[b][0] = out[b][0] + np.asarray(d, float)
                out[b][1] = out[b][1] + np.asarray(e, float)
                out[b][2] = out[b][2] * np.asarray(s, float)
        res = {}
        for b, (d, e, s) in out.items():
            tr = (self.pivot(b) - self.parent_pivot(b)) * self.scale + d * self.scale
            res[b] = (tr, euler_quat(e), s)
        return res

    def global_mats(self, clip, t):
        loc = self.local_at(clip, t)
        g = {}
        for b in self.order:
            par = self.bones[b][0]
            m = trs(*loc[b])
            g[b] = m if par is None else g[par] @ m
        for b in self.plain:
            g[b] = trs(*loc[b])
        return g

    def posed(self, clip=None, t=0.0, skip=()):
        """World positions and normals of every mesh triangle soup for rendering; `skip`
        names mesh nodes to leave out (the mascot's accessories)."""
        g = self.global_mats(clip, t)
        bidx = {b: i for i, b in enumerate(self.order)}
        items = []
        for name, m in self.meshes.items():
            if not m.pos or name in skip:
                continue
            pos, nrm, tris, bones, cols, part = m.arrays(bidx)
            pos = pos * self.scale
            skin = np.stack([g[b] @ tr_mat(-self.bones[b][1] * self.scale) for b in self.order])
            mats = skin[bones]
            p4 = np.concatenate([pos, np.ones((len(pos), 1))], axis=1)
            wp = np.einsum("nij,nj->ni", mats, p4)[:, :3]
            wn = np.einsum("nij,nj->ni", mats[:, :3, :3], nrm)
            items.append((wp, wn, tris, cols, part))
        for name, (pv, m) in self.plain.items():
            pos, nrm, tris, bones, cols, part = m.arrays({None: 0, **bidx})
            mat = g[name]
            wp = (pos * self.scale) @ mat[:3, :3].T + mat[:3, 3]
            wn = nrm @ mat[:3, :3].T
            items.append((wp, wn, tris, cols, part + 1000))
        return items

    def rest_points(self, plain=True):
        pts = []
        for wp, _, _, _, part in self.posed(None):
            if plain or part.min() < 1000:
                pts.append(wp)
        return np.concatenate(pts)

    def fit(self, height=2.2, radius=0.95, cap_h=2.5, cap_y=0.95, margin=0.98):
        """Scale so the animal stands on y=0, is at most `height` tall and lies inside the
        touch capsule."""
        self.scale = 1.0
        p = self.rest_points()
        lo = p[:, 1].min()
        # feet to y = 0: shift every pivot and plain node, keep Root at the origin
        for b in self.order[1:]:
            par, pv = self.bones[b]
            self.bones[b] = (par, pv - np.array([0, lo, 0]))
        for n, (pv, m) in self.plain.items():
            self.plain[n] = (pv - np.array([0, lo, 0]), m)
        for m in self.meshes.values():
            m.pos = [q - np.array([0, lo, 0]) for q in m.pos]
        p = self.rest_points()
        cx = (p[:, 0].max() + p[:, 0].min()) / 2
        cz = (p[:, 2].max() + p[:, 2].min()) / 2
        shift = np.array([cx, 0, cz])
        for b in self.order[1:]:
            par, pv = self.bones[b]
            self.bones[b] = (par, pv - shift)
        for n, (pv, m) in self.plain.items():
            self.plain[n] = (pv - shift, m)
        for m in self.meshes.values():
            m.pos = [q - shift for q in m.pos]
        # the companion of the mascot stands beside it, outside the capsule
        p = self.rest_points(plain=False)
        s_h = height / p[:, 1].max()
        lo_s, hi_s = 0.05, s_h
        for _ in range(40):
            mid = (lo_s + hi_s) / 2
            if inside_capsule(p * mid, radius, cap_h, cap_y, margin):
                lo_s = mid
            else:
                hi_s = mid
        self.scale = lo_s
        return self.scale


def inside_capsule(p, radius, h, cy, margin):
    half = h / 2 - radius
    y = np.clip(p[:, 1], cy - half, cy + half)
    d = np.sqrt(p[:, 0] ** 2 + (p[:, 1] - y) ** 2 + p[:, 2] ** 2)
    # a few stray tips (whiskers, antennae) may poke out a little
    return np.quantile(d, 0.995) <= radius * margin and d.max() <= radius * 1.08


def euler_quat(e):
    """Quaternion (x, y, z, w) for Euler degrees, same order as geom.rot (Z, X, then Y)."""
    m = rot(*e)
    return mat_quat(m)


def mat_quat(m):
    tr = m[0, 0] + m[1, 1] + m[2, 2]
    if tr > 0:
        s = math.sqrt(tr + 1.0) * 2
        w = 0.25 * s
        x = (m[2, 1] - m[1, 2]) / s
        y = (m[0, 2] - m[2, 0]) / s
        z = (m[1, 0] - m[0, 1]) / s
    elif m[0, 0] > m[1, 1] and m[0, 0] > m[2, 2]:
        s = math.sqrt(1.0 + m[0, 0] - m[1, 1] - m[2, 2]) * 2
        w = (m[2, 1] - m[1, 2]) / s
        x = 0.25 * s
        y = (m[0, 1] + m[1, 0]) / s
        z = (m[0, 2] + m[2, 0]) / s
    elif m[1, 1] > m[2, 2]:
        s = math.sqrt(1.0 + m[1, 1] - m[0, 0] - m[2, 2]) * 2
        w = (m[0, 2] - m[2, 0]) / s
        x = (m[0, 1] + m[1, 0]) / s
        y = 0.25 * s
        z = (m[1, 2] + m[2, 1]) / s
    else:
        s = math.sqrt(1.0 + m[2, 2] - m[0, 0] - m[1, 1]) * 2
        w = (m[1, 0] - m[0, 1]) / s
        x = (m[0, 2] + m[2, 0]) / s
        y = (m[1, 2] + m[2, 1]) / s
        z = 0.25 * s
    q = np.array([x, y, z, w])
    if q[3] < 0:
        q = -q
    return q / np.linalg.norm(q)


def quat_mat(q):
    x, y, z, w = q
    return np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])


def tr_mat(t):
    m = np.eye(4)
    m[:3, 3] = t
    return m


def trs(t, q, s):
    m = np.eye(4)
    m[:3, :3] = quat_mat(q) * np.asarray(s)[None, :]
    m[:3, 3] = t
    return m


def bake(model, clip):
    """Key times and per-node (T, R, S) arrays for a clip."""
    length = model.lengths[clip]
    n = int(round(length / KEY_STEP))
    times = np.linspace(0, length, n + 1)
    tracks = {b: ([], [], []) for b in model.targets()}
    for t in times:
        loc = model.local_at(clip, t)
        for b, (tr, q, s) in loc.items():
            tracks[b][0].append(tr)
            tracks[b][1].append(q)
            tracks[b][2].append(s)
    out = {}
    for b, (ts, qs, ss) in tracks.items():
        qs = np.array(qs)
        for i in range(1, len(qs)):  # keep the shortest path between keys
            if np.dot(qs[i], qs[i - 1]) < 0:
                qs[i] = -qs[i]
        out[b] = (np.array(ts), qs, np.array(ss))
    return times, out


# Motion helpers (idle motions loop over IDLE_LEN, so they use whole cycles).
def env(t, a, b):
    """0 outside [a, b], smooth bump inside."""
    if t <= a or t >= b:
        return 0.0
    x = (t - a) / (b - a)
    return math.sin(math.pi * x)


def ramp(t, a, b):
    if t <= a:
        return 0.0
    if t >= b:
        return 1.0
    x = (t - a) / (b - a)
    return x * x * (3 - 2 * x)
