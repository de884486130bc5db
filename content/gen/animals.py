"""One builder per model.  Each returns a fitted Model with its clips' motions.

Shapes are placed in rough units (a chibi animal about 2 units tall) and then the model is
scaled to stand on y = 0 inside the touch capsule."""
import math

import numpy as np

from . import geom as g
from .parts import (eyes, idle_std, k_flap, k_hop, k_nod, k_raise, k_shake, k_spin, k_wag,
                    k_wiggle, leg, legs4, patches, spot_color, spots, stripes, v, whiskers)
from .rig import IDLE, IDLE_LEN, Model

R = g.rot


def _std_bones(m, body, head, tail=None):
    m.bone("Body", "Root", body)
    m.bone("Head", "Body", head)
    if tail is not None:
        m.bone("Tail", "Body", tail)


def _bird(m, body_c, body_r, body_col, head_c, head_r, head_col, wing_col, beak_col, leg_col,
          belly=None, tail_col=None):
    _std_bones(m, body_c, head_c - v(0, head_r * 0.6, 0.05), body_c + v(0, 0.1, -body_r[2] * 0.8))
    m.add(g.ellipsoid(body_c, body_r), "Body", body_col)
    if belly:
        m.add(g.ellipsoid(body_c + v(0, -0.05, body_r[2] * 0.35), body_r * v(0.75, 0.8, 0.7)),
              "Body", belly)
    m.add(g.sphere(head_c, head_r, seg=(18, 12)), "Head", head_col)
    eyes(m, "Head", head_c, head_r, yaw=32, pitch=10, size=0.32)
    for nm, s in (("WingL", 1), ("WingR", -1)):
        piv = body_c + v(s * body_r[0] * 0.85, body_r[1] * 0.35, 0)
        m.bone(nm, "Body", piv)
        m.add(g.ellipsoid(piv + v(s * 0.06, -body_r[1] * 0.35, -0.05),
                          (body_r[0] * 0.22, body_r[1] * 0.62, body_r[2] * 0.7),
                          r=R(x=12, z=s * 12)), nm, wing_col)
    for nm, s in (("LegL", 1), ("LegR", -1)):
        hip = body_c + v(s * body_r[0] * 0.4, -body_r[1] * 0.7, 0.05)
        foot = v(hip[0], 0, hip[2] + 0.05)
        m.bone(nm, "Root", hip)
        m.add(g.capsule(hip, foot + v(0, 0.05, 0), 0.05), nm, leg_col)
        for a in (-25, 0, 25):
            d = R(y=a) @ v(0, 0, 0.2)
            m.add(g.capsule(foot + v(0, 0.04, 0), foot + v(0, 0.03, 0) + d, 0.04, 0.03, seg=6), nm, leg_col)
    tc = tail_col or body_col
    tb = body_c + v(0, 0.1, -body_r[2] * 0.8)
    for a in (-20, 0, 20):
        d = R(y=a, x=-35) @ v(0, 0, -0.45)
        m.add(g.ellipsoid(tb + d * 0.5, (0.12, 0.05, 0.28), r=R(y=a, x=35)), "Tail", tc)


def ayam():
    m = Model("Ayam")
    bc, br = v(0, 0.95, 0), v(0.55, 0.52, 0.6)
    hc, hr = v(0, 1.65, 0.38), 0.36
    _bird(m, bc, br, "white", hc, hr, "white", "cream", "orange", "orange", tail_col="red")
    for i, (z, y, r) in enumerate(((0.24, 2.02, 0.1), (0.38, 2.06, 0.12), (0.52, 1.98, 0.1))):
        m.add(g.sphere(v(0, y, z), r), "Head", "red")
    m.add(g.cone(hc + v(0, -0.02, hr * 0.85), hc + v(0, -0.08, hr + 0.3), 0.12, flat=0.8), "Head", "orange")
    m.add(g.ellipsoid(hc + v(0, -0.26, hr * 0.8), (0.06, 0.12, 0.05)), "Head", "red")
    idle_std(m, wings=("WingL", "WingR"), wag=8)
    k_hop(m, 0.4)
    k_flap(m)
    k_nod(m, amp=-25)
    return m


def bebek():
    m = Model("Bebek")
    bc, br = v(0, 0.8, -0.05), v(0.55, 0.48, 0.68)
    hc, hr = v(0, 1.55, 0.32), 0.4
    _bird(m, bc, br, "yellow", hc, hr, "yellow", "yellow_light", "orange", "orange")
    m.add(g.ellipsoid(hc + v(0, -0.1, hr + 0.12), (0.22, 0.08, 0.24)), "Head", "orange")
    m.add(g.ellipsoid(hc + v(0, -0.18, hr + 0.08), (0.18, 0.05, 0.2)), "Head", "orange_dark")
    for s in (-1, 1):
        m.add(g.sphere(hc + v(s * 0.27, -0.14, 0.24), 0.07), "Head", "pink")
    m.add(g.sphere(hc + v(0, hr * 0.95, -0.05), 0.09), "Head", "yellow")
    idle_std(m, wings=("WingL", "WingR"), wag=12)
    k_flap(m, amp=60)
    k_wiggle(m, amp=12)
    k_hop(m, 0.25)
    return m


def cumi():
    m = Model("Cumi-Cumi")
    m.bone("Body", "Root", v(0, 1.0, 0))
    m.bone("Head", "Body", v(0, 1.4, 0))
    mc = v(0, 1.75, 0)
    m.add(g.ellipsoid(mc, (0.45, 0.7, 0.42)), "Head", "pink")
    m.add(g.cone(mc + v(0, 0.45, 0), mc + v(0, 0.95, 0), 0.34), "Head", "pink")
    for s in (-1, 1):
        m.add(g.ellipsoid(mc + v(s * 0.42, 0.45, 0), (0.32, 0.22, 0.06), r=R(z=s * -25)), "Head", "red")
    hc = v(0, 1.05, 0)
    m.add(g.ellipsoid(hc, (0.42, 0.3, 0.4)), "Body", "pink")
    eyes(m, "Body", hc + v(0, 0.02, 0), (0.42, 0.3, 0.4), yaw=34, pitch=5, size=0.62)
    for k in range(8):
        a = k * 45 + 22.5
        nm = "Arm%d" % (k + 1)
        base = hc + R(y=a) @ v(0, -0.18, 0.26)
        m.bone(nm, "Body", base)
        d = R(y=a) @ v(0, 0, 1)
        pts = [base, base + d * 0.18 + v(0, -0.35, 0), base + d * 0.4 + v(0, -0.68, 0),
               base + d * 0.62 + v(0, -0.75, 0), base + d * 0.72 + v(0, -0.6, 0)]
        m.add(g.tube(g.spline(pts, 12), np.linspace(0.09, 0.04, 12), seg=8), nm, "pink" if k % 2 else "red")
    idle_std(m, head=None, tail=None)
    for k in range(8):
        m.motion(IDLE, "Arm%d" % (k + 1), lambda t, k=k: (v(0, 0, 0), v(8 * math.sin(4 * math.pi * t / IDLE_LEN + k), 0, 0), v(1, 1, 1)))
    m.motion(IDLE, "Head", lambda t: (v(0, 0, 0), v(0, 0, 5 * math.sin(2 * math.pi * t / IDLE_LEN)), v(1, 1, 1)))
    k_hop(m, 0.5)
    k_spin(m)
    for k in range(8):
        k_raise(m, "Arm%d" % (k + 1), (-30, 0, 0))
    return m


def domba():
    m = Model("Domba")
    bc = v(0, 1.0, -0.05)
    _std_bones(m, bc, v(0, 1.35, 0.45), v(0, 1.1, -0.6))
    m.add(g.ellipsoid(bc, (0.55, 0.45, 0.62)), "Body", "cream")
    rng = np.random.default_rng(4)
    for k in range(26):
        d = rng.normal(size=3)
        d /= np.linalg.norm(d)
        if d[1] < -0.5:
            continue
        m.add(g.sphere(bc + d * v(0.55, 0.45, 0.62), rng.uniform(0.17, 0.24), seg=(9, 6)), "Body", "cream")
    hc = v(0, 1.55, 0.62)
    m.add(g.ellipsoid(hc, (0.3, 0.36, 0.3)), "Head", "grey_dark")
    for k, (x, y) in enumerate(((-0.14, 0.3), (0, 0.36), (0.14, 0.3), (-0.07, 0.4), (0.07, 0.4))):
        m.add(g.sphere(hc + v(x, y, -0.04), 0.13, seg=(10, 8)), "Head", "cream")
    eyes(m, "Head", hc, (0.3, 0.36, 0.3), yaw=30, pitch=10, size=0.34)
    m.add(g.sphere(hc + v(0, -0.14, 0.27), 0.05), "Head", "pink")
    for s, nm in ((1, "EarL"), (-1, "EarR")):
        m.bone(nm, "Head", hc + v(s * 0.25, 0.12, 0))
        m.add(g.ellipsoid(hc + v(s * 0.42, 0.06, 0), (0.2, 0.07, 0.11), r=R(z=s * -20)), nm, "grey_dark")
    m.add(g.sphere(v(0, 1.12, -0.68), 0.14), "Tail", "cream")
    legs4(m, "Root", 0.28, 0.3, -0.3, 0.75, 0.1, "grey_dark", "black")
    idle_std(m, ears=("EarL", "EarR"))
    k_hop(m, 0.45)
    k_shake(m, amp=18)
    return m


def elang():
    m = Model("Elang")
    bc, br = v(0, 0.95, 0), v(0.5, 0.6, 0.48)
    hc, hr = v(0, 1.72, 0.22), 0.38
    _bird(m, bc, br, "brown", hc, hr, "white", "brown_dark", "yellow", "yellow", belly="brown_light",
          tail_col="white")
    m.add(g.tube(g.spline([hc + v(0, 0.0, hr * 0.8), hc + v(0, 0.02, hr + 0.22),
                           hc + v(0, -0.14, hr + 0.3)], 8), np.linspace(0.13, 0.03, 8), seg=8),
          "Head", "yellow")
    for s in (-1, 1):
        m.add(g.ellipsoid(hc + v(s * 0.17, 0.2, 0.26), (0.13, 0.04, 0.07), r=R(z=s * 20)), "Head", "brown_dark")
    idle_std(m, wings=("WingL", "WingR"), wag=6)
    k_flap(m, amp=75, cycles=4)
    k_hop(m, 0.35)
    return m


def flamingo():
    m = Model("Flamingo")
    bc = v(0, 1.25, -0.1)
    m.bone("Body", "Root", bc)
    m.bone("Head", "Body", v(0, 1.45, 0.25))
    m.bone("Tail", "Body", bc + v(0, 0.05, -0.45))
    m.add(g.ellipsoid(bc, (0.36, 0.3, 0.5), r=R(x=-10)), "Body", "pink")
    neck = g.spline([v(0, 1.42, 0.3), v(0, 1.75, 0.45), v(0, 2.0, 0.2), v(0, 2.25, 0.25)], 14)
    m.add(g.tube(neck, np.linspace(0.11, 0.09, len(neck)), seg=10), "Head", "pink")
    hc = v(0, 2.35, 0.3)
    m.add(g.sphere(hc, 0.2), "Head", "pink")
    eyes(m, "Head", hc, 0.2, yaw=40, pitch=15, size=0.4)
    beak = g.spline([hc + v(0, 0, 0.15), hc + v(0, -0.04, 0.32), hc + v(0, -0.18, 0.38)], 8)
    m.add(g.tube(beak[:5], np.linspace(0.08, 0.06, 5), seg=8), "Head", "white")
    m.add(g.tube(beak[4:], np.linspace(0.06, 0.02, len(beak) - 4), seg=8), "Head", "black")
    for nm, s in (("WingL", 1), ("WingR", -1)):
        piv = bc + v(s * 0.3, 0.1, 0)
        m.bone(nm, "Body", piv)
        m.add(g.ellipsoid(piv + v(s * 0.05, -0.05, -0.1), (0.1, 0.22, 0.42), r=R(x=-10)), nm, "pink_light")
    m.add(g.ellipsoid(bc + v(0, 0.1, -0.5), (0.18, 0.08, 0.2), r=R(x=-30)), "Tail", "red")
    m.bone("LegL", "Root", bc + v(0.12, -0.2, 0))
    m.add(g.capsule(bc + v(0.12, -0.2, 0), v(0.12, 0.04, 0.05), 0.04), "LegL", "pink")
    m.add(g.capsule(v(0.12, 0.03, 0.05), v(0.12, 0.03, 0.25), 0.04, 0.03, seg=6), "LegL", "pink")
    m.bone("LegR", "Root", bc + v(-0.12, -0.2, 0))
    m.add(g.capsule(bc + v(-0.12, -0.2, 0), v(-0.15, 0.6, 0.2), 0.04), "LegR", "pink")
    m.add(g.capsule(v(-0.15, 0.6, 0.2), v(-0.13, 0.85, -0.05), 0.04), "LegR", "pink")
    idle_std(m, wings=("WingL", "WingR"), nod=4, turn=12, wag=8)
    k_flap(m, amp=70)
    k_nod(m, amp=-18)
    k_hop(m, 0.2)
    return m


def gajah():
    m = Model("Gajah")
    bc = v(0, 1.0, -0.15)
    hc = v(0, 1.5, 0.45)
    _std_bones(m, bc, v(0, 1.35, 0.2), v(0, 1.2, -0.75))
    m.add(g.ellipsoid(bc, (0.62, 0.55, 0.72)), "Body", "grey")
    m.add(g.sphere(hc, 0.5, seg=(20, 14)), "Head", "grey")
    eyes(m, "Head", hc, 0.5, yaw=30, pitch=18, size=0.22)
    for s, nm in ((1, "EarL"), (-1, "EarR")):
        piv = hc + v(s * 0.38, 0.05, -0.1)
        m.bone(nm, "Head", piv)
        m.add(g.ellipsoid(piv + v(s * 0.3, -0.02, -0.05), (0.42, 0.5, 0.07), r=R(y=s * 30)), nm, "grey")
        m.add(g.ellipsoid(piv + v(s * 0.3, -0.02, 0.0), (0.3, 0.37, 0.04), r=R(y=s * 30)), nm, "pink")
    m.bone("Trunk", "Head", hc + v(0, -0.1, 0.42))
    tr = g.spline([hc + v(0, -0.05, 0.42), hc + v(0, -0.4, 0.62), hc + v(0, -0.8, 0.7),
                   hc + v(0, -0.95, 0.85), hc + v(0, -0.85, 0.98)], 16)
    m.add(g.tube(tr, np.linspace(0.19, 0.09, len(tr)), seg=12), "Trunk", "grey")
    for s in (-1, 1):
        m.add(g.cone(hc + v(s * 0.18, -0.32, 0.38), hc + v(s * 0.22, -0.5, 0.72), 0.06), "Head", "white")
    m.add(g.capsule(v(0, 1.2, -0.8), v(0, 0.75, -0.95), 0.035), "Tail", "grey_dark")
    m.add(g.sphere(v(0, 0.72, -0.96), 0.07), "Tail", "grey_dark")
    legs4(m, "Root", 0.34, 0.28, -0.45, 0.8, 0.2, "grey", "grey_light")
    idle_std(m, ears=("EarL", "EarR"), turn=8)
    m.motion(IDLE, "Trunk", lambda t: (v(0, 0, 0), v(6 * math.sin(2 * math.pi * t / IDLE_LEN), 0,
                                                    8 * math.sin(2 * math.pi * t / IDLE_LEN + 1)), v(1, 1, 1)))
    k_raise(m, "Trunk", (-95, 0, 0))
    k_flap(m, wings=("EarL", "EarR"), amp=-30, cycles=4, axis=1)
    k_hop(m, 0.2)
    return m


def harimau():
    m = Model("Harimau")
    bc = v(0, 0.85, -0.1)
    hc = v(0, 1.5, 0.42)
    _std_bones(m, bc, v(0, 1.2, 0.3), v(0, 0.95, -0.65))
    body_col = stripes("orange", "black", freq=13, width=0.6)
    m.add(g.ellipsoid(bc, (0.45, 0.42, 0.65)), "Body", body_col)
    m.add(g.ellipsoid(bc + v(0, -0.12, 0.2), (0.32, 0.3, 0.45)), "Body", "cream")
    head_col = stripes("orange", "black", freq=20, width=0.72, axis=0, wobble=6)
    m.add(g.ellipsoid(hc, (0.48, 0.44, 0.42)), "Head", lambda p: head_col(p) if p[1] > hc[1] + 0.15 or abs(p[0]) > 0.34 else "orange")
    m.add(g.ellipsoid(hc + v(0, -0.14, 0.3), (0.28, 0.18, 0.16)), "Head", "cream")
    m.add(g.ellipsoid(hc + v(0, -0.03, 0.44), (0.08, 0.05, 0.04)), "Head", "pink")
    eyes(m, "Head", hc + v(0, 0.05, 0), (0.48, 0.44, 0.42), yaw=28, pitch=12, size=0.26)
    for s in (-1, 1):
        m.add(g.ellipsoid(hc + v(s * 0.32, 0.36, -0.05), (0.14, 0.14, 0.07)), "Head", "orange")
        m.add(g.ellipsoid(hc + v(s * 0.32, 0.35, -0.0), (0.08, 0.08, 0.04)), "Head", "black")
    whiskers(m, "Head", hc + v(0, -0.1, 0.42), 0.3, 0.28)
    tail = g.spline([v(0, 0.95, -0.7), v(0, 1.1, -0.95), v(0, 1.45, -1.0), v(0, 1.7, -0.9)], 14)
    m.add(g.tube(tail, 0.07, seg=8), "Tail", stripes("orange", "black", freq=24, width=0.3, axis=1))
    legs4(m, "Root", 0.25, 0.3, -0.38, 0.65, 0.12, "orange", "cream")
    idle_std(m)
    k_hop(m, 0.3)
    k_raise(m, "Head", (-20, 0, 0), 0.05, 0.9)
    k_wag(m)
    return m


def ikan():
    m = Model("Ikan")
    bc = v(0, 0.9, 0)
    m.bone("Body", "Root", bc)
    m.bone("Head", "Body", bc + v(0, 0, 0.3))
    m.bone("Tail", "Body", bc + v(0, 0, -0.55))
    col = lambda p: "white" if (abs(p[2] - 0.25) < 0.09 or abs(p[2] + 0.25) < 0.08) else "orange"
    m.add(g.ellipsoid(bc, (0.32, 0.62, 0.78), axis="z", seg=(18, 16)), "Body", col)
    m.add(g.ellipsoid(bc + v(0, 0, 0.35), (0.3, 0.56, 0.45), axis="z", seg=(18, 14)), "Head",
          lambda p: "white" if abs(p[2] - 0.25) < 0.09 else "orange")
    eyes(m, "Head", bc + v(0, 0.12, 0.35), (0.3, 0.56, 0.45), yaw=48, pitch=14, size=0.5)
    m.add(g.ellipsoid(bc + v(0, -0.12, 0.79), (0.1, 0.06, 0.04)), "Head", "red_dark")
    for s in (-1, 1):
        m.add(g.ellipsoid(bc + v(0, s * 0.28, -0.95), (0.06, 0.32, 0.24), r=R(x=s * -35)), "Tail", "orange_dark")
        m.add(g.ellipsoid(bc + v(0, s * 0.28, -1.02), (0.07, 0.3, 0.06), r=R(x=s * -35)), "Tail", "ink")
    m.add(g.ellipsoid(bc + v(0, 0.62, -0.1), (0.05, 0.2, 0.35), r=R(x=-15)), "Body", "orange_dark")
    m.add(g.ellipsoid(bc + v(0, -0.6, -0.05), (0.05, 0.14, 0.25), r=R(x=15)), "Body", "orange_dark")
    for s, nm in ((1, "FinL"), (-1, "FinR")):
        piv = bc + v(s * 0.3, -0.12, 0.12)
        m.bone(nm, "Body", piv)
        m.add(g.ellipsoid(piv + v(s * 0.08, -0.05, -0.12), (0.04, 0.13, 0.2), r=R(x=30, y=s * 20)), nm, "orange_dark")
    idle_std(m, head=None, wag=22, breathe=0.02)
    m.motion(IDLE, "FinL", lambda t: (v(0, 0, 0), v(0, 20 * math.sin(4 * math.pi * t / IDLE_LEN), 0), v(1, 1, 1)))
    m.motion(IDLE, "FinR", lambda t: (v(0, 0, 0), v(0, -20 * math.sin(4 * math.pi * t / IDLE_LEN), 0), v(1, 1, 1)))
    m.motion(IDLE, "Body", lambda t: (v(0, 0.04 * math.sin(2 * math.pi * t / IDLE_LEN), 0), v(0, 0, 0), v(1, 1, 1)))
    k_wag(m, amp=40, cycles=6)
    k_spin(m)
    k_hop(m, 0.3)
    return m


def jerapah():
    m = Model("Jerapah")
    bc = v(0, 1.0, -0.2)
    m.bone("Body", "Root", bc)
    m.bone("Neck", "Body", v(0, 1.2, 0.25))
    m.bone("Head", "Neck", v(0, 2.25, 0.4))
    m.bone("Tail", "Body", v(0, 1.15, -0.7))
    col = patches("orange", "cream", 7, v(-0.5, 0.4, -0.9), v(0.5, 2.4, 0.7), 260, 0.028)
    m.add(g.ellipsoid(bc, (0.38, 0.34, 0.58), r=R(x=-8), seg=(28, 18)), "Body", col)
    neck = g.spline([v(0, 1.1, 0.25), v(0, 1.7, 0.35), v(0, 2.3, 0.4)], 22)
    m.add(g.tube(neck, np.linspace(0.16, 0.11, len(neck)), seg=18), "Neck", col)
    hc = v(0, 2.38, 0.5)
    m.add(g.ellipsoid(hc, (0.2, 0.2, 0.26)), "Head", "gold")
    m.add(g.ellipsoid(hc + v(0, -0.06, 0.22), (0.15, 0.12, 0.14)), "Head", "cream")
    eyes(m, "Head", hc, (0.2, 0.2, 0.26), yaw=45, pitch=18, size=0.5)
    for s in (-1, 1):
        m.add(g.capsule(hc + v(s * 0.08, 0.12, -0.08), hc + v(s * 0.1, 0.3, -0.1), 0.03, seg=6), "Head", "gold")
        m.add(g.sphere(hc + v(s * 0.1, 0.32, -0.1), 0.05), "Head", "brown")
        m.add(g.ellipsoid(hc + v(s * 0.22, 0.08, -0.1), (0.12, 0.05, 0.06), r=R(z=s * -20)), "Head", "gold")
    m.add(g.capsule(v(0, 1.15, -0.72), v(0, 0.7, -0.85), 0.03), "Tail", "gold")
    m.add(g.sphere(v(0, 0.67, -0.86), 0.06), "Tail", "brown_dark")
    legs4(m, "Root", 0.2, 0.25, -0.55, 0.8, 0.07, "gold", "brown_dark")
    idle_std(m, head=None)
    m.motion(IDLE, "Neck", lambda t: (v(0, 0, 0), v(3 * math.sin(2 * math.pi * t / IDLE_LEN), 0,
                                                   4 * math.sin(2 * math.pi * t / IDLE_LEN + 0.5)), v(1, 1, 1)))
    m.motion(IDLE, "Head", lambda t: (v(0, 0, 0), v(0, 14 * math.sin(2 * math.pi * t / IDLE_LEN + 1), 0), v(1, 1, 1)))
    k_raise(m, "Neck", (15, 0, 0), 0.05, 0.7)
    k_nod(m, amp=-25)
    k_hop(m, 0.2)
    return m


def kucing():
    m = Model("Kucing")
    bc = v(0, 0.8, -0.1)
    hc = v(0, 1.5, 0.3)
    _std_bones(m, bc, v(0, 1.15, 0.2), v(0, 0.85, -0.6))
    m.add(g.ellipsoid(bc, (0.42, 0.4, 0.58)), "Body", stripes("orange", "orange_dark", freq=12, width=0.5))
    m.add(g.ellipsoid(bc + v(0, -0.08, 0.22), (0.3, 0.3, 0.36)), "Body", "cream")
    m.add(g.ellipsoid(hc, (0.5, 0.43, 0.42)), "Head", "orange")
    m.add(g.ellipsoid(hc + v(0, -0.13, 0.3), (0.24, 0.16, 0.15)), "Head", "cream")
    m.add(g.cone(hc + v(0, -0.02, 0.43), hc + v(0, -0.08, 0.43), 0.06), "Head", "pink")
    m.add(g.ellipsoid(hc + v(0, -0.04, 0.44), (0.07, 0.045, 0.04)), "Head", "pink")
    eyes(m, "Head", hc + v(0, 0.04, 0), (0.5, 0.43, 0.42), yaw=28, pitch=10, size=0.3, pupil=0.62)
    for s, nm in ((1, "EarL"), (-1, "EarR")):
        base = hc + v(s * 0.28, 0.3, -0.02)
        m.bone(nm, "Head", base)
        m.add(g.cone(base, base + v(s * 0.1, 0.34, 0), 0.16, flat=0.55), nm, "orange")
        m.add(g.cone(base + v(0, 0.02, 0.05), base + v(s * 0.09, 0.27, 0.05), 0.1, flat=0.4), nm, "pink")
    whiskers(m, "Head", hc + v(0, -0.1, 0.4), 0.28, 0.35)
    tail = g.spline([v(0, 0.85, -0.65), v(0, 1.0, -0.9), v(0, 1.4, -0.95), v(0, 1.7, -0.8), v(0, 1.8, -0.65)], 16)
    m.add(g.tube(tail, np.linspace(0.08, 0.07, len(tail)), seg=8), "Tail", stripes("orange", "orange_dark", freq=26, width=0.4, axis=1))
    legs4(m, "Root", 0.24, 0.28, -0.35, 0.6, 0.11, "orange", "cream")
    idle_std(m, ears=("EarL", "EarR"), wag=25)
    k_hop(m, 0.45)
    k_wag(m, amp=40)
    k_shake(m, amp=15)
    return m


def lebah():
    m = Model("Lebah")
    bc = v(0, 1.0, -0.1)
    hc = v(0, 1.3, 0.55)
    _std_bones(m, bc, v(0, 1.15, 0.35), v(0, 0.95, -0.7))
    m.add(g.ellipsoid(bc, (0.52, 0.5, 0.65), r=R(x=12), axis="z", seg=(18, 16)), "Body",
          lambda p: "black" if math.sin((p[2] + 0.12) * 13) > 0.35 else "yellow")
    m.add(g.cone(v(0, 0.85, -0.65), v(0, 0.72, -0.95), 0.1), "Tail", "black")
    m.add(g.sphere(hc, 0.42, seg=(18, 12)), "Head", "yellow")
    eyes(m, "Head", hc, 0.42, yaw=28, pitch=12, size=0.32)
    m.add(g.tube(g.spline([hc + v(-0.12, -0.12, 0.37), hc + v(0, -0.2, 0.4), hc + v(0.12, -0.12, 0.37)], 10), 0.02, seg=5),
          "Head", "ink")
    for s in (-1, 1):
        m.add(g.sphere(hc + v(s * 0.27, -0.12, 0.28), 0.07), "Head", "pink")
        ant = g.spline([hc + v(s * 0.12, 0.35, 0.1), hc + v(s * 0.22, 0.6, 0.15), hc + v(s * 0.32, 0.72, 0.25)], 8)
        m.add(g.tube(ant, 0.025, seg=6), "Head", "black")
        m.add(g.sphere(ant[-1], 0.07), "Head", "black")
    for nm, s in (("WingL", 1), ("WingR", -1)):
        piv = bc + v(s * 0.25, 0.45, 0.0)
        m.bone(nm, "Body", piv)
        m.add(g.ellipsoid(piv + v(s * 0.35, 0.3, -0.1), (0.4, 0.28, 0.05), r=R(y=s * -10, z=s * 35)), nm, "sky")
        m.add(g.ellipsoid(piv + v(s * 0.3, 0.12, -0.35), (0.26, 0.18, 0.04), r=R(y=s * -30, z=s * 20)), nm, "white")
    for k, z in enumerate((0.15, -0.05, -0.25)):
        for s in (-1, 1):
            nm = "Leg%d%s" % (k, "L" if s > 0 else "R")
            leg(m, nm, "Root", v(s * 0.25, 0.65, z), v(s * 0.32, 0.0, z + 0.05), 0.04, "black")
    idle_std(m, wings=("WingL", "WingR"), wag=10)
    m.motion(IDLE, "WingL", lambda t: (v(0, 0, 0), v(0, 0, 25 * math.sin(2 * math.pi * 8 * t / IDLE_LEN)), v(1, 1, 1)))
    m.motion(IDLE, "WingR", lambda t: (v(0, 0, 0), v(0, 0, -25 * math.sin(2 * math.pi * 8 * t / IDLE_LEN)), v(1, 1, 1)))
    k_flap(m, amp=50, cycles=10)
    k_hop(m, 0.5)
    k_spin(m)
    return m


def monyet(name="Monyet"):
    m = Model(name)
    bc = v(0, 0.85, 0)
    hc = v(0, 1.55, 0.12)
    _std_bones(m, bc, v(0, 1.2, 0.05), v(0, 0.55, -0.4))
    m.add(g.ellipsoid(bc, (0.45, 0.5, 0.4)), "Body", "brown")
    m.add(g.ellipsoid(bc + v(0, -0.02, 0.2), (0.3, 0.35, 0.25)), "Body", "peach")
    m.add(g.sphere(hc, 0.45, seg=(20, 14)), "Head", "brown")
    m.add(g.ellipsoid(hc + v(0, -0.06, 0.24), (0.34, 0.3, 0.26)), "Head", "peach")
    m.add(g.ellipsoid(hc + v(0, -0.2, 0.37), (0.2, 0.12, 0.12)), "Head", "peach")
    m.add(g.tube(g.spline([hc + v(-0.12, -0.17, 0.44), hc + v(0, -0.25, 0.49), hc + v(0.12, -0.17, 0.44)], 10), 0.02, seg=5),
          "Head", "ink")
    eyes(m, "Head", hc + v(0, 0.06, 0.06), (0.38, 0.36, 0.36), yaw=22, pitch=12, size=0.26)
    for s, nm in ((1, "EarL"), (-1, "EarR")):
        piv = hc + v(s * 0.42, 0.02, -0.02)
        m.bone(nm, "Head", piv)
        m.add(g.ellipsoid(piv + v(s * 0.08, 0, 0), (0.14, 0.17, 0.07), r=R(y=s * 20)), nm, "brown")
        m.add(g.ellipsoid(piv + v(s * 0.09, 0, 0.03), (0.09, 0.11, 0.04), r=R(y=s * 20)), nm, "peach")
    for s, nm in ((1, "ArmL"), (-1, "ArmR")):
        sh = bc + v(s * 0.35, 0.3, 0.05)
        m.bone(nm, "Body", sh)
        m.add(g.capsule(sh, sh + v(s * 0.2, -0.45, 0.2), 0.09), nm, "brown")
        m.add(g.sphere(sh + v(s * 0.21, -0.5, 0.22), 0.1), nm, "peach")
    for s, nm in ((1, "LegL"), (-1, "LegR")):
        hip = bc + v(s * 0.22, -0.3, 0.05)
        m.bone(nm, "Root", hip)
        m.add(g.capsule(hip, v(s * 0.28, 0.08, 0.18), 0.1), nm, "brown")
        m.add(g.ellipsoid(v(s * 0.28, 0.07, 0.25), (0.1, 0.07, 0.15)), nm, "peach")
    tail = g.spline([v(0, 0.55, -0.35), v(0, 0.4, -0.7), v(0, 0.7, -0.95), v(0, 1.05, -0.8), v(0, 1.0, -0.6), v(0, 0.85, -0.65)], 20)
    m.add(g.tube(tail, 0.05, seg=8), "Tail", "brown")
    idle_std(m, ears=("EarL", "EarR"), wag=15)
    m.motion(IDLE, "ArmL", lambda t: (v(0, 0, 0), v(8 * math.sin(2 * math.pi * t / IDLE_LEN), 0, 0), v(1, 1, 1)))
    m.motion(IDLE, "ArmR", lambda t: (v(0, 0, 0), v(-8 * math.sin(2 * math.pi * t / IDLE_LEN), 0, 0), v(1, 1, 1)))
    k_raise(m, "ArmL", (0, 0, 150), 0.05, 1.15)
    k_raise(m, "ArmR", (0, 0, -150), 0.05, 1.15)
    k_hop(m, 0.4)
    k_shake(m, amp=15)
    return m


def nuri():
    m = Model("Nuri")
    bc, br = v(0, 0.95, 0), v(0.45, 0.6, 0.42)
    hc, hr = v(0, 1.72, 0.12), 0.4
    _bird(m, bc, br, "red", hc, hr, "red", "green", "yellow", "grey_dark", belly="orange", tail_col="blue")
    m.add(g.tube(g.spline([hc + v(0, 0.02, hr * 0.8), hc + v(0, 0.02, hr + 0.2), hc + v(0, -0.16, hr + 0.24)], 8),
                 np.linspace(0.13, 0.035, 8), seg=8), "Head", "yellow")
    m.add(g.ellipsoid(hc + v(0, 0.3, -0.05), (0.22, 0.1, 0.25)), "Head", "purple")
    idle_std(m, wings=("WingL", "WingR"), nod=8)
    k_flap(m, amp=65, cycles=5)
    k_nod(m, amp=-30, cycles=3)
    return m


def orangutan():
    m = Model("Orang Utan")
    bc = v(0, 0.9, 0)
    hc = v(0, 1.62, 0.12)
    _std_bones(m, bc, v(0, 1.3, 0.05))
    m.add(g.ellipsoid(bc, (0.55, 0.58, 0.45)), "Body", "orange_dark")
    m.add(g.ellipsoid(bc + v(0, 0.0, 0.2), (0.35, 0.4, 0.3)), "Body", "orange")
    m.add(g.ellipsoid(hc, (0.42, 0.4, 0.38)), "Head", "orange_dark")
    m.add(g.ellipsoid(hc + v(0, -0.04, 0.2), (0.34, 0.3, 0.24)), "Head", "tan")
    for s in (-1, 1):
        m.add(g.ellipsoid(hc + v(s * 0.33, -0.05, 0.12), (0.14, 0.2, 0.08), r=R(y=s * 30)), "Head", "tan")
    m.add(g.ellipsoid(hc + v(0, -0.18, 0.36), (0.2, 0.1, 0.1)), "Head", "brown_light")
    m.add(g.tube(g.spline([hc + v(-0.12, -0.16, 0.43), hc + v(0, -0.24, 0.47), hc + v(0.12, -0.16, 0.43)], 10), 0.02, seg=5),
          "Head", "ink")
    eyes(m, "Head", hc + v(0, 0.05, 0.04), (0.36, 0.36, 0.36), yaw=20, pitch=14, size=0.24)
    for k in range(5):
        m.add(g.cone(hc + v(-0.16 + k * 0.08, 0.32, -0.05), hc + v(-0.2 + k * 0.1, 0.55, -0.1), 0.07), "Head", "orange_dark")
    for s, nm in ((1, "ArmL"), (-1, "ArmR")):
        sh = bc + v(s * 0.45, 0.35, 0.05)
        m.bone(nm, "Body", sh)
        arm = [sh, sh + v(s * 0.25, -0.5, 0.1), v(s * 0.78, 0.12, 0.2)]
        m.add(g.tube(g.spline(arm, 8), np.linspace(0.13, 0.1, 8), seg=10), nm, "orange_dark")
        m.add(g.sphere(v(s * 0.78, 0.1, 0.22), 0.12), nm, "tan")
    for s, nm in ((1, "LegL"), (-1, "LegR")):
        hip = bc + v(s * 0.25, -0.35, 0.05)
        m.bone(nm, "Root", hip)
        m.add(g.capsule(hip, v(s * 0.3, 0.08, 0.15), 0.12), nm, "orange_dark")
        m.add(g.ellipsoid(v(s * 0.3, 0.07, 0.24), (0.12, 0.07, 0.16)), nm, "tan")
    idle_std(m, tail=None, turn=8)
    m.motion(IDLE, "ArmL", lambda t: (v(0, 0, 0), v(6 * math.sin(2 * math.pi * t / IDLE_LEN), 0, 0), v(1, 1, 1)))
    m.motion(IDLE, "ArmR", lambda t: (v(0, 0, 0), v(-6 * math.sin(2 * math.pi * t / IDLE_LEN), 0, 0), v(1, 1, 1)))
    k_raise(m, "ArmL", (0, 0, 120), 0.05, 1.15)
    k_raise(m, "ArmR", (0, 0, -120), 0.05, 1.15)
    k_hop(m, 0.25)
    return m


def penguin():
    m = Model("Penguin")
    bc = v(0, 0.95, 0)
    _std_bones(m, bc, v(0, 1.55, 0.05), v(0, 0.4, -0.45))
    m.add(g.ellipsoid(bc, (0.55, 0.75, 0.5)), "Body", lambda p: "white" if p[2] > 0.12 and p[1] < 1.5 else "navy")
    hc = v(0, 1.78, 0.05)
    m.add(g.sphere(hc, 0.42, seg=(18, 12)), "Head", lambda p: "white" if p[2] > 0.2 and p[1] < hc[1] + 0.15 and abs(p[0]) > 0.06 else "navy")
    eyes(m, "Head", hc + v(0, 0.05, 0), 0.42, yaw=25, pitch=5, size=0.28)
    m.add(g.cone(hc + v(0, -0.08, 0.36), hc + v(0, -0.12, 0.66), 0.1, flat=0.7), "Head", "orange")
    for s in (-1, 1):
        m.add(g.sphere(hc + v(s * 0.27, -0.15, 0.28), 0.07), "Head", "pink")
    for nm, s in (("WingL", 1), ("WingR", -1)):
        piv = bc + v(s * 0.5, 0.35, 0)
        m.bone(nm, "Body", piv)
        m.add(g.ellipsoid(piv + v(s * 0.08, -0.35, -0.02), (0.1, 0.42, 0.22), r=R(z=s * 15)), nm, "navy")
    for nm, s in (("LegL", 1), ("LegR", -1)):
        m.bone(nm, "Root", v(s * 0.22, 0.15, 0.1))
        m.add(g.ellipsoid(v(s * 0.22, 0.06, 0.25), (0.16, 0.06, 0.22), r=R(y=s * 15)), nm, "orange")
    m.add(g.cone(v(0, 0.4, -0.4), v(0, 0.25, -0.65), 0.14, flat=0.4), "Tail", "navy")
    idle_std(m, wings=("WingL", "WingR"), wag=10)
    k_flap(m, amp=60, cycles=6)
    k_wiggle(m, bone="Root", amp=12, cycles=3)
    k_hop(m, 0.25)
    return m


def quokka():
    m = Model("Quokka")
    bc = v(0, 0.68, -0.05)
    hc = v(0, 1.43, 0.12)
    _std_bones(m, bc, v(0, 1.2, 0.1), v(0, 0.35, -0.45))
    m.add(g.ellipsoid(bc, (0.48, 0.6, 0.45)), "Body", "brown_light")
    m.add(g.ellipsoid(bc + v(0, -0.02, 0.2), (0.32, 0.42, 0.3)), "Body", "cream")
    m.add(g.ellipsoid(hc, (0.42, 0.38, 0.38)), "Head", "brown_light")
    m.add(g.ellipsoid(hc + v(0, -0.14, 0.24), (0.24, 0.16, 0.18)), "Head", "tan")
    m.add(g.ellipsoid(hc + v(0, -0.06, 0.41), (0.08, 0.06, 0.05)), "Head", "black")
    m.add(g.tube(g.spline([hc + v(-0.1, -0.18, 0.38), hc + v(0, -0.23, 0.41), hc + v(0.1, -0.18, 0.38)], 8), 0.018, seg=5), "Head", "ink")
    eyes(m, "Head", hc + v(0, 0.04, 0), (0.42, 0.38, 0.38), yaw=26, pitch=10, size=0.24)
    for s, nm in ((1, "EarL"), (-1, "EarR")):
        piv = hc + v(s * 0.28, 0.28, -0.05)
        m.bone(nm, "Head", piv)
        m.add(g.ellipsoid(piv + v(s * 0.03, 0.05, 0), (0.1, 0.1, 0.05), r=R(z=s * -20)), nm, "brown_light")
        m.add(g.ellipsoid(piv + v(s * 0.03, 0.05, 0.03), (0.06, 0.06, 0.03), r=R(z=s * -20)), nm, "pink")
        m.add(g.sphere(hc + v(s * 0.2, -0.16, 0.27), 0.11), "Head", "tan")
    for s, nm in ((1, "ArmL"), (-1, "ArmR")):
        sh = bc + v(s * 0.3, 0.3, 0.25)
        m.bone(nm, "Body", sh)
        m.add(g.capsule(sh, sh + v(s * 0.05, -0.25, 0.12), 0.07), nm, "brown_light")
    for s, nm in ((1, "LegL"), (-1, "LegR")):
        hip = bc + v(s * 0.25, -0.35, 0.05)
        m.bone(nm, "Root", hip)
        m.add(g.ellipsoid(v(s * 0.25, 0.08, 0.2), (0.13, 0.08, 0.28)), nm, "brown")
    m.add(g.capsule(v(0, 0.35, -0.45), v(0, 0.08, -0.8), 0.09, 0.05), "Tail", "brown")
    idle_std(m, ears=("EarL", "EarR"))
    k_hop(m, 0.5)
    k_raise(m, "EarL", (0, 0, 25))
    k_raise(m, "EarR", (0, 0, -25))
    return m


def rusa():
    m = Model("Rusa")
    bc = v(0, 0.95, -0.15)
    hc = v(0, 1.55, 0.4)
    _std_bones(m, bc, v(0, 1.2, 0.25), v(0, 1.1, -0.7))
    m.add(g.ellipsoid(bc, (0.38, 0.36, 0.58)), "Body", spot_color("brown_light", "cream", spots(11, 16, v(-0.5, 1.15, -0.6), v(0.5, 1.4, 0.4), 0.05, 0.08)))
    m.add(g.capsule(v(0, 1.1, 0.25), v(0, 1.45, 0.38), 0.15), "Head", "brown_light")
    m.add(g.ellipsoid(hc, (0.27, 0.26, 0.3)), "Head", "brown_light")
    m.add(g.ellipsoid(hc + v(0, -0.08, 0.22), (0.15, 0.12, 0.13)), "Head", "cream")
    m.add(g.sphere(hc + v(0, -0.04, 0.34), 0.06), "Head", "black")
    eyes(m, "Head", hc + v(0, 0.03, 0), (0.27, 0.26, 0.3), yaw=38, pitch=12, size=0.36)
    for s in (-1, 1):
        m.add(g.ellipsoid(hc + v(s * 0.3, 0.1, -0.08), (0.16, 0.06, 0.08), r=R(z=s * -25)), "Head", "brown_light")
        base = hc + v(s * 0.1, 0.22, -0.05)
        main = g.spline([base, base + v(s * 0.12, 0.25, -0.02), base + v(s * 0.28, 0.45, -0.05)], 8)
        m.add(g.tube(main, np.linspace(0.04, 0.025, 8), seg=6), "Head", "brown_dark")
        for f in (0.35, 0.7):
            p0 = main[int(f * 7)]
            m.add(g.tube([p0, p0 + v(s * -0.03, 0.16, 0.03)], np.array([0.03, 0.02]), seg=6), "Head", "brown_dark")
    m.add(g.ellipsoid(v(0, 1.15, -0.72), (0.08, 0.12, 0.06), r=R(x=-30)), "Tail", "white")
    legs4(m, "Root", 0.2, 0.3, -0.48, 0.75, 0.07, "brown_light", "brown_dark")
    idle_std(m, wag=30)
    k_hop(m, 0.5)
    k_wag(m, amp=45)
    return m


def sapi():
    m = Model("Sapi")
    bc = v(0, 0.95, -0.15)
    hc = v(0, 1.5, 0.45)
    _std_bones(m, bc, v(0, 1.25, 0.3), v(0, 1.15, -0.8))
    col = spot_color("white", "black", spots(5, 12, v(-0.7, 0.5, -0.9), v(0.7, 1.5, 0.6), 0.16, 0.26))
    m.add(g.ellipsoid(bc, (0.55, 0.48, 0.72)), "Body", col)
    m.add(g.ellipsoid(v(0, 0.55, -0.35), (0.18, 0.12, 0.18)), "Body", "pink")
    m.add(g.ellipsoid(hc, (0.4, 0.38, 0.36)), "Head", lambda p: "black" if p[0] > 0.12 and p[1] > hc[1] else "white")
    m.add(g.ellipsoid(hc + v(0, -0.16, 0.3), (0.3, 0.2, 0.18)), "Head", "pink")
    for s in (-1, 1):
        m.add(g.sphere(hc + v(s * 0.1, -0.14, 0.47), 0.04), "Head", "pink_light" if False else "red_dark")
        m.add(g.cone(hc + v(s * 0.2, 0.3, -0.05), hc + v(s * 0.34, 0.48, -0.05), 0.06), "Head", "cream")
        m.add(g.ellipsoid(hc + v(s * 0.42, 0.14, -0.08), (0.18, 0.07, 0.1), r=R(z=s * -15)), "Head", "white")
    eyes(m, "Head", hc + v(0, 0.06, 0), (0.4, 0.38, 0.36), yaw=30, pitch=14, size=0.26)
    m.add(g.capsule(v(0, 1.15, -0.85), v(0, 0.6, -0.95), 0.03), "Tail", "white")
    m.add(g.ellipsoid(v(0, 0.56, -0.96), (0.06, 0.1, 0.06)), "Tail", "black")
    legs4(m, "Root", 0.3, 0.35, -0.55, 0.7, 0.12, "white", "grey_dark")
    idle_std(m)
    k_nod(m, amp=-25)
    k_wag(m)
    k_hop(m, 0.2)
    return m


def tikus():
    m = Model("Tikus")
    bc = v(0, 0.6, -0.1)
    hc = v(0, 1.2, 0.25)
    _std_bones(m, bc, v(0, 1.05, 0.15), v(0, 0.35, -0.55))
    m.add(g.ellipsoid(bc, (0.45, 0.55, 0.5)), "Body", "grey")
    m.add(g.ellipsoid(bc + v(0, -0.05, 0.22), (0.3, 0.38, 0.32)), "Body", "grey_light")
    m.add(g.ellipsoid(hc, (0.38, 0.36, 0.38)), "Head", "grey")
    m.add(g.cone(hc + v(0, -0.05, 0.25), hc + v(0, -0.1, 0.6), 0.2), "Head", "grey")
    m.add(g.sphere(hc + v(0, -0.1, 0.6), 0.07), "Head", "pink")
    eyes(m, "Head", hc + v(0, 0.05, 0), (0.38, 0.36, 0.38), yaw=30, pitch=10, size=0.26)
    whiskers(m, "Head", hc + v(0, -0.1, 0.52), 0.15, 0.3)
    for s, nm in ((1, "EarL"), (-1, "EarR")):
        piv = hc + v(s * 0.26, 0.3, -0.05)
        m.bone(nm, "Head", piv)
        m.add(g.ellipsoid(piv + v(s * 0.12, 0.15, 0), (0.26, 0.26, 0.05), r=R(y=s * 15)), nm, "grey")
        m.add(g.ellipsoid(piv + v(s * 0.12, 0.15, 0.03), (0.18, 0.18, 0.03), r=R(y=s * 15)), nm, "pink")
    for s, nm in ((1, "LegL"), (-1, "LegR")):
        m.bone(nm, "Root", bc + v(s * 0.22, -0.4, 0.1))
        m.add(g.ellipsoid(v(s * 0.22, 0.06, 0.22), (0.11, 0.06, 0.18)), nm, "pink")
    for s, nm in ((1, "ArmL"), (-1, "ArmR")):
        m.bone(nm, "Body", bc + v(s * 0.25, 0.25, 0.3))
        m.add(g.capsule(bc + v(s * 0.25, 0.25, 0.3), bc + v(s * 0.2, 0.05, 0.42), 0.06), nm, "pink")
    tail = g.spline([v(0, 0.3, -0.55), v(0, 0.1, -0.85), v(0.15, 0.3, -1.0), v(0.25, 0.6, -0.9), v(0.2, 0.75, -0.75)], 16)
    m.add(g.tube(tail, np.linspace(0.05, 0.025, len(tail)), seg=6), "Tail", "pink")
    idle_std(m, ears=("EarL", "EarR"), wag=20)
    k_hop(m, 0.45)
    k_spin(m)
    return m


def ular():
    m = Model("Ular")
    m.bone("Body", "Root", v(0, 0.4, 0))
    m.bone("Neck", "Body", v(0, 0.9, 0.2))
    m.bone("Head", "Neck", v(0, 1.75, 0.35))
    m.bone("Tail", "Body", v(0.5, 0.15, 0))
    ts = np.linspace(0, 1, 60)
    coil = np.stack([np.cos(ts * 2.2 * 2 * math.pi) * (0.62 - 0.22 * ts),
                     0.16 + ts * 0.62,
                     np.sin(ts * 2.2 * 2 * math.pi) * (0.62 - 0.22 * ts)], axis=1)
    col = lambda p: "yellow" if math.sin(math.atan2(p[2], p[0]) * 6 + p[1] * 8) > 0.6 else "green"
    m.add(g.tube(coil[::-1], np.linspace(0.2, 0.05, 60)[::-1], seg=12), "Body", col)
    neck = g.spline([coil[-1], coil[-1] + v(-0.1, 0.35, 0.05), v(0, 1.45, 0.15), v(0, 1.75, 0.3)], 14)
    m.add(g.tube(neck, np.linspace(0.17, 0.16, len(neck)), seg=12, caps=False), "Neck", col)
    hc = v(0, 1.85, 0.4)
    m.add(g.ellipsoid(hc, (0.3, 0.24, 0.36)), "Head", "green")
    m.add(g.ellipsoid(hc + v(0, -0.1, 0.1), (0.24, 0.12, 0.3)), "Head", "lime")
    eyes(m, "Head", hc + v(0, 0.08, 0), (0.3, 0.24, 0.36), yaw=36, pitch=20, size=0.5)
    tongue = [hc + v(0, -0.1, 0.33), hc + v(0, -0.13, 0.55)]
    m.add(g.tube(tongue, 0.02, seg=5), "Head", "red")
    for s in (-1, 1):
        m.add(g.tube([tongue[1], tongue[1] + v(s * 0.06, -0.03, 0.08)], 0.018, seg=5), "Head", "red")
    m.add(g.sphere(coil[0] + v(0, 0, 0), 0.06), "Tail", "green")
    idle_std(m, head=None, tail=None, breathe=0.02)
    m.motion(IDLE, "Neck", lambda t: (v(0, 0, 0), v(0, 0, 8 * math.sin(2 * math.pi * t / IDLE_LEN)), v(1, 1, 1)))
    m.motion(IDLE, "Head", lambda t: (v(0, 0, 0), v(5 * math.sin(4 * math.pi * t / IDLE_LEN), 15 * math.sin(2 * math.pi * t / IDLE_LEN + 1), 0), v(1, 1, 1)))
    k_raise(m, "Neck", (25, 0, 0), 0.1, 0.6)
    k_shake(m, amp=30, cycles=4)
    k_wiggle(m, bone="Neck", amp=12, cycles=4)
    return m


def vikunya():
    m = Model("Vikunya")
    bc = v(0, 0.95, -0.2)
    m.bone("Body", "Root", bc)
    m.bone("Neck", "Body", v(0, 1.15, 0.2))
    m.bone("Head", "Neck", v(0, 1.85, 0.3))
    m.bone("Tail", "Body", v(0, 1.05, -0.65))
    m.add(g.ellipsoid(bc, (0.4, 0.36, 0.58)), "Body", lambda p: "cream" if p[1] < 0.85 else "tan")
    neck = g.spline([v(0, 1.05, 0.2), v(0, 1.5, 0.3), v(0, 1.9, 0.32)], 10)
    m.add(g.tube(neck, np.linspace(0.17, 0.13, len(neck)), seg=12), "Neck", lambda p: "cream" if p[2] > 0.38 else "tan")
    hc = v(0, 2.0, 0.38)
    m.add(g.ellipsoid(hc, (0.22, 0.22, 0.27)), "Head", "tan")
    m.add(g.ellipsoid(hc + v(0, -0.07, 0.2), (0.14, 0.12, 0.12)), "Head", "cream")
    m.add(g.tube(g.spline([hc + v(-0.05, -0.12, 0.29), hc + v(0, -0.15, 0.31), hc + v(0.05, -0.12, 0.29)], 6), 0.014, seg=5), "Head", "ink")
    eyes(m, "Head", hc + v(0, 0.04, 0), (0.22, 0.22, 0.27), yaw=42, pitch=14, size=0.42)
    for s in (-1, 1):
        m.add(g.cone(hc + v(s * 0.12, 0.15, -0.05), hc + v(s * 0.18, 0.42, -0.05), 0.07, flat=0.6), "Head", "tan")
    m.add(g.sphere(v(0, 1.06, -0.72), 0.1), "Tail", "tan")
    legs4(m, "Root", 0.2, 0.25, -0.55, 0.8, 0.075, "tan", "brown_dark")
    idle_std(m, head=None, wag=20)
    m.motion(IDLE, "Neck", lambda t: (v(0, 0, 0), v(3 * math.sin(2 * math.pi * t / IDLE_LEN), 0, 4 * math.sin(2 * math.pi * t / IDLE_LEN)), v(1, 1, 1)))
    m.motion(IDLE, "Head", lambda t: (v(0, 0, 0), v(0, 12 * math.sin(2 * math.pi * t / IDLE_LEN + 1), 0), v(1, 1, 1)))
    k_hop(m, 0.45)
    k_shake(m, amp=20)
    return m


def walrus():
    m = Model("Walrus")
    bc = v(0, 0.7, -0.1)
    hc = v(0, 1.45, 0.3)
    _std_bones(m, bc, v(0, 1.1, 0.2), v(0, 0.25, -0.75))
    m.add(g.ellipsoid(bc, (0.62, 0.68, 0.72)), "Body", "brown_light")
    m.add(g.ellipsoid(hc, (0.46, 0.42, 0.42)), "Head", "brown_light")
    for s in (-1, 1):
        m.add(g.sphere(hc + v(s * 0.14, -0.12, 0.36), 0.17), "Head", "peach")
        m.add(g.cone(hc + v(s * 0.12, -0.22, 0.4), hc + v(s * 0.14, -0.7, 0.5), 0.06), "Head", "white")
        for k in range(3):
            m.add(g.sphere(hc + v(s * (0.08 + k * 0.07), -0.08 + 0.02 * k, 0.51), 0.018, seg=(6, 4)), "Head", "brown_dark")
    m.add(g.sphere(hc + v(0, 0.0, 0.42), 0.07), "Head", "black")
    eyes(m, "Head", hc + v(0, 0.1, 0), (0.46, 0.42, 0.42), yaw=26, pitch=16, size=0.2)
    for nm, s in (("FinL", 1), ("FinR", -1)):
        piv = bc + v(s * 0.4, -0.45, 0.3)
        m.bone(nm, "Body", piv)
        m.add(g.ellipsoid(piv + v(s * 0.15, -0.12, 0.05), (0.26, 0.07, 0.17), r=R(y=s * 30, z=s * -20)), nm, "brown")
    m.add(g.ellipsoid(v(0, 0.1, -0.85), (0.35, 0.06, 0.18)), "Tail", "brown")
    idle_std(m, breathe=0.035, wag=10)
    k_wiggle(m, amp=10)
    k_nod(m, amp=-20)
    k_flap(m, wings=("FinL", "FinR"), amp=30, cycles=4)
    return m


def xerus():
    m = Model("Xerus")
    bc = v(0, 0.62, 0)
    hc = v(0, 1.32, 0.15)
    _std_bones(m, bc, v(0, 1.2, 0.1), v(0, 0.4, -0.35))
    m.add(g.ellipsoid(bc, (0.4, 0.55, 0.38)), "Body", lambda p: "white" if abs(abs(p[0]) - 0.36) < 0.05 and p[1] > 0.6 else "brown_light")
    m.add(g.ellipsoid(bc + v(0, -0.05, 0.2), (0.26, 0.4, 0.24)), "Body", "cream")
    m.add(g.ellipsoid(hc, (0.36, 0.33, 0.36)), "Head", "brown_light")
    m.add(g.ellipsoid(hc + v(0, -0.1, 0.26), (0.18, 0.14, 0.14)), "Head", "cream")
    m.add(g.sphere(hc + v(0, -0.05, 0.39), 0.05), "Head", "black")
    eyes(m, "Head", hc + v(0, 0.05, 0), (0.36, 0.33, 0.36), yaw=32, pitch=10, size=0.3)
    for s in (-1, 1):
        m.add(g.ellipsoid(hc + v(s * 0.25, 0.25, -0.05), (0.08, 0.1, 0.05)), "Head", "brown")
    for s, nm in ((1, "ArmL"), (-1, "ArmR")):
        m.bone(nm, "Body", bc + v(s * 0.22, 0.3, 0.25))
        m.add(g.capsule(bc + v(s * 0.22, 0.3, 0.25), bc + v(s * 0.15, 0.12, 0.38), 0.06), nm, "brown_light")
    for s, nm in ((1, "LegL"), (-1, "LegR")):
        m.bone(nm, "Root", bc + v(s * 0.22, -0.4, 0.1))
        m.add(g.ellipsoid(v(s * 0.22, 0.06, 0.2), (0.1, 0.06, 0.2)), nm, "brown")
    tail = g.spline([v(0, 0.35, -0.35), v(0, 0.6, -0.75), v(0, 1.2, -0.85), v(0, 1.65, -0.6)], 14)
    m.add(g.tube(tail, np.array([0.08, 0.14, 0.2, 0.22, 0.22, 0.22, 0.2, 0.2, 0.18, 0.18, 0.16, 0.14, 0.12, 0.08]), seg=10),
          "Tail", lambda p: "white" if p[2] < -0.78 or p[1] > 1.55 else "brown")
    idle_std(m, wag=20)
    k_hop(m, 0.5)
    k_wag(m, amp=30)
    return m


def yak():
    m = Model("Yak")
    bc = v(0, 1.05, -0.15)
    hc = v(0, 1.35, 0.55)
    _std_bones(m, bc, v(0, 1.3, 0.35), v(0, 1.2, -0.8))
    m.add(g.ellipsoid(bc, (0.62, 0.58, 0.75)), "Body", "brown_dark")
    m.add(g.ellipsoid(bc + v(0, 0.35, 0.25), (0.45, 0.35, 0.4)), "Body", "brown_dark")
    rng = np.random.default_rng(9)
    for k in range(26):
        a = k / 26 * 2 * math.pi
        base = bc + v(math.cos(a) * 0.58, -0.2, math.sin(a) * 0.7)
        m.add(g.cone(base + v(0, 0.1, 0), base + v(math.cos(a) * 0.05, -0.45 - rng.uniform(0, 0.1), math.sin(a) * 0.05), 0.12),
              "Body", "brown" if k % 3 else "brown_dark")
    m.add(g.ellipsoid(hc, (0.36, 0.34, 0.34)), "Head", "brown_dark")
    m.add(g.ellipsoid(hc + v(0, -0.14, 0.26), (0.22, 0.16, 0.14)), "Head", "grey_dark")
    m.add(g.ellipsoid(hc + v(0, 0.25, 0.05), (0.26, 0.12, 0.22)), "Head", "brown")
    eyes(m, "Head", hc + v(0, 0.04, 0), (0.36, 0.34, 0.34), yaw=32, pitch=12, size=0.26)
    for s in (-1, 1):
        horn = g.spline([hc + v(s * 0.28, 0.15, 0), hc + v(s * 0.55, 0.25, 0.0), hc + v(s * 0.62, 0.5, 0.08)], 10)
        m.add(g.tube(horn, np.linspace(0.08, 0.02, 10), seg=8), "Head", "cream")
        m.add(g.ellipsoid(hc + v(s * 0.36, 0.0, -0.08), (0.14, 0.06, 0.08), r=R(z=s * -20)), "Head", "brown_dark")
    m.add(g.capsule(v(0, 1.2, -0.85), v(0, 0.7, -1.0), 0.04), "Tail", "brown_dark")
    m.add(g.ellipsoid(v(0, 0.62, -1.0), (0.08, 0.16, 0.08)), "Tail", "brown")
    legs4(m, "Root", 0.32, 0.35, -0.55, 0.7, 0.12, "brown_dark", "black")
    idle_std(m, turn=8)
    k_nod(m, amp=-20)
    k_hop(m, 0.15)
    k_wag(m)
    return m


def zebra():
    m = Model("Zebra")
    bc = v(0, 0.95, -0.15)
    hc = v(0, 1.6, 0.45)
    _std_bones(m, bc, v(0, 1.2, 0.25), v(0, 1.1, -0.72))
    st = stripes("white", "black", freq=16, width=0.35)
    m.add(g.ellipsoid(bc, (0.42, 0.4, 0.62)), "Body", st)
    m.add(g.capsule(v(0, 1.1, 0.25), v(0, 1.5, 0.38), 0.16), "Head", stripes("white", "black", freq=22, width=0.35, axis=1))
    m.add(g.ellipsoid(hc, (0.26, 0.27, 0.32)), "Head", stripes("white", "black", freq=24, width=0.5, axis=1))
    m.add(g.ellipsoid(hc + v(0, -0.1, 0.25), (0.17, 0.14, 0.14)), "Head", "grey_dark")
    eyes(m, "Head", hc + v(0, 0.05, 0), (0.26, 0.27, 0.32), yaw=40, pitch=12, size=0.36)
    for s in (-1, 1):
        m.add(g.cone(hc + v(s * 0.12, 0.2, -0.1), hc + v(s * 0.2, 0.45, -0.12), 0.07, flat=0.6), "Head", "white")
    mane = g.spline([v(0, 1.25, 0.12), v(0, 1.6, 0.28), v(0, 1.85, 0.35)], 8)
    m.add(g.tube(mane, 0.06, seg=6, flat=0.5), "Head", "black")
    m.add(g.capsule(v(0, 1.1, -0.75), v(0, 0.65, -0.88), 0.03), "Tail", "white")
    m.add(g.ellipsoid(v(0, 0.6, -0.9), (0.06, 0.12, 0.06)), "Tail", "black")
    legs4(m, "Root", 0.22, 0.3, -0.48, 0.75, 0.08, stripes("white", "black", freq=30, width=0.3, axis=1), "black")
    idle_std(m, wag=25)
    k_hop(m, 0.45)
    k_shake(m, amp=18)
    return m


# ---- opening and menu characters --------------------------------------------------------
def rakun():
    m = Model("Rakun")
    bc = v(0, 0.62, 0)
    hc = v(0, 1.32, 0.12)
    _std_bones(m, bc, v(0, 1.15, 0.1), v(0, 0.45, -0.35))
    m.add(g.ellipsoid(bc, (0.45, 0.55, 0.4)), "Body", "grey")
    m.add(g.ellipsoid(bc + v(0, -0.05, 0.2), (0.3, 0.4, 0.25)), "Body", "grey_light")
    m.add(g.ellipsoid(hc, (0.48, 0.38, 0.4)), "Head", "grey")
    m.add(g.ellipsoid(hc + v(0, 0.02, 0.25), (0.38, 0.13, 0.2)), "Head", "black")
    m.add(g.ellipsoid(hc + v(0, -0.14, 0.3), (0.2, 0.14, 0.14)), "Head", "white")
    m.add(g.sphere(hc + v(0, -0.1, 0.44), 0.06), "Head", "black")
    eyes(m, "Head", hc + v(0, 0.05, 0.02), (0.46, 0.38, 0.4), yaw=25, pitch=6, size=0.24)
    for s, nm in ((1, "EarL"), (-1, "EarR")):
        piv = hc + v(s * 0.3, 0.28, -0.05)
        m.bone(nm, "Head", piv)
        m.add(g.cone(piv, piv + v(s * 0.08, 0.25, 0), 0.13, flat=0.5), nm, "grey_dark")
        m.add(g.cone(piv + v(0, 0.02, 0.04), piv + v(s * 0.07, 0.19, 0.04), 0.07, flat=0.4), nm, "white")
    tail = g.spline([v(0, 0.45, -0.35), v(0.1, 0.5, -0.75), v(0.25, 0.9, -0.9), v(0.3, 1.25, -0.7)], 16)
    m.add(g.tube(tail, np.linspace(0.13, 0.1, 16), seg=10), "Tail",
          lambda p: "black" if math.sin(p[1] * 16 + p[2] * 6) > 0.2 else "grey_light")
    for s, nm in ((1, "LegL"), (-1, "LegR")):
        m.bone(nm, "Root", bc + v(s * 0.22, -0.4, 0.1))
        m.add(g.ellipsoid(v(s * 0.22, 0.07, 0.2), (0.12, 0.07, 0.18)), nm, "black")
    for s, nm in ((1, "ArmL"), (-1, "ArmR")):
        m.bone(nm, "Body", bc + v(s * 0.3, 0.3, 0.2))
        m.add(g.capsule(bc + v(s * 0.3, 0.3, 0.2), bc + v(s * 0.25, 0.05, 0.35), 0.07), nm, "black")
    idle_std(m, ears=("EarL", "EarR"), wag=15)
    k_hop(m, 0.4)
    k_raise(m, "ArmL", (0, 0, 110), 0.1, 1.1)
    k_raise(m, "ArmR", (0, 0, -110), 0.1, 1.1)
    return m


def katak():
    m = Model("Katak")
    bc = v(0, 0.6, 0)
    _std_bones(m, bc, v(0, 0.9, 0.15))
    m.add(g.ellipsoid(bc, (0.6, 0.5, 0.55)), "Body", "green")
    m.add(g.ellipsoid(bc + v(0, -0.1, 0.25), (0.42, 0.35, 0.35)), "Body", "lime")
    hc = v(0, 1.05, 0.2)
    m.add(g.ellipsoid(hc, (0.62, 0.38, 0.5)), "Head", "green")
    for s in (-1, 1):
        ec = hc + v(s * 0.3, 0.34, 0.05)
        m.add(g.sphere(ec, 0.22), "Head", "green")
        m.add(g.ellipsoid(ec + v(0, 0.02, 0.12), (0.16, 0.17, 0.12)), "Head", "white")
        m.add(g.sphere(ec + v(0, 0.02, 0.22), 0.09), "Head", "black")
        m.add(g.sphere(ec + v(-0.03, 0.06, 0.3), 0.03), "Head", "white")
        m.add(g.sphere(hc + v(s * 0.38, -0.1, 0.33), 0.08), "Head", "pink")
    mouth = g.spline([hc + v(-0.35, -0.05, 0.36), hc + v(0, -0.16, 0.49), hc + v(0.35, -0.05, 0.36)], 12)
    m.add(g.tube(mouth, 0.025, seg=6), "Head", "ink")
    for s, nm in ((1, "LegL"), (-1, "LegR")):
        m.bone(nm, "Root", bc + v(s * 0.45, -0.2, -0.2))
        m.add(g.ellipsoid(bc + v(s * 0.5, -0.25, -0.15), (0.22, 0.3, 0.4), r=R(x=20)), nm, "green")
        m.add(g.ellipsoid(v(s * 0.55, 0.05, 0.2), (0.16, 0.05, 0.22), r=R(y=s * 20)), nm, "green_dark")
    for s, nm in ((1, "ArmL"), (-1, "ArmR")):
        m.bone(nm, "Body", bc + v(s * 0.3, -0.1, 0.35))
        m.add(g.capsule(bc + v(s * 0.3, -0.1, 0.35), v(s * 0.35, 0.06, 0.55), 0.07), nm, "green")
        m.add(g.ellipsoid(v(s * 0.36, 0.04, 0.6), (0.11, 0.04, 0.1)), nm, "green_dark")
    idle_std(m, tail=None, breathe=0.05, nod=4, turn=6)
    k_hop(m, 0.6)
    k_raise(m, "LegL", (-40, 0, 0), 0.15, 0.8)
    k_raise(m, "LegR", (-40, 0, 0), 0.15, 0.8)
    return m


def koala():
    m = Model("Koala")
    bc = v(0, 0.66, 0)
    hc = v(0, 1.41, 0.1)
    _std_bones(m, bc, v(0, 1.2, 0.05))
    m.add(g.ellipsoid(bc, (0.48, 0.58, 0.42)), "Body", "grey")
    m.add(g.ellipsoid(bc + v(0, -0.05, 0.22), (0.32, 0.42, 0.25)), "Body", "white")
    m.add(g.ellipsoid(hc, (0.5, 0.42, 0.42)), "Head", "grey")
    m.add(g.ellipsoid(hc + v(0, -0.08, 0.4), (0.12, 0.16, 0.09)), "Head", "black")
    eyes(m, "Head", hc + v(0, 0.08, 0), (0.5, 0.42, 0.42), yaw=28, pitch=8, size=0.22)
    for s, nm in ((1, "EarL"), (-1, "EarR")):
        piv = hc + v(s * 0.42, 0.22, -0.05)
        m.bone(nm, "Head", piv)
        m.add(g.sphere(piv + v(s * 0.12, 0.08, 0), 0.28), nm, "grey")
        m.add(g.ellipsoid(piv + v(s * 0.12, 0.08, 0.16), (0.18, 0.18, 0.1)), nm, "white")
    for s, nm in ((1, "ArmL"), (-1, "ArmR")):
        m.bone(nm, "Body", bc + v(s * 0.35, 0.3, 0.15))
        m.add(g.capsule(bc + v(s * 0.35, 0.3, 0.15), bc + v(s * 0.25, 0.0, 0.38), 0.09), nm, "grey")
    for s, nm in ((1, "LegL"), (-1, "LegR")):
        m.bone(nm, "Root", bc + v(s * 0.25, -0.4, 0.1))
        m.add(g.ellipsoid(v(s * 0.25, 0.08, 0.2), (0.14, 0.08, 0.2)), nm, "grey_dark")
    idle_std(m, tail=None, ears=("EarL", "EarR"))
    k_hop(m, 0.35)
    k_shake(m, amp=20)
    k_flap(m, wings=("EarL", "EarR"), amp=20, cycles=4)
    return m


def kakaktua():
    m = Model("KakakTua")
    bc, br = v(0, 0.95, 0), v(0.45, 0.6, 0.42)
    hc, hr = v(0, 1.72, 0.12), 0.4
    _bird(m, bc, br, "white", hc, hr, "white", "grey_light", "black", "grey_dark", tail_col="white")
    m.add(g.tube(g.spline([hc + v(0, 0.02, hr * 0.8), hc + v(0, 0.02, hr + 0.2), hc + v(0, -0.16, hr + 0.24)], 8),
                 np.linspace(0.13, 0.035, 8), seg=8), "Head", "grey_dark")
    for k, a in enumerate((-30, -10, 10, 30)):
        d = R(x=-a - 40) @ v(0, 0, -1)
        m.add(g.ellipsoid(hc + v(0, hr * 0.7, -0.05) + d * 0.25, (0.05, 0.07, 0.28), r=R(x=-a - 40)), "Head", "yellow")
    for s in (-1, 1):
        m.add(g.sphere(hc + v(s * 0.27, -0.12, 0.26), 0.08), "Head", "yellow_light")
    idle_std(m, wings=("WingL", "WingR"), nod=8)
    k_flap(m, amp=65)
    k_nod(m, amp=-30, cycles=3)
    return m


def kupukupu():
    m = Model("KupuKupu")
    bc = v(0, 1.0, 0)
    m.bone("Body", "Root", bc)
    m.bone("Head", "Body", v(0, 1.25, 0.35))
    m.add(g.capsule(v(0, 0.75, -0.35), v(0, 1.25, 0.25), 0.12), "Body", "violet")
    hc = v(0, 1.35, 0.38)
    m.add(g.sphere(hc, 0.2), "Head", "violet")
    eyes(m, "Head", hc, 0.2, yaw=35, pitch=8, size=0.45)
    for s in (-1, 1):
        ant = g.spline([hc + v(s * 0.06, 0.15, 0), hc + v(s * 0.14, 0.4, 0.05), hc + v(s * 0.25, 0.55, 0.12)], 8)
        m.add(g.tube(ant, 0.02, seg=5), "Head", "ink")
        m.add(g.sphere(ant[-1], 0.05), "Head", "violet")
    for nm, s in (("WingL", 1), ("WingR", -1)):
        piv = bc + v(s * 0.08, 0.1, 0)
        m.bone(nm, "Body", piv)
        up = piv + v(s * 0.5, 0.45, 0.15)
        lo = piv + v(s * 0.4, -0.3, -0.15)
        m.add(g.ellipsoid(up, (0.52, 0.45, 0.04), r=R(y=s * -15, z=s * 20)), nm,
              lambda p, s=s: "yellow" if np.linalg.norm(p - (piv + v(s * 0.6, 0.5, 0.15))) < 0.17 else "orange")
        m.add(g.ellipsoid(lo, (0.36, 0.34, 0.04), r=R(y=s * -15, z=s * -25)), nm,
              lambda p, s=s: "sky" if np.linalg.norm(p - (piv + v(s * 0.45, -0.35, -0.15))) < 0.14 else "pink")
    # a flower stand keeps the butterfly above the ground
    m.add(g.capsule(v(0, 0.02, 0), v(0, 0.72, -0.05), 0.04), "Root", "green")
    for k in range(5):
        a = k * 72
        m.add(g.ellipsoid(v(0, 0.7, -0.05) + R(y=a) @ v(0, 0, 0.14), (0.09, 0.04, 0.12), r=R(y=a)), "Root", "pink")
    m.add(g.sphere(v(0, 0.72, -0.05), 0.07), "Root", "yellow")
    idle_std(m, tail=None, head="Head", breathe=0.02)
    m.motion(IDLE, "WingL", lambda t: (v(0, 0, 0), v(0, 0, 18 * math.sin(2 * math.pi * 3 * t / IDLE_LEN)), v(1, 1, 1)))
    m.motion(IDLE, "WingR", lambda t: (v(0, 0, 0), v(0, 0, -18 * math.sin(2 * math.pi * 3 * t / IDLE_LEN)), v(1, 1, 1)))
    k_flap(m, amp=-70, cycles=6, axis=1)
    k_hop(m, 0.3, bone="Body")
    return m


# ---- the mascot ------------------------------------------------------------------------
def sorvik():
    """A round, friendly blue creature with a cream belly, small horns and a tail tuft.
    SetDefault is the body; SetTopi (party hat) and SetKacamata (glasses) are accessories;
    'child' is a little chick companion."""
    m = Model("Sorvik")
    m.meshes = {"SetDefault": g.Mesh(), "SetTopi": g.Mesh(), "SetKacamata": g.Mesh()}
    bc = v(0, 0.95, 0)
    m.bone("Body", "Root", bc)
    m.bone("Head", "Body", v(0, 1.35, 0.05))
    m.bone("Tail", "Body", v(0, 0.6, -0.55))
    D = "SetDefault"
    m.add(g.ellipsoid(bc, (0.62, 0.72, 0.58), seg=(24, 16)), "Body", "blue", D)
    m.add(g.ellipsoid(bc + v(0, -0.12, 0.28), (0.42, 0.48, 0.34)), "Body", "cream", D)
    hc = v(0, 1.55, 0.12)
    m.add(g.ellipsoid(hc, (0.5, 0.44, 0.46), seg=(22, 16)), "Head", "blue", D)
    eyes(m, "Head", hc + v(0, 0.04, 0), (0.5, 0.44, 0.46), yaw=24, pitch=8, size=0.34, mesh=D)
    m.add(g.tube(g.spline([hc + v(-0.16, -0.17, 0.4), hc + v(0, -0.25, 0.44), hc + v(0.16, -0.17, 0.4)], 10), 0.025, seg=6),
          "Head", "ink", D)
    for s in (-1, 1):
        m.add(g.sphere(hc + v(s * 0.32, -0.14, 0.33), 0.08), "Head", "pink", D)
        m.add(g.cone(hc + v(s * 0.22, 0.32, -0.02), hc + v(s * 0.33, 0.6, -0.05), 0.09), "Head", "yellow", D)
    for s, nm in ((1, "ArmL"), (-1, "ArmR")):
        sh = bc + v(s * 0.52, 0.15, 0.05)
        m.bone(nm, "Body", sh)
        m.add(g.capsule(sh, sh + v(s * 0.22, -0.28, 0.1), 0.11), nm, "blue", D)
    for s, nm in ((1, "FootL"), (-1, "FootR")):
        m.bone(nm, "Root", v(s * 0.28, 0.25, 0.1))
        m.add(g.ellipsoid(v(s * 0.28, 0.1, 0.18), (0.18, 0.1, 0.24)), nm, "blue_dark", D)
    m.add(g.tube(g.spline([v(0, 0.6, -0.5), v(0, 0.5, -0.8), v(0, 0.75, -0.95)], 8), 0.06, seg=8), "Tail", "blue", D)
    m.add(g.sphere(v(0, 0.78, -0.97), 0.13), "Tail", "yellow", D)
    # accessories, on the head bone so they follow it
    m.add(g.cone(hc + v(0, 0.38, -0.02), hc + v(0, 0.95, -0.05), 0.22), "Head",
          lambda p: "red" if math.sin(p[1] * 25) > 0 else "yellow", "SetTopi")
    m.add(g.sphere(hc + v(0, 0.97, -0.05), 0.07), "Head", "white", "SetTopi")
    for s in (-1, 1):
        p = hc + v(s * 0.19, 0.1, 0.45)
        m.add(g.torus(p, 0.13, 0.025, axis_rot=R(x=90), seg=18, tseg=6), "Head", "red", "SetKacamata")
    m.add(g.tube([hc + v(-0.07, 0.12, 0.47), hc + v(0.07, 0.12, 0.47)], 0.02, seg=6), "Head", "red", "SetKacamata")
    # the companion chick
    cc = v(0.72, 0.0, 0.45)
    m.add_plain("child", cc)
    m.add_to_plain("child", g.ellipsoid(cc + v(0, 0.22, 0), (0.2, 0.2, 0.2)), "yellow")
    m.add_to_plain("child", g.sphere(cc + v(0, 0.46, 0.03), 0.15), "yellow")
    m.add_to_plain("child", g.cone(cc + v(0, 0.45, 0.15), cc + v(0, 0.44, 0.28), 0.05), "orange")
    for s in (-1, 1):
        m.add_to_plain("child", g.sphere(cc + v(s * 0.06, 0.5, 0.15), 0.035), "black")
        m.add_to_plain("child", g.ellipsoid(cc + v(s * 0.06, 0.03, 0.06), (0.05, 0.03, 0.07)), "orange")
    idle_std(m, breathe=0.035)
    m.motion(IDLE, "ArmL", lambda t: (v(0, 0, 0), v(0, 0, 10 * math.sin(2 * math.pi * t / IDLE_LEN)), v(1, 1, 1)))
    m.motion(IDLE, "ArmR", lambda t: (v(0, 0, 0), v(0, 0, -10 * math.sin(2 * math.pi * t / IDLE_LEN)), v(1, 1, 1)))
    m.motion(IDLE, "child", lambda t: (v(0, 0.05 * abs(math.sin(2 * math.pi * t / IDLE_LEN)), 0), v(0, 0, 0), v(1, 1, 1)))
    k_hop(m, 0.4)
    k_raise(m, "ArmL", (0, 0, 130), 0.1, 1.1)
    k_raise(m, "ArmR", (0, 0, -130), 0.1, 1.1)
    k_hop(m, 0.3, bone="child")
    return m


ANIMALS = {
    "Ayam": ayam, "Bebek": bebek, "CumiCumi": cumi, "Domba": domba, "Elang": elang,
    "Flamingo": flamingo, "Gajah": gajah, "Harimau": harimau, "Ikan": ikan, "Jerapah": jerapah,
    "Kucing": kucing, "Lebah": lebah, "Monyet": monyet, "Nuri": nuri, "OrangUtan": orangutan,
    "Penguin": penguin, "Quokka": quokka, "Rusa": rusa, "Sapi": sapi, "Tikus": tikus,
    "Ular": ular, "Vikunya": vikunya, "Walrus": walrus, "Xerus": xerus, "Yak": yak,
    "Zebra": zebra,
}
EXTRAS = {"Rakun": rakun, "Katak": katak, "Koala": koala, "KakakTua": kakaktua,
          "KupuKupu": kupukupu, "Sorvik": sorvik}


def build(key):
    fn = ANIMALS.get(key) or EXTRAS[key]
    m = fn()
    m.fit()
    return m
