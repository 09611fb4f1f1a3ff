#!/usr/bin/env python3
"""Runs two builds of fadeblend on one set of images, factors and failures,
and compares everything each run gives: standard output byte for byte,
standard error and the exit status.

usage: compare.py [--wildcards] WORK_DIR REFERENCE_COMMAND... -- OTHER_COMMAND...
Each command is a program and its leading arguments, such as
`qemu-s390x -L /usr/s390x-linux-gnu /abs/build/fadeblend/fadeblend`, with
absolute paths: the runs take place in WORK_DIR. Prints one summary line and
exits 0 when every run agrees, 1 otherwise.

--wildcards adds runs for a program whose start-up expands wildcard operands
itself, as on Windows: it is given the patterns as typed, and the reference
the names a POSIX shell would have put in their place. It is given for the
Windows build, under wine, and also runs a case that differs once more
(see main)."""
import hashlib
import os
import random
import subprocess
import sys

# Factors around the weight's steps and ends, and ones that are refused.
FACTORS = ["0", "-0", "0.0000152", "0.0000153", "0.25", "0.3333333333333333", "0.5",
           "0.5x", " 0.7", "5e-1", "0.99999", "1", "1.0000001", "nan", "abc"]


def pnm_header(magic, cols, rows, maxval):
    head = b"%s\n%d %d\n" % (magic, cols, rows)
    return head if magic in (b"P1", b"P4") else head + b"%d\n" % maxval


# P7 tuple types and the samples a pixel holds.
PAM_DEPTHS = {b"BLACKANDWHITE": 1, b"BLACKANDWHITE_ALPHA": 2, b"GRAYSCALE": 1,
              b"GRAYSCALE_ALPHA": 2, b"RGB": 3, b"RGB_ALPHA": 4}


def pam_header(tuple_type, cols, rows, maxval):
    return b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n" % (
        cols, rows, PAM_DEPTHS[tuple_type], maxval, tuple_type)


def image(rng, magic, cols, rows, maxval):
    """An image of random samples in the given encoding. A magic number
    followed by # is a plain image with comments among its samples, P7:TYPE
    a P7 image of that tuple type."""
    comments = magic.endswith(b"#")
    magic = magic.rstrip(b"#")
    tuple_type = magic[3:] if magic.startswith(b"P7:") else None
    if tuple_type:
        channels = PAM_DEPTHS[tuple_type]
        top = 1 if tuple_type.startswith(b"BLACKANDWHITE") else maxval
    else:
        channels = {b"P1": 1, b"P4": 1, b"P2": 1, b"P5": 1, b"P3": 3, b"P6": 3}[magic]
        top = 1 if magic in (b"P1", b"P4") else maxval
    samples = [[rng.randint(0, top) for _ in range(cols * channels)] for _ in range(rows)]
    body = bytearray()
    for row in samples:
        if comments:
            # Comments right after a sample or digit, ended by LF or CR.
            text = [b"%d" % s + (b"# note %d\n" % s if i % 5 == 4 else b"#\r" if i % 7 == 6
                                 else b"" if magic == b"P1" else b" ")
                    for i, s in enumerate(row)]
            body += b"".join(text) + b"\n"
        elif magic == b"P1":
            body += b"".join(b"%d" % s for s in row) + b"\n"
        elif magic == b"P4":
            bits = row + [0] * (-cols % 8)
            body += bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
        elif magic in (b"P2", b"P3"):
            body += b" ".join(b"%d" % s for s in row) + b"\n"
        elif maxval < 256:
            body += bytes(row)
        else:
            body += b"".join(s.to_bytes(2, "big") for s in row)
    if tuple_type:
        return pam_header(tuple_type, cols, rows, maxval) + bytes(body)
    return pnm_header(magic, cols, rows, maxval) + bytes(body)


def write(directory, name, data):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(data)
    return os.path.normpath(path)


def make_cases(directory):
    """Returns (arguments, standard input) pairs: every encoding and sample
    width at every factor, then failures that end in the middle."""
    rng = random.Random(20251215)
    cases = []
    pairs = [  # the two encodings of each type, and maxvals on both sides of 255
        (b"P1", b"P4", 1, 37, 5), (b"P4", b"P4", 1, 8, 3),
        (b"P2", b"P5", 7, 19, 6), (b"P5", b"P5", 255, 31, 4), (b"P5", b"P2", 256, 17, 3),
        (b"P3", b"P6", 1000, 13, 5), (b"P6", b"P6", 255, 29, 7), (b"P6", b"P3", 65535, 23, 4),
        # Rows longer than the read buffer and the write piece.
        (b"P6", b"P6", 65535, 12000, 3), (b"P5", b"P5", 255, 70000, 2),
        # Plain rasters with comments, and P7 of each type with the other
        # encodings of its type, 8 and 16 bits, with and without alpha.
        (b"P1#", b"P7:BLACKANDWHITE", 1, 23, 3), (b"P7:BLACKANDWHITE_ALPHA", b"P4", 1, 19, 2),
        (b"P2#", b"P7:GRAYSCALE", 255, 17, 3), (b"P7:GRAYSCALE_ALPHA", b"P5", 40000, 11, 4),
        (b"P3#", b"P7:RGB", 65535, 13, 3), (b"P7:RGB_ALPHA", b"P6", 255, 21, 4),
        (b"P7:RGB_ALPHA", b"P7:RGB_ALPHA", 65535, 20000, 2),
    ]
    for n, (first, second, maxval, cols, rows) in enumerate(pairs):
        a = write(directory, "a%d.pnm" % n, image(rng, first, cols, rows, maxval))
        b = write(directory, "b%d.pnm" % n, image(rng, second, cols, rows, maxval))
        for factor in FACTORS:
            cases.append(([factor, a, b], None))
        # Standard input as either operand.
        with open(b, "rb") as f:
            cases.append((["0.6", a, "-"], f.read()))
        with open(a, "rb") as f:
            cases.append((["0.4", "-", b], f.read()))

    a = write(directory, "a.ppm", image(rng, b"P6", 5, 4, 65535))
    b = write(directory, "b.ppm", image(rng, b"P6", 5, 4, 65535))
    with open(b, "rb") as f:
        whole = f.read()
    broken = {
        "short.ppm": whole[:-7],  # ends in row 3
        "gray.pgm": image(rng, b"P5", 5, 4, 65535),
        "small.ppm": image(rng, b"P6", 4, 4, 65535),
        "maxval.ppm": image(rng, b"P6", 5, 4, 255),
        "plain-bad.ppm": pnm_header(b"P3", 5, 4, 65535) + b"1 2 x",
        "header.ppm": b"P6\n5 -4\n65535\n",
        "magic.ppm": b"P8\n5 4\n",
        "pam-line.ppm": b"P7 5 4\n",
        "pam-keyword.pam": b"P7\nWIDTH 5\nheight 4\n",
        "pam-missing.pam": b"P7\nWIDTH 5\nHEIGHT 4\nDEPTH 3\nENDHDR\n",
        "pam-depth.pam": pam_header(b"RGB_ALPHA", 5, 4, 65535).replace(b"DEPTH 4", b"DEPTH 3"),
        "pam-short.pam": image(rng, b"P7:RGB_ALPHA", 5, 4, 65535)[:-9],  # ends in row 3
        "raw-comment.ppm": b"P6\n5 4\n65535#c\n" + whole[-120:],
        "plain-comment.ppm": pnm_header(b"P3", 5, 4, 65535) + b"1 2 # 3\n",
        "empty.ppm": b"",
    }
    for name, data in broken.items():
        path = write(directory, name, data)
        cases.append((["0.5", a, path], None))
    # The same samples under a lower maxval, which some of them pass.
    raster = whole[len(pnm_header(b"P6", 5, 4, 65535)):]
    low = write(directory, "low.ppm", image(rng, b"P6", 5, 4, 60000))
    above = write(directory, "above.ppm", pnm_header(b"P6", 5, 4, 60000) + raster)
    cases.append((["0.5", low, above], None))
    # A P7 alpha sample above the maxval, in row 0.
    alpha = write(directory, "alpha.pam",
                  pam_header(b"RGB_ALPHA", 5, 4, 60000) + b"\x00\x01" * 3 + b"\xff\xff")
    cases.append((["0.5", low, alpha], None))
    cases.append((["0.5", "-", "-"], whole))
    cases.append((["0.5", a, os.path.join(directory, "missing.ppm")], None))
    cases.append((["0.5", a, os.path.normpath(directory)], None))
    os.makedirs(os.path.join(directory, "folder"), exist_ok=True)
    cases.append((["0.5", os.path.normpath(os.path.join(directory, "folder")), b], None))
    cases += [(args, None) for args in ([], ["0.5"], ["2"], ["--help"], ["--version"],
                                        ["--", "0.5", a, b], ["0.5", a, b, b])]
    return cases


def wildcard_cases(directory):
    """Returns (operands as typed, operands after a POSIX shell's expansion)
    pairs: patterns that match two files, in a folder too, and patterns that
    match nothing, which stay as typed. The blends are not symmetric, so the
    files must arrive in the shell's order, sorted by name."""
    rng = random.Random(20251216)
    os.makedirs(os.path.join(directory, "shots"), exist_ok=True)
    for name in ("frame2.ppm", "frame1.ppm", "shots/shot2.pgm", "shots/shot1.pgm"):
        magic = b"P6" if name.endswith(".ppm") else b"P5"
        write(directory, name, image(rng, magic, 7, 5, 255 if magic == b"P6" else 4000))
    return [
        (["0.25", "frame*.ppm"], ["0.25", "frame1.ppm", "frame2.ppm"]),
        (["0.75", "shots/shot?.pgm"], ["0.75", "shots/shot1.pgm", "shots/shot2.pgm"]),
        (["0.5", "nothing*.ppm", "a.ppm"], ["0.5", "nothing*.ppm", "a.ppm"]),
        (["0.5", "a.ppm", "frame?.pgm"], ["0.5", "a.ppm", "frame?.pgm"]),
    ]


def run(command, args, stdin):
    # A run that hangs fails instead of stopping the comparison for good.
    result = subprocess.run(command + args, input=stdin or b"", capture_output=True, timeout=300)
    # Messages name the program by the last part of the path it was started
    # by, without ".exe" on Windows: "fadeblend" under qemu, wine and natively
    # alike, so the texts are comparable as they are.
    return result.stdout, result.stderr, result.returncode


def main():
    args = sys.argv[1:]
    wildcards = args[0] == "--wildcards"
    if wildcards:
        args = args[1:]
    directory = args[0]
    split = args.index("--")
    reference, other = args[1:split], args[split + 1:]
    # Files are named relative to the work folder, so that the messages,
    # and with them the digest, are the same wherever the folder is.
    os.makedirs(directory, exist_ok=True)
    os.chdir(directory)
    # Each run: the other program's arguments, the reference's, standard input.
    runs = [(args, args, stdin) for args, stdin in make_cases(".")]
    if wildcards:
        runs += [(typed, expanded, None) for typed, expanded in wildcard_cases(".")]

    digest = hashlib.sha256()
    differences = 0
    output_bytes = 0
    for args, reference_args, stdin in runs:
        want = run(reference, reference_args, stdin)
        got = run(other, args, stdin)
        # Wine has been seen to lose a run's standard error (one run in about
        # 1,600, on 2026-12-18, never the same case twice): under wine a run
        # that differs runs once more, and only a difference that holds
        # twice is the program's. The retry is said, so that it shows.
        if got != want and wildcards:
            print("differed once under wine, run again: fadeblend %s" % " ".join(args))
            got = run(other, args, stdin)
        for part in got:
            digest.update(repr(part).encode() if isinstance(part, int) else part)
        output_bytes += len(want[0])
        if got != want:
            differences += 1
            print("DIFFERENT: fadeblend %s: status %d/%d, stderr %r/%r, stdout %d/%d bytes%s"
                  % (" ".join(args), want[2], got[2], want[1], got[1], len(want[0]), len(got[0]),
                     "" if want[0] == got[0] else " differ"))
    print("%d runs, %d bytes of output, %d different; sha256 of all its outputs %s"
          % (len(runs), output_bytes, differences, digest.hexdigest()[:16]))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
