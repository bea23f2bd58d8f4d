#!/usr/bin/env python3
"""Draws the skin artwork and the program icon.

Usage: skin_art.py OUTDIR ICON.ico

Writes every image that the skin archive carries as an RGBA PNG into OUTDIR
and the program icon (16, 32 and 48 pixel 32-bit DIB images) to ICON.ico.
Only the standard library is used and the output is the same on every run.
"""

import math
import os
import struct
import sys
import zlib


# ---------------------------------------------------------------- canvas

class Image:
    """Straight-alpha RGBA pixels in one bytearray, rows top-down."""

    def __init__(self, w, h):
        self.w = w
        self.h = h
        self.px = bytearray(w * h * 4)

    def blend(self, x, y, r, g, b, a):
        """Source-over of one pixel; a is the opacity 0..1."""
        if a <= 0.002:
            return
        px = self.px
        i = (y * self.w + x) * 4
        da = px[i + 3]
        if a >= 0.998 or da == 0:
            px[i] = int(r + 0.5)
            px[i + 1] = int(g + 0.5)
            px[i + 2] = int(b + 0.5)
            px[i + 3] = 255 if a >= 0.998 else int(a * 255 + 0.5)
            return
        k = da / 255.0 * (1.0 - a)
        oa = a + k
        px[i] = int((r * a + px[i] * k) / oa + 0.5)
        px[i + 1] = int((g * a + px[i + 1] * k) / oa + 0.5)
        px[i + 2] = int((b * a + px[i + 2] * k) / oa + 0.5)
        px[i + 3] = int(oa * 255 + 0.5)

    def span(self, y, x0, row):
        """Replaces pixels of row y from x0 with packed RGBA bytes."""
        i = (y * self.w + x0) * 4
        self.px[i:i + len(row)] = row

    def shade(self, x0, y0, x1, y1, fn):
        """Blends fn(px, py) -> (r, g, b, a) or None over the pixel box,
        sampled at pixel centres."""
        x0 = max(0, int(x0))
        y0 = max(0, int(y0))
        x1 = min(self.w, int(math.ceil(x1)))
        y1 = min(self.h, int(math.ceil(y1)))
        blend = self.blend
        for y in range(y0, y1):
            py = y + 0.5
            for x in range(x0, x1):
                c = fn(x + 0.5, py)
                if c is not None:
                    blend(x, y, c[0], c[1], c[2], c[3])

    def copy(self):
        out = Image(self.w, self.h)
        out.px[:] = self.px
        return out

    def png(self):
        # Rows filtered by None, or each by None, Sub or Up, whichever leaves
        # the smallest differences, as that compresses smaller: the client
        # rebuilds such rows at the cost of a copy or an addition.
        stride = self.w * 4
        plain = bytearray()
        mixed = bytearray()
        above = bytes(stride)
        for y in range(self.h):
            row = self.px[y * stride:(y + 1) * stride]
            sub = bytes((row[i] - (row[i - 4] if i >= 4 else 0)) & 255
                        for i in range(stride))
            up = bytes((row[i] - above[i]) & 255 for i in range(stride))
            kind, best = min(((0, bytes(row)), (1, sub), (2, up)),
                             key=lambda f: sum(min(v, 256 - v) for v in f[1]))
            plain.append(0)
            plain += row
            mixed.append(kind)
            mixed += best
            above = row
        data = min(zlib.compress(bytes(plain), 9), zlib.compress(bytes(mixed), 9), key=len)

        def chunk(tag, data):
            body = tag + data
            return (struct.pack(">I", len(data)) + body
                    + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF))

        head = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head)
                + chunk(b"IDAT", data)
                + chunk(b"IEND", b""))


def rgb(hexcode):
    v = int(hexcode.lstrip("#"), 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255)


def mix(c0, c1, t):
    return (c0[0] + (c1[0] - c0[0]) * t,
            c0[1] + (c1[1] - c0[1]) * t,
            c0[2] + (c1[2] - c0[2]) * t)


def ramp(stops, t):
    """Colour at t along [(t0, colour), ...] with t0 ascending."""
    if t <= stops[0][0]:
        return stops[0][1]
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            return mix(c0, c1, (t - t0) / (t1 - t0))
    return stops[-1][1]


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def cover(d):
    """Anti-aliased coverage of a pixel whose centre is d outside an edge."""
    return clamp01(0.5 - d)


def pack_row(colours):
    out = bytearray(len(colours) * 4)
    i = 0
    for c in colours:
        out[i] = int(c[0] + 0.5)
        out[i + 1] = int(c[1] + 0.5)
        out[i + 2] = int(c[2] + 0.5)
        out[i + 3] = 255
        i += 4
    return out


# ------------------------------------------------------ distance functions

def sd_rbox(px, py, cx, cy, hw, hh, r):
    """Signed distance to a rounded box centred at (cx, cy)."""
    qx = abs(px - cx) - hw + r
    qy = abs(py - cy) - hh + r
    ox = qx if qx > 0 else 0.0
    oy = qy if qy > 0 else 0.0
    inside = qx if qx > qy else qy
    return math.sqrt(ox * ox + oy * oy) + (inside if inside < 0 else 0.0) - r


def seg_dist(px, py, ax, ay, bx, by):
    dx = bx - ax
    dy = by - ay
    ll = dx * dx + dy * dy
    t = ((px - ax) * dx + (py - ay) * dy) / ll if ll else 0.0
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    ex = px - ax - dx * t
    ey = py - ay - dy * t
    return math.sqrt(ex * ex + ey * ey)


def segs_dist(px, py, segs):
    best = 1e9
    for s in segs:
        d = seg_dist(px, py, s[0], s[1], s[2], s[3])
        if d < best:
            best = d
    return best


# ----------------------------------------------------------- stroke font

# Chiselled capitals on a 4 x 6 grid (x right, y down): polylines per glyph.
GLYPHS = {
    "A": (4, [[(0, 6), (2, 0), (4, 6)], [(0.75, 4), (3.25, 4)]]),
    "C": (4, [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6),
               (4, 5)]]),
    "E": (3.6, [[(3.6, 0), (0, 0), (0, 6), (3.6, 6)], [(0, 3), (3, 3)]]),
    "I": (2, [[(1, 0), (1, 6)], [(0, 0), (2, 0)], [(0, 6), (2, 6)]]),
    "K": (4, [[(0, 0), (0, 6)], [(4, 0), (0, 4)], [(1.45, 2.55), (4, 6)]]),
    "L": (3.6, [[(0, 0), (0, 6), (3.6, 6)]]),
    "N": (4, [[(0, 6), (0, 0), (4, 6), (4, 0)]]),
    "O": (4, [[(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5),
               (0, 1), (1, 0)]]),
    "R": (4, [[(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)],
              [(2, 3), (4, 6)]]),
    "S": (4, [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 2), (1, 3), (3, 3),
               (4, 4), (4, 5), (3, 6), (1, 6), (0, 5)]]),
    "T": (4, [[(0, 0), (4, 0)], [(2, 0), (2, 6)]]),
    "V": (4, [[(0, 0), (2, 6), (4, 0)]]),
    "Z": (4, [[(0, 0), (4, 0), (0, 6), (4, 6)]]),
    " ": (2.2, []),
}
GAP = 1.6


def text_width(text, unit):
    w = sum(GLYPHS[c][0] for c in text) + GAP * (len(text) - 1)
    return w * unit


def text_glyphs(text, x, y, unit, slant=0.0):
    """Segments in pixels per glyph for text whose top-left is (x, y)."""
    out = []
    for c in text:
        gw, lines = GLYPHS[c]
        segs = []
        for line in lines:
            pts = [(x + (gx + (6 - gy) * slant) * unit, y + gy * unit)
                   for gx, gy in line]
            for (ax, ay), (bx, by) in zip(pts, pts[1:]):
                segs.append((ax, ay, bx, by))
        if segs:
            out.append(segs)
        x += (gw + GAP) * unit
    return out


def distance_field(glyphs, x0, y0, w, h, reach):
    """Per-pixel distance to the nearest stroke centre line, over a box."""
    field = [1e9] * (w * h)
    for segs in glyphs:
        gx0 = max(x0, int(min(min(s[0], s[2]) for s in segs) - reach))
        gx1 = min(x0 + w, int(max(max(s[0], s[2]) for s in segs) + reach) + 1)
        gy0 = max(y0, int(min(min(s[1], s[3]) for s in segs) - reach))
        gy1 = min(y0 + h, int(max(max(s[1], s[3]) for s in segs) + reach) + 1)
        for y in range(gy0, gy1):
            py = y + 0.5
            base = (y - y0) * w - x0
            for x in range(gx0, gx1):
                d = segs_dist(x + 0.5, py, segs)
                if d < field[base + x]:
                    field[base + x] = d
    return field


def draw_text(img, text, cx, y, unit, half, colour, outline=None,
              outline_w=1.0):
    """Centred flat text with an optional dark outline."""
    x = cx - text_width(text, unit) / 2
    glyphs = text_glyphs(text, x, y, unit)
    segs = [s for g in glyphs for s in g]
    reach = half + outline_w + 1
    x0 = int(x - reach)
    y0 = int(y - reach)
    x1 = int(x + text_width(text, unit) + reach) + 1
    y1 = int(y + 6 * unit + reach) + 1

    def fn(px, py):
        d = segs_dist(px, py, segs) - half
        if outline is not None:
            a = cover(d - outline_w)
            if a <= 0:
                return None
            t = cover(d)
            c = mix(outline, colour, t)
            return (c[0], c[1], c[2], a)
        a = cover(d)
        return (colour[0], colour[1], colour[2], a) if a > 0 else None

    img.shade(x0, y0, x1, y1, fn)


# ------------------------------------------------------ launcher background

W, H = 1280, 800
PANEL = (104, 40, 1176, 760)          # left, top, right, bottom
RADIUS = 16
PAGE = (160, 166, 1120, 711)          # covered by the browser window
HEADER_BOTTOM = 166

GOLD_HI = rgb("#fff0b8")
GOLD = rgb("#e6b65a")
GOLD_LO = rgb("#8a5a1e")
INK = rgb("#0b0910")


def panel_sd(px, py):
    l, t, r, b = PANEL
    return sd_rbox(px, py, (l + r) / 2, (t + b) / 2, (r - l) / 2,
                   (b - t) / 2, RADIUS)


def draw_shadow(img):
    """Soft shadow under the panel, only in the transparent margin."""
    l, t, r, b = PANEL
    reach = 30
    off = 7

    def fn(px, py):
        if panel_sd(px, py) < -1.0:
            return None
        d = panel_sd(px, py - off) + 4
        if d >= reach:
            return None
        k = 1.0 - max(d, 0.0) / reach
        return (0, 0, 0, 0.55 * k * k)

    for box in ((l - reach, t - reach, r + reach, t + RADIUS),
                (l - reach, b - RADIUS, r + reach, b + reach + off),
                (l - reach, t + RADIUS, l + 1, b - RADIUS),
                (r - 1, t + RADIUS, r + reach, b - RADIUS)):
        img.shade(*box, fn)


def sky_rows():
    stops = [(0.0, rgb("#0a0c26")), (0.35, rgb("#1d1848")),
             (0.62, rgb("#47205e")), (0.82, rgb("#a2406a")),
             (1.0, rgb("#f08c4c"))]
    t0 = PANEL[1]
    return [ramp(stops, (y - t0) / (HEADER_BOTTOM - t0))
            for y in range(HEADER_BOTTOM)]


def ridge(x, parts, base):
    return base - sum(a * math.sin(x * f + p) for a, f, p in parts)


def castle_height(x):
    """Skyline of a small castle on the near ridge, or None outside it."""
    towers = ((214, 10, 120, 10), (236, 7, 132, 7), (252, 14, 108, 12),
              (274, 7, 128, 7), (290, 10, 118, 10))
    best = None
    for left, w, top, roof in towers:
        if left <= x < left + w:
            mid = left + w / 2
            top_here = top - roof * (1 - abs(x - mid) / (w / 2 + 1))
            best = top_here if best is None else min(best, top_here)
    if 218 <= x < 296:
        wall = 138 - (2 if (x // 4) % 2 == 0 else 0)
        best = wall if best is None else min(best, wall)
    return best


def draw_header(img):
    l, t, r, _ = PANEL
    sky = sky_rows()
    glow_c = rgb("#ffb868")
    gx = [math.exp(-((x - 640) / 330.0) ** 2) for x in range(W)]
    gy = [math.exp(-((y - 112) / 46.0) ** 2) for y in range(H)]
    moon_x, moon_y = 252, 78
    far = [ridge(x, ((7, 0.011, 1.0), (5, 0.029, 2.1), (2.5, 0.071, 0.3)),
                 136) for x in range(W)]
    near = []
    for x in range(W):
        h = ridge(x, ((6, 0.017, 0.5), (4, 0.043, 1.3), (1.6, 0.13, 0.2)),
                  152)
        c = castle_height(x)
        near.append(h if c is None else min(h, c))
    far_c = rgb("#3a2152")
    near_c = rgb("#130c1f")
    mist_c = rgb("#c86a6e")
    px = img.px
    for y in range(t, HEADER_BOTTOM):
        py = y + 0.5
        sr, sg, sb = sky[y]
        gyy = gy[y] * 0.55
        row = bytearray((r - l) * 4)
        i = 0
        for x in range(l, r):
            f = gx[x] * gyy
            cr = sr + (glow_c[0] - sr) * f
            cg = sg + (glow_c[1] - sg) * f
            cb = sb + (glow_c[2] - sb) * f
            dm = math.hypot(x + 0.5 - moon_x, py - moon_y)
            if dm < 60:
                halo = 0.28 * (1 - dm / 60) ** 2
                cr += (255 - cr) * halo
                cg += (236 - cg) * halo
                cb += (200 - cb) * halo
                a = cover(dm - 13)
                if a > 0:
                    cut = cover(13 - math.hypot(x + 0.5 - moon_x - 6,
                                                py - moon_y + 4))
                    a *= cut
                    cr += (255 - cr) * a
                    cg += (242 - cg) * a
                    cb += (214 - cb) * a
            hf = far[x]
            if py > hf - 0.5:
                a = clamp01(py - hf + 0.5)
                haze = clamp01((py - hf) / 30.0) * 0.35
                mr = far_c[0] + (mist_c[0] - far_c[0]) * haze
                mg = far_c[1] + (mist_c[1] - far_c[1]) * haze
                mb = far_c[2] + (mist_c[2] - far_c[2]) * haze
                cr += (mr - cr) * a
                cg += (mg - cg) * a
                cb += (mb - cb) * a
            hn = near[x]
            if py > hn - 0.5:
                a = clamp01(py - hn + 0.5)
                cr += (near_c[0] - cr) * a
                cg += (near_c[1] - cg) * a
                cb += (near_c[2] - cb) * a
            row[i] = int(cr + 0.5)
            row[i + 1] = int(cg + 0.5)
            row[i + 2] = int(cb + 0.5)
            row[i + 3] = 255
            i += 4
        j = (y * W + l) * 4
        px[j:j + len(row)] = row

    # Castle windows: a few warm lights.
    for wx, wy in ((218, 128), (256, 118), (257, 126), (293, 126),
                   (239, 140), (278, 136)):
        for dy in range(3):
            img.blend(wx, wy + dy, 255, 196, 110, 0.9)

    # Stars from a fixed linear congruential sequence.
    seed = 20240611
    for _ in range(140):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        sx = l + 8 + seed % (r - l - 16)
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        sy = t + 4 + seed % 78
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        lum = 0.35 + (seed % 1000) / 1500.0
        fade = 1.0 - (sy - t) / 90.0
        if math.hypot(sx - moon_x, sy - moon_y) < 26:
            continue
        a = lum * fade
        img.blend(sx, sy, 255, 250, 235, a)
        if seed % 7 == 0:
            for ox, oy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                img.blend(sx + ox, sy + oy, 255, 240, 210, a * 0.45)


def draw_logo(img):
    text = "ZORVO KANTIS"
    unit = 7.6
    half = 3.3
    slant = 0.06
    width = text_width(text, unit)
    x = 640 - width / 2 - 6 * unit * slant / 2
    y = 78
    glyphs = text_glyphs(text, x, y, unit, slant)
    glow_r = 16
    pad = glow_r + 4
    x0 = int(x - pad)
    y0 = int(y - pad)
    w = int(width + 6 * unit * slant + 2 * pad) + 1
    h = int(6 * unit + 2 * pad) + 1
    field = distance_field(glyphs, x0, y0, w, h, pad)
    ink = INK
    glow = rgb("#ffcf7a")
    top = y - half
    span_h = 6 * unit + 2 * half
    for yy in range(h):
        row = yy * w
        py = y0 + yy
        t = clamp01((py + 0.5 - top) / span_h)
        fill = ramp([(0.0, GOLD_HI), (0.42, rgb("#f6d27a")),
                     (0.5, rgb("#d9982e")), (1.0, rgb("#7a4412"))], t)
        for xx in range(w):
            d = field[row + xx] - half
            if d > glow_r:
                continue
            pxx = x0 + xx
            # Warm glow, then a drop shadow, then the outlined gold face.
            g = 1.0 - max(d, 0.0) / glow_r
            img.blend(pxx, py, glow[0], glow[1], glow[2], 0.32 * g * g)
            if yy >= 3 and xx >= 2:
                ds = field[row - 3 * w + xx - 2] - half - 1.6
                a = cover(ds) * 0.7
                if a > 0:
                    img.blend(pxx, py, 0, 0, 0, a)
            a = cover(d - 1.6)
            if a > 0:
                c = mix(ink, fill, cover(d))
                if -1.3 < d < 0 and t < 0.5:
                    c = mix(c, GOLD_HI, 0.35 * (1 + d / 1.3))
                img.blend(pxx, py, c[0], c[1], c[2], a)

    # Filigree rules from the logo to the sides, ending in diamonds.
    ly = y + 3 * unit + 0.5
    for side in (-1, 1):
        inner = 640 + side * (width / 2 + 22)
        outer = 640 + side * (width / 2 + 150)
        lo, hi = min(inner, outer), max(inner, outer)

        def rule(px, py, lo=lo, hi=hi, inner=inner):
            d = abs(py - ly)
            fade = clamp01(1 - abs(px - inner) / (hi - lo))
            a = cover(d - 0.8) * (0.25 + 0.75 * fade)
            c = GOLD if d < 0.6 else GOLD_LO
            return (c[0], c[1], c[2], a) if a > 0 else None

        img.shade(lo, ly - 3, hi, ly + 3, rule)
        for cx, size in ((inner - side * 8, 5.5), (outer, 4.0)):
            diamond(img, cx, ly, size)


def diamond(img, cx, cy, size):
    def fn(px, py):
        d = (abs(px - cx) + abs(py - cy) - size) * 0.7071
        a = cover(d - 1.0)
        if a <= 0:
            return None
        t = clamp01((py - cy + size) / (2 * size))
        c = mix(GOLD_HI, GOLD, t) if px < cx else mix(GOLD, GOLD_LO, t)
        c = mix(INK, c, cover(d))
        return (c[0], c[1], c[2], a)

    img.shade(cx - size - 2, cy - size - 2, cx + size + 2, cy + size + 2, fn)


def draw_body(img):
    """Side frames, page well and footer: whole rows of prepared bytes."""
    l, t, r, b = PANEL
    pl, pt, pr, pb = PAGE
    side = []
    for x in range(l, pl):
        u = (x - l) / (pl - l)
        side.append(ramp([(0.0, rgb("#2a2336")), (0.12, rgb("#3a3049")),
                          (0.55, rgb("#211b2c")), (1.0, rgb("#16121e"))], u))
    left = pack_row(side)
    right = pack_row(side[::-1])
    page_top = rgb("#1c1e24")
    page_bottom = rgb("#15161b")
    for y in range(HEADER_BOTTOM, pb):
        img.span(y, l, left)
        img.span(y, pr, right)
        c = mix(page_top, page_bottom, (y - pt) / (pb - pt))
        img.span(y, pl, pack_row([c]) * (pr - pl))
    for y in range(pb, b):
        u = (y - pb) / (b - pb)
        c = ramp([(0.0, rgb("#2b2338")), (0.3, rgb("#221c2d")),
                  (1.0, rgb("#120f19"))], u)
        img.span(y, l, pack_row([c]) * (r - l))

    # Bevelled ring just outside the page well.
    for ring, colour in ((1, INK), (2, GOLD), (3, GOLD_LO)):
        c = pack_row([colour])
        y_top, y_bot = pt - ring, pb + ring - 1
        x_left, x_right = pl - ring, pr + ring - 1
        img.span(y_top, x_left, c * (x_right - x_left + 1))
        img.span(y_bot, x_left, c * (x_right - x_left + 1))
        for y in range(y_top, y_bot + 1):
            img.span(y, x_left, c)
            img.span(y, x_right, c)

    # Header separator: a gold bar with a dark underline.
    for y, colour in ((HEADER_BOTTOM - 6, rgb("#3a2410")),
                      (HEADER_BOTTOM - 5, GOLD_HI), (HEADER_BOTTOM - 4, GOLD),
                      (HEADER_BOTTOM - 3, GOLD_LO)):
        img.span(y, l + 4, pack_row([colour]) * (r - l - 8))
    # Footer rule.
    for y, colour in ((pb + 6, GOLD_LO), (pb + 7, GOLD), (pb + 8, GOLD_LO)):
        img.span(y, l + 40, pack_row([colour]) * (r - l - 80))


def draw_ornaments(img):
    l, _, r, _ = PANEL
    pl, pt, pr, pb = PAGE
    mid = (pt + pb) // 2
    for cx in ((l + pl) / 2, (pr + r) / 2):
        # Rivets along the side frames and a gem in the middle.
        for cy in range(pt + 30, pb - 20, 62):
            if abs(cy - mid) < 40:
                continue
            rivet(img, cx, cy)
        gem(img, cx, mid, 15, rgb("#c23a58"))
        diamond(img, cx, mid - 34, 4)
        diamond(img, cx, mid + 34, 4)
    # Footer: the name between two short rules with gems at their ends.
    fy = pb + 27
    draw_text(img, "ZORVO KANTIS ONLINE", 640, fy - 6, 2.0, 0.8,
              rgb("#d8b878"), INK, 1.0)
    for side in (-1, 1):
        inner = 640 + side * 128
        outer = 640 + side * 300
        lo, hi = min(inner, outer), max(inner, outer)
        img.span(fy, lo, pack_row([GOLD_LO]) * (hi - lo))
        img.span(fy + 1, lo, pack_row([rgb("#3a2410")]) * (hi - lo))
        diamond(img, inner, fy + 0.5, 3.5)
        gem(img, outer + side * 8, fy + 0.5, 7, rgb("#3a8ec2"))
    # Corner flourishes of the header.
    for cx in (l + 26, r - 26):
        diamond(img, cx, HEADER_BOTTOM - 4.5, 6)


def rivet(img, cx, cy):
    def fn(px, py):
        d = math.hypot(px - cx, py - cy) - 3.2
        a = cover(d - 1.0)
        if a <= 0:
            return None
        lit = clamp01(0.5 - ((px - cx) + (py - cy)) / 6.0)
        c = mix(GOLD_LO, GOLD_HI, lit)
        c = mix(INK, c, cover(d))
        return (c[0], c[1], c[2], a)

    img.shade(cx - 6, cy - 6, cx + 6, cy + 6, fn)


def gem(img, cx, cy, size, colour):
    """Faceted gem in a gold setting."""
    dark = mix(colour, (0, 0, 0), 0.6)
    light = mix(colour, (255, 255, 255), 0.55)

    def fn(px, py):
        dx = px - cx
        dy = py - cy
        d = (abs(dx) + abs(dy) - size) * 0.7071
        a = cover(d - 2.5)
        if a <= 0:
            return None
        if d > -0.5:
            c = mix(GOLD_HI, GOLD_LO, clamp01((dy + size) / (2 * size)))
            c = mix(c, INK, cover(1.5 - d))
            return (c[0], c[1], c[2], a)
        inner = abs(dx) + abs(dy) < size * 0.45
        if inner:
            c = mix(light, colour, clamp01((dy + size * 0.45) / size))
        elif dy < 0:
            c = light if dx < 0 else colour
        else:
            c = colour if dx < 0 else dark
        return (c[0], c[1], c[2], a)

    img.shade(cx - size - 4, cy - size - 4, cx + size + 4, cy + size + 4, fn)


def draw_frame(img):
    """Gold rim along the panel edge and the rounded transparent corners."""
    l, t, r, b = PANEL

    def fn(px, py):
        d = panel_sd(px, py)
        if d < -5.0:
            return None
        if d > -1.0:
            return (INK[0], INK[1], INK[2], 1.0)
        if d > -2.5:
            return (GOLD_LO[0], GOLD_LO[1], GOLD_LO[2], 0.9)
        if d > -4.0:
            lit = clamp01((b - py) / (b - t))
            c = mix(GOLD_LO, GOLD, lit)
            return (c[0], c[1], c[2], 1.0)
        return (GOLD_HI[0], GOLD_HI[1], GOLD_HI[2], cover(d + 4.5) * 0.35)

    for box in ((l, t, r, t + 6), (l, b - 6, r, b), (l, t, l + 6, b),
                (r - 6, t, r, b), (l, t, l + RADIUS + 6, t + RADIUS + 6),
                (r - RADIUS - 6, t, r, t + RADIUS + 6),
                (l, b - RADIUS - 6, l + RADIUS + 6, b),
                (r - RADIUS - 6, b - RADIUS - 6, r, b)):
        img.shade(*box, fn)


def apply_corners(img, shadow):
    """Cuts the panel's rounded corners out of the opaque fill, showing the
    shadow layer there."""
    l, t, r, b = PANEL
    for x0, y0 in ((l, t), (r - RADIUS, t), (l, b - RADIUS),
                   (r - RADIUS, b - RADIUS)):
        for y in range(y0, y0 + RADIUS):
            for x in range(x0, x0 + RADIUS):
                a = cover(panel_sd(x + 0.5, y + 0.5))
                if a >= 1:
                    continue
                i = (y * W + x) * 4
                c = img.px[i:i + 4]
                img.px[i:i + 4] = shadow.px[i:i + 4]
                img.blend(x, y, c[0], c[1], c[2], a)


def launcher_background():
    img = Image(W, H)
    draw_shadow(img)
    shadow = img.copy()
    draw_header(img)
    draw_body(img)
    draw_ornaments(img)
    draw_logo(img)
    draw_frame(img)
    apply_corners(img, shadow)
    return img


# ---------------------------------------------------------- launcher buttons

STATES = ("normal", "hover", "pressed")


def pill_button(w, h, radius, state, fill_stops, glyph):
    """A rounded button with a gold rim; glyph(img, dy, colour) adds the
    symbol. Hover brightens and adds an inner glow; pressed darkens and
    sinks the symbol one pixel."""
    img = Image(w, h)
    cx, cy = w / 2, h / 2
    hw, hh = w / 2 - 0.5, h / 2 - 0.5
    top, bottom = fill_stops[state]
    rim = {"normal": GOLD, "hover": rgb("#ffe08a"),
           "pressed": rgb("#9c7430")}[state]

    def fn(px, py):
        d = sd_rbox(px, py, cx, cy, hw, hh, radius)
        a = cover(d)
        if a <= 0:
            return None
        t = clamp01(py / h)
        c = mix(top, bottom, t)
        if state == "hover":
            c = mix(c, rgb("#ffd890"), 0.35 * clamp01(1 + d / 4.0))
        if state == "pressed":
            c = mix(c, (0, 0, 0), 0.45 * clamp01(1 - (py - 0.5) / 4.0))
        if d > -1.5:
            c = mix(c, rim, clamp01(d + 1.5))
        elif d > -2.5 and state != "pressed" and py < cy:
            c = mix(c, (255, 255, 255), 0.22)
        return (c[0], c[1], c[2], a)

    img.shade(0, 0, w, h, fn)
    colour = {"normal": rgb("#f4e4bc"), "hover": (255, 255, 255),
              "pressed": rgb("#cdb47e")}[state]
    glyph(img, 1 if state == "pressed" else 0, colour)
    return img


BRONZE = {"normal": (rgb("#6e4f2a"), rgb("#2d1d0e")),
          "hover": (rgb("#a27838"), rgb("#4c3217")),
          "pressed": (rgb("#2a1b0c"), rgb("#533a1c"))}
CRIMSON = {"normal": (rgb("#7c2620"), rgb("#360c0a")),
           "hover": (rgb("#c8402e"), rgb("#5c1610")),
           "pressed": (rgb("#2e0807"), rgb("#5e1a14"))}
JADE = {"normal": (rgb("#2f6680"), rgb("#15303f")),
        "hover": (rgb("#4290b6"), rgb("#1f4a62")),
        "pressed": (rgb("#11283a"), rgb("#22506a"))}


def stroke(img, segs, half, colour, shadow=True):
    xs = [v for s in segs for v in (s[0], s[2])]
    ys = [v for s in segs for v in (s[1], s[3])]
    box = (min(xs) - half - 3, min(ys) - half - 3, max(xs) + half + 3,
           max(ys) + half + 3)
    if shadow:
        def sh(px, py):
            a = cover(segs_dist(px - 0.8, py - 1.0, segs) - half) * 0.55
            return (0, 0, 0, a) if a > 0 else None
        img.shade(*box, sh)

    def fn(px, py):
        a = cover(segs_dist(px, py, segs) - half)
        return (colour[0], colour[1], colour[2], a) if a > 0 else None

    img.shade(*box, fn)


def mini_button(state):
    def glyph(img, dy, colour):
        stroke(img, [(14.5, 6.5 + dy, 26.5, 6.5 + dy)], 1.25, colour)
    return pill_button(41, 13, 6.5, state, BRONZE, glyph)


def close_button(state):
    w, h = 45, 41
    img = Image(w, h)
    cx, cy, radius = 22.5, 20.5, 19.0
    top, bottom = CRIMSON[state]
    rim = {"normal": GOLD, "hover": rgb("#ffe08a"),
           "pressed": rgb("#9c7430")}[state]

    def fn(px, py):
        dx, dy = px - cx, py - cy
        d = math.hypot(dx, dy) - radius
        a = cover(d)
        if a <= 0:
            return None
        c = mix(top, bottom, clamp01((dy + radius) / (2 * radius)))
        if state == "hover":
            c = mix(c, rgb("#ffb070"), 0.4 * clamp01(1 + (d + 3) / 6.0))
        if state == "pressed":
            c = mix(c, (0, 0, 0), 0.5 * clamp01(1 - (dy + radius) / 8.0))
        if d > -3.5:
            lit = clamp01(0.5 - (dx + dy) / (2.8 * radius))
            ring = mix(GOLD_LO, rim, lit) if state != "pressed" else rim
            c = mix(c, ring, clamp01(d + 3.5))
            if d > -0.8:
                c = mix(c, INK, 0.5)
        elif d > -5 and state != "pressed" and dy < 0:
            c = mix(c, (255, 255, 255), 0.18)
        return (c[0], c[1], c[2], a)

    img.shade(0, 0, w, h, fn)
    dy = 1 if state == "pressed" else 0
    k = 6.5
    colour = {"normal": rgb("#f4e4bc"), "hover": (255, 255, 255),
              "pressed": rgb("#cdb47e")}[state]
    stroke(img, [(cx - k, cy - k + dy, cx + k, cy + k + dy),
                 (cx + k, cy - k + dy, cx - k, cy + k + dy)], 2.0, colour)
    return img


def clear_button(state):
    def glyph(img, dy, colour):
        # Trash can: lid with handle, tapered bin with three ribs.
        x, y = 11, 6 + dy
        segs = [(x, y + 3, x + 12, y + 3), (x + 4, y + 3, x + 4.5, y + 1),
                (x + 4.5, y + 1, x + 7.5, y + 1),
                (x + 7.5, y + 1, x + 8, y + 3),
                (x + 1.5, y + 5, x + 2.5, y + 16),
                (x + 2.5, y + 16, x + 9.5, y + 16),
                (x + 9.5, y + 16, x + 10.5, y + 5),
                (x + 4.5, y + 7, x + 4.7, y + 13.5),
                (x + 7.5, y + 7, x + 7.3, y + 13.5)]
        stroke(img, segs, 0.85, colour)
        draw_text(img, "CLEAR", 55.5, 9.5 + dy, 1.65, 0.78, colour,
                  (0, 0, 0), 0.9)
    return pill_button(86, 29, 7, state, JADE, glyph)


# --------------------------------------------------------------- game window

GW, GH = 1366, 768
TITLE = 27
ACCENT = rgb("#d6a04a")


def game_background():
    img = Image(GW, GH)
    for y in range(GH):
        if y < TITLE - 1:
            c = ramp([(0.0, rgb("#363b48")), (0.5, rgb("#2a2e39")),
                      (1.0, rgb("#1d2029"))], y / (TITLE - 2))
        elif y == TITLE - 1:
            c = ACCENT
        else:
            c = mix(rgb("#25282f"), rgb("#1d1f25"), (y - TITLE) / (GH - TITLE))
        img.span(y, 0, pack_row([c]) * GW)
    # Thin highlight on the top row and a darker outer edge.
    top = pack_row([rgb("#4a5060")]) * GW
    img.span(0, 0, top)
    edge = pack_row([rgb("#121419")])
    for y in range(TITLE, GH):
        img.span(y, 0, edge)
        img.span(y, GW - 1, edge)
    img.span(GH - 1, 0, edge * GW)
    return img


def title_button(kind, state):
    w, h = 27, 23
    img = Image(w, h)
    danger = kind == "close"
    if state != "normal":
        if danger:
            back = rgb("#e0352b") if state == "hover" else rgb("#9e1f18")
            alpha = 1.0
        else:
            back = (255, 255, 255) if state == "hover" else (0, 0, 0)
            alpha = 0.18 if state == "hover" else 0.35

        def fn(px, py):
            a = cover(sd_rbox(px, py, w / 2, h / 2, w / 2 - 0.5,
                              h / 2 - 0.5, 3.0))
            if a <= 0:
                return None
            c = back
            if state == "hover" and py < 2:
                c = mix(back, (255, 255, 255), 0.25)
            return (c[0], c[1], c[2], a * alpha)

        img.shade(0, 0, w, h, fn)
    colour = {"normal": rgb("#c8cdd8"), "hover": (255, 255, 255),
              "pressed": rgb("#a4aab6")}[state]
    if danger and state == "pressed":
        colour = rgb("#f2d4d2")
    dy = 1 if state == "pressed" else 0
    title_glyph(img, kind, dy, colour)
    return img


def title_glyph(img, kind, dy, colour):
    cx, cy = 13.5, 11.5 + dy
    half = 0.7
    if kind == "min":
        segs = [(cx - 5, cy + 3.5, cx + 5, cy + 3.5)]
    elif kind == "max":
        segs = box_segs(cx - 5, cy - 4.5, cx + 5, cy + 4.5)
        segs.append((cx - 5, cy - 3.8, cx + 5, cy - 3.8))
    elif kind == "restore":
        segs = box_segs(cx - 5, cy - 2, cx + 3, cy + 5)
        segs.append((cx - 5, cy - 1.3, cx + 3, cy - 1.3))
        segs += [(cx - 2.5, cy - 2, cx - 2.5, cy - 5),
                 (cx - 2.5, cy - 5, cx + 5.5, cy - 5),
                 (cx + 5.5, cy - 5, cx + 5.5, cy + 2.5),
                 (cx + 5.5, cy + 2.5, cx + 3, cy + 2.5)]
    else:
        k = 4.5
        segs = [(cx - k, cy - k, cx + k, cy + k),
                (cx + k, cy - k, cx - k, cy + k)]
        half = 0.85
    stroke(img, segs, half, colour, shadow=False)


def box_segs(x0, y0, x1, y1):
    return [(x0, y0, x1, y0), (x1, y0, x1, y1), (x1, y1, x0, y1),
            (x0, y1, x0, y0)]


def close_glyph():
    img = Image(27, 23)
    title_glyph(img, "close", 0, rgb("#e6e9ef"))
    return img


# -------------------------------------------------------------------- icon

def icon_image(size):
    img = Image(size, size)
    s = size / 48.0
    c = size / 2

    def fn(px, py):
        d = sd_rbox(px, py, c, c, c - 0.5, c - 0.5, 9 * s)
        a = cover(d)
        if a <= 0:
            return None
        col = mix(rgb("#3a2360"), rgb("#0e0b1c"), clamp01(py / size))
        glow = clamp01(1 - math.hypot(px - c, py - c * 1.1) / (c * 0.9))
        col = mix(col, rgb("#ff9a50"), 0.35 * glow * glow)
        if d > -2.6 * s:
            col = mix(col, GOLD, clamp01((d + 2.6 * s) / max(s, 0.6)))
        return (col[0], col[1], col[2], a)

    img.shade(0, 0, size, size, fn)
    unit = 5.4 * s
    half = max(2.6 * s, 0.9)
    x0 = c - 2 * unit
    y0 = c - 3 * unit
    segs = text_glyphs("Z", x0, y0, unit)[0]
    outline = 1.4 * s if size > 16 else 0.0

    def letter(px, py):
        d = segs_dist(px, py, segs) - half
        a = cover(d - outline)
        if a <= 0:
            return None
        t = clamp01((py - y0 + half) / (6 * unit + 2 * half))
        col = ramp([(0.0, GOLD_HI), (0.45, rgb("#f2c862")),
                    (1.0, rgb("#b06a1c"))], t)
        col = mix(INK, col, cover(d))
        return (col[0], col[1], col[2], a)

    img.shade(0, 0, size, size, letter)
    return img


def ico_bytes(images):
    entries = b""
    blobs = b""
    offset = 6 + 16 * len(images)
    for img in images:
        w, h = img.w, img.h
        header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, 0, 0, 0,
                             0, 0)
        xor = bytearray()
        mask = bytearray()
        mask_stride = ((w + 31) // 32) * 4
        for y in range(h - 1, -1, -1):
            bits = bytearray(mask_stride)
            for x in range(w):
                i = (y * w + x) * 4
                r, g, b, a = img.px[i:i + 4]
                xor += bytes((b, g, r, a))
                if a < 128:
                    bits[x >> 3] |= 0x80 >> (x & 7)
            mask += bits
        blob = header + xor + mask
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32,
                               len(blob), offset)
        blobs += blob
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + entries + blobs


# -------------------------------------------------------------------- main

def all_images():
    images = {"bg.png": launcher_background()}
    for state, suffix in zip(STATES, ("", "_hover", "_pressed")):
        images["mini%s.png" % suffix] = mini_button(state)
        images["main_close%s.png" % suffix] = close_button(state)
    images["mini_horver.png"] = images["mini_hover.png"]
    images["clearcache.png"] = clear_button("normal")
    images["clearcache2.png"] = clear_button("hover")
    images["game_back.png"] = game_background()
    for state, suffix in zip(STATES, ("normal", "hover", "pressed")):
        images["min_%s.png" % suffix] = title_button("min", state)
        images["close_%s.png" % suffix] = title_button("close", state)
    for state, suffix in zip(STATES, ("normal", "hover", "press")):
        images["normal2max-%s.png" % suffix] = title_button("max", state)
        images["all2normal-%s.png" % suffix] = title_button("restore", state)
    images["close.png"] = close_glyph()
    return images


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: skin_art.py OUTDIR ICON.ico\n")
        return 2
    outdir, icon = argv[1], argv[2]
    os.makedirs(outdir, exist_ok=True)
    for name, img in sorted(all_images().items()):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(img.png())
    icon_dir = os.path.dirname(os.path.abspath(icon))
    os.makedirs(icon_dir, exist_ok=True)
    with open(icon, "wb") as f:
        f.write(ico_bytes([icon_image(n) for n in (16, 32, 48)]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
