"""glTF 2.0 binary writer for rigged models.

Each colour becomes one material (base colour factor) that also carries a small grey
shading ramp texture; the ramp coordinate is baked from the normal so the model looks
rounded under an unlit shader too.  Every vertex is weighted to exactly one joint.
"""
import io
import json
import struct

import numpy as np
from PIL import Image

from . import palette
from .rig import IDLE, KLIK, bake

LIGHT = np.array([-0.35, 0.8, 0.5])
LIGHT = LIGHT / np.linalg.norm(LIGHT)


def shade_coord(nrm):
    d = nrm @ LIGHT
    return np.clip(0.5 + 0.5 * d, 0.0, 1.0)


def ramp_png():
    x = np.linspace(0, 1, 64)
    step = np.clip((x - 0.3) / 0.4, 0, 1)
    step = step * step * (3 - 2 * step)  # a soft toon step between shadow and light
    v = 0.56 + 0.44 * (0.6 * step + 0.4 * x)
    row = np.clip(np.round(v * 255), 0, 255).astype(np.uint8)
    img = np.repeat(np.repeat(row[None, :, None], 4, 0), 3, 2)
    buf = io.BytesIO()
    Image.fromarray(img, "RGB").save(buf, "PNG")
    return buf.getvalue()


class _Buf:
    def __init__(self):
        self.data = bytearray()
        self.views = []
        self.accessors = []

    def view(self, raw, target=None):
        while len(self.data) % 4:
            self.data.append(0)
        v = {"buffer": 0, "byteOffset": len(self.data), "byteLength": len(raw)}
        if target:
            v["target"] = target
        self.data.extend(raw)
        self.views.append(v)
        return len(self.views) - 1

    def accessor(self, arr, ctype, atype, target=None, minmax=False, normalized=False):
        arr = np.ascontiguousarray(arr)
        dt = {5126: "<f4", 5125: "<u4", 5123: "<u2", 5121: "u1"}[ctype]
        raw = arr.astype(dt).tobytes()
        v = self.view(raw, target)
        count = arr.shape[0]
        acc = {"bufferView": v, "componentType": ctype, "count": int(count), "type": atype}
        if normalized:
            acc["normalized"] = True
        if minmax:
            a2 = arr.reshape(count, -1).astype(np.float64)
            acc["min"] = [float(np.float32(x)) for x in a2.min(axis=0)]
            acc["max"] = [float(np.float32(x)) for x in a2.max(axis=0)]
        self.accessors.append(acc)
        return len(self.accessors) - 1


def _primitives(buf, mesh, bidx, scale, materials, skinned=True):
    pos, nrm, tris, bones, cols, _ = mesh.arrays(bidx)
    pos = pos * scale
    prims = []
    cols = np.array(cols)
    for cname in sorted(set(cols.tolist())):
        sel = tris[cols == cname]
        used, inv = np.unique(sel.reshape(-1), return_inverse=True)
        idx = inv.reshape(-1, 3)
        p = pos[used]
        n = nrm[used]
        n = n / np.maximum(np.linalg.norm(n, axis=1, keepdims=True), 1e-9)
        uv = np.stack([shade_coord(n), np.full(len(used), 0.5)], axis=1)
        attrs = {
            "POSITION": buf.accessor(p, 5126, "VEC3", 34962, minmax=True),
            "NORMAL": buf.accessor(n, 5126, "VEC3", 34962),
            "TEXCOORD_0": buf.accessor(uv, 5126, "VEC2", 34962),
        }
        if skinned:
            j = np.zeros((len(used), 4), dtype=np.uint16)
            j[:, 0] = bones[used]
            w = np.zeros((len(used), 4), dtype=np.float32)
            w[:, 0] = 1.0
            attrs["JOINTS_0"] = buf.accessor(j, 5123, "VEC4", 34962)
            attrs["WEIGHTS_0"] = buf.accessor(w, 5126, "VEC4", 34962)
        ctype = 5123 if len(used) < 65536 else 5125
        ind = buf.accessor(idx.reshape(-1), ctype, "SCALAR", 34963)
        if cname not in materials:
            materials[cname] = len(materials)
        prims.append({"attributes": attrs, "indices": ind, "material": materials[cname], "mode": 4})
    return prims


def write_glb(model, path=None, clips=True):
    buf = _Buf()
    bidx = {b: i for i, b in enumerate(model.order)}
    nodes = []
    rest = model.local_at(None, 0)
    for b in model.order:
        t, q, s = rest[b]
        node = {"name": b, "translation": [float(x) for x in t]}
        kids = [bidx[c] for c in model.order if model.bones[c][0] == b]
        if kids:
            node["children"] = kids
        nodes.append(node)
    materials = {}
    meshes = []
    top = [0]
    skin_used = False
    for name, mesh in model.meshes.items():
        if not mesh.pos:
            continue
        prims = _primitives(buf, mesh, bidx, model.scale, materials)
        meshes.append({"name": name, "primitives": prims})
        nodes.append({"name": name, "mesh": len(meshes) - 1, "skin": 0})
        top.append(len(nodes) - 1)
        skin_used = True
    for name, (pv, mesh) in model.plain.items():
        prims = _primitives(buf, mesh, {None: 0}, model.scale, materials, skinned=False)
        meshes.append({"name": name + "_mesh", "primitives": prims})
        t = rest[name][0]
        nodes.append({"name": name, "mesh": len(meshes) - 1, "translation": [float(x) for x in t]})
        top.append(len(nodes) - 1)
    node_index = {n["name"]: i for i, n in enumerate(nodes)}
    assert len(node_index) == len(nodes), "node names must be unique"

    skins = []
    if skin_used:
        ibm = []
        for b in model.order:
            m = np.eye(4)
            m[:3, 3] = -model.bones[b][1] * model.scale
            ibm.append(m.T.reshape(-1))  # column-major
        acc = buf.accessor(np.array(ibm), 5126, "MAT4")
        skins.append({"name": "Skeleton", "joints": list(range(len(model.order))),
                      "inverseBindMatrices": acc, "skeleton": 0})

    animations = []
    for clip in ((IDLE, KLIK) if clips else ()):
        times, tracks = bake(model, clip)
        tacc = buf.accessor(times.astype(np.float32), 5126, "SCALAR", minmax=True)
        samplers, channels = [], []
        for b in model.targets():
            ts, qs, ss = tracks[b]
            for prop, data, at in (("translation", ts, "VEC3"), ("rotation", qs, "VEC4"),
                                   ("scale", ss, "VEC3")):
                oacc = buf.accessor(data.astype(np.float32), 5126, at)
                samplers.append({"input": tacc, "output": oacc, "interpolation": "LINEAR"})
                channels.append({"sampler": len(samplers) - 1,
                                 "target": {"node": node_index[b], "path": prop}})
        animations.append({"name": clip, "samplers": samplers, "channels": channels})

    img_view = buf.view(ramp_png())
    mats = [None] * len(materials)
    for cname, i in materials.items():
        r, g, b = palette.rgb01(cname)
        mats[i] = {"name": cname,
                   "pbrMetallicRoughness": {"baseColorFactor": [r, g, b, 1.0],
                                            "baseColorTexture": {"index": 0},
                                            "metallicFactor": 0.0, "roughnessFactor": 0.85},
                   "extensions": {"KHR_materials_unlit": {}}}
    gltf = {
        "asset": {"version": "2.0", "generator": "sorvik content generator"},
        "extensionsUsed": ["KHR_materials_unlit"],
        "scene": 0,
        "scenes": [{"name": model.name, "nodes": top}],
        "nodes": nodes,
        "meshes": meshes,
        "materials": mats,
        "textures": [{"sampler": 0, "source": 0}],
        "samplers": [{"magFilter": 9729, "minFilter": 9729, "wrapS": 33071, "wrapT": 33071}],
        "images": [{"bufferView": img_view, "mimeType": "image/png", "name": "shade"}],
        "animations": animations,
        "accessors": buf.accessors,
        "bufferViews": buf.views,
        "buffers": [{"byteLength": 0}],
    }
    if skins:
        gltf["skins"] = skins
    while len(buf.data) % 4:
        buf.data.append(0)
    gltf["buffers"][0]["byteLength"] = len(buf.data)
    js = json.dumps(gltf, separators=(",", ":"), sort_keys=True).encode()
    while len(js) % 4:
        js += b" "
    out = bytearray()
    total = 12 + 8 + len(js) + 8 + len(buf.data)
    out += struct.pack("<III", 0x46546C67, 2, total)
    out += struct.pack("<II", len(js), 0x4E4F534A) + js
    out += struct.pack("<II", len(buf.data), 0x004E4942) + bytes(buf.data)
    if path:
        with open(path, "wb") as f:
            f.write(out)
    return bytes(out)
