"""Writes public/logo.png and public/bg.png, the page's raster artwork.

Drawn from signed distances so edges are anti-aliased without an imaging
library; run with python3 from any folder.
"""
import math
import struct
import zlib
from pathlib import Path

PUBLIC = Path(__file__).resolve().parent.parent / "public"


def png(path, width, height, rows, channels):
    """rows: one bytes object per scan line. Each line takes the filter that
    leaves the smallest residuals, which keeps smooth gradients small."""
    def paeth(a, b, c):
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        return a if pa <= pb and pa <= pc else (b if pb <= pc else c)

    raw = bytearray()
    previous = bytes(width * channels)
    for line in rows:
        candidates = []
        for kind in range(5):
            out = bytearray([kind])
            for i, x in enumerate(line):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
                out.append((x - predictor) & 0xFF)
            candidates.append(out)
        raw += min(candidates, key=lambda o: sum(v if v < 128 else 256 - v for v in o[1:]))
        previous = line

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    colour_type = {3: 2, 4: 6}[channels]
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                     + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def rounded_box(x, y, cx, cy, half_w, half_h, radius):
    qx = abs(x - cx) - half_w + radius
    qy = abs(y - cy) - half_h + radius
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius


def coverage(distance):
    return min(max(0.5 - distance, 0.0), 1.0)


def over(dst, colour, alpha):
    """Source-over of a straight-alpha RGBA pixel."""
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a == 0:
        return (0, 0, 0, 0)
    mix = lambda s, d: (s * alpha + d * a * (1 - alpha)) / out_a
    return (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), out_a)


def logo(size=256):
    s = size / 256
    rows = []
    for y in range(size):
        line = bytearray()
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            t = (px + py) / (2 * size)
            blue = (10 + (0 - 10) * t, 95 + (45 - 95) * t, 168 + (82 - 168) * t)
            p = over((0, 0, 0, 0), blue, coverage(rounded_box(px, py, 128 * s, 128 * s, 120 * s, 120 * s, 52 * s)))
            p = over(p, (255, 255, 255), 0.35 * coverage(rounded_box(px, py, 146 * s, 124 * s, 44 * s, 58 * s, 10 * s)))
            p = over(p, (255, 255, 255), coverage(rounded_box(px, py, 114 * s, 108 * s, 44 * s, 58 * s, 10 * s)))
            for line_y, half in ((92, 26), (112, 20), (132, 24)):
                p = over(p, (156, 195, 230), coverage(rounded_box(px, py, (96 + half) * s, line_y * s, half * s, 4 * s, 4 * s)))
            p = over(p, (34, 197, 94), coverage(math.hypot(px - 168 * s, py - 172 * s) - 34 * s))
            # The check mark: two strokes of the circle's badge.
            for (x1, y1, x2, y2) in ((152, 172, 163, 183), (163, 183, 184, 160)):
                x1, y1, x2, y2 = (v * s for v in (x1, y1, x2, y2))
                dx, dy = x2 - x1, y2 - y1
                h = min(max(((px - x1) * dx + (py - y1) * dy) / (dx * dx + dy * dy), 0), 1)
                p = over(p, (255, 255, 255), coverage(math.hypot(px - x1 - h * dx, py - y1 - h * dy) - 7 * s))
            line += bytes((round(p[0]), round(p[1]), round(p[2]), round(p[3] * 255)))
        rows.append(bytes(line))
    png(PUBLIC / "logo.png", size, size, rows, 4)


def background(width=704, height=384):
    blobs = [  # centre x, centre y, radius, colour, strength
        (0.18, 0.25, 0.45, (125, 211, 252), 0.55),
        (0.82, 0.70, 0.55, (0, 74, 135), 0.35),
        (0.60, 0.10, 0.35, (165, 180, 252), 0.45),
    ]
    rows = []
    for y in range(height):
        line = bytearray()
        for x in range(width):
            u, v = x / width, y / height
            t = 0.5 * (u + v)
            colour = [248 + (226 - 248) * t, 250 + (236 - 250) * t, 252 + (247 - 252) * t]
            for bx, by, radius, tint, strength in blobs:
                d = math.hypot((u - bx) * width / height, v - by) / radius
                w = strength * math.exp(-3 * d * d)
                colour = [c + (k - c) * w for c, k in zip(colour, tint)]
            line += bytes(round(c) for c in colour)
        rows.append(bytes(line))
    png(PUBLIC / "bg.png", width, height, rows, 3)


if __name__ == "__main__":
    logo()
    background()
