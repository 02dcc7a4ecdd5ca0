#!/usr/bin/env python3
"""Draws the toolkit's small interface images: the dialog and alert icons (information, success, warning,
error), the dialog's header band and the thin strip along the top of the main window; and the program's
pictures: the start screen's tile pictures and logo, the camera overview cards' pictures and the cloud
provider's brand image. Run it after changing a shape or colour; it writes the toolkit's PNG files into
libs/ui-toolkit/data/images and the program's into products/fendra/data/images, from where the build copies
them into the program's data folder. The program's pictures come in every scale the loader asks for
("name@100.png" to "name@200.png").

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


def render_scaled(width, height, scale, layers):
    """Like render, for a picture of width x height points drawn at `scale` pixels per point: the shapes take
    point coordinates (x from 0 to width, y from 0 to height)."""
    pw, ph = round(width * scale), round(height * scale)
    rows = []
    for py in range(ph):
        row = []
        for px in range(pw):
            r = g = b = a = 0.0
            for colour, inside in layers:
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        hits += inside((px + (sx + 0.5) / SAMPLES) / scale, (py + (sy + 0.5) / SAMPLES) / scale)
                if hits == 0:
                    continue
                cover = hits / (SAMPLES * SAMPLES) * colour[3] / 255.0
                r = colour[0] * cover + r * (1 - cover)
                g = colour[1] * cover + g * (1 - cover)
                b = colour[2] * cover + b * (1 - cover)
                a = cover + a * (1 - cover)
            row.append((round(r / a), round(g / a), round(b / a), round(a * 255)) if a > 0 else (0, 0, 0, 0))
        rows.append(row)
    return rows


def rounded(left, top, right, bottom, radius):
    def inside(x, y):
        if not (left <= x <= right and top <= y <= bottom):
            return False
        cx = min(max(x, left + radius), right - radius)
        cy = min(max(y, top + radius), bottom - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    return inside


def ring(cx, cy, outer, inner):
    return lambda x, y: inner ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= outer ** 2


def union(*shapes):
    return lambda x, y: any(shape(x, y) for shape in shapes)


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


def camera_shape(cx, cy, size):
    """A box camera seen from the side in outline, on a wall arm: body, lens hood, lens and arm."""
    s = size
    body = rounded(cx - 0.42 * s, cy - 0.22 * s, cx + 0.28 * s, cy + 0.12 * s, 0.06 * s)
    hollow = rounded(cx - 0.36 * s, cy - 0.16 * s, cx + 0.22 * s, cy + 0.06 * s, 0.03 * s)
    hood = triangle(((cx + 0.28 * s, cy - 0.18 * s), (cx + 0.44 * s, cy - 0.26 * s), (cx + 0.28 * s, cy + 0.08 * s)))
    lens = circle(cx + 0.08 * s, cy - 0.05 * s, 0.06 * s)
    arm = union(segment(cx - 0.12 * s, cy + 0.12 * s, cx - 0.12 * s, cy + 0.30 * s, 0.07 * s),
                segment(cx - 0.12 * s, cy + 0.30 * s, cx - 0.38 * s, cy + 0.30 * s, 0.07 * s),
                rect(cx - 0.44 * s, cy + 0.20 * s, cx - 0.38 * s, cy + 0.40 * s))
    return union(minus(body, hollow), hood, lens, arm)


def start_pictures():
    """The tiles' pictures, 120 x 96 points: one camera for the single camera assistant, a site plan with
    three cameras for the projects."""
    single = camera_shape(60, 44, 92)
    plan = minus(rounded(8, 8, 112, 88, 6), rounded(13, 13, 107, 83, 3))
    walls = union(segment(60, 10, 60, 50, 4), segment(10, 50, 80, 50, 4))
    cameras = union(camera_shape(32, 30, 34), camera_shape(86, 30, 34), camera_shape(46, 70, 34))
    project = union(plan, walls, cameras)
    colours = {"white-active": WHITE, "grey": (82, 95, 107, 255), "blue": (191, 230, 247, 255)}
    pictures = {}
    for state, colour in colours.items():
        pictures["start/single-mode-" + state] = (120, 96, [(colour, single)])
        pictures["start/project-mode-" + state] = (120, 96, [(colour, project)])
    return pictures


def card_pictures():
    """The camera overview cards' pictures, 32 x 32 points in black outline: a gear (basic setup), a
    picture with a mountain and the sun (image settings), a cloud (the cloud portal), a target (calibration)."""
    black = (0, 0, 0, 255)

    def gear(x, y):
        dx, dy = x - 16, y - 16
        r = math.hypot(dx, dy)
        teeth = 12.5 if math.cos(8 * math.atan2(dy, dx)) > 0.2 else 10.0
        return 5.0 <= r <= teeth

    picture = union(minus(rounded(3, 6, 29, 26, 2.5), rounded(5.5, 8.5, 26.5, 23.5, 1)),
                    triangle(((6, 23), (14, 12), (21, 23))), triangle(((15, 23), (20, 16), (26, 23))),
                    circle(22, 12.5, 2.5))
    cloud = minus(union(circle(11, 19, 6), circle(17, 14, 7.5), circle(23, 19, 6), rect(11, 19, 23, 25)),
                  union(circle(11, 19, 4), circle(17, 14, 5.5), circle(23, 19, 4), rect(11, 17, 23, 23)))
    target = union(ring(16, 16, 13, 11), ring(16, 16, 7.5, 5.5), circle(16, 16, 2),
                   rect(15, 0.5, 17, 7), rect(15, 25, 17, 31.5), rect(0.5, 15, 7, 17), rect(25, 15, 31.5, 17))
    return {
        "configuration/BasicSettingsBlack": (32, 32, [(black, gear)]),
        "configuration/ImageSettingsBlack": (32, 32, [(black, picture)]),
        "configuration/RelvaneBlack": (32, 32, [(black, cloud)]),
        "configuration/CalibrationBlack": (32, 32, [(black, target)]),
    }


# Stroke letters on a grid of 4 x 6 units: (x0, y0, x1, y1) per stroke.
LETTERS = {
    "V": [(0, 0, 2, 6), (2, 6, 4, 0)],
    "A": [(0, 6, 2, 0), (2, 0, 4, 6), (1, 3.6, 3, 3.6)],
    "R": [(0, 0, 0, 6), (0, 0, 3, 0), (3, 0, 4, 1), (4, 1, 4, 2), (4, 2, 3, 3), (3, 3, 0, 3), (1.5, 3, 4, 6)],
    "N": [(0, 6, 0, 0), (0, 0, 4, 6), (4, 6, 4, 0)],
    "E": [(4, 0, 0, 0), (0, 0, 0, 6), (0, 6, 4, 6), (0, 3, 3, 3)],
    "T": [(0, 0, 4, 0), (2, 0, 2, 6)],
    "H": [(0, 0, 0, 6), (4, 0, 4, 6), (0, 3, 4, 3)],
    "D": [(0, 0, 0, 6), (0, 0, 2.5, 0), (2.5, 0, 4, 1.5), (4, 1.5, 4, 4.5), (4, 4.5, 2.5, 6), (2.5, 6, 0, 6)],
    "O": [(1, 0, 3, 0), (3, 0, 4, 1), (4, 1, 4, 5), (4, 5, 3, 6), (3, 6, 1, 6), (1, 6, 0, 5), (0, 5, 0, 1), (0, 1, 1, 0)],
    "P": [(0, 6, 0, 0), (0, 0, 3, 0), (3, 0, 4, 1), (4, 1, 4, 2), (4, 2, 3, 3), (3, 3, 0, 3)],
    "B": [(0, 0, 0, 6), (0, 0, 3, 0), (3, 0, 4, 0.75), (4, 0.75, 4, 2.25), (4, 2.25, 3, 3), (0, 3, 3, 3), (3, 3, 4, 3.75),
          (4, 3.75, 4, 5.25), (4, 5.25, 3, 6), (3, 6, 0, 6)],
    "X": [(0, 0, 4, 6), (4, 0, 0, 6)],
}


def word(text, left, top, unit, width):
    strokes = []
    x = left
    for letter in text:
        for x0, y0, x1, y1 in LETTERS[letter]:
            strokes.append(segment(x + x0 * unit, top + y0 * unit, x + x1 * unit, top + y1 * unit, width))
        x += 6 * unit
    return union(*strokes)


def logo_picture():
    """The maker's logo, 108 x 24 points: a blue disc with a white chevron and the name in dark grey."""
    blue = (0, 142, 207, 255)
    mark = [(blue, circle(12, 12, 11)), (WHITE, segment(7, 7.5, 12, 17, 2.6)), (WHITE, segment(12, 17, 17, 7.5, 2.6))]
    return {"varneth-logo": (108, 24, mark + [((82, 95, 107, 255), word("VARNETH", 28, 6.5, 1.8, 1.7))])}


def brand_picture():
    """The cloud provider's mark and name, 120 x 32 points: an open box of four blue rhombi above a lid line,
    and beside it the name in dark grey, so that the start page's "Welcome to" above it reads whole."""
    blue = (0, 97, 254, 255)

    def rhombus(cx, cy, w, h):
        return lambda x, y: abs(x - cx) / w + abs(y - cy) / h <= 1

    cx = 22
    box = union(rhombus(cx - 8, 8.5, 7.2, 4.4), rhombus(cx + 8, 8.5, 7.2, 4.4), rhombus(cx - 8, 17.3, 7.2, 4.4),
                rhombus(cx + 8, 17.3, 7.2, 4.4))
    lid = union(segment(cx - 12, 24.5, cx, 27, 1.6), segment(cx, 27, cx + 12, 24.5, 1.6))
    name = word("DROPBOX", 45, 10.9, 1.7, 1.7)
    return {"dropbox_brand": (120, 32, [(blue, box), (blue, lid), ((60, 65, 72, 255), name)])}


def program_pictures():
    pictures = {}
    for group in (start_pictures(), card_pictures(), logo_picture(), brand_picture()):
        pictures.update(group)
    return pictures


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "libs", "ui-toolkit", "data", "images")
    program = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "products", "fendra", "data", "images")
    for name, (width, height, layers) in program_pictures().items():
        for percentage in (100, 125, 150, 175, 200):
            write_png(os.path.join(program, "%s@%d.png" % (name, percentage)), round(width * percentage / 100),
                      round(height * percentage / 100), render_scaled(width, height, percentage / 100, layers))
    for name, layers in icons().items():
        for scale, suffix in ((1, ""), (2, "@200")):
            size = 32 * scale
            write_png(os.path.join(out, "ui-toolkit", "dialog", name + suffix + ".png"), size, size,
                      render(size, layers))
    write_png(os.path.join(out, "ui-toolkit", "flowband", "flowband_blue.png"), 256, 100, band(256, 100))
    write_png(os.path.join(out, "ui-toolkit", "flowband", "flowband_strip.png"), 256, 8, strip(256, 8))


if __name__ == "__main__":
    main()
