#!/usr/bin/env python3
"""Writes assets/meshes/arms.glb: the first-person arms holding a rifle, made of boxes.

Scene 0: "Armature" (the animated root) > "Gun" (mesh "Mesh_0": primitive 0 the arms and the
weapon body in vertex colours, primitive 1 the reflex sight) > "muzzle" (the flash anchor at the
barrel's tip). The game looks these names up. Clips, in this order: "idle", "zoom" (hip to
sights in 1/6 s; played at 1 / (6 x sight duration) it takes the sights' own time) and "reload"
(1 s; played at 1 / reload time). Standard library only. Rerunnable."""
import json
import math
import struct
from pathlib import Path

OUT = Path(__file__).resolve().parents[2] / "assets" / "meshes" / "arms.glb"

# Linear colours.
GUN_METAL = (0.02, 0.022, 0.026, 1.0)
GUN_DARK = (0.007, 0.007, 0.009, 1.0)
SLEEVE = (0.035, 0.05, 0.025, 1.0)
SKIN = (0.45, 0.25, 0.16, 1.0)
GLOVE = (0.012, 0.012, 0.012, 1.0)

# Where the gun sits under the camera (the model's root is 0.05 below it), at the hip and with the
# sight's centre on the line of sight.
SIGHT_CENTRE = (0.0, 0.06, -0.03)
HIP = (0.1, -0.085, -0.3)
AIMED = (0.0, 0.05 - SIGHT_CENTRE[1], -0.2)


def rotation_matrix(yaw, pitch):
    cy, sy, cp, sp = math.cos(yaw), math.sin(yaw), math.cos(pitch), math.sin(pitch)
    # yaw about Y after pitch about X
    return [[cy, sy * sp, sy * cp], [0.0, cp, -sp], [-sy, cy * sp, cy * cp]]


def apply(m, v):
    return tuple(sum(m[r][c] * v[c] for c in range(3)) for r in range(3))


def box(centre, size, colour, yaw=0.0, pitch=0.0):
    m = rotation_matrix(yaw, pitch)
    positions, normals, colours, indices = [], [], [], []
    for axis in range(3):
        for sign in (-1, 1):
            n = [0.0, 0.0, 0.0]
            n[axis] = float(sign)
            u, v = [a for a in range(3) if a != axis]
            base = len(positions)
            for du, dv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                p = [0.0, 0.0, 0.0]
                p[axis] = sign * size[axis] / 2
                p[u], p[v] = du * size[u] / 2, dv * size[v] / 2
                q = apply(m, p)
                positions.append(tuple(centre[i] + q[i] for i in range(3)))
                normals.append(apply(m, n))
                colours.append(colour)
            quad = [0, 1, 2, 0, 2, 3] if (sign > 0) == (axis != 1) else [0, 2, 1, 0, 3, 2]
            indices += [base + q for q in quad]
    return positions, normals, colours, indices


def merge(parts):
    positions, normals, colours, indices = [], [], [], []
    for p, n, c, i in parts:
        indices += [len(positions) + k for k in i]
        positions += p
        normals += n
        colours += c
    return positions, normals, colours, indices


def body():
    return merge([
        box((0.0, 0.0, 0.0), (0.045, 0.06, 0.22), GUN_METAL),          # receiver
        box((0.0, 0.0, -0.14), (0.042, 0.048, 0.1), GUN_DARK),         # handguard
        box((0.0, 0.012, -0.215), (0.018, 0.018, 0.13), GUN_DARK),     # barrel, tip at z -0.28
        box((0.0, -0.055, 0.06), (0.03, 0.07, 0.035), GUN_DARK, pitch=-0.3),  # grip
        box((0.0, -0.065, -0.04), (0.028, 0.085, 0.042), GUN_DARK, pitch=0.15),  # magazine
        box((0.0, -0.005, 0.16), (0.035, 0.05, 0.1), GUN_METAL),       # stock
        box((0.0, 0.037, -0.03), (0.02, 0.014, 0.05), GUN_DARK),       # sight mount
        box((0.0, -0.06, 0.08), (0.05, 0.05, 0.055), GLOVE),           # right hand on the grip
        box((0.05, -0.12, 0.22), (0.06, 0.06, 0.24), SLEEVE, yaw=0.35, pitch=0.45),  # right forearm
        box((0.0, -0.032, -0.14), (0.058, 0.04, 0.065), GLOVE),        # left hand under the handguard
        box((-0.07, -0.09, -0.03), (0.058, 0.058, 0.26), SLEEVE, yaw=-0.55, pitch=0.35),  # left forearm
        box((-0.035, -0.04, -0.135), (0.02, 0.03, 0.03), SKIN),        # left wrist
    ])


def sight():
    x, y, z = SIGHT_CENTRE
    w, t = 0.036, 0.004
    colour = (1.0, 1.0, 1.0, 1.0)
    return merge([
        box((x - (w - t) / 2, y, z), (t, w, t), colour),
        box((x + (w - t) / 2, y, z), (t, w, t), colour),
        box((x, y + (w - t) / 2, z), (w, t, t), colour),
        box((x, y - (w - t) / 2, z), (w, t, t), colour),
        box((x, y, z), (0.0025, 0.0025, 0.0025), colour),  # the dot
    ])


def quat_about(axis, angle):
    s = math.sin(angle / 2)
    return (axis[0] * s, axis[1] * s, axis[2] * s, math.cos(angle / 2))


def quat_mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz)


def main():
    blob = bytearray()
    views, accessors = [], []

    def add(data, fmt, kind, component, target=None, minmax=None):
        while len(blob) % 4:
            blob.append(0)
        offset = len(blob)
        for item in data:
            blob.extend(struct.pack(fmt, *(item if isinstance(item, tuple) else (item,))))
        view = {"buffer": 0, "byteOffset": offset, "byteLength": len(blob) - offset}
        if target:
            view["target"] = target
        views.append(view)
        acc = {"bufferView": len(views) - 1, "componentType": component, "count": len(data), "type": kind}
        if minmax:
            acc["min"], acc["max"] = minmax
        accessors.append(acc)
        return len(accessors) - 1

    def primitive(mesh, material):
        positions, normals, colours, indices = mesh
        lo = [min(p[i] for p in positions) for i in range(3)]
        hi = [max(p[i] for p in positions) for i in range(3)]
        attributes = {
            "POSITION": add(positions, "<3f", "VEC3", 5126, 34962, (lo, hi)),
            "NORMAL": add(normals, "<3f", "VEC3", 5126, 34962),
            "COLOR_0": add(colours, "<4f", "VEC4", 5126, 34962),
        }
        return {"attributes": attributes, "indices": add(indices, "<H", "SCALAR", 5123, 34963), "material": material}

    primitives = [primitive(body(), 0), primitive(sight(), 1)]

    animations = []

    def clip(name, channels):
        samplers, targets = [], []
        for path, times, values in channels:
            t = add(times, "<f", "SCALAR", 5126, None, ([min(times)], [max(times)]))
            fmt, kind = ("<3f", "VEC3") if len(values[0]) == 3 else ("<4f", "VEC4")
            v = add(values, fmt, kind, 5126)
            samplers.append({"input": t, "output": v, "interpolation": "LINEAR"})
            targets.append({"sampler": len(samplers) - 1, "target": {"node": 1, "path": path}})
        animations.append({"name": name, "samplers": samplers, "channels": targets})

    identity = (0.0, 0.0, 0.0, 1.0)
    tilted = quat_mul(quat_about((0, 0, 1), 0.55), quat_about((1, 0, 0), 0.3))
    clip("idle", [("translation", [0.0], [HIP])])
    clip("zoom", [("translation", [0.0, 1.0 / 6.0], [HIP, AIMED])])
    clip("reload", [("rotation", [0.0, 0.2, 0.8, 1.0], [identity, tilted, tilted, identity]),
                    ("translation", [0.0, 0.2, 0.8, 1.0],
                     [HIP, (HIP[0], HIP[1] - 0.04, HIP[2] + 0.03), (HIP[0], HIP[1] - 0.04, HIP[2] + 0.03), HIP])])

    doc = {
        "asset": {"version": "2.0", "generator": "quorvex tools/assets/make_arms_glb.py"},
        "scene": 0,
        "scenes": [{"name": "Arms", "nodes": [0]}],
        "nodes": [
            {"name": "Armature", "children": [1]},
            {"name": "Gun", "mesh": 0, "translation": list(HIP), "children": [2]},
            {"name": "muzzle", "translation": [0.0, 0.012, -0.285], "scale": [0.015, 0.015, 0.015]},
        ],
        "meshes": [{"name": "Mesh_0", "primitives": primitives}],
        "materials": [
            {"name": "Body", "pbrMetallicRoughness": {
                "baseColorFactor": [1.0, 1.0, 1.0, 1.0], "metallicFactor": 0.0, "roughnessFactor": 0.7}},
            {"name": "Sight", "pbrMetallicRoughness": {
                "baseColorFactor": [0.2, 0.2, 0.2, 1.0], "metallicFactor": 0.0, "roughnessFactor": 0.5},
             "extensions": {"KHR_materials_unlit": {}}},
        ],
        "extensionsUsed": ["KHR_materials_unlit"],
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
