#!/usr/bin/env python3
"""Draws the panel's loading mark: a rounded square in the panel's violet-to-cyan gradient with a
white ring, 128 x 128 RGBA, anti-aliased by 4 x 4 supersampling. Writes a PNG with the standard
library alone (zlib, struct), so the picture can be remade on any machine:

    python3 tools/art/make_loading_mark.py native/panel_view/loading-mark.png
"""
import math
import struct
import sys
import zlib

SIZE = 128
SUB = 4


def coverage(x, y):
    """Returns (square, ring) coverage at a sample point in mark coordinates 0..SIZE."""
    radius = 30.0
    inset = 4.0
    lo, hi = inset, SIZE - inset
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    inside = (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius and lo <= x <= hi and lo <= y <= hi
    d = math.hypot(x - SIZE / 2, y - SIZE / 2)
    ring = 25.0 <= d <= 37.0
    return inside, ring


def colour_at(x, y):
    t = (x + y) / (2 * SIZE)
    start, end = (139, 108, 255), (51, 182, 255)
    return tuple(s + (e - s) * t for s, e in zip(start, end))


def pixels():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type none
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    inside, ring = coverage(x, y)
                    if not inside:
                        continue
                    r, g, b = (255.0, 255.0, 255.0) if ring else colour_at(x, y)
                    acc[0] += r
                    acc[1] += g
                    acc[2] += b
                    acc[3] += 1
            n = acc[3]
            if n == 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / n), round(acc[1] / n), round(acc[2] / n), round(255 * n / (SUB * SUB))])
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels(), 9)) + chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
