#!/usr/bin/python3
"""Writes the decoder test fixtures into this folder.

Only the Python standard library plus ctypes calls into libsndfile (OGG) and
libstb (JPEG)."""
import base64
import ctypes
import json
import math
import os
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def out(name):
    return os.path.join(HERE, name)


# ---------------------------------------------------------------- PNG

def png_bytes(width, height, rows, color_type, bit_depth=8, palette=None, trns=None):
    """rows: list of raw row bytes (without the filter byte)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    ihdr = struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
    if palette:
        data += chunk(b"PLTE", bytes(c for rgb in palette for c in rgb))
    if trns:
        data += chunk(b"tRNS", bytes(trns))
    return data + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


# 3x2 RGBA; the test repeats these values.
PIXELS = [
    [(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0)],
    [(10, 20, 30, 40), (200, 150, 100, 255), (1, 2, 3, 4)],
]


def write_pngs():
    rgba = [bytes(c for px in row for c in px) for row in PIXELS]
    with open(out("pixels.png"), "wb") as f:
        f.write(png_bytes(3, 2, rgba, 6))
    # Other storage kinds, each 2x1, that must all come out as 8-bit RGBA.
    with open(out("gray.png"), "wb") as f:
        f.write(png_bytes(2, 1, [bytes([0, 200])], 0))
    with open(out("palette.png"), "wb") as f:
        f.write(png_bytes(2, 1, [bytes([1, 0])], 3, palette=[(9, 8, 7), (50, 60, 70)], trns=[100]))
    with open(out("rgb16.png"), "wb") as f:
        f.write(png_bytes(2, 1, [struct.pack(">6H", 0xFFFF, 0, 0x8080, 0, 0, 0xFFFF)], 2, 16))


def write_jpeg():
    stb = ctypes.CDLL("libstb.so.0")
    pixels = bytes([200, 100, 50] * 64)
    if not stb.stbi_write_jpg(out("solid.jpg").encode(), 8, 8, 3, pixels, 95):
        raise RuntimeError("stbi_write_jpg failed")


# ---------------------------------------------------------------- sound

def tone(frames, rate, channels, freq=440.0):
    return [0.5 * math.sin(2 * math.pi * freq * (i // channels) / rate)
            for i in range(frames * channels)]


def write_wav():
    rate, frames = 22050, 6615  # 0.3 s mono, 8-bit to stay small
    with wave.open(out("tone.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(rate)
        w.writeframes(bytes(128 + int(s * 127) for s in tone(frames, rate, 1)))


class SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


def write_ogg():
    sf = ctypes.CDLL("libsndfile.so.1")
    sf.sf_open.restype = ctypes.c_void_p
    sf.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SfInfo)]
    sf.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int64]
    sf.sf_command.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    sf.sf_close.argtypes = [ctypes.c_void_p]
    rate, channels, frames = 16000, 2, 4000  # 0.25 s stereo
    info = SfInfo(0, rate, channels, 0x200000 | 0x0060, 0, 0)  # OGG | VORBIS
    handle = sf.sf_open(out("tone.ogg").encode(), 0x20, ctypes.byref(info))
    if not handle:
        raise RuntimeError("sf_open failed")
    quality = ctypes.c_double(0.0)
    sf.sf_command(handle, 0x1300, ctypes.byref(quality), ctypes.sizeof(quality))  # lowest VBR quality
    samples = (ctypes.c_float * (frames * channels))(*tone(frames, rate, channels))
    sf.sf_writef_float(handle, samples, frames)
    sf.sf_close(handle)


# ---------------------------------------------------------------- glTF

class Buffer:
    def __init__(self):
        self.data = bytearray()
        self.views = []
        self.accessors = []

    def view(self, payload, target=None):
        while len(self.data) % 4:
            self.data.append(0)
        view = {"buffer": 0, "byteOffset": len(self.data), "byteLength": len(payload)}
        if target:
            view["target"] = target
        self.data += payload
        self.views.append(view)
        return len(self.views) - 1

    def accessor(self, fmt, values, kind, component, target=None, bounds=False):
        """values: list of tuples (or scalars) packed with struct format fmt per component."""
        rows = [v if isinstance(v, tuple) else (v,) for v in values]
        payload = b"".join(struct.pack("<%d%s" % (len(r), fmt), *r) for r in rows)
        acc = {"bufferView": self.view(payload, target), "componentType": component,
               "count": len(rows), "type": kind}
        if bounds:
            acc["min"] = [min(r[i] for r in rows) for i in range(len(rows[0]))]
            acc["max"] = [max(r[i] for r in rows) for i in range(len(rows[0]))]
        self.accessors.append(acc)
        return len(self.accessors) - 1


FLOAT, UBYTE, USHORT = 5126, 5121, 5123
ARRAY, ELEMENTS = 34962, 34963


def quat_z(degrees):
    h = math.radians(degrees) / 2
    return (0.0, 0.0, math.sin(h), math.cos(h))


def skinned_gltf(buf, texture_png):
    # A strip of two quads, 3 rows of 2 vertices; row 0 follows bone 0, row 2 bone 1.
    positions = [(-0.5 if i % 2 == 0 else 0.5, float(i // 2), 0.0) for i in range(6)]
    uvs = [(p[0] + 0.5, p[1] / 2) for p in positions]
    colors = [(i / 5, 0.0, 1 - i / 5, 1.0) for i in range(6)]
    joints = [(0, 0, 0, 0)] * 2 + [(0, 1, 0, 0)] * 2 + [(1, 0, 0, 0)] * 2
    weights = [(1.0, 0, 0, 0)] * 2 + [(0.75, 0.25, 0, 0)] * 2 + [(1.0, 0, 0, 0)] * 2
    indices = []
    for r in range(2):
        a, b, c, d = 2 * r, 2 * r + 1, 2 * r + 2, 2 * r + 3
        indices += [a, b, d, a, d, c]
    attributes = {
        "POSITION": buf.accessor("f", positions, "VEC3", FLOAT, ARRAY, bounds=True),
        "TEXCOORD_0": buf.accessor("f", uvs, "VEC2", FLOAT, ARRAY),
        "COLOR_0": buf.accessor("f", colors, "VEC4", FLOAT, ARRAY),
        "JOINTS_0": buf.accessor("B", joints, "VEC4", UBYTE, ARRAY),
        "WEIGHTS_0": buf.accessor("f", weights, "VEC4", FLOAT, ARRAY),
    }
    index_acc = buf.accessor("H", indices, "SCALAR", USHORT, ELEMENTS)
    identity = (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)
    tip_inverse = (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1)  # column-major translate(0,-1,0)
    ibm = buf.accessor("f", [tuple(map(float, identity)), tuple(map(float, tip_inverse))], "MAT4", FLOAT)

    idle_t = buf.accessor("f", [0.0, 1.0, 2.0], "SCALAR", FLOAT, bounds=True)
    idle_r = buf.accessor("f", [quat_z(0), quat_z(30), quat_z(0)], "VEC4", FLOAT)
    klik_t = buf.accessor("f", [0.0, 0.6, 1.2], "SCALAR", FLOAT, bounds=True)
    klik_p = buf.accessor("f", [(0.0, 1.0, 0.0), (0.0, 1.5, 0.0), (0.0, 1.0, 0.0)], "VEC3", FLOAT)
    klik_s = buf.accessor("f", [(1.0, 1.0, 1.0), (1.2, 1.2, 1.2), (1.0, 1.0, 1.0)], "VEC3", FLOAT)
    image_view = buf.view(texture_png)

    s = math.sqrt(0.5)
    return {
        "asset": {"version": "2.0", "generator": "make_fixtures.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [
            {"name": "Rig", "translation": [1, 2, 3], "rotation": [0, s, 0, s], "scale": [2, 2, 2],
             "children": [1, 2]},
            {"name": "Body", "mesh": 0, "skin": 0},
            {"name": "Bone_Root", "children": [3]},
            {"name": "Bone_Tip", "translation": [0, 1, 0]},
        ],
        "meshes": [{"name": "BodyMesh", "primitives": [
            {"attributes": attributes, "indices": index_acc, "material": 0}]}],
        "skins": [{"joints": [2, 3], "inverseBindMatrices": ibm, "skeleton": 2}],
        "materials": [{"name": "Fur", "doubleSided": True, "pbrMetallicRoughness": {
            "baseColorFactor": [0.8, 0.6, 0.4, 1.0], "baseColorTexture": {"index": 0}}}],
        "textures": [{"source": 0}],
        "images": [{"bufferView": image_view, "mimeType": "image/png"}],
        "animations": [
            {"name": "01_Idle", "samplers": [{"input": idle_t, "output": idle_r}],
             "channels": [{"sampler": 0, "target": {"node": 2, "path": "rotation"}}]},
            {"name": "02_Klik",
             "samplers": [{"input": klik_t, "output": klik_p}, {"input": klik_t, "output": klik_s}],
             "channels": [{"sampler": 0, "target": {"node": 3, "path": "translation"}},
                          {"sampler": 1, "target": {"node": 2, "path": "scale"}}]},
        ],
    }


def glb(document, binary):
    while len(binary) % 4:
        binary.append(0)
    document["buffers"] = [{"byteLength": len(binary)}]
    text = json.dumps(document, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    body = struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(binary), b"BIN\x00") + binary
    return struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body


def write_skinned_glb():
    texture = png_bytes(2, 2, [bytes([255, 255, 255, 255, 0, 0, 0, 255]),
                               bytes([0, 0, 0, 255, 255, 255, 255, 255])], 6)
    buf = Buffer()
    doc = skinned_gltf(buf, texture)
    doc["bufferViews"], doc["accessors"] = buf.views, buf.accessors
    with open(out("skinned.glb"), "wb") as f:
        f.write(glb(doc, buf.data))


def write_external_gltf():
    # One textured triangle whose picture lies beside the model file.
    buf = Buffer()
    pos = buf.accessor("f", [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0)], "VEC3", FLOAT, ARRAY, bounds=True)
    uv = buf.accessor("f", [(0.0, 0.0), (1.0, 0.0), (0.0, 1.0)], "VEC2", FLOAT, ARRAY)
    doc = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"name": "Leaf", "mesh": 0}],
        "meshes": [{"name": "LeafMesh", "primitives": [
            {"attributes": {"POSITION": pos, "TEXCOORD_0": uv}, "material": 0}]}],
        "materials": [{"name": "LeafSkin", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
        "textures": [{"source": 0}],
        "images": [{"uri": "pixels.png"}],
        "bufferViews": buf.views,
        "accessors": buf.accessors,
        "buffers": [{"byteLength": len(buf.data),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(buf.data).decode()}],
    }
    with open(out("external_texture.gltf"), "w") as f:
        json.dump(doc, f, indent=1)


# FBX counts time in 1/46186158000 s. Bone_Root has a pre-rotation, which assimp turns
# into extra "$AssimpFbx$" nodes unless told to fold them in.
FBX_SECOND = 46186158000
PIVOT_FBX = """; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "TimeMode", "enum", "", "",6
	}
}
Objects:  {
	Model: 1000, "Model::Bone_Root", "LimbNode" {
		Version: 232
		Properties70:  {
			P: "PreRotation", "Vector3D", "Vector", "",0,0,90
			P: "Lcl Translation", "Lcl Translation", "", "A",0,0,0
		}
	}
	Model: 1001, "Model::Bone_Tip", "LimbNode" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",0,1,0
		}
	}
	AnimationStack: 2000, "AnimStack::02_Klik", "" {
		Properties70:  {
			P: "LocalStart", "KTime", "Time", "",0
			P: "LocalStop", "KTime", "Time", "",T_END
		}
	}
	AnimationLayer: 2001, "AnimLayer::BaseLayer", "" {
	}
	AnimationCurveNode: 2002, "AnimCurveNode::T", "" {
		Properties70:  {
			P: "d|X", "Number", "", "A",0
			P: "d|Y", "Number", "", "A",0
			P: "d|Z", "Number", "", "A",0
		}
	}
	AnimationCurve: 2003, "AnimCurve::", "" {
		Default: 0
		KeyVer: 4008
		KeyTime: *3 {
			a: 0,T_HALF,T_END
		}
		KeyValueFloat: *3 {
			a: 0,0.5,0
		}
		KeyAttrFlags: *1 {
			a: 24840
		}
		KeyAttrDataFloat: *4 {
			a: 0,0,218434821,0
		}
		KeyAttrRefCount: *1 {
			a: 3
		}
	}
}
Connections:  {
	C: "OO",1000,0
	C: "OO",1001,1000
	C: "OO",2001,2000
	C: "OO",2002,2001
	C: "OP",2002,1000, "Lcl Translation"
	C: "OP",2003,2002, "d|Y"
}
"""


def write_pivot_fbx():
    with open(out("pivot.fbx"), "w") as f:
        f.write(PIVOT_FBX.replace("T_HALF", str(FBX_SECOND * 6 // 10)).replace("T_END", str(FBX_SECOND * 12 // 10)))


if __name__ == "__main__":
    write_pngs()
    write_jpeg()
    write_wav()
    write_ogg()
    write_skinned_glb()
    write_external_gltf()
    write_pivot_fbx()
