#!/usr/bin/env python3
"""Writes deterministic test images for the benchmarks and the tests:
make-images.py KIND WIDTH HEIGHT MAXVAL SEED OUT. KIND is P1..P6, or P7 and
a tuple type, such as P7:RGB_ALPHA (P7: alone writes no TUPLTYPE line; its
depth is then 3). The samples are pseudo-random bytes from SHAKE-256 of the
seed, so the same arguments give the same file on every machine; a maxval
below 255 or 65535 is reached by taking remainders.

make-images.py --list FILE writes many images in one run: each line of FILE
holds the six arguments of one image, separated by tabs (a seed may hold
spaces). FILE - is standard input."""
import hashlib
import sys


def samples(count, maxval, seed):
    wide = maxval > 255
    raw = hashlib.shake_256(seed.encode()).digest(count * (2 if wide else 1))
    if maxval == 255 or maxval == 65535:
        return raw
    if wide:
        values = [(raw[2 * i] << 8 | raw[2 * i + 1]) % (maxval + 1) for i in range(count)]
        return b"".join(v.to_bytes(2, "big") for v in values)
    return bytes(v % (maxval + 1) for v in raw)


def plain_text(values, per_line):
    # One sample per token, at most per_line tokens (and so 70 characters) a line.
    words = [b"%d" % v for v in values]
    lines = [b" ".join(words[i:i + per_line]) for i in range(0, len(words), per_line)]
    return b"\n".join(lines) + b"\n"


def write_image(kind, width, height, maxval, seed, out):
    width, height, maxval = int(width), int(height), int(maxval)
    channels = {"P2": 1, "P5": 1, "P3": 3, "P6": 3}.get(kind, 1)
    with open(out, "wb") as f:
        if kind.startswith("P7:"):
            tuple_type = kind[3:]
            depth = {"BLACKANDWHITE": 1, "BLACKANDWHITE_ALPHA": 2, "GRAYSCALE": 1,
                     "GRAYSCALE_ALPHA": 2, "RGB": 3, "RGB_ALPHA": 4, "": 3}[tuple_type]
            f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\n%sENDHDR\n" % (
                width, height, depth, maxval,
                b"TUPLTYPE %s\n" % tuple_type.encode() if tuple_type else b""))
            f.write(samples(width * height * depth, maxval, seed))
            return
        if kind in ("P1", "P4"):
            f.write(b"%s\n%d %d\n" % (kind.encode(), width, height))
            stride = (width + 7) // 8
            packed = hashlib.shake_256(seed.encode()).digest(stride * height)
            if kind == "P4":
                f.write(packed)
            else:
                bits = []
                for y in range(height):
                    row = packed[y * stride:(y + 1) * stride]
                    bits.append(b"".join(b"%d" % (row[x // 8] >> (7 - x % 8) & 1) for x in range(width)))
                f.write(b"\n".join(bits) + b"\n")
            return
        f.write(b"%s\n%d %d\n%d\n" % (kind.encode(), width, height, maxval))
        count = width * height * channels
        data = samples(count, maxval, seed)
        if kind in ("P5", "P6"):
            f.write(data)
            return
        if maxval > 255:
            values = [data[2 * i] << 8 | data[2 * i + 1] for i in range(count)]
        else:
            values = data
        # Write in slices so that large plain images need no huge word list.
        step = 17 * 65536
        for start in range(0, count, step):
            f.write(plain_text(values[start:start + step], 17 if maxval <= 255 else 11))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--list":
        calls = sys.stdin if sys.argv[2] == "-" else open(sys.argv[2])
        for number, line in enumerate(calls, 1):
            args = line.rstrip("\n").split("\t")
            if len(args) != 6:
                sys.exit("make-images.py: %s:%d: not six arguments" % (sys.argv[2], number))
            write_image(*args)
    elif len(sys.argv) == 7:
        write_image(*sys.argv[1:7])
    else:
        sys.exit("usage: make-images.py KIND WIDTH HEIGHT MAXVAL SEED OUT | make-images.py --list FILE")


main()
