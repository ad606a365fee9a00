#!/usr/bin/env python3
"""Draws the editor's icon, a page of text, as a 16-colour .ico with a 32x32
and a 16x16 image.   make_icon.py OUTPUT"""
import struct
import sys

# The 16-colour palette every Windows display has.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, GREY, WHITE = 0, 4, 8, 15
CLEAR = None


def page(size):
    """Rows of palette indices, top row first; CLEAR is transparent."""
    s = size / 32
    left, right, top, bottom = round(5 * s), round(26 * s), round(2 * s), round(29 * s)
    fold = round(6 * s)
    pixels = [[CLEAR] * size for _ in range(size)]
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            in_fold = x > right - fold + (y - top)
            if in_fold:
                continue
            edge = x in (left, right) or y in (top, bottom) or x == right - fold + (y - top)
            pixels[y][x] = BLACK if edge else WHITE
    for y in range(top, top + fold + 1):
        for x in range(right - fold, right - fold + (y - top) + 1):
            pixels[y][x] = GREY if pixels[y][x] != BLACK else BLACK
        pixels[top + fold][right - fold + (y - top)] = BLACK
        pixels[y][right - fold] = BLACK
    step = max(2, round(4 * s))
    for n, y in enumerate(range(top + fold + step, bottom - 1, step)):
        end = right - round(3 * s) - (round(6 * s) if n % 3 == 2 else 0)
        for x in range(left + round(3 * s), end):
            pixels[y][x] = NAVY
    return pixels


def image(size):
    pixels = page(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colour = bytearray()
    mask = bytearray()
    mask_row = ((size + 31) // 32) * 4
    for row in reversed(pixels):
        for x in range(0, size, 2):
            hi, lo = (row[x] or 0), (row[x + 1] or 0)
            colour.append(hi << 4 | lo)
        bits = bytearray(mask_row)
        for x, p in enumerate(row):
            if p is CLEAR:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + palette + bytes(colour) + bytes(mask)


def main():
    images = [image(32), image(16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
