#!/usr/bin/env python3
"""Checks the library's manual pages as the development files install them:
every function that ovlix/ppm.h declares has a page that man finds by the
function's name, which names it and shows its declaration as the header
writes it, and says under ATTRIBUTES what the function is safe to do in
threads; every failure code of the header is explained with its number;
every page renders without a warning, carries the header's version and a
date, and has the sections of a function's page; every page of the library
that a page refers to is there; every example program in a page compiles,
and the Python one runs on a good image and a bad one; and ovlix(3) shows
examples/ovlix/negative.c as it is.

usage: check_library_pages.py BUILD_DIR SCRATCH_DIR MANDIR SOURCE_DIR CC CXX
MANDIR is where the pages go under the install prefix (share/man). Exits 77
(a skipped test for CTest) when groff or man is not installed, unless CI is
set."""
import os
import re
import shutil
import subprocess
import sys

SKIP = 77

# The sections of every page but the .so links, in this order; a page has
# RETURN VALUE, ERRORS or both. A function's page has ATTRIBUTES too, after
# them.
SECTIONS = ["NAME", "LIBRARY", "SYNOPSIS", "DESCRIPTION", "RETURN VALUE|ERRORS", "EXAMPLES",
            "SEE ALSO"]

# How groff's escapes in the pages' examples read as code.
ESCAPES = {"\\-": "-", "\\e": "\\", "\\(aq": "'", "\\(dq": '"', "\\&": ""}


def run(command, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    return result.returncode, result.stdout, result.stderr


def squeezed(text):
    """Text without blanks, so that declarations compare whatever their
    layout."""
    return re.sub(r"\s+", "", text)


def header_parts(header):
    """The header's functions as {name: declaration}, its failure codes as
    {name: number} and its version string."""
    with open(header, encoding="utf-8") as f:
        text = f.read()
    code = re.sub(r"/\*.*?\*/|//[^\n]*", " ", text, flags=re.S)
    code = re.sub(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", " ", code, flags=re.M)
    code = re.sub(r'extern\s+"C"\s*\{', " ", code)
    functions = {}
    for statement in code.split(";"):
        statement = " ".join(statement.split())
        statement = re.sub(r"^\}\s*", "", statement)
        if not statement or "{" in statement or statement.startswith(("typedef", "struct", "enum")):
            continue
        statement = re.sub(r"\bOVLIX_NORETURN\s+", "", statement)
        statement = re.sub(r"\s*\bOVLIX_PRINTF\([^)]*\)$", "", statement)
        match = re.fullmatch(r"[\w\s\*]+?\b(\w+)\s*\(.*\)", statement)
        if match:
            functions[match.group(1)] = statement + ";"
    codes = {name: int(number) for name, number in re.findall(r"\b(PM_FAIL_\w+)\s*=\s*(\d+)", code)}
    version = re.search(r'^#define OVLIX_VERSION_STRING "([^"]+)"', text, re.M)
    return functions, codes, version.group(1) if version else None


def sections(rendered):
    """A page as man renders it, as {section title: its text}."""
    found, title = {}, None
    for line in rendered.splitlines():
        if re.fullmatch(r"[A-Z][A-Z ]*", line):
            title = line
            found[title] = ""
        elif title:
            found[title] += line + "\n"
    return found


def examples(page, whole="int main("):
    """Each example of a page's source that is a whole program, as code: one
    that holds `whole`."""
    programs, block, inside = [], [], False
    with open(page, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith(".EX"):
                inside, block = True, []
            elif line.startswith(".EE"):
                inside = False
                code = "\n".join(block) + "\n"
                if whole in code:
                    programs.append(code)
            elif inside:
                block.append(re.sub(r"\\(\(..|.)", lambda m: ESCAPES.get(m.group(0), m.group(0)), line))
    return programs


def python_example_fails(build, scratch, folder):
    """What is wrong with ovlix(3)'s Python program run, by the shared
    library installed from the build, on a good graymap, a bad one and a
    missing file."""
    programs = examples(os.path.join(folder, "ovlix.3"), whole="import ctypes")
    if len(programs) != 1:
        return [f"ovlix(3): {len(programs)} Python programs, not 1"]
    if os.environ.get("FADEBLEND_SANITIZED"):
        print("ovlix(3)'s Python program is not run: Python cannot load a sanitizer's library")
        return []
    status, _, errors = run(["cmake", "--install", build, "--prefix", scratch, "--component", "ovlix"])
    libraries = [root for root, _, files in os.walk(scratch) if any(f.startswith("libovlix.so.") for f in files)]
    if status != 0 or not libraries:
        return [f"cmake --install --component ovlix failed:\n{errors}"]
    images = {"good.pgm": b"P2 2 1 10\n4 6\n", "bad.pgm": b"P2 2 1 10\n4 60\n"}
    for name, data in images.items():
        with open(os.path.join(scratch, name), "wb") as f:
            f.write(data)
    env = dict(os.environ, LD_LIBRARY_PATH=libraries[0])
    result = subprocess.run([sys.executable, "-", "good.pgm", "bad.pgm", "missing.pgm"], input=programs[0],
                            capture_output=True, text=True, cwd=scratch, env=env, timeout=60)
    want = (0, "good.pgm: 5\n", "skipped (failure 9): bad.pgm: row 0: sample above maxval 10\n"
            "skipped (failure 3): missing.pgm: No such file or directory\n")
    got = (result.returncode, result.stdout, result.stderr)
    return [] if got == want else [f"ovlix(3): the Python program's status, output and error are {got}, not {want}"]


def main():
    build, scratch, mandir, source, cc, cxx = sys.argv[1:7]
    scratch = os.path.abspath(scratch)
    if not shutil.which("groff") or not shutil.which("man"):
        # CI installs both: there a missing one fails the test.
        if os.environ.get("CI", "") not in ("", "false", "0"):
            print("groff or man is not installed, and CI needs them")
            return 1
        print("groff or man is not installed")
        return SKIP
    shutil.rmtree(scratch, ignore_errors=True)
    status, _, errors = run(["cmake", "--install", build, "--prefix", scratch, "--component", "ovlix_dev"])
    if status != 0:
        print(f"cmake --install --component ovlix_dev failed:\n{errors}")
        return 1
    manpath = os.path.join(scratch, mandir)
    folder = os.path.join(manpath, "man3")
    header = os.path.join(source, "ovlix", "include", "ovlix", "ppm.h")
    functions, codes, version = header_parts(header)
    failures = []
    if len(functions) < 10 or not codes or not version:
        failures.append(f"{header}: found {len(functions)} functions, codes {codes}, version {version}")
    env = dict(os.environ, LC_ALL="C", MANWIDTH="80", MAN_KEEP_FORMATTING="")

    # Every page file: a .so link leads to a page there; a page renders
    # without a warning and has the sections, in order, and the version.
    names = {}  # the names each page's NAME gives, by page
    pages = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    for name in pages:
        path = os.path.join(folder, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        link = re.fullmatch(r"\.so (man3/(\w+)\.3)\n", text)
        if link:
            if not os.path.isfile(os.path.join(manpath, link.group(1))):
                failures.append(f"{name}: leads to {link.group(1)}, which is not installed")
            continue
        for device in ("ps", "utf8"):
            status, _, errors = run(["groff", "-t", "-man", "-ww", "-z", "-T" + device, path])
            if status != 0 or errors:
                failures.append(f"{name}: groff -T{device} warns:\n{errors}")
        title = re.search(r'^\.TH (\S+) 3 "(\d{4}-\d\d-\d\d)" "ovlix ([^"]*)"', text, re.M)
        if not title or title.group(1) != name[:-2].upper() or title.group(3) != version:
            failures.append(f"{name}: .TH is not {name[:-2].upper()} 3 of ovlix {version}, with a date")
        titles = re.findall(r"^\.SH (.*)", text, re.M)
        wanted = iter(SECTIONS)
        at = next(wanted)
        for t in titles:
            if re.fullmatch(at, t):
                at = next(wanted, None)
                if at is None:
                    break
        if at is not None:
            failures.append(f"{name}: its sections {titles} lack {at}, or have it out of order")
        match = re.search(r"^\.SH NAME\n(.*?) \\- ", text, re.M)
        names[name[:-2]] = [n.strip() for n in match.group(1).split(",")] if match else []

    # Every function: man finds a page by its name, in section 3, which names
    # it and shows its declaration.
    for function, declaration in sorted(functions.items()):
        status, where, errors = run(["man", "--manpath=" + manpath, "-w", "3", function], env)
        if status != 0 or not where.strip().startswith(folder + os.sep):
            failures.append(f"man does not find a page for {function}: {errors.strip()}")
            continue
        status, rendered, errors = run(["man", "--manpath=" + manpath, "3", function], env)
        parts = sections(rendered)
        if status != 0 or errors:
            failures.append(f"man 3 {function} failed with status {status}:\n{errors}")
        if not re.match(r"(.*\W)?" + function + r"\W", parts.get("NAME", ""), re.S):
            failures.append(f"man 3 {function}: NAME does not name it")
        synopsis = squeezed(parts.get("SYNOPSIS", "")).replace("[[noreturn]]", "")
        if squeezed(declaration) not in synopsis:
            failures.append(f"man 3 {function}: SYNOPSIS does not show {declaration}")
        attributes = parts.get("ATTRIBUTES", "")
        if not re.search(r"\b" + function + r"\(\)", attributes) or "MT-" not in attributes:
            failures.append(f"man 3 {function}: ATTRIBUTES does not say whether it is MT-Safe")

    # Every name a page gives is the library's, and every page of the
    # library that a page refers to is there.
    known = set(functions) | {"ovlix"} | {f"OVLIX_VERSION_{p}" for p in ("MAJOR", "MINOR", "PATCH", "STRING")}
    for page, given in sorted(names.items()):
        if page not in given:
            failures.append(f"{page}.3: NAME does not give {page}")
        for name in given:
            if name not in known:
                failures.append(f"{page}.3: NAME gives {name}, which ppm.h does not declare")
        with open(os.path.join(folder, page + ".3"), encoding="utf-8") as f:
            for ref in re.findall(r"^\.BR (\w+) \(3\)", f.read(), re.M):
                ours = ref in known or re.match(r"(p?pm|ovlix)_", ref)
                if ours and not os.path.isfile(os.path.join(folder, ref + ".3")):
                    failures.append(f"{page}.3 refers to {ref}(3), which is not installed")
    for name in sorted(known - {n for given in names.values() for n in given}):
        failures.append(f"no page gives the name {name}")

    # Every failure code, with its number, on the pages that list them.
    for page in ("ovlix", "pm_setexithandler"):
        status, rendered, _ = run(["man", "--manpath=" + manpath, "3", page], env)
        errors = " ".join(sections(rendered).get("ERRORS", "").split())
        for code, number in sorted(codes.items(), key=lambda c: c[1]):
            if f"{code} ({number})" not in errors:
                failures.append(f"{page}(3): ERRORS does not explain {code} ({number})")

    # Every example program compiles against the installed header, as C99,
    # or as C++17 when it is C++; and ovlix(3)'s is negative.c.
    include = os.path.join(scratch, "include")
    for name in pages:
        path = os.path.join(folder, name)
        for number, program in enumerate(examples(path), 1):
            cpp = "std::" in program
            command = [cxx, "-std=c++17"] if cpp else [cc, "-std=c99"]
            command += ["-pedantic", "-Wall", "-Wextra", "-Werror", "-fsyntax-only", "-I", include,
                        "-x", "c++" if cpp else "c", "-"]
            result = subprocess.run(command, input=program, capture_output=True, text=True)
            if result.returncode != 0:
                failures.append(f"{name}: example program {number} does not compile:\n{result.stderr}")
    failures += python_example_fails(build, scratch, folder)
    with open(os.path.join(source, "examples", "ovlix", "negative.c"), encoding="utf-8") as f:
        negative = f.read()
    negative = negative[negative.index("#include"):]
    shown = examples(os.path.join(folder, "ovlix.3"))
    if not shown or shown[0] != negative:
        failures.append("ovlix(3): EXAMPLES does not show examples/ovlix/negative.c as it is")

    for failure in failures:
        print(failure)
    if not failures:
        print(f"{len(functions)} functions, each found by man with its declaration; {len(names)} pages, "
              f"rendered without a warning; {len(codes)} failure codes explained")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
