#!/usr/bin/env python3
"""Draws the built-in images into assets/images: small sRGB RGBA PNGs and two KTX2 sky cube maps
(uncompressed R8G8B8A8_SRGB). Only the standard library is used. Rerunnable."""
import math
import struct
import zlib
from pathlib import Path

OUT = Path(__file__).resolve().parents[2] / "assets" / "images"


def png(path, w, h, pixel):
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        for x in range(w):
            r, g, b, a = (max(0, min(255, int(round(c)))) for c in pixel(x + 0.5, y + 0.5, w, h))
            rows += bytes((r, g, b, a))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"sRGB", b"\x00") + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    path.write_bytes(data)


def smooth(edge0, edge1, x):
    t = max(0.0, min(1.0, (x - edge0) / (edge1 - edge0)))
    return t * t * (3 - 2 * t)


def centred(x, y, w, h):
    return (x / w) * 2 - 1, (y / h) * 2 - 1


def logo(x, y, w, h):
    u, v = (x - w / 2) / (h / 2), (y - h / 2) / (h / 2)
    r = math.hypot(u, v)
    ring = 1 - smooth(0.04, 0.09, abs(r - 0.7))
    dot = 1 - smooth(0.15, 0.2, r)
    bar = (1 - smooth(0.05, 0.1, abs(v))) * (1 - smooth(2.6, 2.7, abs(u))) * smooth(0.9, 1.0, abs(u))
    a = max(ring, dot, bar)
    return 236, 190, 70, 255 * a


def muzzle_flash(x, y, w, h):
    u, v = centred(x, y, w, h)
    r, ang = math.hypot(u, v), math.atan2(v, u)
    star = 0.55 + 0.45 * abs(math.cos(ang * 3))
    a = (1 - smooth(0.0, star, r)) ** 1.5
    return 255, 200 + 55 * a, 120 + 100 * a, 255 * a


def particle(x, y, w, h):
    r = math.hypot(*centred(x, y, w, h))
    return 255, 255, 255, 255 * (1 - smooth(0.0, 1.0, r)) ** 2


def smoke(x, y, w, h):
    u, v = centred(x, y, w, h)
    r = math.hypot(u, v)
    n = 0.5 + 0.25 * math.sin(u * 7.1 + v * 3.3) + 0.25 * math.sin(v * 9.7 - u * 2.1)
    return 200, 200, 200, 200 * (1 - smooth(0.3, 1.0, r)) * (0.6 + 0.4 * n)


def tracer(x, y, w, h):
    u = abs(x / w * 2 - 1)
    along = math.sin(math.pi * y / h)
    return 255, 230, 160, 255 * (1 - smooth(0.2, 1.0, u)) * along


def hole_decal(x, y, w, h):
    r = math.hypot(*centred(x, y, w, h))
    core = 1 - smooth(0.25, 0.35, r)
    scorch = (1 - smooth(0.3, 0.95, r)) * 0.6
    return 10, 10, 10, 255 * max(core, scorch)


def status_bar_shape(x, y, w, h):
    rad = h / 2
    cx = min(max(x, rad), w - rad)
    d = math.hypot(x - cx, y - h / 2)
    return 255, 255, 255, 255 * (1 - smooth(rad - 1.5, rad, d))


def offscreen(x, y, w, h):
    u, v = centred(x, y, w, h)
    inside = v > -0.7 and abs(u) < (v + 0.7) * 0.6 and v < 0.6
    return 255, 80, 80, 255 if inside else 0


def arrow(x, y, w, h):
    u, v = centred(x, y, w, h)
    head = v < 0.0 and abs(u) < (v + 0.9) * 0.8 and v > -0.9
    shaft = abs(u) < 0.18 and -0.05 <= v < 0.85
    return 255, 255, 255, 255 if head or shaft else 0


def panel(x, y, w, h, radius=9.0):
    """A translucent dark HUD panel with rounded corners, a faint rim and a blue line along its
    foot; drawn at the size the HUD shows it, so nothing is stretched."""
    qx = max(abs(x - w / 2) - (w / 2 - radius), 0.0)
    qy = max(abs(y - h / 2) - (h / 2 - radius), 0.0)
    inside = 1 - smooth(-0.5, 0.5, math.hypot(qx, qy) - radius)
    rim = 1 - smooth(0.0, 1.2, abs(math.hypot(qx, qy) - radius + 1.0))
    foot = smooth(h - 5.0, h - 3.5, y) * (1 - smooth(radius, radius + 1.0, abs(x - w / 2) - (w / 2 - 2 * radius)))
    r, g, b, a = 24, 26, 44, 170
    r, g, b = r + (90 - r) * rim * 0.5, g + (100 - g) * rim * 0.5, b + (140 - b) * rim * 0.5
    r, g, b = r + (16 - r) * foot, g + (127 - g) * foot, b + (234 - b) * foot
    return r, g, b, inside * max(a, 255 * foot, 200 * rim)


def timer(x, y, w, h):
    return panel(x, y, w, h)


def secondary(x, y, w, h):
    return panel(x, y, w, h)


def clip(x, y, w, h):
    r, g, b, a = panel(x, y, w, h)
    # A round at the panel's left, beside the count.
    u, v = (x - 18) / 7, (y - h / 2) / 14
    body = abs(u) < 0.6 and -0.35 < v < 0.9
    tip = v <= -0.35 and math.hypot(u / 0.6, (v + 0.35) * 1.6) < 1.0
    if body or tip:
        return 230, 190, 90, 255 * (a / 255 if a > 0 else 0) if a > 0 else 0
    return r, g, b, a


IMAGES = {
    "logo.png": (128, 64, logo),
    "muzzleFlash.png": (64, 64, muzzle_flash),
    "particle1.png": (32, 32, particle),
    "smoke.png": (64, 64, smoke),
    "tracer.png": (8, 64, tracer),
    "hole_decal.png": (32, 32, hole_decal),
    "status_bar_shape.png": (128, 16, status_bar_shape),
    "offscreen.png": (32, 32, offscreen),
    "arrow.png": (32, 32, arrow),
    "timer.png": (128, 46, timer),
    "secondary.png": (176, 46, secondary),
    "clip.png": (116, 46, clip),
}

# Cube faces in +X -X +Y -Y +Z -Z order: direction of a texel (s, t in -1..1) on each face.
FACES = [
    lambda s, t: (1, -t, -s),
    lambda s, t: (-1, -t, s),
    lambda s, t: (s, 1, t),
    lambda s, t: (s, -1, -t),
    lambda s, t: (s, -t, 1),
    lambda s, t: (-s, -t, -1),
]


def sky(direction, blur):
    x, y, z = direction
    n = math.sqrt(x * x + y * y + z * z)
    up = y / n
    horizon = (200, 215, 235)
    zenith = (70, 120, 200)
    ground = (90, 85, 80)
    if up >= 0:
        t = up ** (0.6 + blur)
        c = [h + (zz - h) * t for h, zz in zip(horizon, zenith)]
    else:
        t = min(1.0, -up * 4)
        c = [h + (g - h) * t for h, g in zip(horizon, ground)]
    return (*c, 255)


def ktx2_cube(path, size, levels, blur_per_level):
    level_data = []
    for level in range(levels):
        s = max(size >> level, 1)
        data = bytearray()
        for face in FACES:
            for j in range(s):
                for i in range(s):
                    d = face((i + 0.5) / s * 2 - 1, (j + 0.5) / s * 2 - 1)
                    data += bytes(max(0, min(255, int(round(c)))) for c in sky(d, blur_per_level * level))
        level_data.append(bytes(data))

    # Basic data format descriptor: RGBA, BT.709 primaries, sRGB transfer, 8 bits a channel.
    samples = b""
    for index, channel in enumerate((0, 1, 2, 15 | 0x10)):
        samples += struct.pack("<HBB4sII", index * 8, 7, channel, b"\0\0\0\0", 0, 255)
    block = struct.pack("<IHH", 0, 2, 24 + len(samples)) + bytes((1, 1, 2, 0)) + bytes(4) + bytes((4, 0, 0, 0, 0, 0, 0, 0))
    dfd = struct.pack("<I", 4 + len(block) + len(samples)) + block + samples

    header_len = 80 + 24 * levels
    dfd_offset = header_len
    offset = dfd_offset + len(dfd)
    offset += (-offset) % 4
    placed = {}
    body = b""
    for level in reversed(range(levels)):  # smallest level first, as the container expects
        placed[level] = offset + len(body)
        body += level_data[level]
    header = b"\xabKTX 20\xbb\r\n\x1a\n"
    header += struct.pack("<9I", 43, 1, size, size, 0, 0, 6, levels, 0)
    header += struct.pack("<4I2Q", dfd_offset, len(dfd), 0, 0, 0, 0)
    for level in range(levels):
        n = len(level_data[level])
        header += struct.pack("<3Q", placed[level], n, n)
    padding = bytes(offset - dfd_offset - len(dfd))
    path.write_bytes(header + dfd + padding + body)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, (w, h, fn) in IMAGES.items():
        png(OUT / name, w, h, fn)
    ktx2_cube(OUT / "skybox_diffuse.ktx2", 8, 1, 0.0)
    ktx2_cube(OUT / "skybox_specular.ktx2", 32, 6, 0.4)
    for p in sorted(OUT.iterdir()):
        print(p.name, p.stat().st_size)


if __name__ == "__main__":
    main()
