#!/usr/bin/env python3
"""Draws twinpane's icons: two panes side by side, a deleted line tinted on the left and an
added line on the right, on a rounded slate square.

Every shape is a rounded rectangle drawn from its signed distance, which gives smooth edges at
any size without supersampling. Writes the PNG sizes the window and the desktop use, the square
logo set, and .ico and .icns containers that hold PNG images. Needs only Python 3.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

SLATE = (0x3B, 0x4A, 0x5E)
PAPER = (0xF7, 0xF3, 0xE8)
TEXT = (0xA3, 0xAB, 0xB5)
DELETED = (0xBE, 0x89, 0x89)
ADDED = (0x89, 0xBE, 0x91)

# (x0, y0, x1, y1, corner radius, colour) in units of the icon's side, painted in order.
LEFT, RIGHT = (0.15, 0.49), (0.51, 0.85)
ROWS = [(0.29, 0.80, TEXT, TEXT), (0.39, 0.60, TEXT, TEXT), (0.49, 0.90, DELETED, ADDED),
        (0.59, 0.70, TEXT, TEXT), (0.69, 0.50, TEXT, TEXT)]


def shapes():
    result = [(0.05, 0.05, 0.95, 0.95, 0.18, SLATE),
              (LEFT[0], 0.19, LEFT[1], 0.81, 0.035, PAPER),
              (RIGHT[0], 0.19, RIGHT[1], 0.81, 0.035, PAPER)]
    for y, length, left_colour, right_colour in ROWS:
        for (x0, x1), colour in ((LEFT, left_colour), (RIGHT, right_colour)):
            inner = x1 - x0 - 0.08
            result.append((x0 + 0.04, y - 0.025, x0 + 0.04 + inner * length, y + 0.025, 0.02,
                           colour))
    return result


def rounded_rect_distance(px, py, box):
    x0, y0, x1, y1, radius = box[:5]
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius
    dx, dy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(dx, 0.0), max(dy, 0.0))
    return outside + min(max(dx, dy), 0.0) - radius


def render(size):
    boxes = [tuple(v * size if i < 5 else v for i, v in enumerate(box)) for box in shapes()]
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            r = g = b = a = 0.0
            for box in boxes:
                coverage = min(max(0.5 - rounded_rect_distance(x + 0.5, y + 0.5, box), 0.0), 1.0)
                if coverage == 0.0:
                    continue
                colour = box[5]
                out = coverage + a * (1 - coverage)
                r = (colour[0] * coverage + r * a * (1 - coverage)) / out
                g = (colour[1] * coverage + g * a * (1 - coverage)) / out
                b = (colour[2] * coverage + b * a * (1 - coverage)) / out
                a = out
            row += bytes((round(r), round(g), round(b), round(a * 255)))
        rows.append(bytes(row))
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    # Each entry may hold a whole PNG; a size of 256 is written as 0.
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + entries + data


def icns(images):
    body = b"".join(kind + struct.pack(">I", len(image) + 8) + image for kind, image in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    cache = {}

    def image(size):
        if size not in cache:
            cache[size] = png(render(size))
        return cache[size]

    def write(name, data):
        with open(os.path.join(HERE, name), "wb") as handle:
            handle.write(data)

    write("32x32.png", image(32))
    write("128x128.png", image(128))
    write("128x128@2x.png", image(256))
    write("icon.png", image(512))
    for side in (30, 44, 71, 89, 107, 142, 150, 284, 310):
        write(f"square-{side}x{side}.png", image(side))
    write("icon.ico", ico([(size, image(size)) for size in (16, 32, 48, 256)]))
    write("icon.icns", icns([(b"icp4", image(16)), (b"icp5", image(32)), (b"ic07", image(128)),
                             (b"ic08", image(256)), (b"ic09", image(512))]))


if __name__ == "__main__":
    main()
