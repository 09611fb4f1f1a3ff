#!/usr/bin/env python3
"""Reads every kind of image the library reads (P1 to P7, one-byte and
two-byte samples, with and without alpha) into numpy arrays through the
shared library's packed rows, ovlix_readrow_samples, each row straight into
the array's memory, and checks every sample against the array the image was
made from here. Each array, a graymap's or bitmap's spread to three samples a
pixel, is written back through ovlix_writerow_samples, and the bytes must be
the raw pixmap of the array, made here, and those fadeblend writes at factor
0 on the same image: the tool's own reading.
A sample above the maxval in the second row must return its code with the
tool's words, and the next read PM_FAIL_MISUSE.

Without numpy the test is skipped (status 77), except in CI (CI set).

usage: test_numpy.py BUILD_DIR SCRATCH_DIR LIBDIR SONAME HEADER FADEBLEND"""
import ctypes
import os
import re
import subprocess
import sys

SKIP = 77
PBM, PGM, PPM = 1, 2, 3

try:
    import numpy as np
except ImportError:
    if os.environ.get("CI", "") not in ("", "false", "0"):
        print("numpy (python3-numpy) is not installed, and CI needs it")
        sys.exit(1)
    print("numpy (python3-numpy) is not installed: skipped")
    sys.exit(SKIP)


def load(path):
    """The library at path, with the types of the functions used here."""
    lib = ctypes.CDLL(path)
    p, i, u = ctypes.c_void_p, ctypes.c_int, ctypes.c_uint32
    signatures = {
        "ovlix_openr": (i, [ctypes.c_char_p, ctypes.POINTER(p)]),
        "ovlix_readinit": (i, [p, ctypes.POINTER(i), ctypes.POINTER(i), ctypes.POINTER(u),
                               ctypes.POINTER(i)]),
        "ovlix_readrow_samples": (i, [p, p, i, u, i]),
        "ovlix_writeinit": (i, [p, i, i, u, i]),
        "ovlix_writerow_samples": (i, [p, p, i, u, i]),
        "ovlix_failure_text": (ctypes.c_char_p, []),
        "pm_close": (None, [p]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype, function.argtypes = restype, argtypes
    return lib


def made(kind, cols, rows, maxval, seed):
    """A pseudo-random image of a kind as (its bytes, its array): the array
    holds what reading must give, shape (rows, cols) for a bitmap or a
    graymap and (rows, cols, 3) for a pixmap."""
    rng = np.random.default_rng(seed)
    colours = 3 if kind in ("P3", "P6", "RGB", "RGB_ALPHA") else 1
    shape = (rows, cols, 3) if colours == 3 else (rows, cols)
    image = rng.integers(0, maxval, size=shape, endpoint=True)
    wide = ">u2" if maxval > 255 else "u1"
    if kind in ("P1", "P2", "P3"):
        # Plain text; a bitmap's 1 in the file is black, sample 0.
        values = 1 - image if kind == "P1" else image
        text = "\n".join(" ".join(str(v) for v in row.ravel()) for row in values)
        head = f"{kind}\n{cols} {rows}\n" + ("" if kind == "P1" else f"{maxval}\n")
        return (head + text + "\n").encode(), image
    if kind == "P4":
        bits = np.packbits((1 - image).astype(np.uint8), axis=1)
        return b"P4\n%d %d\n" % (cols, rows) + bits.tobytes(), image
    if kind in ("P5", "P6"):
        return b"%s\n%d %d\n%d\n" % (kind.encode(), cols, rows, maxval) + image.astype(wide).tobytes(), image
    # P7, with an alpha sample after each pixel's colours where the type says.
    alpha = kind.endswith("_ALPHA")
    samples = image.reshape(rows, cols, colours)
    if alpha:
        samples = np.concatenate([samples, rng.integers(0, maxval, (rows, cols, 1), endpoint=True)], axis=2)
    head = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n" % (
        cols, rows, samples.shape[2], maxval, kind)
    return head.encode() + samples.astype(wide).tobytes(), image


def read(lib, path):
    """The image at path as a numpy array, read row by row into it, and its
    header as (cols, rows, maxval, format)."""
    stream = ctypes.c_void_p()
    assert lib.ovlix_openr(path.encode(), ctypes.byref(stream)) == 0, lib.ovlix_failure_text()
    cols, rows, maxval, format_ = ctypes.c_int(), ctypes.c_int(), ctypes.c_uint32(), ctypes.c_int()
    code = lib.ovlix_readinit(stream, ctypes.byref(cols), ctypes.byref(rows), ctypes.byref(maxval),
                              ctypes.byref(format_))
    assert code == 0, lib.ovlix_failure_text()
    shape = (rows.value, cols.value, 3) if format_.value == PPM else (rows.value, cols.value)
    image = np.full(shape, 0xabcd, np.uint16 if maxval.value > 255 else np.uint8)
    for y in range(rows.value):
        code = lib.ovlix_readrow_samples(stream, image[y].ctypes.data, cols, maxval, format_)
        assert code == 0, lib.ovlix_failure_text()
    lib.pm_close(stream)
    return image, (cols.value, rows.value, maxval.value, format_.value)


def write(lib, path, image, maxval):
    """Writes the array as a raw pixmap through the library, a graymap's
    samples spread to three a pixel, to a stream of the C library's."""
    libc = ctypes.CDLL(None)
    libc.fopen.restype, libc.fopen.argtypes = ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_char_p]
    libc.fclose.restype, libc.fclose.argtypes = ctypes.c_int, [ctypes.c_void_p]
    rgb = image if image.ndim == 3 else np.repeat(image[:, :, None], 3, axis=2)
    rgb = np.ascontiguousarray(rgb)
    out = libc.fopen(path.encode(), b"wb")
    rows, cols = rgb.shape[:2]
    assert lib.ovlix_writeinit(out, cols, rows, maxval, 0) == 0, lib.ovlix_failure_text()
    for y in range(rows):
        code = lib.ovlix_writerow_samples(out, rgb[y].ctypes.data, cols, maxval, 0)
        assert code == 0, lib.ovlix_failure_text()
    assert libc.fclose(out) == 0


def main():
    build, scratch, libdir, soname, header, fadeblend = sys.argv[1:7]
    subprocess.run(["rm", "-rf", scratch], check=True)
    os.makedirs(scratch)
    prefix = os.path.join(scratch, "prefix")
    result = subprocess.run(["cmake", "--install", build, "--prefix", prefix, "--component", "ovlix"],
                            capture_output=True, text=True)
    if result.returncode != 0:
        print(f"cmake --install --component ovlix failed:\n{result.stderr}")
        return 1
    lib = load(os.path.join(prefix, libdir, soname))
    with open(header, encoding="utf-8") as f:
        text = f.read()
    code_of = {name: int(number) for name, number in re.findall(r"\b(PM_FAIL_\w+)\s*=\s*(\d+)", text)}

    failures = []
    kinds = [(kind, maxval) for kind in ("P2", "P3", "P5", "P6", "GRAYSCALE", "RGB", "GRAYSCALE_ALPHA",
                                         "RGB_ALPHA") for maxval in (200, 255, 256, 1000, 65535)]
    kinds += [(kind, 1) for kind in ("P1", "P4", "BLACKANDWHITE", "BLACKANDWHITE_ALPHA")]
    for seed, (kind, maxval) in enumerate(kinds):
        name = f"{kind}-{maxval}"
        data, want = made(kind, 37, 5, maxval, seed)
        path = os.path.join(scratch, name)
        with open(path, "wb") as f:
            f.write(data)
        got, (cols, rows, got_maxval, format_) = read(lib, path)
        want_format = PBM if maxval == 1 else PPM if want.ndim == 3 else PGM
        if (cols, rows, got_maxval, format_) != (37, 5, maxval, want_format):
            failures.append(f"{name}: header {(cols, rows, got_maxval, format_)}")
        if got.dtype != (np.uint16 if maxval > 255 else np.uint8) or not np.array_equal(got, want):
            failures.append(f"{name}: the array read is not the image's")
        copy = os.path.join(scratch, name + "-copy.ppm")
        write(lib, copy, got, got_maxval)
        tool = subprocess.run([fadeblend, "0", path, path], capture_output=True)
        rgb = want if want.ndim == 3 else np.repeat(want[:, :, None], 3, axis=2)
        pixmap = b"P6\n37 5\n%d\n" % maxval + rgb.astype(">u2" if maxval > 255 else "u1").tobytes()
        with open(copy, "rb") as f:
            written = f.read()
        if written != pixmap:
            failures.append(f"{name}: written back, not the pixmap of its array")
        if tool.returncode != 0 or written != tool.stdout:
            failures.append(f"{name}: written back, not what fadeblend 0 writes of it")

    # The second row's last sample above maxval 1000: the code, the tool's
    # words after its name, and then a refusal of every later read.
    data, _ = made("P5", 3, 2, 1000, 99)
    bad = os.path.join(scratch, "above.pgm")
    with open(bad, "wb") as f:
        f.write(data[:-2] + b"\x03\xe9")
    tool = subprocess.run([fadeblend, "0", bad, bad], capture_output=True)
    stream = ctypes.c_void_p()
    lib.ovlix_openr(bad.encode(), ctypes.byref(stream))
    cols, rows, maxval, format_ = ctypes.c_int(), ctypes.c_int(), ctypes.c_uint32(), ctypes.c_int()
    lib.ovlix_readinit(stream, ctypes.byref(cols), ctypes.byref(rows), ctypes.byref(maxval),
                       ctypes.byref(format_))
    row = np.zeros(3, np.uint16)
    codes = [lib.ovlix_readrow_samples(stream, row.ctypes.data, cols, maxval, format_) for _ in range(2)]
    text = lib.ovlix_failure_text().decode()
    after = lib.ovlix_readrow_samples(stream, row.ctypes.data, cols, maxval, format_)
    lib.pm_close(stream)
    if codes != [0, code_of["PM_FAIL_ABOVE_MAXVAL"]] or ("fadeblend: " + text).encode() != tool.stderr:
        failures.append(f"a sample above maxval: codes {codes}, text {text!r}, the tool's {tool.stderr!r}")
    if after != code_of["PM_FAIL_MISUSE"]:
        failures.append(f"a read after the failed one returned {after}")

    for failure in failures:
        print(failure)
    print(f"{len(kinds)} images read into arrays and written back; {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
