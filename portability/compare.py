#!/usr/bin/env python3
"""Runs two builds of fadeblend on one set of images, factors and failures,
and compares everything each run gives: standard output byte for byte,
standard error and the exit status.

usage: compare.py [--output-only] WORK_DIR REFERENCE_COMMAND... -- OTHER_COMMAND...
Each command is a program and its leading arguments, such as
`qemu-s390x -L /usr/s390x-linux-gnu /abs/build/fadeblend/fadeblend`, with
absolute paths: the runs take place in WORK_DIR. Prints one summary line and
exits 0 when every run agrees, 1 otherwise.

--output-only compares standard output and the exit status alone, for a
system whose messages are expected to differ (on Windows the program calls
itself fadeblend.exe and ends lines in CR LF); runs whose output holds the
program's name (--help, --version) are left out, and the messages that
differ are counted."""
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
    cases += [(args, None) for args in ([], ["0.5"], ["2"], ["--help"], ["--version"],
                                        ["--", "0.5", a, b], ["0.5", a, b, b])]
    return cases


def run(command, args, stdin):
    # A run that hangs fails instead of stopping the comparison for good.
    result = subprocess.run(command + args, input=stdin or b"", capture_output=True, timeout=300)
    # Standard error names the program as it was started; the emulator
    # passes the same path, so the texts are comparable as they are.
    return result.stdout, result.stderr, result.returncode


def main():
    args = sys.argv[1:]
    output_only = args[0] == "--output-only"
    if output_only:
        args = args[1:]
    directory = args[0]
    split = args.index("--")
    reference, other = args[1:split], args[split + 1:]
    # Files are named relative to the work folder, so that the messages,
    # and with them the digest, are the same wherever the folder is.
    os.makedirs(directory, exist_ok=True)
    os.chdir(directory)
    cases = make_cases(".")

    if output_only:
        cases = [(a, i) for a, i in cases if "--help" not in a and "--version" not in a]

    digest = hashlib.sha256()
    differences = 0
    other_messages = []
    output_bytes = 0
    for args, stdin in cases:
        want = run(reference, args, stdin)
        got = run(other, args, stdin)
        if output_only and got[1] != want[1]:
            other_messages.append((args, want[1], got[1]))
            want, got = (want[0], want[2]), (got[0], got[2])
        for part in got:
            digest.update(repr(part).encode() if isinstance(part, int) else part)
        output_bytes += len(want[0])
        if got != want:
            differences += 1
            messages = "" if output_only else ", stderr %r/%r" % (want[1], got[1])
            print("DIFFERENT: fadeblend %s: status %d/%d%s, stdout %d/%d bytes%s"
                  % (" ".join(args), want[-1], got[-1], messages, len(want[0]), len(got[0]),
                     "" if want[0] == got[0] else " differ"))
    if other_messages:
        kinds = {}
        for args, want_text, got_text in other_messages:
            kinds.setdefault(got_text.replace(want_text.rstrip(b"\n"), b"..."), (args, want_text, got_text))
        print("messages that differ: %d, such as:" % len(other_messages))
        for args, want_text, got_text in list(kinds.values())[:3]:
            print("  fadeblend %s: %r, here %r" % (" ".join(args), want_text, got_text))
    print("%d runs, %d bytes of output, %d different; sha256 of all its outputs %s"
          % (len(cases), output_bytes, differences, digest.hexdigest()[:16]))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
