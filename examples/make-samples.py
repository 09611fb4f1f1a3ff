#!/usr/bin/env python3
"""Writes the two sample images that `make demo` blends: a colour gradient
and a pattern of rings, both 320x240 raw pixmaps with maxval 255."""
import math
import os

W, H = 320, 240
here = os.path.dirname(os.path.abspath(__file__))


def write(name, pixel):
    data = bytearray()
    for y in range(H):
        for x in range(W):
            data += bytes(pixel(x, y))
    with open(os.path.join(here, name), "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H) + data)


write("gradient.ppm", lambda x, y: (x * 255 // (W - 1), y * 255 // (H - 1), 255 - x * 255 // (W - 1)))


def ring(x, y):
    r = math.hypot(x - W / 2, y - H / 2)
    v = 255 if int(r // 12) % 2 == 0 else 0
    return (v, v // 2, 255 - v)


write("rings.ppm", ring)
