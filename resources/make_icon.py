#!/usr/bin/env python3
"""Draws the setup program's icon: a page of text with a blue arrow pointing
down into a box, at 32x32 and 16x16 in the 16 standard colours.

    make_icon.py OUT.ico
"""
import struct
import sys

# The standard 16-colour palette, in index order.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_YELLOW, GREY, DARK_GREY, YELLOW, BLUE, WHITE, NAVY = 0, 3, 7, 8, 11, 12, 15, 4
CLEAR = None


def draw(size):
    s = size / 32.0
    px = [[CLEAR] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), max(int(y1 * s), int(y0 * s) + 1)):
            for x in range(int(x0 * s), max(int(x1 * s), int(x0 * s) + 1)):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = colour

    # The page, with a black outline and lines of text.
    rect(4, 1, 22, 24, BLACK)
    rect(5, 2, 21, 23, WHITE)
    for line in range(5, 21, 3):
        rect(7, line, 19, line + 1, DARK_GREY if size > 16 else GREY)
    # The box the product goes into.
    rect(12, 20, 31, 31, BLACK)
    rect(13, 21, 30, 30, YELLOW)
    rect(13, 25, 30, 26, DARK_YELLOW)
    # The arrow: a shaft and a head pointing down into the box.
    rect(20, 8, 24, 19, NAVY)
    rect(21, 8, 23, 19, BLUE)
    for step in range(6):
        rect(16 + step, 18 + step, 28 - step, 19 + step, BLUE)
    return px


def image(size):
    px = draw(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    xor_row = (size * 4 + 31) // 32 * 4
    and_row = (size + 31) // 32 * 4
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):
        row = bytearray(xor_row)
        bits = bytearray(and_row)
        for x in range(size):
            colour = px[y][x]
            if colour is None:
                bits[x // 8] |= 0x80 >> (x % 8)
                colour = 0
            row[x // 2] |= colour << (4 if x % 2 == 0 else 0)
        xor += row
        mask += bits
    return header + palette + bytes(xor) + bytes(mask)


def main():
    images = [(32, image(32)), (16, image(16))]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b''.join(data for _, data in images)
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
