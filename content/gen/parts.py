"""Body parts and motions shared by the animal builders."""
import math

import numpy as np

from . import geom as g
from .rig import IDLE, KLIK, IDLE_LEN, KLIK_LEN, env, ramp


def v(*a):
    return np.array(a, float)


def on_surface(c, radii, yaw, pitch):
    """Point on an ellipsoid surface in direction (yaw, pitch) from +Z, and that direction."""
    d = g.rot(x=-pitch, y=yaw) @ v(0, 0, 1)
    return np.asarray(c, float) + d * np.asarray(radii, float), d


def eyes(m, bone, c, radii, yaw=30, pitch=12, size=0.3, pupil=0.55, mesh=None, lid=None):
    """White eyes with a black pupil and a shine, on the head surface facing +Z."""
    radii = np.broadcast_to(np.asarray(radii, float), (3,))
    r = size * radii.min()
    for s in (-1, 1):
        p, d = on_surface(c, radii * 0.93, s * yaw, pitch)
        m.add(g.ellipsoid(p, (r, r * 1.15, r * 0.7), r=g.rot(x=-pitch, y=s * yaw), seg=(12, 8)),
              bone, "white", mesh)
        pp = p + d * r * 0.45
        pr = r * pupil
        m.add(g.ellipsoid(pp, (pr, pr * 1.2, pr * 0.8), r=g.rot(x=-pitch, y=s * yaw), seg=(10, 6)),
              bone, "black", mesh)
        m.add(g.sphere(pp + d * pr * 0.6 + v(-0.35, 0.4, 0) * pr, pr * 0.33, seg=(6, 4)), bone,
              "white", mesh)
        if lid:
            m.add(g.ellipsoid(p + v(0, r * 0.55, 0), (r * 1.08, r * 0.55, r * 0.8),
                              r=g.rot(x=-pitch, y=s * yaw), seg=(12, 8)), bone, lid, mesh)


def leg(m, name, parent, hip, foot, r, color, shoe=None, r2=None, seg=10):
    m.bone(name, parent, hip)
    m.add(g.capsule(hip, foot + v(0, r if r2 is None else r2, 0), r, r2, seg=seg), name, color)
    if shoe:
        rr = (r if r2 is None else r2) * 1.15
        m.add(g.ellipsoid(foot + v(0, rr * 0.55, rr * 0.15), (rr, rr * 0.6, rr * 1.1), seg=(12, 8)),
              name, shoe)


def legs4(m, parent, xs, zf, zb, top, r, color, shoe=None, r2=None):
    for nm, x, z in (("LegFL", xs, zf), ("LegFR", -xs, zf), ("LegBL", xs, zb), ("LegBR", -xs, zb)):
        leg(m, nm, parent, v(x, top, z), v(x, 0, z), r, color, shoe, r2)


def whiskers(m, bone, c, spread=0.25, length=0.35, color="ink"):
    for s in (-1, 1):
        for k, dy in enumerate((-0.04, 0.02, 0.08)):
            a = v(c[0] + s * spread * 0.3, c[1] + dy, c[2])
            b = v(c[0] + s * (spread * 0.3 + length), c[1] + dy * 2.2 + 0.02, c[2] - 0.06)
            m.add(g.tube([a, (a + b) / 2 + v(0, 0.01, 0), b], 0.012, seg=5, caps=False), bone, color)


def spots(seed, n, lo, hi, rmin, rmax):
    rng = np.random.default_rng(seed)
    return [(rng.uniform(lo, hi), rng.uniform(rmin, rmax)) for _ in range(n)]


def spot_color(base, spot, centers):
    cs = np.array([c for c, _ in centers])
    rs = np.array([r for _, r in centers])

    def f(p):
        d = np.linalg.norm(cs - p, axis=1)
        return spot if (d < rs).any() else base
    return f


def patches(base, line, seed, lo, hi, n, width=0.035):
    """Giraffe-like patches: colour `base` with a network of `line` between seeded cells."""
    rng = np.random.default_rng(seed)
    cs = rng.uniform(lo, hi, size=(n, 3))

    def f(p):
        d = np.sort(np.linalg.norm(cs - p, axis=1))
        return line if d[1] - d[0] < width else base
    return f


def stripes(base, stripe, freq=14.0, width=0.55, axis=2, wobble=3.0):
    def f(p):
        s = math.sin(p[axis] * freq + math.sin(p[1] * wobble) * 1.5 + p[0] * 2)
        return stripe if s > width else base
    return f


# ---- motions ---------------------------------------------------------------------------
def idle_std(m, body="Body", head="Head", tail="Tail", wings=(), ears=(), extra=None,
             breathe=0.03, nod=5, turn=10, wag=18):
    T = IDLE_LEN
    if body:
        m.motion(IDLE, body, lambda t: (v(0, 0.01 * math.sin(2 * math.pi * t / T), 0), v(0, 0, 0),
                                       v(1 + breathe * math.sin(2 * math.pi * t / T),
                                         1 + breathe * 1.3 * math.sin(2 * math.pi * t / T),
                                         1 + breathe * math.sin(2 * math.pi * t / T))))
    if head:
        m.motion(IDLE, head, lambda t: (v(0, 0, 0), v(nod * math.sin(4 * math.pi * t / T),
                                                      turn * math.sin(2 * math.pi * t / T + 0.6), 0),
                                        v(1, 1, 1)))
    if tail:
        m.motion(IDLE, tail, lambda t: (v(0, 0, 0), v(0, wag * math.sin(4 * math.pi * t / T), 0),
                                        v(1, 1, 1)))
    for i, w in enumerate(wings):
        s = 1 if i % 2 == 0 else -1
        m.motion(IDLE, w, lambda t, s=s: (v(0, 0, 0), v(0, 0, s * 8 * (0.5 - 0.5 * math.cos(4 * math.pi * t / T))),
                                          v(1, 1, 1)))
    for i, e in enumerate(ears):
        s = 1 if i % 2 == 0 else -1
        m.motion(IDLE, e, lambda t, s=s: (v(0, 0, 0), v(0, 0, s * 6 * math.sin(4 * math.pi * t / T)),
                                          v(1, 1, 1)))
    if extra:
        extra()


def k_hop(m, height=0.45, bone="Root"):
    def f(t):
        up = height * env(t, 0.18, 0.78)
        sq = 0.14 * (env(t, 0.0, 0.2) + env(t, 0.76, 1.0)) - 0.06 * env(t, 0.22, 0.6)
        return v(0, up, 0), v(0, 0, 0), v(1 + sq * 0.6, 1 - sq, 1 + sq * 0.6)
    m.motion(KLIK, bone, f)


def k_spin(m, bone="Root", turns=1):
    m.motion(KLIK, bone, lambda t: (v(0, 0, 0), v(0, 360 * turns * ramp(t, 0.2, 0.8), 0), v(1, 1, 1)))


def k_wiggle(m, bone="Body", amp=14, cycles=4):
    m.motion(KLIK, bone, lambda t: (v(0, 0, 0),
                                    v(0, 0, amp * math.sin(2 * math.pi * cycles * t / KLIK_LEN) * env(t, 0.0, 1.15)),
                                    v(1, 1, 1)))


def k_nod(m, bone="Head", amp=-22, cycles=2):
    m.motion(KLIK, bone, lambda t: (v(0, 0, 0),
                                    v(amp * abs(math.sin(math.pi * cycles * t / KLIK_LEN)) * env(t, 0, 1.2), 0, 0),
                                    v(1, 1, 1)))


def k_shake(m, bone="Head", amp=25, cycles=3):
    m.motion(KLIK, bone, lambda t: (v(0, 0, 0),
                                    v(0, amp * math.sin(2 * math.pi * cycles * t / KLIK_LEN) * env(t, 0, 1.2), 0),
                                    v(1, 1, 1)))


def k_flap(m, wings=("WingL", "WingR"), amp=55, cycles=5, axis=2):
    for i, w in enumerate(wings):
        s = 1 if i % 2 == 0 else -1

        def f(t, s=s):
            a = s * amp * (0.5 - 0.5 * math.cos(2 * math.pi * cycles * t / KLIK_LEN)) * env(t, 0, 1.2)
            e = [0, 0, 0]
            e[axis] = a
            return v(0, 0, 0), v(*e), v(1, 1, 1)
        m.motion(KLIK, w, f)


def k_wag(m, bone="Tail", amp=35, cycles=4):
    m.motion(KLIK, bone, lambda t: (v(0, 0, 0),
                                    v(0, amp * math.sin(2 * math.pi * cycles * t / KLIK_LEN) * env(t, 0, 1.2), 0),
                                    v(1, 1, 1)))


def k_raise(m, bone, euler, a=0.1, b=1.1):
    e = v(*euler)
    m.motion(KLIK, bone, lambda t: (v(0, 0, 0), e * env(t, a, b), v(1, 1, 1)))
