#!/usr/bin/env python3
"""Checks the built manual page: groff formats it without a warning, man
renders it, it carries the project's version, and it explains every message
the tool and its library can print.

usage: check_man_page.py PAGE VERSION SOURCE_DIR
Exits 77 (a skipped test for CTest) when groff or man is not installed,
unless CI is set."""
import glob
import os
import re
import shutil
import subprocess
import sys

SKIP = 77

# The tool's own messages as the page shows them. The library's come from
# its table, ovlix/messages.h (see library_messages).
MESSAGES = [
    "usage: fadeblend fadefactor ppmfile1 ppmfile2",
    "fadefactor: 0.0 = only ppmfile1, 1.0 = only ppmfile2",
    "fade factor must be in the range from 0.0 to 1.0",
    "image sizes are different!",
    "images have different maxvalues",
    "images have different PxM types",
]

# What the page shows before a library message's text, by what the message
# is about (see ovlix/messages.h). Messages about a caller breaking the
# library's rules are left out: the tool never causes them, so its page
# does not list them; nor are --help's paragraph and the answers to
# --version messages.
PLACES = {"header": "file: ", "row": "file: row N: ", "file": "file: ", "plain": "",
          "usage": ""}


def library_messages(source):
    """Each message of the library's table as (about, text), its text's
    string literals joined."""
    with open(os.path.join(source, "ovlix", "messages.h"), encoding="utf-8") as f:
        table = f.read().replace("\\\n", " ")  # the macro's lines, joined
    literal = r'"(?:[^"\\]|\\.)*"'
    messages = []
    for about, texts in re.findall(r"\bM\(\s*\w+,\s*(\w+),\s*\w+,\s*((?:" + literal + r"\s*)+)\)",
                                   table):
        text = "".join(part[1:-1].encode().decode("unicode_escape")
                       for part in re.findall(literal, texts))
        messages.append((about, text))
    return messages


def pattern_of(text):
    """A message's printf format as a pattern of a line, each conversion
    standing for text."""
    return "".join(".+" if re.fullmatch(r"%\w", part) else re.escape(part)
                   for part in re.split(r"(%\w)", text.strip()))


def run(command, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    return result.returncode, result.stdout, result.stderr


def main():
    page, version, source = sys.argv[1:4]
    if not shutil.which("groff") or not shutil.which("man"):
        # CI installs both: there a missing one fails the test.
        if os.environ.get("CI", "") not in ("", "false", "0"):
            print("groff or man is not installed, and CI needs them")
            return 1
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

    # Every message of the library's table must match a line of the page.
    messages = library_messages(source)
    if not messages:
        failures.append("found no message in ovlix/messages.h")
    for about, text in messages:
        if about not in PLACES:
            continue
        if not any(re.fullmatch(pattern_of(PLACES[about] + text), line) for line in lines):
            failures.append(f"the page explains no message of the form {text!r}")

    # A message added to the code must be added to the page: every format
    # given to pm_error must match a line.
    formats = set()
    for path in glob.glob(os.path.join(source, "ovlix", "*.cpp")) + \
            glob.glob(os.path.join(source, "fadeblend", "*.cpp")):
        with open(path, encoding="utf-8") as f:
            formats.update(re.findall(r'pm_error\(\s*"((?:[^"\\]|\\.)*)"', f.read()))
    if not formats:
        failures.append("found no pm_error call in the sources")
    for fmt in sorted(formats):
        if not any(re.fullmatch(pattern_of(fmt), line) for line in lines):
            failures.append(f"the page explains no message of the form {fmt!r}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
