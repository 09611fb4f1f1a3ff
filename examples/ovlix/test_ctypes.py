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

Then the returning face, as a host that can neither longjmp nor throw
through C uses it: 100 good images and 500 bad ones, each its own file, read
in this one process, every good one sample for sample, every bad one with
its failure code and the library's report word for word, with the
descriptors open and the memory in use after the first of them unchanged at
the end (within a few hundred KiB). And, in a child process, ppm_init in a
thread that has ended, then dlclose: the library must leave the process's
standard output open.

usage: test_ctypes.py BUILD_DIR SCRATCH_DIR LIBDIR SONAME HEADER"""
import _ctypes
import gc
import threading
import time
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
        "ppm_init": (None, [c_int_p, ctypes.POINTER(ctypes.c_char_p)]),
        "ovlix_openr": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]),
        "ovlix_readinit": (ctypes.c_int, [ctypes.c_void_p, c_int_p, c_int_p, c_uint_p, c_int_p]),
        "ovlix_readrow": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(Pixel), ctypes.c_int,
                                         ctypes.c_uint32, ctypes.c_int]),
        "ovlix_allocrow": (ctypes.c_int, [ctypes.c_int, ctypes.c_size_t,
                                          ctypes.POINTER(ctypes.c_void_p)]),
        "ovlix_failure_text": (ctypes.c_char_p, []),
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


def read_returning(lib, path):
    """The image's code, report, header and rows, read through the returning
    face: (0, "", header, rows), or the failure's code and report."""
    stream, row = ctypes.c_void_p(), ctypes.c_void_p()
    cols, rows, maxval, format_ = ctypes.c_int(), ctypes.c_int(), ctypes.c_uint32(), ctypes.c_int()
    samples = []
    code = lib.ovlix_openr(path.encode(), ctypes.byref(stream))
    if code == 0:
        code = lib.ovlix_readinit(stream, ctypes.byref(cols), ctypes.byref(rows),
                                  ctypes.byref(maxval), ctypes.byref(format_))
    if code == 0:
        code = lib.ovlix_allocrow(cols.value, ctypes.sizeof(Pixel), ctypes.byref(row))
    pixels = ctypes.cast(row, ctypes.POINTER(Pixel))
    for _ in range(rows.value if code == 0 else 0):
        code = lib.ovlix_readrow(stream, pixels, cols.value, maxval.value, format_.value)
        if code != 0:
            break
        samples.append([(pixels[x].r, pixels[x].g, pixels[x].b) for x in range(cols.value)])
    text = lib.ovlix_failure_text().decode() if code != 0 else ""
    if code != 0 and (stream.value is not None) != (code > 4):
        text += " (the stream is NULL after a failed open, and only then)"
    lib.pm_freerow(row)
    lib.pm_close(stream)
    return code, text, (cols.value, rows.value, maxval.value, format_.value), samples


def good_image(n):
    """A raw pixmap of its own for each number, and its header and rows."""
    cols, height, maxval = 1 + n % 7, 1 + n % 5, 65535 if n % 2 else 255
    rows = [[tuple((n * 31 + 7 * (3 * (y * cols + x) + c)) % (maxval + 1) for c in range(3))
             for x in range(cols)] for y in range(height)]
    header = (cols, height, maxval, PPM)
    return raw(header, rows), header, rows


def codes_of(text):
    """The header's failure codes, by name."""
    return {name: int(number) for name, number in re.findall(r"\b(PM_FAIL_\w+)\s*=\s*(\d+)", text)}


# The bad images, in turn, by failure code and report after the file's name.
BAD = [
    (b"P6\n2 2\n255\n\1\2\3\4\5\6\7", "PM_FAIL_END_OF_FILE", "row 1: unexpected end of file"),
    (b"", "PM_FAIL_END_OF_FILE", "empty file"),
    (b"Q6\n2 2\n255\n", "PM_FAIL_BAD_HEADER", "not a portable-map image (bad magic number)"),
    (b"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n", "PM_FAIL_UNSUPPORTED",
     "tuple type CMYK is not supported"),
    (b"P2\n2 1\n255\n3 2550\n", "PM_FAIL_ABOVE_MAXVAL", "row 0: sample above maxval 255"),
    (b"P1\n2 1\n1 2\n", "PM_FAIL_BAD_SAMPLE", "row 0: bitmap pixel must be 0 or 1"),
    (None, "PM_FAIL_OPEN", "No such file or directory"),
]


def in_use():
    """The descriptors open and the memory resident, in KiB."""
    gc.collect()
    with open("/proc/self/statm", encoding="ascii") as f:
        resident = int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024
    return len(os.listdir("/proc/self/fd")), resident


def many_files(lib, scratch, codes):
    """100 good images and 500 bad ones through the returning face; what
    went wrong."""
    failures = []
    folder = os.path.join(scratch, "many")
    os.makedirs(folder)
    before = None
    for n in range(600):
        path = os.path.join(folder, f"{n}.pnm")
        if n < 100:
            data, header, rows = good_image(n)
            want = (0, "", header, rows)
        else:
            data, code, report = BAD[(n - 100) % len(BAD)]
            want = (codes[code], f"{path}: {report}\n")
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
        got = read_returning(lib, path)
        if got[:len(want)] != want:
            failures.append(f"{path}: came to {got[:2]}, not {want[:2]}")
        if data is not None:
            os.remove(path)
        if n == 199:
            before = in_use()
    after = in_use()
    if after[0] != before[0] or after[1] - before[1] > 256:
        failures.append(f"after 200 files {before[0]} descriptors and {before[1]} KiB, "
                        f"after 600 {after[0]} and {after[1]} KiB")
    return failures, before, after


def unload_child(library):
    """In the child process: ppm_init in a thread that ends, a line left in
    the C library's buffer of standard output, dlclose, then another line.
    Says on standard error whether the library was unloaded."""
    lib = load(library)
    def start():
        argc, argv = ctypes.c_int(1), (ctypes.c_char_p * 2)(b"host", None)
        lib.ppm_init(ctypes.byref(argc), argv)
    thread = threading.Thread(target=start)
    thread.start()
    thread.join()
    # join returns before the system's thread has ended and run its
    # destructors, until when the library cannot be unloaded.
    while len(os.listdir("/proc/self/task")) > 1:
        time.sleep(0.01)
    libc = ctypes.CDLL(None)
    libc.printf(b"printf before dlclose\n")
    handle = lib._handle
    del lib
    _ctypes.dlclose(handle)
    with open("/proc/self/maps", encoding="ascii") as f:
        loaded = os.path.basename(library) in f.read()
    print("still loaded" if loaded else "unloaded", file=sys.stderr, flush=True)
    libc.printf(b"printf after dlclose\n")
    libc.fflush(None)
    return 0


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
    if sys.argv[1] == "--unload":
        return unload_child(sys.argv[2])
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
                                capture_output=True, text=True, timeout=60)
        got = (result.returncode, result.stdout, result.stderr)
        if got != want:
            failures.append(f"the {handler} handler on a short file: status, output and error {got}, "
                            f"not {want}")

    found, before, after = many_files(lib, scratch, codes_of(text))
    failures += found

    # Unloaded, the library leaves standard output open, and does not check
    # it: a flush that fails (on /dev/full) is the host's to see at its end.
    buffered = {name: value for name, value in os.environ.items() if name != "PYTHONUNBUFFERED"}
    with open("/dev/full", "wb") as full:
        for output, want in ((subprocess.PIPE, "printf before dlclose\nprintf after dlclose\n"),
                             (full, None)):
            # Python leaves the C library's buffer of standard output alone
            # unless it is told not to buffer, and the line before dlclose then
            # waits in it.
            result = subprocess.run([sys.executable, __file__, "--unload", library], stdout=output,
                                    stderr=subprocess.PIPE, text=True, timeout=60, env=buffered)
            got = (result.returncode, result.stdout, result.stderr)
            if got != (0, want, "unloaded\n"):
                failures.append(f"ppm_init in an ended thread, then dlclose: status, output and error "
                                f"{got}, not {(0, want, 'unloaded')}")

    for failure in failures:
        print(failure)
    if not failures:
        print(f"100 good and 500 bad images through the returning face: {before[0]} descriptors and "
              f"{before[1]} KiB after 200, {after[0]} and {after[1]} KiB after 600; standard output "
              "open after dlclose")
        print(f"{library}, loaded by ctypes: version {version}, every sample of {', '.join(IMAGES)}, "
              "a copy and a mean written, and a short file's report through the default handler and one in "
              "Python")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
