#!/bin/sh
# check.sh FOLDER: unpacks the packages `make package` left in FOLDER into a
# scratch folder (never into the system) and checks each: the files it holds,
# that the Debian package's binary uses the shared runtime and the tarball's
# none, that both Linux binaries are hardened (tests/check_hardening.sh),
# that the unpacked binary prints its version and blends the sample
# images exactly as bench/oracle.py computes them, that man renders the
# unpacked manual page, that the page's commands read as written on a UTF-8
# terminal and in the zip's HTML manual, that the HTML manual names no
# example script, as the zip has none, and that the example scripts are
# there, executable, and make the same blends with the unpacked binary; and
# the library's two Debian packages, with their manual pages and the example
# programs they hold, built against them, dynamically and statically.
# Where lintian is installed, an error or a warning from it on a Debian
# package fails the check too.
set -eu
[ $# -eq 1 ] || { echo "usage: check.sh FOLDER" >&2; exit 1; }
folder=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "check.sh: $*" >&2; exit 1; }

version=$(sed -n 's/^project(fadeblend VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
[ -n "$version" ] || fail "no version in $source/CMakeLists.txt"
# The library's own version is its header's; its major number is the
# soname's, and names its package.
libversion=$(sed -n 's/^#define OVLIX_VERSION_STRING "\([0-9.]*\)"$/\1/p' "$source/ovlix/include/ovlix/ppm.h")
[ -n "$libversion" ] || fail "no OVLIX_VERSION_STRING in $source/ovlix/include/ovlix/ppm.h"
major=${libversion%%.*}
libpackage=libovlix$major
arch=$(dpkg --print-architecture)
deb=$folder/fadeblend_${version}_$arch.deb
libdeb=$folder/${libpackage}_${version}_$arch.deb
devdeb=$folder/libovlix-dev_${version}_$arch.deb
tgz=$folder/fadeblend-$version-Linux-$(uname -m).tar.gz
zip=$folder/fadeblend-$version-win64.zip
for package in "$deb" "$libdeb" "$devdeb" "$tgz" "$zip"; do
    [ -f "$package" ] || fail "no package $package; run make package"
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fadeblend-packages.XXXXXX")
wine() { # runs wine, with its prefix and home in FOLDER
    "$source/portability/wine.sh" "$folder" "$@"
}
cleanup() {
    [ -z "${wine_started:-}" ] || wine --server -k 2> /dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# The blends every unpacked binary must reproduce byte for byte, from the
# independent computation of the formula.
python3 "$source/bench/oracle.py" "$source/examples/gradient.ppm" "$source/examples/rings.ppm" \
    0.25 "$scratch/want-0.25.ppm" 0.5 "$scratch/want-0.5.ppm" 0.75 "$scratch/want-0.75.ppm"

files() { # FOLDER: the files under it, one line, sorted
    (cd "$1" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
}

copies() { # NAME RENDERED [SOURCE]: commands copy from the page as they are written
    # Every line of the examples in the page's source (SOURCE, by default
    # docs/fadeblend.1.in), its escapes read as
    # groff reads them, must be in RENDERED (the page as man or groff -Thtml
    # printed it) character for character, blanks aside; and in HTML no bold
    # or italic text (the commands, options, file names and messages) may
    # hold a curly quote or a dash or minus other than the ASCII hyphen-minus.
    python3 - "${3:-$source/docs/fadeblend.1.in}" "$2" << 'EOF' || fail "$1: commands do not copy as written"
import html, re, sys
page, rendered = sys.argv[1:]
escapes = {"\\-": "-", "\\e": "\\", "\\(aq": "'", "\\(dq": '"', "\\(ga": "`", "\\(ti": "~",
           "\\(ha": "^", "\\&": "", "\\ ": " "}
examples, inside, problems = [], False, []
for number, line in enumerate(open(page, encoding="utf-8").read().splitlines(), 1):
    if line.startswith((".EX", ".EE")):
        inside = line.startswith(".EX")
    elif inside:
        text = re.sub(r"\\(\(..|.)", lambda m: escapes.get(m.group(0), "\0"), line)
        if "\0" in text:
            problems.append(f"{page}:{number}: an escape this check cannot read: {line}")
        examples.append(" ".join(text.split()))
if not examples:
    problems.append(f"{page}: no examples (.EX) found")
text = open(rendered, encoding="utf-8").read()
if rendered.endswith(".html"):
    for tag, span in re.findall(r"<([bi])>(.*?)</\1>", text, re.S):
        span = html.unescape(span)
        if re.search("[\u2010-\u2015\u2018-\u201f\u2212]", span):
            problems.append(f"<{tag}>{span}</{tag}> holds a curly quote or a dash")
    text = html.unescape(re.sub(r"<[^>]*>", " ", text))
text = " ".join(text.split())
problems += [f"the example line {line!r} is not there as written" for line in examples if line not in text]
for problem in problems:
    print(f"{rendered}: {problem}", file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
}

runs() { # NAME BINARY PAGE: the unpacked binary and manual page work
    name=$1 tool=$2 page=$3
    [ "$("$tool" --version)" = "fadeblend $version" ] ||
        fail "$name: --version does not print fadeblend $version"
    for f in 0.25 0.5 0.75; do
        "$tool" "$f" "$source/examples/gradient.ppm" "$source/examples/rings.ppm" > "$scratch/got.ppm" ||
            fail "$name: the blend at $f failed"
        cmp -s "$scratch/got.ppm" "$scratch/want-$f.ppm" || fail "$name: the blend at $f is wrong"
    done
    LC_ALL=C MANWIDTH=80 man -l "$page" > "$scratch/page.txt" 2> "$scratch/man.err" ||
        fail "$name: man -l $page failed: $(cat "$scratch/man.err")"
    [ ! -s "$scratch/man.err" ] || fail "$name: man -l $page warns: $(cat "$scratch/man.err")"
    grep -q "^NAME" "$scratch/page.txt" && tail -n 1 "$scratch/page.txt" | grep -q "^fadeblend $version " ||
        fail "$name: man -l $page does not render the page of version $version"
    # On a UTF-8 terminal too, where groff has more characters to choose from.
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" > "$scratch/page-utf8.txt" 2> "$scratch/man.err" ||
        fail "$name: LC_ALL=C.UTF-8 man -l $page failed: $(cat "$scratch/man.err")"
    copies "$name: LC_ALL=C.UTF-8 man -l $page" "$scratch/page-utf8.txt"
    echo "$name: fadeblend --version, three blends, and man -l $page with its commands as written, as expected"
}

examples() { # NAME FOLDER BINARY: the unpacked example scripts run as they are
    name=$1 examples=$2 tool=$3
    [ -x "$examples/crossfade.sh" ] && [ -x "$examples/blend-png.sh" ] && [ -x "$examples/blend-batch.sh" ] ||
        fail "$name: the examples are not executable"
    rm -rf "$scratch/crossfade-frames"
    FADEBLEND=$tool "$examples/crossfade.sh" "$source/examples/gradient.ppm" \
        "$source/examples/rings.ppm" 3 "$scratch/crossfade-frames" || fail "$name: crossfade.sh failed"
    cmp -s "$scratch/crossfade-frames/frame-001.ppm" "$scratch/want-0.5.ppm" ||
        fail "$name: crossfade.sh's middle frame is not the blend at 0.5"
    rm -rf "$scratch/batch" && mkdir -p "$scratch/batch/a" "$scratch/batch/b"
    cp "$source/examples/gradient.ppm" "$scratch/batch/a/x.ppm"
    cp "$source/examples/rings.ppm" "$scratch/batch/b/x.ppm"
    FADEBLEND=$tool "$examples/blend-batch.sh" 0.5 "$scratch/batch/a" "$scratch/batch/b" "$scratch/batch/out" ||
        fail "$name: blend-batch.sh failed"
    cmp -s "$scratch/batch/out/x.ppm" "$scratch/want-0.5.ppm" || fail "$name: blend-batch.sh blended wrongly"
    # blend-png.sh needs ImageMagick's convert; without it, its usage line
    # shows it runs.
    if convert -version 2> /dev/null | grep -q "^Version: ImageMagick "; then
        FADEBLEND=$tool "$examples/blend-png.sh" 0.25 "$source/examples/gradient.ppm" \
            "$source/examples/rings.ppm" "$scratch/blend.ppm" || fail "$name: blend-png.sh failed"
        cmp -s "$scratch/blend.ppm" "$scratch/want-0.25.ppm" || fail "$name: blend-png.sh blended wrongly"
        echo "$name: the examples crossfade.sh, blend-png.sh and blend-batch.sh run"
    else
        [ "$("$examples/blend-png.sh" 2>&1)" = "usage: blend-png.sh FACTOR A.png B.png OUT.png" ] ||
            fail "$name: blend-png.sh does not run"
        echo "$name: the examples crossfade.sh and blend-batch.sh run; blend-png.sh without ImageMagick only shows its usage"
    fi
}

# The Debian package.
dpkg-deb -x "$deb" "$scratch/deb"
found=$(files "$scratch/deb")
[ "$found" = "./usr/bin/fadeblend ./usr/share/doc/fadeblend/changelog.gz ./usr/share/doc/fadeblend/copyright ./usr/share/doc/fadeblend/examples/blend-batch-worker.sh ./usr/share/doc/fadeblend/examples/blend-batch.sh ./usr/share/doc/fadeblend/examples/blend-png.sh ./usr/share/doc/fadeblend/examples/common.sh ./usr/share/doc/fadeblend/examples/crossfade.sh ./usr/share/man/man1/fadeblend.1.gz " ] ||
    fail "$deb holds: $found"
for field in "Package: fadeblend" "Version: $version" "Section: graphics" \
    "Maintainer: the fadeblend authors <fadeblend-authors@example.org>"; do
    dpkg-deb -f "$deb" | grep -qx "$field" || fail "$deb: no control field $field"
done
depends=$(dpkg-deb -f "$deb" Depends)
case $depends in
*libc6*libstdc++6* | *libstdc++6*libc6*) ;;
*) fail "$deb: Depends is not computed from the shared runtime: $depends" ;;
esac
case $depends in
*ovlix*) fail "$deb: the tool depends on the library's package: $depends" ;;
esac
# The example scripts' shell and GNU tools, each with a version, as they
# are essential packages.
for tool in "bash (>= 4.4)" "coreutils (>= 8.25)" "findutils (>= 4.6)" "grep (>= 3.1)" "sed (>= 4.3)"; do
    case ", $depends," in
    *", $tool,"*) ;;
    *) fail "$deb: Depends does not name $tool, for the example scripts: $depends" ;;
    esac
done
[ "$(dpkg-deb -f "$deb" Suggests)" = "imagemagick, ffmpeg, openssh-client, parallel, rsync" ] ||
    fail "$deb: Suggests is $(dpkg-deb -f "$deb" Suggests)"
readelf -d "$scratch/deb/usr/bin/fadeblend" | grep -q 'NEEDED.*libstdc++' ||
    fail "$deb: the binary is not linked against the shared C++ runtime"
# Hardened as the default build is; its imports show it even stripped.
"$source/tests/check_hardening.sh" "$scratch/deb/usr/bin/fadeblend" ||
    fail "$deb: the binary is not hardened"
grep -q "^License: Expat" "$scratch/deb/usr/share/doc/fadeblend/copyright" &&
    grep -q "^ Permission is hereby granted" "$scratch/deb/usr/share/doc/fadeblend/copyright" ||
    fail "$deb: the copyright file does not carry the licence"
gzip -dc "$scratch/deb/usr/share/doc/fadeblend/changelog.gz" | head -n 1 | grep -q "^fadeblend ($version) " ||
    fail "$deb: the changelog does not start at version $version"
runs "$(basename "$deb")" "$scratch/deb/usr/bin/fadeblend" "$scratch/deb/usr/share/man/man1/fadeblend.1.gz"
examples "$(basename "$deb")" "$scratch/deb/usr/share/doc/fadeblend/examples" "$scratch/deb/usr/bin/fadeblend"

# The library's packages: the shared library under its soname, exporting
# ppm.h's functions alone under their plain names in the version node
# OVLIX_MAJOR, as its symbols file lists them, with the shlibs line and the
# ldconfig trigger; the development files; and a program built against the
# two unpacked alone, through pkg-config, that runs.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
mkdir "$scratch/lib"
dpkg-deb -x "$libdeb" "$scratch/lib"
found=$(files "$scratch/lib")
[ "$found" = "./usr/lib/$multiarch/libovlix.so.$libversion ./usr/share/doc/$libpackage/changelog.gz ./usr/share/doc/$libpackage/copyright ./usr/share/lintian/overrides/$libpackage " ] ||
    fail "$libdeb holds: $found"
[ "$(readlink "$scratch/lib/usr/lib/$multiarch/libovlix.so.$major")" = "libovlix.so.$libversion" ] ||
    fail "$libdeb: no link libovlix.so.$major -> libovlix.so.$libversion"
readelf -d "$scratch/lib/usr/lib/$multiarch/libovlix.so.$libversion" | grep -q "SONAME.*\[libovlix\.so\.$major\]" ||
    fail "$libdeb: the library's soname is not libovlix.so.$major"
# Names alone, each export's node aside: "pm_close@@OVLIX_2" and the node
# "OVLIX_2" itself, listed as "pm_close@OVLIX_2" and "OVLIX_2@OVLIX_2".
exported=$(nm -D --defined-only "$scratch/lib/usr/lib/$multiarch/libovlix.so.$libversion" |
    awk '{ print $3 }' | sed 's/@.*//' | sort)
listed=$(sed -n 's/^ \([^@ ]*\)@.*/\1/p' "$source/packaging/libovlix/symbols" | sort)
[ -n "$listed" ] && [ "$exported" = "$listed" ] ||
    fail "$libdeb: the library exports other names than its symbols file lists: $exported"
dpkg-deb -I "$libdeb" shlibs | grep -qx "libovlix $major $libpackage (>= $version)" ||
    fail "$libdeb: no shlibs line for libovlix.so.$major"
dpkg-deb -I "$libdeb" symbols | cmp -s - "$source/packaging/libovlix/symbols" ||
    fail "$libdeb: its symbols file is not packaging/libovlix/symbols"
dpkg-deb -I "$libdeb" triggers | grep -qx "activate-noawait ldconfig" || fail "$libdeb: no ldconfig trigger"
case $(dpkg-deb -f "$libdeb" Section)/$(dpkg-deb -f "$libdeb" Depends) in
libs/*libc6*libstdc++6* | libs/*libstdc++6*libc6*) ;;
*) fail "$libdeb: its Section is not libs, or its Depends not computed from the runtime" ;;
esac
dpkg-deb -x "$devdeb" "$scratch/lib"
found=$(cd "$scratch/lib" && find . ! -type d ! -path "./usr/share/man/man3/*" |
    grep -v -e "$libpackage" -e "libovlix\.so\.$major" -e "libovlix\.so\.$libversion" | sort | tr '\n' ' ')
[ "$found" = "./usr/include/ovlix/ppm.h ./usr/lib/$multiarch/cmake/ovlix/ovlixConfig.cmake ./usr/lib/$multiarch/cmake/ovlix/ovlixConfigVersion.cmake ./usr/lib/$multiarch/cmake/ovlix/ovlixTargets-release.cmake ./usr/lib/$multiarch/cmake/ovlix/ovlixTargets.cmake ./usr/lib/$multiarch/libovlix.a ./usr/lib/$multiarch/libovlix.so ./usr/lib/$multiarch/pkgconfig/ovlix.pc ./usr/share/doc/libovlix-dev/changelog.gz ./usr/share/doc/libovlix-dev/copyright ./usr/share/doc/libovlix-dev/examples/CMakeLists.txt ./usr/share/doc/libovlix-dev/examples/negative.c ./usr/share/doc/libovlix-dev/examples/negative.cpp ./usr/share/doc/libovlix-dev/library.md.gz " ] ||
    fail "$devdeb holds: $found"
# The manual pages, compressed, one for each page of docs/man3; man finds
# them by a function's name, the ones that lead to their group's page too.
pages=$(cd "$source/docs/man3" && ls -- *.3 | sed 's/$/.gz/' | sort | tr '\n' ' ')
[ "$(cd "$scratch/lib/usr/share/man/man3" && ls | sort | tr '\n' ' ')" = "$pages" ] ||
    fail "$devdeb: the manual pages are not those of docs/man3: $(ls "$scratch/lib/usr/share/man/man3")"
LC_ALL=C MANWIDTH=80 man --manpath="$scratch/lib/usr/share/man" 3 ppm_readppmrow > "$scratch/page.txt" 2> "$scratch/man.err" &&
    [ ! -s "$scratch/man.err" ] && grep -q "^ *ppm_readppminit, *ppm_readppmrow *- " "$scratch/page.txt" ||
    fail "$devdeb: man 3 ppm_readppmrow does not show its page: $(cat "$scratch/man.err")"
gzip -dc "$scratch/lib/usr/share/doc/libovlix-dev/library.md.gz" | cmp -s - "$source/docs/library.md" ||
    fail "$devdeb: library.md.gz is not docs/library.md"
[ "$(dpkg-deb -f "$devdeb" Section)/$(dpkg-deb -f "$devdeb" Depends)" = "libdevel/$libpackage (= $version)" ] ||
    fail "$devdeb: its Section is not libdevel, or it does not depend on $libpackage (= $version)"
PKG_CONFIG_LIBDIR=$scratch/lib/usr/lib/$multiarch/pkgconfig
export PKG_CONFIG_LIBDIR
# The example programs as the package holds them: the C++ one and its C
# twin, and the C one again linked statically with the archive.
examples=$scratch/lib/usr/share/doc/libovlix-dev/examples
# shellcheck disable=SC2046 # pkg-config's flags are words
"${CXX:-c++}" -std=c++17 -o "$scratch/negative" "$examples/negative.cpp" \
    $(pkg-config --cflags --libs ovlix) -Wl,-rpath,"$(pkg-config --variable=libdir ovlix)" ||
    fail "examples/negative.cpp does not build against $(basename "$devdeb")"
# shellcheck disable=SC2046 # pkg-config's flags are words
"${CC:-cc}" -std=c99 -o "$scratch/negative-c" "$examples/negative.c" \
    $(pkg-config --cflags --libs ovlix) -Wl,-rpath,"$(pkg-config --variable=libdir ovlix)" ||
    fail "examples/negative.c does not build against $(basename "$devdeb")"
# shellcheck disable=SC2046 # pkg-config's flags are words
"${CC:-cc}" -std=c99 -static -o "$scratch/negative-static" "$examples/negative.c" \
    $(pkg-config --static --cflags --libs ovlix) ||
    fail "examples/negative.c does not build statically against $(basename "$devdeb")"
unset PKG_CONFIG_LIBDIR
printf 'P2\n2 1\n255\n0 200\n' > "$scratch/gray.pgm"
printf 'P6\n2 1\n255\n\377\377\377\067\067\067' > "$scratch/negative.want"
for program in negative negative-c negative-static; do
    "$scratch/$program" "$scratch/gray.pgm" > "$scratch/negative.ppm" &&
        cmp -s "$scratch/negative.ppm" "$scratch/negative.want" ||
        fail "$program, built against $(basename "$devdeb"), negates wrongly"
done
echo "$(basename "$libdeb") and $(basename "$devdeb"): the files, the soname, the exports, the" \
    "manual pages, and the example programs built against them by pkg-config, run"

# The tarball: one top folder, the static binary, the page and the licence.
mkdir "$scratch/tgz"
tar -xzf "$tgz" -C "$scratch/tgz"
top=$scratch/tgz/fadeblend-$version-Linux-$(uname -m)
found=$(files "$scratch/tgz")
[ "$found" = "./${top##*/}/bin/fadeblend ./${top##*/}/share/doc/fadeblend/LICENSE ./${top##*/}/share/doc/fadeblend/examples/blend-batch-worker.sh ./${top##*/}/share/doc/fadeblend/examples/blend-batch.sh ./${top##*/}/share/doc/fadeblend/examples/blend-png.sh ./${top##*/}/share/doc/fadeblend/examples/common.sh ./${top##*/}/share/doc/fadeblend/examples/crossfade.sh ./${top##*/}/share/man/man1/fadeblend.1 " ] ||
    fail "$tgz holds: $found"
! readelf -l "$top/bin/fadeblend" | grep -q "program interpreter" ||
    fail "$tgz: the binary is not linked statically"
cmp -s "$top/share/doc/fadeblend/LICENSE" "$source/LICENSE" || fail "$tgz: LICENSE differs"
# Hardened as the default build is. The stripped binary shows its headers;
# its own calls are read from the package build's binary, which strip turns
# into it byte for byte.
[ -f "$folder/static/fadeblend/fadeblend" ] ||
    fail "$tgz: no $folder/static/fadeblend/fadeblend, the binary before stripping; run make package-tgz"
"$source/tests/check_hardening.sh" --unstripped "$folder/static/fadeblend/fadeblend" "$top/bin/fadeblend" ||
    fail "$tgz: the binary is not hardened"
runs "$(basename "$tgz")" "$top/bin/fadeblend" "$top/share/man/man1/fadeblend.1"
examples "$(basename "$tgz")" "$top/share/doc/fadeblend/examples" "$top/bin/fadeblend"

# The Windows zip: one top folder, the program, its manual as HTML, and
# README.txt and LICENSE.txt with CR LF line ends, for Notepad; not the
# examples, which are POSIX shell scripts. check_hardening.sh reads ELF
# programs only, so fadeblend.exe's hardening is not checked here.
mkdir "$scratch/zip"
python3 -m zipfile -e "$zip" "$scratch/zip"
top=$scratch/zip/fadeblend-$version-win64
found=$(LC_ALL=C && export LC_ALL && files "$scratch/zip")
[ "$found" = "./${top##*/}/LICENSE.txt ./${top##*/}/README.txt ./${top##*/}/fadeblend.exe ./${top##*/}/fadeblend.html " ] ||
    fail "$zip holds: $found"
python3 - "$top" "$source/LICENSE" "$version" << 'EOF' || fail "$zip: the text files are wrong"
import sys
top, license, version = sys.argv[1:]
readme = open(top + "/README.txt", "rb").read()
assert readme.count(b"\n") == readme.count(b"\r\n") > 10, "README.txt: not CR LF"
assert readme.startswith(b"fadeblend %s for 64-bit Windows\r\n" % version.encode()), "README.txt"
assert open(top + "/LICENSE.txt", "rb").read() == open(license, "rb").read().replace(b"\n", b"\r\n"), \
    "LICENSE.txt is not LICENSE with CR LF"
html = open(top + "/fadeblend.html", "rb").read()
for text in (b"<title>FADEBLEND</title>", b'<a name="DIAGNOSTICS">', version.encode()):
    assert text in html, "fadeblend.html lacks %r" % text
# The zip has no example scripts, so its manual names none and no folder
# of them.
for text in (b"crossfade", b"png.sh", b"examples/", b"doc/fadeblend"):
    assert text not in html, "fadeblend.html names %r, which the zip does not hold" % text
EOF
# The page's examples as the Windows build wrote them, the scripts left out.
copies "$zip: fadeblend.html" "$top/fadeblend.html" "$folder/win64/docs/fadeblend.1"
# The unpacked fadeblend.exe, under wine: its version, the three blends, and
# one through a wildcard operand that its start-up expands. The runs use
# relative names, which mean the same to wine as to this shell.
status=0
wine --server -k 2> /dev/null || status=$?
if [ $status -eq 127 ]; then
    case ${CI:-} in "" | false | 0) ;; *) fail "wine64 is not installed: $zip cannot be run" ;; esac
    echo "$(basename "$zip"): SKIPPED the runs under wine: wine64 is not installed; CI fails here"
else
    wine --server -p
    wine_started=yes
    # Wine makes or updates its prefix on its first run, and it and the
    # services it starts then say so on standard error, whatever WINEDEBUG
    # says: that run is wineboot's alone, its words kept in a file and shown
    # only when it fails.
    wine wineboot --init > "$scratch/wineboot.txt" 2>&1 ||
        fail "$zip: wine cannot make its prefix: $(cat "$scratch/wineboot.txt")"
    mkdir "$scratch/frames"
    cp "$source/examples/gradient.ppm" "$scratch/frames/1.ppm"
    cp "$source/examples/rings.ppm" "$scratch/frames/2.ppm"
    cd "$scratch"
    # Written to a file: wine's services, started by the first run, keep
    # its output open.
    wine "$top/fadeblend.exe" --version > version.txt || fail "$zip: fadeblend.exe does not run under wine"
    [ "$(cat version.txt)" = "fadeblend $version" ] || fail "$zip: --version prints $(cat version.txt)"
    for f in 0.25 0.5 0.75; do
        wine "$top/fadeblend.exe" "$f" frames/1.ppm frames/2.ppm > got.ppm || fail "$zip: the blend at $f failed"
        cmp -s got.ppm "want-$f.ppm" || fail "$zip: the blend at $f is wrong"
    done
    wine "$top/fadeblend.exe" 0.75 "frames/*.ppm" > got.ppm || fail "$zip: the blend of frames/*.ppm failed"
    cmp -s got.ppm want-0.75.ppm || fail "$zip: the blend of frames/*.ppm is wrong"
    cd "$source"
    echo "$(basename "$zip"): the files, the HTML manual's commands as written, and under wine" \
        "fadeblend.exe --version and four blends as expected"
fi

if command -v lintian > /dev/null; then
    # lintian warns when run as root, which CI is; that line is not a finding.
    # Its temporary files go in the scratch folder, which goes at the end.
    status=0
    TMPDIR=$scratch lintian --fail-on error,warning "$deb" "$libdeb" "$devdeb" > "$scratch/lintian.txt" 2>&1 || status=$?
    grep -v "running with root privileges" "$scratch/lintian.txt" || true
    [ "$status" -eq 0 ] || fail "lintian reports errors or warnings on the Debian packages"
    echo "lintian: no errors or warnings on $(basename "$deb"), $(basename "$libdeb") and $(basename "$devdeb")"
else
    echo "lintian is not installed: the Debian package was not linted"
fi
