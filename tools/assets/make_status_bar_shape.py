#!/usr/bin/env python3
"""Draws images/status_bar_shape.png, the shape of the bars above targets. Channels: alpha is the
coverage of the whole outline; where red exceeds green the pixel is the bar's body and red is its
shading; elsewhere it is the rim and green is its brightness."""
import math
import struct
import zlib
from pathlib import Path

WIDTH, HEIGHT = 128, 16
RADIUS = HEIGHT / 2
RIM = 2.0


def capsule_distance(x, y):
    cx = min(max(x, RADIUS), WIDTH - RADIUS)
    return math.hypot(x - cx, y - HEIGHT / 2) - RADIUS


def pixel(px, py):
    x, y = px + 0.5, py + 0.5
    d = capsule_distance(x, y)
    alpha = min(max(0.5 - d, 0.0), 1.0)
    if d < -RIM:
        # Body: lit from above, darker towards the bottom edge.
        shade = 1.0 - 0.35 * (y / HEIGHT)
        return (round(255 * shade), 0, 0, round(255 * alpha))
    # Rim: bright on the upper half, a shadow below.
    brightness = 0.85 if y < HEIGHT / 2 else 0.25
    return (0, round(255 * brightness), 0, round(255 * alpha))


def png(width, height, rows):
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    rows = [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    out = Path(__file__).resolve().parents[2] / "assets" / "images" / "status_bar_shape.png"
    out.write_bytes(png(WIDTH, HEIGHT, rows))
    print("wrote", out)


if __name__ == "__main__":
    main()
