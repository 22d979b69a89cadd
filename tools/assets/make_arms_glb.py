#!/usr/bin/env python3
"""Writes assets/meshes/arms.glb: the first-person arms as one scene under a node "Armature"
(a forearm and a hand block), with three animation clips in this order: "ads" (raise to the
sights), "ads2" (the sight zoom the weapon plays) and "reload". Standard library only. Rerunnable."""
import json
import math
import struct
from pathlib import Path

OUT = Path(__file__).resolve().parents[2] / "assets" / "meshes" / "arms.glb"


def box(cx, cy, cz, sx, sy, sz):
    positions, normals, indices = [], [], []
    for axis in range(3):
        for sign in (-1, 1):
            n = [0, 0, 0]
            n[axis] = sign
            u, v = [(a) for a in range(3) if a != axis]
            base = len(positions)
            for du, dv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                p = [0.0, 0.0, 0.0]
                p[axis] = sign
                p[u], p[v] = du, dv
                positions.append((cx + p[0] * sx / 2, cy + p[1] * sy / 2, cz + p[2] * sz / 2))
                normals.append(tuple(float(c) for c in n))
            quad = [0, 1, 2, 0, 2, 3] if (sign > 0) == (axis != 1) else [0, 2, 1, 0, 3, 2]
            indices += [base + q for q in quad]
    return positions, normals, indices


def quat_x(angle):
    return (math.sin(angle / 2), 0.0, 0.0, math.cos(angle / 2))


def main():
    positions, normals, indices = box(0.0, 0.0, 0.2, 0.08, 0.08, 0.5)
    p2, n2, i2 = box(0.0, 0.02, -0.08, 0.11, 0.07, 0.12)
    indices += [len(positions) + i for i in i2]
    positions += p2
    normals += n2

    blob = bytearray()
    views, accessors = [], []

    def add(data, fmt, count, kind, component, target=None, minmax=None):
        while len(blob) % 4:
            blob.append(0)
        offset = len(blob)
        for item in data:
            blob.extend(struct.pack(fmt, *(item if isinstance(item, tuple) else (item,))))
        view = {"buffer": 0, "byteOffset": offset, "byteLength": len(blob) - offset}
        if target:
            view["target"] = target
        views.append(view)
        acc = {"bufferView": len(views) - 1, "componentType": component, "count": count, "type": kind}
        if minmax:
            acc["min"], acc["max"] = minmax
        accessors.append(acc)
        return len(accessors) - 1

    lo = [min(p[i] for p in positions) for i in range(3)]
    hi = [max(p[i] for p in positions) for i in range(3)]
    pos = add(positions, "<3f", len(positions), "VEC3", 5126, 34962, (lo, hi))
    nor = add(normals, "<3f", len(normals), "VEC3", 5126, 34962)
    idx = add(indices, "<H", len(indices), "SCALAR", 5123, 34963)

    rest = (0.18, -0.22, -0.35)
    animations = []

    def clip(name, times, path, values, fmt, kind):
        t = add(times, "<f", len(times), "SCALAR", 5126, None, ([min(times)], [max(times)]))
        v = add(values, fmt, len(values), kind, 5126)
        animations.append({
            "name": name,
            "samplers": [{"input": t, "output": v, "interpolation": "LINEAR"}],
            "channels": [{"sampler": 0, "target": {"node": 0, "path": path}}],
        })

    clip("ads", [0.0, 0.2], "translation", [rest, (0.0, -0.16, -0.3)], "<3f", "VEC3")
    clip("ads2", [0.0, 0.15], "translation", [rest, (0.0, -0.14, -0.26)], "<3f", "VEC3")
    clip("reload", [0.0, 0.4, 1.2, 1.6], "rotation",
         [quat_x(0.0), quat_x(-0.6), quat_x(-0.6), quat_x(0.0)], "<4f", "VEC4")

    doc = {
        "asset": {"version": "2.0", "generator": "quorvex tools/assets/make_arms_glb.py"},
        "scene": 0,
        "scenes": [{"name": "Arms", "nodes": [0]}],
        "nodes": [
            {"name": "Armature", "translation": list(rest), "children": [1]},
            {"name": "Arm", "mesh": 0},
        ],
        "meshes": [{"name": "Arm", "primitives": [
            {"attributes": {"POSITION": pos, "NORMAL": nor}, "indices": idx, "material": 0}]}],
        "materials": [{"name": "Skin", "pbrMetallicRoughness": {
            "baseColorFactor": [0.76, 0.6, 0.5, 1.0], "metallicFactor": 0.0, "roughnessFactor": 0.8}}],
        "animations": animations,
        "buffers": [{"byteLength": 0}],
        "bufferViews": views,
        "accessors": accessors,
    }
    while len(blob) % 4:
        blob.append(0)
    doc["buffers"][0]["byteLength"] = len(blob)
    text = json.dumps(doc, separators=(",", ":")).encode()
    text += b" " * ((-len(text)) % 4)
    out = struct.pack("<III", 0x46546C67, 2, 12 + 8 + len(text) + 8 + len(blob))
    out += struct.pack("<II", len(text), 0x4E4F534A) + text
    out += struct.pack("<II", len(blob), 0x004E4942) + bytes(blob)
    OUT.parent.mkdir(parents=True, exist_ok=True)
    OUT.write_bytes(out)
    print(OUT.name, len(out))


if __name__ == "__main__":
    main()
