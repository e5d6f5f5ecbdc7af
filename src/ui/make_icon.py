#!/usr/bin/env python3
"""Draws the updater's icon and writes updater.ico beside this script.

The picture is an arrow coming down into a tray on a rounded teal square, drawn in a 256-unit design
space and rendered at each size with 4x4 samples per pixel. The file holds seven images, in the
order the resource script's icon group takes them: 48, 32 and 16 pixels with 256 colours, the 256
pixel image as a PNG with alpha, then 48, 32 and 16 pixels with alpha. Python's standard library only.
"""
import os
import struct
import zlib

SAMPLES = 4

TOP = (47, 170, 150)     # gradient of the square, top to bottom
BOTTOM = (24, 88, 140)
WHITE = (255, 255, 255)


def in_rounded_square(x, y):
    lo, hi, r = 16.0, 240.0, 44.0
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_arrow(x, y):
    if 108 <= x <= 148 and 50 <= y <= 126:
        return True
    # Head: apex at (128, 180), base from (74, 120) to (182, 120).
    if 120 <= y <= 180:
        half = (180 - y) * 54.0 / 60.0
        return abs(x - 128) <= half
    return False


def in_tray(x, y):
    if 62 <= x <= 194 and 194 <= y <= 212:
        return True
    return (62 <= x <= 80 or 176 <= x <= 194) and 160 <= y <= 212


def render(size):
    """Rows of (r, g, b, a) tuples, top row first."""
    scale = 256.0 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            cover = 0
            white = 0
            for sy in range(SAMPLES):
                y = (py + (sy + 0.5) / SAMPLES) * scale
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * scale
                    if in_rounded_square(x, y):
                        cover += 1
                        if in_arrow(x, y) or in_tray(x, y):
                            white += 1
            n = SAMPLES * SAMPLES
            if cover == 0:
                row.append((0, 0, 0, 0))
                continue
            t = ((py + 0.5) * scale - 16) / 224.0
            t = min(max(t, 0.0), 1.0)
            base = [TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3)]
            w = white / cover
            rgb = tuple(int(round(base[i] * (1 - w) + WHITE[i] * w)) for i in range(3))
            row.append(rgb + (int(round(255 * cover / n)),))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = bytearray()
    for row in rows:
        # Filter "sub": the square's rows are nearly one colour, which this turns into zeros.
        raw.append(1)
        prev = (0, 0, 0, 0)
        for p in row:
            raw.extend((p[i] - prev[i]) & 0xFF for i in range(4))
            prev = p
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def and_mask(rows):
    """1 bit per pixel, bottom row first, rows padded to 32 bits; a set bit shows the background."""
    size = len(rows)
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, p in enumerate(row):
            if p[3] < 128:
                line[x // 8] |= 0x80 >> (x % 8)
        out.extend(line)
    return bytes(out)


def bitmap_header(size, bits, image_bytes):
    # The height counts the colour image and the mask together.
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, image_bytes, 0, 0, 0, 0)


def dib32(rows):
    size = len(rows)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels.extend((b, g, r, a))
    mask = and_mask(rows)
    return bitmap_header(size, 32, len(pixels) + len(mask)) + bytes(pixels) + mask


def palette():
    """A 6x6x6 colour cube and 40 greys: 256 entries, fixed so the file is the same on every run."""
    colours = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    colours += [(int(round(i * 255 / 41)),) * 3 for i in range(1, 41)]
    return colours


def dib8(rows):
    size = len(rows)
    colours = palette()
    cache = {}

    def nearest(rgb):
        if rgb not in cache:
            cache[rgb] = min(range(256), key=lambda i: sum((colours[i][k] - rgb[k]) ** 2 for k in range(3)))
        return cache[rgb]

    stride = (size + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, p in enumerate(row):
            line[x] = nearest(p[:3]) if p[3] >= 128 else 0
        pixels.extend(line)
    mask = and_mask(rows)
    table = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in colours)
    return bitmap_header(size, 8, len(pixels) + len(mask)) + table + bytes(pixels) + mask


def main():
    rendered = {size: render(size) for size in (16, 32, 48, 256)}
    images = [
        (48, 8, dib8(rendered[48])),
        (32, 8, dib8(rendered[32])),
        (16, 8, dib8(rendered[16])),
        (256, 32, png(rendered[256])),
        (48, 32, dib32(rendered[48])),
        (32, 32, dib32(rendered[32])),
        (16, 32, dib32(rendered[16])),
    ]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        side = 0 if size == 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "updater.ico")
    with open(path, "wb") as f:
        f.write(out)
    print("%s: %d bytes" % (path, len(out)))


if __name__ == "__main__":
    main()
