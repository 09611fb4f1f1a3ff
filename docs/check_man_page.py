#!/usr/bin/env python3
"""Checks the built manual page: groff formats it without a warning, man
renders it, it carries the project's version, and it explains every message
the tool and its library can print.

usage: check_man_page.py PAGE VERSION SOURCE_DIR
Exits 77 (a skipped test for CTest) when groff or man is not installed."""
import glob
import os
import re
import shutil
import subprocess
import sys

SKIP = 77

# Every message as the page shows it, with FILE, N and M for the parts that
# change from run to run.
MESSAGES = [
    "usage: fadeblend fadefactor ppmfile1 ppmfile2",
    "fadefactor: 0.0 = only ppmfile1, 1.0 = only ppmfile2",
    "Try 'fadeblend --help' for more information.",
    "fade factor must be in the range from 0.0 to 1.0",
    "image sizes are different!",
    "images have different maxvalues",
    "images have different PxM types",
    "file: empty file",
    "file: not a portable-map image (bad magic number)",
    "file: unexpected end of file in header",
    "file: malformed width in header",
    "file: malformed height in header",
    "file: malformed depth in header",
    "file: malformed maxval in header",
    "file: comment where one whitespace byte must end the header",
    "file: width is too large",
    "file: height is too large",
    "file: maxval must be from 1 to 65535",
    "file: text after P7 in header",
    "file: text after ENDHDR in header",
    "file: unknown keyword in header: word",
    "file: unknown keyword in header",
    "file: missing ENDHDR in header",
    "file: missing width in header",
    "file: missing height in header",
    "file: missing depth in header",
    "file: missing maxval in header",
    "file: repeated width in header",
    "file: repeated height in header",
    "file: repeated depth in header",
    "file: repeated maxval in header",
    "file: depth must be N for tuple type T",
    "file: tuple type T is not supported",
    "file: depth must be 1 or 3 without a known tuple type",
    "file: maxval must be 1 for tuple type T",
    "file: row N: unexpected end of file",
    "file: row N: sample above maxval M",
    "file: row N: malformed sample",
    "file: row N: bitmap pixel must be 0 or 1",
    "file: system error",
    "file: standard input can be read only once",
    "file: input file is also the output",
    "file: input file is also the output (the shell has already emptied it)",
    "standard output is a terminal: send the image to a file or a pipe",
    "standard output: system error",
    "cannot allocate a row of N pixels",
    "out of memory for a row of N pixels",
    "cannot arrange the check of standard output at exit",
]

# Reports that only a caller breaking the library's rules can cause; the
# tool never does, so its page does not list them.
INTERNAL = {
    "%s: row %d: read with another image's width, maxval or format",
    "%s: read past the last row",
}


def run(command, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    return result.returncode, result.stdout, result.stderr


def main():
    page, version, source = sys.argv[1:4]
    if not shutil.which("groff") or not shutil.which("man"):
        print("groff or man is not installed")
        return SKIP
    failures = []

    # -ww turns on every warning; ps and utf8 are the devices of print and
    # of the terminal.
    for device in ("ps", "utf8"):
        status, _, errors = run(["groff", "-man", "-ww", "-z", "-T" + device, page])
        if status != 0 or errors:
            failures.append(f"groff -T{device} warns:\n{errors}")

    env = dict(os.environ, LC_ALL="C", MANWIDTH="80", MAN_KEEP_FORMATTING="")
    status, text, errors = run(["man", "-l", page], env)
    if status != 0 or errors or "DIAGNOSTICS" not in text:
        failures.append(f"man -l failed with status {status}:\n{errors}")
    lines = [line.strip() for line in text.splitlines()]

    if not re.search(r"^fadeblend " + re.escape(version) + r"\s+FADEBLEND\(1\)$", lines[-1]):
        failures.append(f"the last line does not carry version {version}: {lines[-1]!r}")
    if f'"fadeblend {version}"' not in text:
        failures.append(f"--version is not shown printing fadeblend {version}")

    for message in MESSAGES:
        if message not in lines:
            failures.append(f"no line of the page is the message {message!r}")

    # A message added to the code must be added to the page: every format
    # given to pm_error must match a line, each conversion standing for text.
    formats = set()
    for path in glob.glob(os.path.join(source, "ovlix", "*.cpp")) + \
            glob.glob(os.path.join(source, "fadeblend", "*.cpp")):
        with open(path, encoding="utf-8") as f:
            formats.update(re.findall(r'pm_error\(\s*"((?:[^"\\]|\\.)*)"', f.read()))
    if not formats:
        failures.append("found no pm_error call in the sources")
    for fmt in sorted(formats - INTERNAL):
        pattern = "".join(".+" if re.fullmatch(r"%\w", part) else re.escape(part)
                          for part in re.split(r"(%\w)", fmt.strip()))
        if not any(re.fullmatch(pattern, line) for line in lines):
            failures.append(f"the page explains no message of the form {fmt!r}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
