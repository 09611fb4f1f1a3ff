#!/usr/bin/env python3
"""Checks that docs/blends.png shows what the current build makes: the two
sample images and fadeblend's blends of them at 0.25, 0.5 and 0.75, each
sample exact, left to right. The PNG is decoded here (8-bit RGB or RGBA,
not interlaced, as make-blends-png.sh writes it), and each expected image is
looked for anywhere in it, so the layout may change but not a pixel.

usage: check_blends_png.py PNG FADEBLEND GRADIENT RINGS
EMULATOR, when set, is the command that runs the target's programs."""
import os
import shlex
import struct
import subprocess
import sys
import zlib


def read_png(path):
    """Returns width, height and the rows of a PNG as RGB bytes."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: depth {depth}, colour type {colour}, interlace {interlace};"
                         " expected 8-bit RGB or RGBA, not interlaced")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else upper_left
                line[i] = (line[i] + predictor) & 255
        previous = line
        if channels == 4:
            del line[3::4]
        rows.append(bytes(line))
    return width, height, rows


def read_ppm(data):
    """Returns width, height and rows of a raw 8-bit pixmap with a plain header."""
    fields = data.split(maxsplit=4)
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("expected a raw pixmap of maxval 255")
    width, height, pixels = int(fields[1]), int(fields[2]), fields[4]
    return width, height, [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def find(rows, tile, x_from):
    """The (x, y) of the first place at or right of x_from where tile's rows
    stand in rows, or None."""
    tile_width, tile_height, tile_rows = tile
    for y in range(len(rows) - tile_height + 1):
        x = rows[y].find(tile_rows[0], x_from * 3)
        while x >= 0:
            if x % 3 == 0 and all(rows[y + k][x:x + tile_width * 3] == tile_rows[k]
                                  for k in range(1, tile_height)):
                return x // 3, y
            x = rows[y].find(tile_rows[0], x + 1)
    return None


def main():
    png, fadeblend, gradient, rings = sys.argv[1:5]
    emulator = shlex.split(os.environ.get("EMULATOR", ""))
    _, _, rows = read_png(png)

    tiles = [("examples/gradient.ppm", open(gradient, "rb").read())]
    for factor in ("0.25", "0.5", "0.75"):
        blend = subprocess.run(emulator + [fadeblend, factor, gradient, rings],
                               capture_output=True, check=True).stdout
        tiles.append((f"fadeblend {factor}", blend))
    tiles.append(("examples/rings.ppm", open(rings, "rb").read()))

    failures, x = [], 0
    for name, image in tiles:
        place = find(rows, read_ppm(image), x)
        if place is None:
            failures.append(f"{png} does not show {name} exactly, right of x={x}")
            continue
        print(f"{name}: at x={place[0]}, y={place[1]}")
        x = place[0] + 1
    for failure in failures:
        print(failure)
    if failures:
        print("run `make docs-images` to draw the picture again from the current build")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
