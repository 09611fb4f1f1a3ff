#!/usr/bin/env python3
"""Loads the library as its runtime component installs it, the shared
library alone, into Python with ctypes (no other package), as a program in
another language would, and reads images through it: an 8-bit pixmap, a
16-bit pixmap and two 16-bit graymaps, made here byte by byte, their headers and
every sample of every row. It writes through it too, to a FILE* of the C
library's: a copy of the 8-bit pixmap, and the mean of the two 16-bit
images, computed here, each byte for byte. Then, in a child process, a file
cut short in its second row: once with the default handler, which must end
the process with status 1 and the library's report, and once with a handler
written in Python, which must be given the code of an early end of file and
the same report.

usage: test_ctypes.py BUILD_DIR SCRATCH_DIR LIBDIR SONAME HEADER"""
import ctypes
import os
import re
import subprocess
import sys


class Pixel(ctypes.Structure):
    _fields_ = [("r", ctypes.c_uint32), ("g", ctypes.c_uint32), ("b", ctypes.c_uint32)]


HANDLER = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p)

# Each image: its bytes, then what the header says (cols, rows, maxval,
# format code) and the samples of each row, as (r, g, b) triples.
PBM, PGM, PPM = 1, 2, 3
IMAGES = {
    "eight.ppm": (b"P6\n3 2\n255\n"
                  b"\x00\x01\x02\x10\x20\x30\xff\xfe\xfd"
                  b"\x7f\x80\x81\x00\x00\x00\xff\xff\xff",
                  (3, 2, 255, PPM),
                  [[(0, 1, 2), (16, 32, 48), (255, 254, 253)],
                   [(127, 128, 129), (0, 0, 0), (255, 255, 255)]]),
    # Two bytes a sample, most significant first.
    "sixteen.ppm": (b"P6\n2 2\n65535\n"
                    b"\x12\x34\x00\x01\xff\xfe\x01\x00\x00\x00\xff\xff"
                    b"\xab\xcd\x80\x00\x00\xff\x7f\xff\xfe\xdc\x00\x02",
                    (2, 2, 65535, PPM),
                    [[(0x1234, 0x0001, 0xfffe), (0x0100, 0x0000, 0xffff)],
                     [(0xabcd, 0x8000, 0x00ff), (0x7fff, 0xfedc, 0x0002)]]),
    "sixteen.pgm": (b"P5\n3 1\n1000\n\x03\xe8\x00\x00\x01\xf4",
                    (3, 1, 1000, PGM),
                    [[(1000, 1000, 1000), (0, 0, 0), (500, 500, 500)]]),
    "deep.pgm": (b"P5\n2 2\n65535\n\x00\x00\xff\xff\x12\x35\x80\x01",
                 (2, 2, 65535, PGM),
                 [[(0, 0, 0), (65535, 65535, 65535)],
                  [(0x1235, 0x1235, 0x1235), (0x8001, 0x8001, 0x8001)]]),
}


def load(path):
    """The library at path, with the types of the functions used here."""
    lib = ctypes.CDLL(path)
    c_int_p, c_uint_p = ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_uint32)
    signatures = {
        "ovlix_version": (ctypes.c_char_p, []),
        "pm_setexithandler": (None, [HANDLER, ctypes.c_void_p]),
        "pm_openr": (ctypes.c_void_p, [ctypes.c_char_p]),
        "pm_close": (None, [ctypes.c_void_p]),
        "pm_allocrow": (ctypes.c_void_p, [ctypes.c_int, ctypes.c_size_t]),
        "pm_freerow": (None, [ctypes.c_void_p]),
        "ppm_readppminit": (None, [ctypes.c_void_p, c_int_p, c_int_p, c_uint_p, c_int_p]),
        "ppm_readppmrow": (None, [ctypes.c_void_p, ctypes.POINTER(Pixel), ctypes.c_int,
                                  ctypes.c_uint32, ctypes.c_int]),
        "ppm_writeppminit": (None, [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_uint32,
                                    ctypes.c_int]),
        "ppm_writeppmrow": (None, [ctypes.c_void_p, ctypes.POINTER(Pixel), ctypes.c_int,
                                   ctypes.c_uint32, ctypes.c_int]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype, function.argtypes = restype, argtypes
    return lib


def read(lib, path):
    """The image's header as (cols, rows, maxval, format) and its rows of
    (r, g, b) triples, read through the library."""
    cols, rows, maxval, format_ = ctypes.c_int(), ctypes.c_int(), ctypes.c_uint32(), ctypes.c_int()
    stream = lib.pm_openr(path.encode())
    lib.ppm_readppminit(stream, ctypes.byref(cols), ctypes.byref(rows), ctypes.byref(maxval),
                        ctypes.byref(format_))
    header = (cols.value, rows.value, maxval.value, format_.value)
    row = ctypes.cast(lib.pm_allocrow(cols.value, ctypes.sizeof(Pixel)), ctypes.POINTER(Pixel))
    samples = []
    for _ in range(rows.value):
        lib.ppm_readppmrow(stream, row, cols.value, maxval.value, format_.value)
        samples.append([(row[x].r, row[x].g, row[x].b) for x in range(cols.value)])
    lib.pm_freerow(row)
    lib.pm_close(stream)
    return header, samples


def write(lib, path, header, rows):
    """Writes rows of (r, g, b) triples as a raw pixmap through the library,
    to a stream that the C library's fopen opens."""
    libc = ctypes.CDLL(None)
    libc.fopen.restype, libc.fopen.argtypes = ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_char_p]
    libc.fclose.restype, libc.fclose.argtypes = ctypes.c_int, [ctypes.c_void_p]
    cols, height, maxval, _ = header
    out = libc.fopen(path.encode(), b"wb")
    lib.ppm_writeppminit(out, cols, height, maxval, 0)
    row = (Pixel * cols)()
    for samples in rows:
        for x, (r, g, b) in enumerate(samples):
            row[x] = Pixel(r, g, b)
        lib.ppm_writeppmrow(out, row, cols, maxval, 0)
    return libc.fclose(out) == 0


def raw(header, rows):
    """The bytes of a raw pixmap, made here: one byte a sample below maxval
    256, else two, most significant first."""
    cols, height, maxval, _ = header
    width = 1 if maxval < 256 else 2
    data = b"".join(sample.to_bytes(width, "big") for row in rows for pixel in row for sample in pixel)
    return b"P6\n%d %d\n%d\n" % (cols, height, maxval) + data


def child(library, image, handler):
    """In the child process: reads the image, with the default handler or
    one that prints what it is given and ends the process with status 3."""
    lib = load(library)
    if handler == "python":
        def report(status, failure, text, _context):
            sys.stdout.write(f"{status} {failure} {text.decode()}")
            sys.stdout.flush()
            os._exit(3)  # a handler must not return
        keep = HANDLER(report)
        lib.pm_setexithandler(keep, None)
    read(lib, image)
    return 0


def main():
    if sys.argv[1] == "--child":
        return child(*sys.argv[2:5])
    build, scratch, libdir, soname, header = sys.argv[1:6]
    failures = []
    prefix = os.path.join(scratch, "prefix")
    subprocess.run(["rm", "-rf", scratch], check=True)
    os.makedirs(scratch)
    result = subprocess.run(["cmake", "--install", build, "--prefix", prefix, "--component", "ovlix"],
                            capture_output=True, text=True)
    if result.returncode != 0:
        print(f"cmake --install --component ovlix failed:\n{result.stderr}")
        return 1
    library = os.path.join(prefix, libdir, soname)
    lib = load(library)

    with open(header, encoding="utf-8") as f:
        text = f.read()
    version = re.search(r'^#define OVLIX_VERSION_STRING "([^"]+)"', text, re.M).group(1)
    end_of_file = int(re.search(r"\bPM_FAIL_END_OF_FILE\s*=\s*(\d+)", text).group(1))
    if lib.ovlix_version().decode() != version:
        failures.append(f"ovlix_version() is {lib.ovlix_version()!r}, the header's {version}")

    for name, (data, want_header, want_rows) in IMAGES.items():
        path = os.path.join(scratch, name)
        with open(path, "wb") as f:
            f.write(data)
        got_header, got_rows = read(lib, path)
        if got_header != want_header:
            failures.append(f"{name}: the header reads as {got_header}, not {want_header}")
        if got_rows != want_rows:
            failures.append(f"{name}: the rows read as {got_rows}, not {want_rows}")

    # A copy of the 8-bit pixmap, and the mean of the two 16-bit images,
    # rounded down as fadeblend rounds at 0.5.
    header, rows = read(lib, os.path.join(scratch, "eight.ppm"))
    (_, first), (_, second) = (read(lib, os.path.join(scratch, name)) for name in ("sixteen.ppm", "deep.pgm"))
    outputs = {"copy.ppm": (header, rows)}
    mean = [[tuple((a + b) // 2 for a, b in zip(p, q)) for p, q in zip(r1, r2)]
            for r1, r2 in zip(first, second)]
    outputs["mean.ppm"] = ((2, 2, 65535, PPM), mean)
    for name, (header, rows) in outputs.items():
        path = os.path.join(scratch, name)
        if not write(lib, path, header, rows):
            failures.append(f"{name}: fclose failed")
        with open(path, "rb") as f:
            if f.read() != raw(header, rows):
                failures.append(f"{name}: the bytes written are not those of a raw pixmap")

    # Cut short in row 1: before ppm_init a report has no program name.
    short = os.path.join(scratch, "short.ppm")
    with open(short, "wb") as f:
        f.write(IMAGES["eight.ppm"][0][:-4])
    report = f"{short}: row 1: unexpected end of file\n"
    for handler, want in (("default", (1, "", report)), ("python", (3, f"1 {end_of_file} {report}", ""))):
        result = subprocess.run([sys.executable, __file__, "--child", library, short, handler],
                                capture_output=True, text=True)
        got = (result.returncode, result.stdout, result.stderr)
        if got != want:
            failures.append(f"the {handler} handler on a short file: status, output and error {got}, "
                            f"not {want}")

    for failure in failures:
        print(failure)
    if not failures:
        print(f"{library}, loaded by ctypes: version {version}, every sample of {', '.join(IMAGES)}, "
              "a copy and a mean written, and a short file's report through the default handler and one in "
              "Python")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
