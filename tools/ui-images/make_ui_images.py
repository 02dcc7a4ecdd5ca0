#!/usr/bin/env python3
"""Draws the toolkit's small interface images: the dialog and alert icons (information, success, warning,
error), the dialog's header band and the thin strip along the top of the main window. Run it after changing a shape or colour; it writes the PNG files into
libs/ui-toolkit/data/images, from where the build copies them into the program's data folder.

Pure Python (zlib only): every pixel is the coverage of 4 x 4 samples of the shapes below.
"""

import math
import os
import struct
import sys
import zlib

SAMPLES = 4


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples, 0 to 255."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def render(size, layers):
    """layers: (inside(x, y) -> bool, colour) painted in order over a transparent ground; x and y in 0..1."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0.0
            for colour, inside in layers:
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        x = (px + (sx + 0.5) / SAMPLES) / size
                        y = (py + (sy + 0.5) / SAMPLES) / size
                        hits += inside(x, y)
                cover = hits / (SAMPLES * SAMPLES) * colour[3] / 255.0
                # "over" with premultiplied accumulation
                r = colour[0] * cover + r * (1 - cover)
                g = colour[1] * cover + g * (1 - cover)
                b = colour[2] * cover + b * (1 - cover)
                a = cover + a * (1 - cover)
            if a > 0:
                row.append((round(r / a), round(g / a), round(b / a), round(a * 255)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def circle(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def rect(left, top, right, bottom):
    return lambda x, y: left <= x <= right and top <= y <= bottom


def segment(x0, y0, x1, y1, width):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2
    return inside


def triangle(points):
    (ax, ay), (bx, by), (cx, cy) = points

    def side(px, py, qx, qy, x, y):
        return (qx - px) * (y - py) - (qy - py) * (x - px)

    def inside(x, y):
        s1 = side(ax, ay, bx, by, x, y)
        s2 = side(bx, by, cx, cy, x, y)
        s3 = side(cx, cy, ax, ay, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


WHITE = (255, 255, 255, 255)
DARK = (40, 40, 40, 255)


def icons():
    blue = (0, 142, 207, 255)
    green = (120, 190, 32, 255)
    yellow = (255, 207, 0, 255)
    red = (237, 0, 7, 255)
    disc = circle(0.5, 0.5, 0.47)
    return {
        "dialog_info": [(blue, disc), (WHITE, circle(0.5, 0.28, 0.065)), (WHITE, rect(0.44, 0.40, 0.56, 0.76))],
        "dialog_success": [(green, disc), (WHITE, segment(0.27, 0.52, 0.43, 0.68, 0.1)),
                           (WHITE, segment(0.43, 0.68, 0.74, 0.34, 0.1))],
        "dialog_warning": [(yellow, triangle(((0.5, 0.05), (0.97, 0.92), (0.03, 0.92)))),
                           (DARK, rect(0.45, 0.33, 0.55, 0.66)), (DARK, circle(0.5, 0.78, 0.06))],
        "dialog_error": [(red, disc), (WHITE, segment(0.32, 0.32, 0.68, 0.68, 0.11)),
                         (WHITE, segment(0.68, 0.32, 0.32, 0.68, 0.11))],
    }


def band(width, height):
    """The header band: a blue that lightens from left to right, with a soft diagonal sheen."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            t = x / (width - 1)
            sheen = 0.08 * max(0.0, 1 - abs((x / width) - (y / height) - 0.2) * 3)
            r = 0 + 30 * t + 255 * sheen
            g = 90 + 52 * t + 255 * sheen
            b = 160 + 47 * t + 255 * sheen
            row.append((min(255, round(r)), min(255, round(g)), min(255, round(b)), 255))
        rows.append(row)
    return rows


def strip(width, height):
    """The window's top strip: the band's blue, lightening from left to right, a shade darker along its
    lower edge so that it stands off the screen below; stretched to the window's width."""
    rows = []
    for y in range(height):
        shade = 0.82 if y == height - 1 else 1.0
        row = []
        for x in range(width):
            t = x / (width - 1)
            r = (0 + 30 * t) * shade
            g = (90 + 52 * t) * shade
            b = (160 + 47 * t) * shade
            row.append((round(r), round(g), round(b), 255))
        rows.append(row)
    return rows


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "libs", "ui-toolkit", "data", "images")
    for name, layers in icons().items():
        for scale, suffix in ((1, ""), (2, "@200")):
            size = 32 * scale
            write_png(os.path.join(out, "ui-toolkit", "dialog", name + suffix + ".png"), size, size,
                      render(size, layers))
    write_png(os.path.join(out, "ui-toolkit", "flowband", "flowband_blue.png"), 256, 100, band(256, 100))
    write_png(os.path.join(out, "ui-toolkit", "flowband", "flowband_strip.png"), 256, 8, strip(256, 8))


if __name__ == "__main__":
    main()
