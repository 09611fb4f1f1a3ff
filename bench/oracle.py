#!/usr/bin/env python3
"""Computes blends of two portable-map images independently of fadeblend:
oracle.py IMAGE1 IMAGE2 FACTOR OUT [FACTOR OUT ...] writes, for each factor,
the raw pixmap whose samples are floor(((65536 - w) * a + w * b) / 65536)
with w = int(FACTOR * 65536). The inputs are read once for all factors.
oracle.py --list FILE does many such calls in one run: each line of FILE
holds one call's arguments, separated by tabs. FILE - is standard input.
It reads what fadeblend reads: P1 to P6, and raw P7 with the tuple types
BLACKANDWHITE, GRAYSCALE and RGB, each with or without _ALPHA, or none (a
depth of 1 is gray, 3 is RGB); alpha is dropped. It trusts its inputs: a
malformed one fails with a Python error, not fadeblend's report.

The samples of a slice go into 32-bit lanes of one big integer, so the slice
is blended by two multiplications and an addition of Python integers; the
weighted sum is below 65536 * 65536, so no lane carries into the next."""
import array
import re
import sys


def tokens(data, pos, count):
    # The next count header tokens, skipping whitespace and comments, and
    # the position after the one whitespace byte that ends the last.
    out = []
    while len(out) < count:
        while data[pos:pos + 1].isspace() or data[pos:pos + 1] == b"#":
            if data[pos:pos + 1] == b"#":
                while data[pos:pos + 1] not in (b"\n", b"\r", b""):
                    pos += 1
            else:
                pos += 1
        start = pos
        while data[pos:pos + 1].isdigit():
            pos += 1
        out.append(int(data[start:pos]))
    return out, pos + 1


def pam_header(data):
    """A P7 header's width, height, depth, maxval and colour samples a pixel
    (1 or 3; the rest is alpha), and the position of the raster."""
    fields, types, pos = {}, [], data.index(b"\n") + 1
    while True:
        end = data.index(b"\n", pos)
        words, pos = data[pos:end].split(), end + 1
        if not words or words[0].startswith(b"#"):
            continue
        if words[0] == b"ENDHDR":
            break
        if words[0] == b"TUPLTYPE":
            types.append(b" ".join(words[1:]))
        else:
            fields[words[0]] = int(words[1])
    depth = fields[b"DEPTH"]
    tuple_type = b" ".join(types)
    known = (b"BLACKANDWHITE", b"GRAYSCALE", b"RGB")
    known += tuple(t + b"_ALPHA" for t in known)
    colours = (3 if tuple_type.startswith(b"RGB") else 1) if tuple_type in known else depth
    return fields[b"WIDTH"], fields[b"HEIGHT"], depth, fields[b"MAXVAL"], colours, pos


def read(path):
    """Returns width, height, maxval, bytes per sample and the samples, three
    a pixel, each one byte or (maxval above 255) two, most significant first."""
    with open(path, "rb") as f:
        data = f.read()
    kind = data[:2].decode()
    if kind == "P7":
        width, height, depth, maxval, channels, pos = pam_header(data)
        size = 2 if maxval > 255 else 1
        raw = data[pos:pos + width * height * depth * size]
        assert len(raw) == width * height * depth * size, path + ": short raster"
        if depth != channels:
            # Only the colour samples of each pixel, alpha dropped.
            kept = bytearray(width * height * channels * size)
            for k in range(channels * size):
                kept[k::channels * size] = raw[k::depth * size]
            raw = bytes(kept)
        return width, height, maxval, size, expand(raw, channels, size)
    bitmap = kind in ("P1", "P4")
    (width, height, *rest), pos = tokens(data, 2, 2 if bitmap else 3)
    maxval = 1 if bitmap else rest[0]
    size = 2 if maxval > 255 else 1
    channels = 3 if kind in ("P3", "P6") else 1
    count = width * height * channels
    if kind == "P4":
        stride = (width + 7) // 8
        raw = bytes(1 - (data[pos + y * stride + x // 8] >> (7 - x % 8) & 1)
                    for y in range(height) for x in range(width))
    elif kind == "P1":
        digits = re.sub(rb"[ \t\n\r\v\f]", b"", data[pos:])[:count]
        raw = bytes(1 - (c - 48) for c in digits)
    elif kind in ("P2", "P3"):
        values = list(map(int, data[pos:].split()[:count]))
        if size == 1:
            raw = bytes(values)
        else:
            wide = array.array("H", values)
            if sys.byteorder == "little":
                wide.byteswap()
            raw = wide.tobytes()
    else:
        raw = data[pos:pos + count * size]
    assert len(raw) == count * size, path + ": short raster"
    return width, height, maxval, size, expand(raw, channels, size)


def expand(raw, channels, size):
    # A gray sample becomes a pixel of three equal samples.
    if channels == 3:
        return bytes(raw)
    out = bytearray(3 * len(raw))
    for c in range(3):
        for b in range(size):
            out[c * size + b::3 * size] = raw[b::size]
    return bytes(out)


def blend(a, b, w, size):
    # Spreads the samples into the low bytes of 4-byte big-endian lanes.
    lane_a = bytearray(4 * len(a) // size)
    lane_b = bytearray(len(lane_a))
    for k in range(size):
        lane_a[4 - size + k::4] = a[k::size]
        lane_b[4 - size + k::4] = b[k::size]
    total = (65536 - w) * int.from_bytes(lane_a, "big") + w * int.from_bytes(lane_b, "big")
    lanes = total.to_bytes(len(lane_a), "big")
    # floor(sum / 65536) is each lane's upper half, at most maxval.
    out = bytearray(len(a))
    for k in range(size):
        out[k::size] = lanes[2 - size + k::4]
    return out


def blend_files(args):
    # One call: IMAGE1 IMAGE2 FACTOR OUT [FACTOR OUT ...].
    width, height, maxval, size, a = read(args[0])
    if args[1] == args[0]:
        b = a
    else:
        width2, height2, maxval2, _, b = read(args[1])
        assert (width, height, maxval) == (width2, height2, maxval2), "images differ in size or maxval"
    for factor, name in zip(args[2::2], args[3::2]):
        w = int(float(factor) * 65536)
        with open(name, "wb") as out:
            out.write(b"P6\n%d %d\n%d\n" % (width, height, maxval))
            step = 1 << 14
            for start in range(0, len(a), step):
                out.write(blend(a[start:start + step], b[start:start + step], w, size))


def well_formed(args):
    return len(args) >= 4 and len(args) % 2 == 0


def main():
    usage = "usage: oracle.py IMAGE1 IMAGE2 FACTOR OUT [FACTOR OUT ...] | oracle.py --list FILE"
    if len(sys.argv) == 3 and sys.argv[1] == "--list":
        calls = sys.stdin if sys.argv[2] == "-" else open(sys.argv[2])
        for number, line in enumerate(calls, 1):
            args = line.rstrip("\n").split("\t")
            if not well_formed(args):
                sys.exit("oracle.py: %s:%d: not IMAGE1 IMAGE2 FACTOR OUT [FACTOR OUT ...]" % (
                    sys.argv[2], number))
            blend_files(args)
    elif well_formed(sys.argv[1:]):
        blend_files(sys.argv[1:])
    else:
        sys.exit(usage)


main()
