#!/usr/bin/env python3
"""make_bytes.py OUT SIZE: writes SIZE bytes of fixed pseudo-random content,
half of it repeating text, so that a payload member made from it exercises
both literals and matches."""
import random
import sys

out, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(size)
text = b"Quorlax for Text, page %d of the test data.\r\n"
data = bytearray()
line = 0
while len(data) < size:
    if rng.random() < 0.5:
        data += rng.randbytes(64)
    else:
        data += text % line
        line += 1
with open(out, "wb") as f:
    f.write(bytes(data[:size]))
