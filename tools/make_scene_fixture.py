#!/usr/bin/env python3
"""Writes tests/engine/scene/animated_box.gltf: a small animated glTF document for the scene tests.

Nodes: "Armature" (root) > "Arm" (mesh "Box" of two primitives, extras {"crit": true}); "Marker"
(no mesh, scaled). Animations: "swing" moves and turns "Arm"; "pulse" steps the scale of "Marker".
"""
import base64
import json
import math
import pathlib
import struct

root = pathlib.Path(__file__).resolve().parent.parent
out = root / "tests/engine/scene/animated_box.gltf"

def cube(h, cx=0.0, cy=0.0, cz=0.0):
    faces = [((1, 0, 0), (0, 0, -1), (0, -1, 0)), ((-1, 0, 0), (0, 0, 1), (0, -1, 0)),
             ((0, 1, 0), (1, 0, 0), (0, 0, 1)), ((0, -1, 0), (1, 0, 0), (0, 0, -1)),
             ((0, 0, 1), (1, 0, 0), (0, -1, 0)), ((0, 0, -1), (-1, 0, 0), (0, -1, 0))]
    pos, nrm, uv, idx = [], [], [], []
    for n, u, v in faces:
        base = len(pos)
        for cu, cv in ((0, 0), (1, 0), (1, 1), (0, 1)):
            p = [n[k] + u[k] * (cu * 2 - 1) + v[k] * (cv * 2 - 1) for k in range(3)]
            pos.append((p[0] * h + cx, p[1] * h + cy, p[2] * h + cz))
            nrm.append(n)
            uv.append((cu, cv))
        idx += [base, base + 2, base + 1, base, base + 3, base + 2]
    return pos, nrm, uv, idx

blob = bytearray()
views, accessors = [], []

def add(data, fmt, count, type_, component, target=None, minmax=None):
    while len(blob) % 4:
        blob.append(0)
    offset = len(blob)
    for item in data:
        blob.extend(struct.pack(fmt, *item) if isinstance(item, tuple) else struct.pack(fmt, item))
    view = {"buffer": 0, "byteOffset": offset, "byteLength": len(blob) - offset}
    if target:
        view["target"] = target
    views.append(view)
    acc = {"bufferView": len(views) - 1, "componentType": component, "count": count, "type": type_}
    if minmax:
        acc["min"], acc["max"] = minmax
    accessors.append(acc)
    return len(accessors) - 1

def primitive(h, material, cy=0.0):
    pos, nrm, uv, idx = cube(h, cy=cy)
    lo = [min(p[k] for p in pos) for k in range(3)]
    hi = [max(p[k] for p in pos) for k in range(3)]
    return {
        "attributes": {
            "POSITION": add(pos, "<3f", len(pos), "VEC3", 5126, 34962, (lo, hi)),
            "NORMAL": add(nrm, "<3f", len(nrm), "VEC3", 5126, 34962),
            "TEXCOORD_0": add(uv, "<2f", len(uv), "VEC2", 5126, 34962),
        },
        "indices": add(idx, "<H", len(idx), "SCALAR", 5123, 34963),
        "material": material,
    }

prims = [primitive(0.5, 0), primitive(0.25, 1, cy=0.75)]
t_swing = add([0.0, 1.0, 2.0], "<f", 3, "SCALAR", 5126, minmax=([0.0], [2.0]))
v_move = add([(-1.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0, 1.0, 0.0)], "<3f", 3, "VEC3", 5126)
t_turn = add([0.0, 2.0], "<f", 2, "SCALAR", 5126, minmax=([0.0], [2.0]))
s = math.sin(math.radians(45))
v_turn = add([(0.0, 0.0, 0.0, 1.0), (0.0, s, 0.0, s)], "<4f", 2, "VEC4", 5126)
t_pulse = add([0.0, 0.5], "<f", 2, "SCALAR", 5126, minmax=([0.0], [0.5]))
v_pulse = add([(1.0, 1.0, 1.0), (3.0, 3.0, 3.0)], "<3f", 2, "VEC3", 5126)

doc = {
    "asset": {"version": "2.0", "generator": "make_scene_fixture.py"},
    "scene": 0,
    "scenes": [{"name": "Main", "nodes": [0, 2]}],
    "nodes": [
        {"name": "Armature", "children": [1]},
        {"name": "Arm", "mesh": 0, "extras": {"crit": True, "label": "arm \"one\""}},
        {"name": "Marker", "translation": [0.0, 1.0, 0.0], "scale": [2.0, 2.0, 2.0], "extras": {"crit": "yes"}},
    ],
    "meshes": [{"name": "Box", "primitives": prims}],
    "materials": [
        {"name": "Red", "pbrMetallicRoughness": {"baseColorFactor": [0.9, 0.1, 0.1, 1.0], "metallicFactor": 0.0, "roughnessFactor": 0.4}},
        {"name": "Glow", "emissiveFactor": [1.0, 0.5, 0.0], "alphaMode": "BLEND", "doubleSided": True,
         "pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.2, 1.0, 0.5]}},
    ],
    "animations": [
        {"name": "swing",
         "samplers": [{"input": t_swing, "output": v_move, "interpolation": "LINEAR"},
                      {"input": t_turn, "output": v_turn, "interpolation": "LINEAR"}],
         "channels": [{"sampler": 0, "target": {"node": 1, "path": "translation"}},
                      {"sampler": 1, "target": {"node": 1, "path": "rotation"}}]},
        {"name": "pulse",
         "samplers": [{"input": t_pulse, "output": v_pulse, "interpolation": "STEP"}],
         "channels": [{"sampler": 0, "target": {"node": 2, "path": "scale"}}]},
    ],
    "buffers": [{"byteLength": len(blob),
                 "uri": "data:application/octet-stream;base64," + base64.b64encode(bytes(blob)).decode()}],
    "bufferViews": views,
    "accessors": accessors,
}
out.write_text(json.dumps(doc, indent=1) + "\n")
print(f"wrote {out.relative_to(root)}")
