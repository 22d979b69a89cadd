#!/usr/bin/env python3
"""Writes the glTF map fixtures of the level tests, binary glTF files under tests/src/game/level/maps/.

map.glb: a room 20 wide (x), 8 high, 30 deep (z), floor at y = 0, with the named nodes of a map:
  "Parameters" (hidden) > "PlayerSpawnParameter" at (0, 0, 10)
                        > "PlayerMoveParameter" > "MoveArea": a box 8 x 1 x 6 centred at (0, 0.5, 8)
                        > "TargetSpawnParameter" > "Area0": a box 12 x 4 x 1 centred at (0, 3, -10)
                                                 > "Area1": a box 4 x 2 x 1 centred at (0, 3, -5),
                                                   its child "Area1Move" a box 6 x 3 x 2 at (0, 3, -5)
                        > "RTCParameter" at (0, 1.7, 6)
  "EnvironmentMeshes" > "Room": the room's inward faces, with a checker texture (the only collider)
  "Pillar": a red box 1 x 3 x 1 standing at (-5, 0, -3), drawn but not solid
mismatch.glb: the same room, whose "TargetSpawnParameter" has an empty first child and then "Area1"
  (without "Area1Move"): in a drill of one volume, the second area's references name a volume the
  drill never gets.
"""
import json
import pathlib
import struct
import zlib

root = pathlib.Path(__file__).resolve().parent.parent
out_dir = root / "tests/src/game/level/maps"


def box(h, c, inward=False):
    """A box of half extents h centred at c: four vertices per face, outward (or inward) normals."""
    faces = [((1, 0, 0), (0, 0, -1), (0, 1, 0)), ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
             ((0, 1, 0), (1, 0, 0), (0, 0, -1)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
             ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (-1, 0, 0), (0, 1, 0))]
    pos, nrm, uv, idx = [], [], [], []
    for n, u, v in faces:
        base = len(pos)
        # Texture coordinates in world units, so the checker keeps its size on every face.
        su = sum(abs(u[k]) * h[k] for k in range(3))
        sv = sum(abs(v[k]) * h[k] for k in range(3))
        for cu, cv in ((0, 0), (1, 0), (1, 1), (0, 1)):
            p = [c[k] + n[k] * h[k] + u[k] * h[k] * (cu * 2 - 1) + v[k] * h[k] * (cv * 2 - 1) for k in range(3)]
            pos.append(tuple(p))
            nrm.append(tuple(-x for x in n) if inward else n)
            uv.append((cu * su, cv * sv))
        tri = [base, base + 1, base + 2, base, base + 2, base + 3]
        if inward:
            tri = [base, base + 2, base + 1, base, base + 3, base + 2]
        idx += tri
    return pos, nrm, uv, idx


def checker_png(size=8, cells=2):
    rows = b""
    for y in range(size):
        row = b"\x00"
        for x in range(size):
            light = ((x * cells // size) + (y * cells // size)) % 2 == 0
            row += bytes((205, 200, 185) if light else (120, 125, 140))
        rows += row
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Document:
    def __init__(self):
        self.blob = bytearray()
        self.views, self.accessors, self.meshes = [], [], []

    def view(self, data, target=None):
        while len(self.blob) % 4:
            self.blob.append(0)
        offset = len(self.blob)
        self.blob.extend(data)
        v = {"buffer": 0, "byteOffset": offset, "byteLength": len(data)}
        if target:
            v["target"] = target
        self.views.append(v)
        return len(self.views) - 1

    def accessor(self, items, fmt, type_, component, target, minmax=None):
        data = b"".join(struct.pack(fmt, *i) if isinstance(i, tuple) else struct.pack(fmt, i) for i in items)
        a = {"bufferView": self.view(data, target), "componentType": component, "count": len(items), "type": type_}
        if minmax:
            a["min"], a["max"] = minmax
        self.accessors.append(a)
        return len(self.accessors) - 1

    def mesh(self, name, geometry, material):
        pos, nrm, uv, idx = geometry
        lo = [min(p[k] for p in pos) for k in range(3)]
        hi = [max(p[k] for p in pos) for k in range(3)]
        self.meshes.append({"name": name, "primitives": [{
            "attributes": {
                "POSITION": self.accessor(pos, "<3f", "VEC3", 5126, 34962, (lo, hi)),
                "NORMAL": self.accessor(nrm, "<3f", "VEC3", 5126, 34962),
                "TEXCOORD_0": self.accessor(uv, "<2f", "VEC2", 5126, 34962),
            },
            "indices": self.accessor(idx, "<H", "SCALAR", 5123, 34963),
            "material": material,
        }]})
        return len(self.meshes) - 1


def write_map(name, mismatch):
    d = Document()
    image_view = d.view(checker_png())
    room = d.mesh("Room", box((10, 4, 15), (0, 4, 0), inward=True), 0)
    pillar = d.mesh("Pillar", box((0.5, 1.5, 0.5), (0, 1.5, 0)), 1)
    move_area = d.mesh("MoveArea", box((4, 0.5, 3), (0, 0, 0)), 2)
    area0 = d.mesh("Area0", box((6, 2, 0.5), (0, 0, 0)), 2)
    area1 = d.mesh("Area1", box((2, 1, 0.5), (0, 0, 0)), 2)
    area1_move = d.mesh("Area1Move", box((3, 1.5, 1), (0, 0, 0)), 2)

    nodes = [
        {"name": "Parameters", "children": [1, 2, 4, 8]},                                  # 0
        {"name": "PlayerSpawnParameter", "translation": [0, 0, 10]},                       # 1
        {"name": "PlayerMoveParameter", "children": [3]},                                  # 2
        {"name": "MoveArea", "mesh": move_area, "translation": [0, 0.5, 8]},               # 3
        {"name": "TargetSpawnParameter", "children": [5, 6]},                              # 4
        ({"name": "Nothing"} if mismatch else
         {"name": "Area0", "mesh": area0, "translation": [0, 3, -10]}),                   # 5
        dict({"name": "Area1", "mesh": area1, "translation": [0, 3, -5]},
             **({} if mismatch else {"children": [7]})),                                 # 6
        {"name": "Area1Move", "mesh": area1_move},                                         # 7
        {"name": "RTCParameter", "translation": [0, 1.7, 6]},                              # 8
        {"name": "EnvironmentMeshes", "children": [10]},                                   # 9
        {"name": "Room", "mesh": room},                                                    # 10
        {"name": "Pillar", "mesh": pillar, "translation": [-5, 0, -3]},                    # 11
    ]
    doc = {
        "asset": {"version": "2.0", "generator": "make_map_fixture.py"},
        "scene": 0,
        "scenes": [{"name": "Map", "nodes": [0, 9, 11]}],
        "nodes": nodes,
        "meshes": d.meshes,
        "materials": [
            {"name": "Concrete", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "metallicFactor": 0.0,
                                                          "roughnessFactor": 0.9}},
            {"name": "Red", "pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.1, 0.1, 1.0], "metallicFactor": 0.0,
                                                     "roughnessFactor": 0.6}},
            {"name": "Marker", "pbrMetallicRoughness": {"baseColorFactor": [0.1, 0.8, 0.1, 1.0]}},
        ],
        "textures": [{"source": 0, "sampler": 0}],
        "samplers": [{"wrapS": 10497, "wrapT": 10497}],
        "images": [{"bufferView": image_view, "mimeType": "image/png"}],
        "buffers": [{"byteLength": 0}],
        "bufferViews": d.views,
        "accessors": d.accessors,
    }
    while len(d.blob) % 4:
        d.blob.append(0)
    doc["buffers"][0]["byteLength"] = len(d.blob)
    text = json.dumps(doc, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    body = (struct.pack("<I", len(text)) + b"JSON" + text +
            struct.pack("<I", len(d.blob)) + b"BIN\x00" + bytes(d.blob))
    out = out_dir / name
    out.write_bytes(b"glTF" + struct.pack("<II", 2, 12 + len(body)) + body)
    print(f"wrote {out.relative_to(root)}")


out_dir.mkdir(parents=True, exist_ok=True)
write_map("map.glb", mismatch=False)
write_map("mismatch.glb", mismatch=True)
