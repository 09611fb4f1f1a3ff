#!/usr/bin/env python3
"""Writes the fuzzers' seed images: small valid images of every encoding
(P1 to P6) and every class of maxval (1, below 256, 255, 256 and up, 65535);
arbitrary maps (P7) of every tuple type, with and without alpha and
TUPLTYPE, 8 and 16 bits a sample; and plain rasters carrying comments; for
read_fuzz, and pairs of them with a fade factor for blend_fuzz. The seeds
are named seed-*; the regression inputs beside them are kept by hand. Run
it from anywhere; it rewrites only the seed-* files."""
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


# P7 tuple types: samples a pixel, and the classic magic of the same type.
TUPLE_TYPES = {
    "BLACKANDWHITE": (1, "P4"), "BLACKANDWHITE_ALPHA": (2, "P4"),
    "GRAYSCALE": (1, "P5"), "GRAYSCALE_ALPHA": (2, "P5"),
    "RGB": (3, "P6"), "RGB_ALPHA": (4, "P6"),
}


def arbitrary_map(tupltype, maxval, salt=0, depth=None, header=None):
    """A P7 image; tupltype None writes no TUPLTYPE line (then depth says
    the type); header overrides the text before the raster."""
    if depth is None:
        depth = TUPLE_TYPES[tupltype][0]
    values = samples(W * H * depth, maxval, salt)
    if tupltype and tupltype.startswith("BLACKANDWHITE"):
        values = [(v + salt) % 2 for v in bitmap_bits(salt) for _ in range(depth)]
    head = b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\n" % (W, H, depth, maxval)
    if tupltype:
        head += b"TUPLTYPE %s\n" % tupltype.encode()
    head = header or head + b"ENDHDR\n"
    return head + raw_bytes(values, maxval)


def arbitrary_maps():
    """(name, bytes, maxval, classic magic of its type) of every P7 seed."""
    out = []
    for tupltype, (depth, magic) in TUPLE_TYPES.items():
        for maxval in ((1,) if magic == "P4" else (255, 1000)):
            out.append(("P7-%s-maxval%d" % (tupltype, maxval),
                        arbitrary_map(tupltype, maxval), maxval, magic))
    out.append(("P7-depth1-maxval255", arbitrary_map(None, 255, depth=1), 255, "P5"))
    out.append(("P7-depth3-maxval65535", arbitrary_map(None, 65535, depth=3), 65535, "P6"))
    out.append(("P7-comments-and-blank-lines", arbitrary_map("RGB_ALPHA", 255, header=(
        b"P7\n# written by hand\n\n  TUPLTYPE RGB_ALPHA  \nMAXVAL\t255\n"
        b"#WIDTH 99\n DEPTH 4\n\nHEIGHT 2\nWIDTH 3\n  \nENDHDR\n")), 255, "P6"))
    out.append(("P7-tupltype-unknown", arbitrary_map("COLOUR", 7, depth=3), 7, "P6"))
    out.append(("P7-zero-width", b"P7\nWIDTH 0\nHEIGHT 4\nDEPTH 1\nMAXVAL 255\n"
                b"TUPLTYPE GRAYSCALE\nENDHDR\n", 255, None))
    return out


def commented_plain():
    """(name, bytes) of plain rasters with comments inside: right after a
    sample or a bitmap digit, on their own, ended by LF or by CR."""
    return [
        ("P1-raster-comments", b"P1\n3 2\n10#x\r1 #first row\n0#\n01\n"),
        ("P2-raster-comments", b"P2 3 2 255\n255# top\n0 # middle\r7\n# a line\n1 2#\r3"),
        ("P3-raster-comments", b"P3 1 2 65535\n1 2 3# note\n#\n\n4#a\r5 6 # end\n"),
    ]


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
    out += [(name, data) for name, data, _, _ in arbitrary_maps()]
    out += commented_plain()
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
        if magic == "P7" or "raster-comments" in name:
            continue  # paired below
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
    # Arbitrary maps against the raw and the plain encoding of their type,
    # and one pair of the same type whose maxvals differ.
    plain_of = {"P4": "P1", "P5": "P2", "P6": "P3"}
    for i, (name, data, maxval, magic) in enumerate(arbitrary_maps()):
        if magic is None:
            continue
        other = magic if i % 2 else plain_of[magic]
        put("blend_fuzz", "%s-with-%s" % (name, other),
            blend_input(factors[i % len(factors)], data, image(other, maxval, salt=2)))
    put("blend_fuzz", "P7-maxvals-differ", blend_input(b"0.5", arbitrary_map("RGB", 255),
                                                       arbitrary_map("RGB", 256)))
    put("blend_fuzz", "P7-types-differ", blend_input(b"0.5", arbitrary_map("GRAYSCALE", 255),
                                                     image("P6", 255)))
    for name, data in commented_plain():
        magic = name[:2]
        maxval = {"P1": 1, "P2": 255, "P3": 65535}[magic]
        w, h = (3, 2) if magic != "P3" else (1, 2)
        raw = {"P1": "P4", "P2": "P5", "P3": "P6"}[magic]
        per_pixel = {"P1": 0, "P2": 1, "P3": 3}[magic]
        other = (b"P4 3 2\n\x40\x80" if magic == "P1" else
                 b"%s %d %d %d\n" % (raw.encode(), w, h, maxval) +
                 raw_bytes(samples(w * h * per_pixel, maxval, 5), maxval))
        put("blend_fuzz", name, blend_input(b"0.5", data, other))


main()
