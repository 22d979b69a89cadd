#!/usr/bin/env python3
"""Writes the glTF target model fixture of the level tests, tests/src/game/level/models/dummy.glb.

A target model whose meshes each test one rule of loading a model as a target:
  "Dummy" > "Body":  a box 0.5 wide centred at (0, 0.5, 0), under a node scaled by 2, so the
                     collider and bounds reach from y = 0.5 to 1.5 and x = -0.5 to 0.5
          > "Head":  a box 0.4 wide centred at (0, 2, 0), under a node translated by 5 in y (which
                     moves neither collider nor bounds), extras {"crit": true}
          > "Badge": a box 0.2 wide centred at (0.6, 1, 0), extras {"crit": "yes"} (no critical spot)
          > "Wire":  two points and no triangles, which the model's loading leaves out with a warning
Every mesh lies above the origin, so the bounds still start at y = 0.
"""
import json
import pathlib
import struct

root = pathlib.Path(__file__).resolve().parent.parent
out_dir = root / "tests/src/game/level/models"


def box(h, c):
    """A box of half extents h centred at c: four vertices per face, outward normals."""
    faces = [((1, 0, 0), (0, 0, -1), (0, 1, 0)), ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
             ((0, 1, 0), (1, 0, 0), (0, 0, -1)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
             ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (-1, 0, 0), (0, 1, 0))]
    pos, nrm, idx = [], [], []
    for n, u, v in faces:
        base = len(pos)
        for cu, cv in ((0, 0), (1, 0), (1, 1), (0, 1)):
            pos.append(tuple(c[k] + n[k] * h[k] + u[k] * h[k] * (cu * 2 - 1) + v[k] * h[k] * (cv * 2 - 1)
                             for k in range(3)))
            nrm.append(n)
        idx += [base, base + 1, base + 2, base, base + 2, base + 3]
    return pos, nrm, idx


blob = bytearray()
views, accessors, meshes = [], [], []


def accessor(items, fmt, type_, component, target, minmax=None):
    while len(blob) % 4:
        blob.append(0)
    data = b"".join(struct.pack(fmt, *i) if isinstance(i, tuple) else struct.pack(fmt, i) for i in items)
    views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(data), "target": target})
    blob.extend(data)
    a = {"bufferView": len(views) - 1, "componentType": component, "count": len(items), "type": type_}
    if minmax:
        a["min"], a["max"] = minmax
    accessors.append(a)
    return len(accessors) - 1


def mesh(name, pos, nrm, idx):
    lo = [min(p[k] for p in pos) for k in range(3)]
    hi = [max(p[k] for p in pos) for k in range(3)]
    primitive = {"attributes": {"POSITION": accessor(pos, "<3f", "VEC3", 5126, 34962, (lo, hi)),
                                "NORMAL": accessor(nrm, "<3f", "VEC3", 5126, 34962)},
                 "material": 0}
    if idx is not None:
        primitive["indices"] = accessor(idx, "<H", "SCALAR", 5123, 34963)
    meshes.append({"name": name, "primitives": [primitive]})
    return len(meshes) - 1


body = mesh("Body", *box((0.25, 0.25, 0.25), (0, 0.5, 0)))
head = mesh("Head", *box((0.2, 0.2, 0.2), (0, 2, 0)))
badge = mesh("Badge", *box((0.1, 0.1, 0.1), (0.6, 1, 0)))
wire = mesh("Wire", [(0, 0.1, 0), (0, 0.2, 0)], [(0, 0, 1), (0, 0, 1)], None)

nodes = [
    {"name": "Dummy", "children": [1, 2, 3, 4]},
    {"name": "Body", "mesh": body, "scale": [2, 2, 2]},
    {"name": "Head", "mesh": head, "translation": [0, 5, 0], "extras": {"crit": True}},
    {"name": "Badge", "mesh": badge, "extras": {"crit": "yes"}},
    {"name": "Wire", "mesh": wire},
]
while len(blob) % 4:
    blob.append(0)
doc = {
    "asset": {"version": "2.0", "generator": "make_target_fixture.py"},
    "scene": 0,
    "scenes": [{"name": "Target", "nodes": [0]}],
    "nodes": nodes,
    "meshes": meshes,
    "materials": [{"name": "Own", "pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.2, 0.9, 1.0]}}],
    "buffers": [{"byteLength": len(blob)}],
    "bufferViews": views,
    "accessors": accessors,
}
text = json.dumps(doc, separators=(",", ":")).encode()
text += b" " * (-len(text) % 4)
body_bytes = struct.pack("<I", len(text)) + b"JSON" + text + struct.pack("<I", len(blob)) + b"BIN\x00" + bytes(blob)
out_dir.mkdir(parents=True, exist_ok=True)
out = out_dir / "dummy.glb"
out.write_bytes(b"glTF" + struct.pack("<II", 2, 12 + len(body_bytes)) + body_bytes)
print(f"wrote {out.relative_to(root)}")
