#!/usr/bin/env python3
"""Draws the uninstaller's images from code and writes them under resources/:

  TavrelUninstall.ico  the application icon: 16, 24, 32 and 48 pixels at 4, 8 and 32 bits per
                       pixel, and 256 pixels at 32 bits (stored as PNG, as Windows Vista and later
                       expect for that size)
  SideBanner.bmp       the 164 x 346 pixel, 24-bit banner at the left of the finished page

The emblem is a heater shield with a bold gold "T". Each icon size has its own geometry snapped
to the pixel grid (the small sizes are drawn, not shrunk), so straight edges stay crisp and only
curves are antialiased. Shapes are polygons filled with exact horizontal coverage on 16
sub-scanlines per pixel row.

Only the Python standard library is used, and nothing depends on time, randomness or the
platform: running the script again writes byte-identical files.

Usage: python3 scripts/make-images.py [output folder]   (default: resources/ of the repository)
"""

import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------------------------
# Colours (sRGB, 0..1)


def rgb(hex_text):
    value = int(hex_text, 16)
    return ((value >> 16) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0)


def mix(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t)


def clamp01(v):
    return 0.0 if v < 0.0 else (1.0 if v > 1.0 else v)


RIM = rgb("11264A")             # dark navy edge: keeps the shield readable on light and dark
FIELD_TOP = rgb("3476C2")       # the shield's field, lit from the top left
FIELD_BOTTOM = rgb("1B4382")
FIELD_SHADE = rgb("173A72")     # the right half of the field, from 24 pixels up
BEVEL = rgb("6FA6E4")           # thin light line just inside the rim
GOLD_TOP = rgb("FFE08A")        # the letter
GOLD_BOTTOM = rgb("F0A93A")
GOLD_EDGE = rgb("B8741E")
SHADOW = rgb("0A1830")

# ---------------------------------------------------------------------------------------------
# Geometry


def cubic(p0, p1, p2, p3, steps):
    """Points of a cubic Bezier curve, without its first point."""
    points = []
    for i in range(1, steps + 1):
        t = i / steps
        u = 1.0 - t
        a, b, c, d = u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t
        points.append((a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0],
                       a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]))
    return points


def shield(left, top, right, bottom, shoulder, steps=24):
    """A heater shield with sharp top corners: flat top, straight sides down to `shoulder`, then
    two curves meeting in a point at the bottom centre. Clockwise in screen coordinates; the
    top-left and top-right corners are the first two points (see `round_top`)."""
    cx = (left + right) / 2.0
    half = (right - left) / 2.0
    depth = bottom - shoulder
    points = [(left, top), (right, top), (right, shoulder)]
    points += cubic((right, shoulder), (right, shoulder + depth * 0.52),
                    (cx + half * 0.52, bottom - depth * 0.22), (cx, bottom), steps)
    points += cubic((cx, bottom), (cx - half * 0.52, bottom - depth * 0.22),
                    (left, shoulder + depth * 0.52), (left, shoulder), steps)
    return dedupe(points)


def round_top(points, radius, steps=6):
    """Rounds the two top corners of a `shield` outline (or of one moved inwards by `inset`)."""
    if radius <= 0.0:
        return points
    (x0, y0), (x1, _) = points[0], points[1]
    k = 0.5522847498 * radius
    left = cubic((x0, y0 + radius), (x0, y0 + radius - k), (x0 + radius - k, y0),
                 (x0 + radius, y0), steps)
    right = cubic((x1 - radius, y0), (x1 - radius + k, y0), (x1, y0 + radius - k),
                  (x1, y0 + radius), steps)
    return dedupe([(x0, y0 + radius)] + left + right + points[2:])


def dedupe(points):
    result = []
    for p in points:
        if not result or abs(p[0] - result[-1][0]) + abs(p[1] - result[-1][1]) > 1e-9:
            result.append(p)
    if abs(result[0][0] - result[-1][0]) + abs(result[0][1] - result[-1][1]) <= 1e-9:
        result.pop()
    return result


def inset(points, distance):
    """Moves every edge of a convex, clockwise polygon inwards by `distance` (mitred corners)."""
    n = len(points)
    lines = []
    for i in range(n):
        (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
        dx, dy = x1 - x0, y1 - y0
        length = (dx * dx + dy * dy) ** 0.5
        nx, ny = -dy / length, dx / length          # inward for clockwise on a y-down screen
        lines.append(((x0 + nx * distance, y0 + ny * distance), (dx, dy)))
    result = []
    for i in range(n):
        (p, d), (q, e) = lines[i - 1], lines[i]
        cross = d[0] * e[1] - d[1] * e[0]
        if abs(cross) < 1e-12:
            result.append(q)
            continue
        t = ((q[0] - p[0]) * e[1] - (q[1] - p[1]) * e[0]) / cross
        result.append((p[0] + d[0] * t, p[1] + d[1] * t))
    return result


def translate(points, dx, dy):
    return [(x + dx, y + dy) for x, y in points]


# ---------------------------------------------------------------------------------------------
# Rasterising


SUBSCANLINES = 16


def coverage(polygons, width, height):
    """Area of each pixel inside the polygons (even-odd), exact across and sampled on 16
    sub-scanlines down each pixel row."""
    edges = []
    for poly in polygons:
        for i in range(len(poly)):
            (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % len(poly)]
            if y0 != y1:
                edges.append((x0, y0, x1, y1) if y0 < y1 else (x1, y1, x0, y0))
    result = [0.0] * (width * height)
    weight = 1.0 / SUBSCANLINES
    for row in range(height):
        partial = [0.0] * (width + 2)
        steps = [0.0] * (width + 2)
        touched = False
        for k in range(SUBSCANLINES):
            y = row + (k + 0.5) * weight
            xs = sorted(x0 + (y - y0) * (x1 - x0) / (y1 - y0)
                        for x0, y0, x1, y1 in edges if y0 <= y < y1)
            for j in range(0, len(xs) - 1, 2):
                touched = True
                for x, sign in ((xs[j], weight), (xs[j + 1], -weight)):
                    x = min(max(x, 0.0), float(width))
                    cell = int(x)
                    partial[cell] += sign * (cell + 1 - x)
                    steps[cell + 1] += sign
        if not touched:
            continue
        running = 0.0
        base = row * width
        for col in range(width):
            running += steps[col]
            result[base + col] = clamp01(running + partial[col])
    return result


def threshold(cover, level=0.5):
    return [1.0 if c >= level else 0.0 for c in cover]


def box_blur(values, width, height, radius, passes=3):
    """Separable box blur, repeated to approach a Gaussian; used for soft shadows."""
    for _ in range(passes):
        for horizontal in (True, False):
            out = [0.0] * (width * height)
            lines, length = (height, width) if horizontal else (width, height)
            for line in range(lines):
                idx = [(line * width + i) if horizontal else (i * width + line)
                       for i in range(length)]
                src = [values[i] for i in idx]
                total = 0.0
                window = 2 * radius + 1
                prefix = [0.0]
                for v in src:
                    total += v
                    prefix.append(total)
                for i in range(length):
                    lo, hi = max(0, i - radius), min(length, i + radius + 1)
                    out[idx[i]] = (prefix[hi] - prefix[lo]) / window
            values = out
    return values


class Canvas:
    """Premultiplied RGBA in floats; layers are painted over it with `fill`."""

    def __init__(self, width, height, background=None):
        self.width, self.height = width, height
        n = width * height
        if background is None:
            self.r, self.g, self.b, self.a = [0.0] * n, [0.0] * n, [0.0] * n, [0.0] * n
        else:
            self.r, self.g, self.b, self.a = [0.0] * n, [0.0] * n, [0.0] * n, [1.0] * n
            self.fill([1.0] * n, background)

    def fill(self, cover, paint, opacity=1.0):
        """Paints `paint` (a colour, or a function of the pixel centre giving one) through the
        coverage mask."""
        w = self.width
        constant = not callable(paint)
        for i, c in enumerate(cover):
            if c <= 0.0:
                continue
            alpha = c * opacity
            colour = paint if constant else paint((i % w) + 0.5, (i // w) + 0.5)
            keep = 1.0 - alpha
            self.r[i] = colour[0] * alpha + self.r[i] * keep
            self.g[i] = colour[1] * alpha + self.g[i] * keep
            self.b[i] = colour[2] * alpha + self.b[i] * keep
            self.a[i] = alpha + self.a[i] * keep

    def pixels(self):
        """Straight (not premultiplied) RGBA bytes, row by row from the top."""
        out = bytearray()
        for i in range(self.width * self.height):
            a = self.a[i]
            if a <= 0.0:
                out += b"\0\0\0\0"
                continue
            out += bytes((to_byte(self.r[i] / a), to_byte(self.g[i] / a), to_byte(self.b[i] / a),
                          to_byte(a)))
        return bytes(out)


def to_byte(v):
    return int(clamp01(v) * 255.0 + 0.5)


# ---------------------------------------------------------------------------------------------
# The emblem

# Per icon size, in pixels of that size: the shield's box, where its sides start to curve, its
# corner radius and rim width; the letter's crossbar box and stem box; and which details show.
EMBLEM_SIZES = {
    16: dict(shield=(1, 0, 15, 16), shoulder=8, corner=1.0, rim=1,
             bar=(4, 3, 12, 5), stem=(7, 5, 9, 12), bevel=False, split=False, shadow=0),
    24: dict(shield=(2, 1, 22, 24), shoulder=12, corner=1.5, rim=1,
             bar=(6, 5, 18, 8), stem=(10, 8, 14, 18), bevel=False, split=True, shadow=0),
    32: dict(shield=(2, 1, 30, 32), shoulder=16, corner=2.0, rim=2,
             bar=(8, 6, 24, 10), stem=(14, 10, 18, 25), bevel=True, split=True, shadow=0),
    48: dict(shield=(4, 2, 44, 47), shoulder=23, corner=3.0, rim=2,
             bar=(12, 9, 36, 15), stem=(21, 15, 27, 37), bevel=True, split=True, shadow=1),
}


def emblem_geometry(size):
    if size in EMBLEM_SIZES:
        return EMBLEM_SIZES[size]
    # Large sizes follow the 48-pixel drawing, scaled, with finer rim and bevel proportions.
    s = size / 48.0
    g = EMBLEM_SIZES[48]
    scale = lambda box: tuple(v * s for v in box)
    return dict(shield=scale(g["shield"]), shoulder=g["shoulder"] * s, corner=g["corner"] * s,
                rim=1.6 * s, bar=scale(g["bar"]), stem=scale(g["stem"]), bevel=True, split=True,
                shadow=s)


def letter(geo):
    """The "T": crossbar and stem as one outline, the crossbar's ends cut slightly inwards at the
    bottom at larger sizes, which gives the letter a chiselled look."""
    bl, bt, br, bb = geo["bar"]
    sl, _, sr, sb = geo["stem"]
    cut = (bb - bt) * 0.35 if geo["shield"][2] - geo["shield"][0] > 60 else 0.0
    return [(bl, bt), (br, bt), (br - cut, bb), (sr, bb), (sr, sb), (sl, sb), (sl, bb),
            (bl + cut, bb)]


def draw_emblem(canvas, geo, offset=(0.0, 0.0), flat=None):
    """Paints the emblem. `flat` gives the palette colours of the 16-colour drawing (no
    gradients, coverage thresholded); otherwise it is drawn in full colour."""
    w, h = canvas.width, canvas.height
    ox, oy = offset
    left, top, right, bottom = geo["shield"]
    sharp = translate(shield(left, top, right, bottom, geo["shoulder"]), ox, oy)
    corner, rim = geo["corner"], geo["rim"]
    outer = round_top(sharp, corner)
    field = round_top(inset(sharp, rim), corner - rim * 0.6)
    mark = translate(letter(geo), ox, oy)
    cx = (left + right) / 2.0 + ox

    if flat is not None:
        canvas.fill(threshold(coverage([outer], w, h)), flat["rim"])
        canvas.fill(threshold(coverage([field], w, h)), flat["field"])
        if geo["split"]:
            canvas.fill(threshold(coverage([clip_right(field, cx)], w, h)), flat["shade"])
        canvas.fill(threshold(coverage([mark], w, h)), flat["letter"])
        return

    if geo["shadow"]:
        radius = max(1, int(round(geo["shadow"] * 1.2)))
        drop = box_blur(coverage([translate(outer, 0, geo["shadow"] * 1.0)], w, h), w, h, radius)
        canvas.fill(drop, SHADOW, 0.45)

    top_y, bottom_y = top + oy, bottom + oy

    def field_paint(x, y):
        t = clamp01((y - top_y) / (bottom_y - top_y))
        colour = mix(FIELD_TOP, FIELD_BOTTOM, t)
        if geo["split"] and x > cx:
            colour = mix(colour, FIELD_SHADE, 0.55)
        return colour

    canvas.fill(coverage([outer], w, h), RIM)
    canvas.fill(coverage([field], w, h), field_paint)
    if geo["bevel"]:
        # A light line just inside the rim lifts the field off the dark edge.
        line = geo["rim"] * 0.5 if geo["rim"] > 2 else 1.0
        ring = coverage([field, round_top(inset(sharp, rim + line), corner - rim - line)], w, h)
        canvas.fill(ring, BEVEL, 0.55)

    bar_top, stem_bottom = geo["bar"][1] + oy, geo["stem"][3] + oy

    def gold(x, y):
        return mix(GOLD_TOP, GOLD_BOTTOM, clamp01((y - bar_top) / (stem_bottom - bar_top)))

    width = right - left
    unit = width / 28.0
    if width > 20:
        canvas.fill(coverage([translate(mark, unit * 0.9, unit * 1.1)], w, h), SHADOW, 0.55)
    canvas.fill(coverage([mark], w, h), gold)
    if width > 30:
        # The letter's right and lower edges in a deeper gold give it some relief.
        edge = max(1.0, unit * 0.7)
        inner = coverage([translate(mark, -edge, -edge)], w, h)
        rims = [a * (1.0 - b) for a, b in zip(coverage([mark], w, h), inner)]
        canvas.fill(rims, GOLD_EDGE, 0.6)


def clip_right(points, x_cut):
    """The part of a polygon right of a vertical line (Sutherland-Hodgman, one edge)."""
    result = []
    n = len(points)
    for i in range(n):
        p, q = points[i], points[(i + 1) % n]
        p_in, q_in = p[0] >= x_cut, q[0] >= x_cut
        if p_in:
            result.append(p)
        if p_in != q_in:
            t = (x_cut - p[0]) / (q[0] - p[0])
            result.append((x_cut, p[1] + (q[1] - p[1]) * t))
    return result


# The standard 16-colour palette, in the order Windows uses for 4-bit bitmaps.
VGA = [rgb(c) for c in ("000000", "800000", "008000", "808000", "000080", "800080", "008080",
                        "C0C0C0", "808080", "FF0000", "00FF00", "FFFF00", "0000FF", "FF00FF",
                        "00FFFF", "FFFFFF")]
FLAT_COLOURS = dict(rim=VGA[0], field=VGA[12], shade=VGA[4], letter=VGA[11])


def icon_rgba(size):
    canvas = Canvas(size, size)
    draw_emblem(canvas, emblem_geometry(size))
    return canvas.pixels()


def icon_16_colours(size):
    canvas = Canvas(size, size)
    draw_emblem(canvas, emblem_geometry(size), flat=FLAT_COLOURS)
    return canvas.pixels()


# ---------------------------------------------------------------------------------------------
# The side banner

BANNER_WIDTH, BANNER_HEIGHT = 164, 346
BANNER_TOP = rgb("23548F")
BANNER_BOTTOM = rgb("0C2242")
BANNER_GLOW = rgb("5E95D4")

# 4 x 4 ordered dither, so the long, slow gradient shows no bands in 8 bits per channel.
BAYER = (0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5)


def banner_rgb():
    w, h = BANNER_WIDTH, BANNER_HEIGHT
    size, top = 92, 62
    glow_x, glow_y, glow_r = w * 0.5, top + size * 0.5, 112.0

    def background(x, y):
        colour = mix(BANNER_TOP, BANNER_BOTTOM, y / h)
        dx, dy = (x - glow_x) / glow_r, (y - glow_y) / glow_r
        d2 = dx * dx + dy * dy
        if d2 < 1.0:
            colour = mix(colour, BANNER_GLOW, (1.0 - d2) * (1.0 - d2) * 0.5)
        return colour

    canvas = Canvas(w, h, background)
    # Two faint swells of light at the foot of the banner, one behind the other.
    for (y0, c1, c2, y3), opacity in (((270, 252, 240, 238), 0.07), ((302, 284, 314, 288), 0.07)):
        swell = ([(-1.0, float(y0))] + cubic((-1.0, y0), (55.0, c1), (110.0, c2), (w + 1.0, y3), 32)
                 + [(w + 1.0, h + 1.0), (-1.0, h + 1.0)])
        canvas.fill(coverage([swell], w, h), BANNER_GLOW, opacity)

    geo = emblem_geometry(size)
    draw_emblem(canvas, geo, offset=((w - size) / 2.0, float(top)))
    out = bytearray()
    for y in range(h):
        for x in range(w):
            i = y * w + x
            bias = (BAYER[(y % 4) * 4 + x % 4] + 0.5) / 16.0
            for channel in (canvas.r, canvas.g, canvas.b):
                out.append(min(255, int(clamp01(channel[i]) * 255.0 + bias)))
    return bytes(out)


# ---------------------------------------------------------------------------------------------
# Palettes


def median_cut(colours, limit):
    """At most `limit` representative colours of a {colour: count} table, deterministic."""
    if len(colours) <= limit:
        return sorted(colours)
    boxes = [sorted(colours.items())]
    while len(boxes) < limit:
        best, best_range, best_channel = None, -1, 0
        for n, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for ch in range(3):
                values = [c[0][ch] for c in box]
                spread = max(values) - min(values)
                if spread > best_range:
                    best, best_range, best_channel = n, spread, ch
        if best is None:
            break
        box = sorted(boxes.pop(best), key=lambda item: (item[0][best_channel], item[0]))
        total = sum(count for _, count in box)
        running, cut = 0, 1
        for i, (_, count) in enumerate(box):
            running += count
            if running * 2 >= total:
                cut = min(max(i + 1, 1), len(box) - 1)
                break
        boxes[best:best] = [box[:cut], box[cut:]]
    palette = []
    for box in boxes:
        total = sum(count for _, count in box)
        palette.append(tuple(int(sum(c[ch] * count for c, count in box) / total + 0.5)
                             for ch in range(3)))
    return sorted(set(palette))


def nearest(palette, colour):
    best, best_d = 0, None
    for i, p in enumerate(palette):
        # Weighted so the eye's sensitivity to green and red counts.
        d = 3 * (p[0] - colour[0]) ** 2 + 4 * (p[1] - colour[1]) ** 2 + 2 * (p[2] - colour[2]) ** 2
        if best_d is None or d < best_d:
            best, best_d = i, d
    return best


def indexed(rgba, palette, opaque_from=128):
    """Palette indices and a transparency mask for straight RGBA bytes; transparent pixels take
    index 0, which is black, so the icon's XOR image leaves the screen as it is there."""
    indices, transparent, cache = [], [], {}
    for i in range(0, len(rgba), 4):
        if rgba[i + 3] < opaque_from:
            indices.append(0)
            transparent.append(True)
            continue
        colour = tuple(rgba[i:i + 3])
        if colour not in cache:
            cache[colour] = nearest(palette, colour)
        indices.append(cache[colour])
        transparent.append(False)
    return indices, transparent


def palette_256(rgba):
    counts = {}
    for i in range(0, len(rgba), 4):
        if rgba[i + 3] >= 128:
            colour = tuple(rgba[i:i + 3])
            counts[colour] = counts.get(colour, 0) + 1
    counts.pop((0, 0, 0), None)
    return [(0, 0, 0)] + median_cut(counts, 255)


# ---------------------------------------------------------------------------------------------
# File formats


def png(width, height, rgba):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    stride = width * 4
    raw = bytearray()
    previous = bytes(stride)
    for y in range(height):
        line = rgba[y * stride:(y + 1) * stride]
        raw += png_filtered(line, previous)
        previous = line
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def png_filtered(line, previous):
    """The row with the filter that leaves the smallest sum of absolute values (the usual
    heuristic), prefixed by the filter's type."""
    n = len(line)
    candidates = [bytes(line)]
    candidates.append(bytes((line[i] - (line[i - 4] if i >= 4 else 0)) & 255 for i in range(n)))
    candidates.append(bytes((line[i] - previous[i]) & 255 for i in range(n)))
    candidates.append(bytes((line[i] - (((line[i - 4] if i >= 4 else 0) + previous[i]) >> 1))
                            & 255 for i in range(n)))
    paeth = bytearray(n)
    for i in range(n):
        a = line[i - 4] if i >= 4 else 0
        b = previous[i]
        c = previous[i - 4] if i >= 4 else 0
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        paeth[i] = (line[i] - predictor) & 255
    candidates.append(bytes(paeth))
    costs = [sum(v if v < 128 else 256 - v for v in c) for c in candidates]
    best = costs.index(min(costs))
    return bytes((best,)) + candidates[best]


def row_padded(data):
    return data + bytes(-len(data) % 4)


def and_mask(size, transparent):
    rows = []
    for y in range(size):
        bits = bytearray((size + 7) // 8)
        for x in range(size):
            if transparent[y * size + x]:
                bits[x // 8] |= 0x80 >> (x % 8)
        rows.append(row_padded(bytes(bits)))
    return b"".join(reversed(rows))


def dib_header(size, bpp, image_bytes, colours):
    # Icons record twice the height: the colour image and the mask stacked.
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0, image_bytes, 0, 0,
                       colours, 0)


def icon_dib_32(size, rgba):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            i = (y * size + x) * 4
            row += bytes((rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]))
        rows.append(bytes(row))
    colour = b"".join(reversed(rows))
    mask = and_mask(size, [rgba[i] == 0 for i in range(3, len(rgba), 4)])
    return dib_header(size, 32, len(colour) + len(mask), 0) + colour + mask


def icon_dib_indexed(size, bpp, palette, indices, transparent):
    table = b"".join(bytes((round(b), round(g), round(r), 0)) for r, g, b in palette)
    table += bytes(4 * ((1 << bpp) - len(palette)))
    rows = []
    per_byte = 8 // bpp
    for y in range(size):
        row = bytearray()
        for x in range(0, size, per_byte):
            value = 0
            for k in range(per_byte):
                value = (value << bpp) | indices[y * size + x + k]
            row.append(value)
        rows.append(row_padded(bytes(row)))
    colour = b"".join(reversed(rows))
    mask = and_mask(size, transparent)
    colours = 1 << bpp
    return dib_header(size, bpp, len(colour) + len(mask), colours) + table + colour + mask


def ico(images):
    """images: (size, bpp, data) in directory order."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, bpp, data in images:
        colour_count = 16 if bpp == 4 else 0
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, colour_count, 0, 1, bpp,
                               len(data), offset)
        blobs += data
        offset += len(data)
    return directory + entries + blobs


def bmp_24(width, height, rgb_bytes):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            i = (y * width + x) * 3
            row += bytes((rgb_bytes[i + 2], rgb_bytes[i + 1], rgb_bytes[i]))
        rows.append(row_padded(bytes(row)))
    pixels = b"".join(reversed(rows))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


# ---------------------------------------------------------------------------------------------

ICON_SIZES = (256, 48, 32, 24, 16)


def make_icon():
    images = []
    full = {size: icon_rgba(size) for size in ICON_SIZES}
    images.append((256, 32, png(256, 256, full[256])))
    for size in ICON_SIZES[1:]:
        images.append((size, 32, icon_dib_32(size, full[size])))
    for size in ICON_SIZES[1:]:
        palette = palette_256(full[size])
        indices, transparent = indexed(full[size], palette)
        images.append((size, 8, icon_dib_indexed(size, 8, palette, indices, transparent)))
    vga = [tuple(to_byte(v) for v in c) for c in VGA]
    for size in ICON_SIZES[1:]:
        indices, transparent = indexed(icon_16_colours(size), vga)
        images.append((size, 4, icon_dib_indexed(size, 4, vga, indices, transparent)))
    return ico(images)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources")
    outputs = {
        "TavrelUninstall.ico": make_icon(),
        "SideBanner.bmp": bmp_24(BANNER_WIDTH, BANNER_HEIGHT, banner_rgb()),
    }
    for name, data in outputs.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print("wrote %s (%d bytes)" % (os.path.join(folder, name), len(data)))


if __name__ == "__main__":
    main()
