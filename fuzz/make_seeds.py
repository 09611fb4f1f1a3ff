#!/usr/bin/env python3
"""Writes the fuzzers' seed images: small valid images of every encoding
(P1 to P6) and every class of maxval (1, below 256, 255, 256 and up, 65535),
for read_fuzz, and pairs of them with a fade factor for blend_fuzz. The
seeds are named seed-*; the regression inputs beside them are kept by hand.
Run it from anywhere; it rewrites only the seed-* files."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
W, H = 3, 2


def samples(count, maxval, salt):
    return [(i * 7919 + salt * 104729) % (maxval + 1) for i in range(count)]


def plain_text(values, per_line=12):
    lines = [" ".join(str(v) for v in values[i:i + per_line]) for i in range(0, len(values), per_line)]
    return ("\n".join(lines) + "\n").encode()


def raw_bytes(values, maxval):
    if maxval < 256:
        return bytes(values)
    return b"".join(struct.pack(">H", v) for v in values)


def bitmap_bits(salt):
    return [(x * 3 + y * 5 + salt) % 2 for y in range(H) for x in range(W)]


def image(magic, maxval=None, salt=0, header=None):
    """One image; header overrides the text before the raster."""
    if magic in ("P1", "P4"):
        bits = bitmap_bits(salt)
        head = header or b"%s\n%d %d\n" % (magic.encode(), W, H)
        if magic == "P1":
            return head + plain_text(bits, W)
        packed = b""
        for y in range(H):
            row = bits[y * W:(y + 1) * W] + [0] * (-W % 8)
            packed += bytes(int("".join(map(str, row[i:i + 8])), 2) for i in range(0, len(row), 8))
        return head + packed
    per_pixel = 1 if magic in ("P2", "P5") else 3
    values = samples(W * H * per_pixel, maxval, salt)
    head = header or b"%s\n%d %d\n%d\n" % (magic.encode(), W, H, maxval)
    if magic in ("P2", "P3"):
        return head + plain_text(values)
    return head + raw_bytes(values, maxval)


def seeds():
    """(name, bytes) of every read seed."""
    out = []
    for magic in ("P1", "P4"):
        out.append((magic, image(magic)))
    for magic in ("P2", "P3", "P5", "P6"):
        for maxval in (1, 7, 255, 256, 1000, 65535):
            out.append(("%s-maxval%d" % (magic, maxval), image(magic, maxval)))
    out += [
        ("P3-comments", image("P3", 255, header=b"P3 # made by hand\n3#width\n2 # height\r255\n")),
        ("P6-whitespace", image("P6", 255, header=b"P6\t3\r2\v255\f")),
        ("P5-zero-width", b"P5 0 4 255\n"),
        ("P6-zero-height", b"P6 3 0 255\n"),
        ("P1-no-separators", b"P1 3 2 101010"),
        ("P4-wide", b"P4 17 1\n\xa5\x5a\x80"),
        ("P6-two-images", image("P6", 255) + image("P6", 255, salt=1)),
    ]
    return out


def blend_input(factor, first, second):
    return factor + b"\n" + struct.pack("<I", len(first)) + first + second


def main():
    for folder in ("read_fuzz", "blend_fuzz"):
        path = os.path.join(here, "corpus", folder)
        os.makedirs(path, exist_ok=True)
        for name in os.listdir(path):
            if name.startswith("seed-"):
                os.remove(os.path.join(path, name))

    def put(folder, name, data):
        with open(os.path.join(here, "corpus", folder, "seed-" + name), "wb") as f:
            f.write(data)

    for name, data in seeds():
        put("read_fuzz", name, data)
    factors = [b"0", b"0.5", b"1", b"0.25x", b"1e-5"]
    for i, (name, data) in enumerate(seeds()):
        magic = name[:2]
        maxval = 1 if magic in ("P1", "P4") else int(name.split("maxval")[1]) if "maxval" in name else 255
        if "maxval" in name or magic in ("P1", "P4"):
            other = image(magic, maxval, salt=3)
            put("blend_fuzz", name, blend_input(factors[i % len(factors)], data, other))
    # Pairs the tool refuses, and one mixing plain and raw.
    put("blend_fuzz", "sizes-differ", blend_input(b"0.5", image("P6", 255), b"P6 1 1 255\nabc"))
    put("blend_fuzz", "maxvals-differ", blend_input(b"0.5", image("P6", 255), image("P6", 256)))
    put("blend_fuzz", "types-differ", blend_input(b"0.5", image("P6", 255), image("P5", 255)))
    put("blend_fuzz", "plain-and-raw", blend_input(b"0.7", image("P3", 255), image("P6", 255, salt=2)))
    put("blend_fuzz", "bad-factor", blend_input(b"2", image("P6", 255), image("P6", 255)))


main()
