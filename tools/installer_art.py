#!/usr/bin/env python3
"""Draws the installer's pictures from the launcher's artwork.

Usage: installer_art.py OUTDIR

Writes into OUTDIR, as 24-bit BMP files for NSIS's Modern UI:
  welcome.bmp  164 x 314, the welcome and finish pages' picture
  header.bmp   150 x 57, the header of the other pages
Both show the launcher's night sky with its moon and castle
(tools/skin_art.py draws it), the welcome picture also the program's
emblem and name. Only the standard library is used and the output is the
same on every run.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import skin_art as art  # noqa: E402

WELCOME = (164, 314)
HEADER = (150, 57)


def launcher_header():
    """The launcher's header band: sky, moon, stars, ridges and castle."""
    img = art.Image(art.W, art.HEADER_BOTTOM)
    art.draw_header(img)
    return img


def crop_scaled(src, box, size):
    """The box (left, top, right, bottom) of src, averaged down to size."""
    x0, y0, x1, y1 = box
    w, h = size
    out = art.Image(w, h)
    sx = (x1 - x0) / w
    sy = (y1 - y0) / h
    for y in range(h):
        ya, yb = y0 + int(y * sy), y0 + max(int((y + 1) * sy), int(y * sy) + 1)
        for x in range(w):
            xa = x0 + int(x * sx)
            xb = x0 + max(int((x + 1) * sx), int(x * sx) + 1)
            total = [0, 0, 0, 0]
            n = 0
            for yy in range(ya, yb):
                i = (yy * src.w + xa) * 4
                for _ in range(xa, xb):
                    for k in range(4):
                        total[k] += src.px[i + k]
                    i += 4
                    n += 1
            j = (y * w + x) * 4
            out.px[j:j + 4] = bytes(int(t / n + 0.5) for t in total)
    return out


def paste(dst, src, left, top):
    """Source-over of src onto dst with its top-left corner at (left, top)."""
    for y in range(src.h):
        for x in range(src.w):
            i = (y * src.w + x) * 4
            r, g, b, a = src.px[i:i + 4]
            if 0 <= left + x < dst.w and 0 <= top + y < dst.h:
                dst.blend(left + x, top + y, r, g, b, a / 255.0)


def vertical(img, top, bottom, stops):
    """Fills rows top..bottom with a colour ramp."""
    for y in range(top, bottom):
        c = art.ramp(stops, (y - top) / max(bottom - top - 1, 1))
        img.span(y, 0, art.pack_row([c]) * img.w)


def welcome_picture(scene):
    w, h = WELCOME
    img = art.Image(w, h)
    # Below the scene, the launcher's frame colours fade to its footer's.
    vertical(img, 0, h, [(0.0, art.rgb("#2a2336")), (0.45, art.rgb("#211b2c")),
                         (1.0, art.rgb("#120f19"))])
    # The moon and the castle above their ridge, as the launcher shows them.
    sky = crop_scaled(scene, (170, 40, 170 + w, 166), (w, 126))
    paste(img, sky, 0, 0)
    for y, colour in ((126, art.GOLD_HI), (127, art.GOLD), (128, art.GOLD_LO)):
        img.span(y, 0, art.pack_row([colour]) * w)
    art.diamond(img, w / 2, 127.5, 6)
    # The program's emblem, then its name in the launcher's gold.
    emblem = art.icon_image(64)
    paste(img, emblem, (w - 64) // 2, 150)
    art.draw_text(img, "ZORVO", w / 2, 230, 3.0, 1.2, art.GOLD, art.INK, 1.0)
    art.draw_text(img, "KANTIS", w / 2, 256, 3.0, 1.2, art.GOLD, art.INK, 1.0)
    for side in (-1, 1):
        inner = w / 2 + side * 10
        outer = w / 2 + side * 62
        lo, hi = int(min(inner, outer)), int(max(inner, outer))
        img.span(294, lo, art.pack_row([art.GOLD_LO]) * (hi - lo))
        art.diamond(img, outer, 294.5, 3)
    art.gem(img, w / 2, 294.5, 5, art.rgb("#c23a58"))
    # A gold rule along the edge that meets the page's text.
    for y in range(h):
        img.blend(w - 2, y, *art.GOLD_LO, 1.0)
        img.blend(w - 1, y, *art.INK, 1.0)
    return img


def header_picture(scene):
    # The moon and the castle, at the page header's size.
    img = crop_scaled(scene, (110, 40, 390, 146), HEADER)
    for x in range(img.w):
        img.blend(x, img.h - 1, *art.GOLD_LO, 1.0)
    return img


def bmp_bytes(img):
    """A bottom-up 24-bit BMP of the image, its alpha laid on black."""
    stride = (img.w * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(img.h - 1, -1, -1):
        row = bytearray()
        for x in range(img.w):
            i = (y * img.w + x) * 4
            r, g, b, a = img.px[i:i + 4]
            row += bytes((b * a // 255, g * a // 255, r * a // 255))
        row += bytes(stride - len(row))
        pixels += row
    info = struct.pack("<IiiHHIIiiII", 40, img.w, img.h, 1, 24, 0,
                       len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0,
                       14 + len(info))
    return head + info + bytes(pixels)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: installer_art.py OUTDIR\n")
        return 2
    outdir = argv[1]
    os.makedirs(outdir, exist_ok=True)
    scene = launcher_header()
    for name, img in (("welcome.bmp", welcome_picture(scene)),
                      ("header.bmp", header_picture(scene))):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(bmp_bytes(img))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
