#!/bin/sh
# check.sh FOLDER: unpacks the packages `make package` left in FOLDER into a
# scratch folder (never into the system) and checks each: the files it holds,
# that the Debian package's binary uses the shared runtime and the tarball's
# none, that the unpacked binary prints its version and blends the sample
# images exactly as bench/oracle.py computes them, and that man renders the
# unpacked manual page. Where lintian is installed, an error from it on the
# Debian package fails the check too.
set -eu
[ $# -eq 1 ] || { echo "usage: check.sh FOLDER" >&2; exit 1; }
folder=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "check.sh: $*" >&2; exit 1; }

version=$(sed -n 's/^project(fadeblend VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
[ -n "$version" ] || fail "no version in $source/CMakeLists.txt"
deb=$folder/fadeblend_${version}_$(dpkg --print-architecture).deb
tgz=$folder/fadeblend-$version-Linux-$(uname -m).tar.gz
for package in "$deb" "$tgz"; do
    [ -f "$package" ] || fail "no package $package; run make package"
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fadeblend-packages.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The blends every unpacked binary must reproduce byte for byte, from the
# independent computation of the formula.
python3 "$source/bench/oracle.py" "$source/examples/gradient.ppm" "$source/examples/rings.ppm" \
    0.25 "$scratch/want-0.25.ppm" 0.5 "$scratch/want-0.5.ppm" 0.75 "$scratch/want-0.75.ppm"

files() { # FOLDER: the files under it, one line, sorted
    (cd "$1" && find . -type f | sort | tr '\n' ' ')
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
    echo "$name: fadeblend --version, three blends and man -l $page as expected"
}

# The Debian package.
dpkg-deb -x "$deb" "$scratch/deb"
found=$(files "$scratch/deb")
[ "$found" = "./usr/bin/fadeblend ./usr/share/doc/fadeblend/changelog.gz ./usr/share/doc/fadeblend/copyright ./usr/share/man/man1/fadeblend.1.gz " ] ||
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
readelf -d "$scratch/deb/usr/bin/fadeblend" | grep -q 'NEEDED.*libstdc++' ||
    fail "$deb: the binary is not linked against the shared C++ runtime"
grep -q "^License: Expat" "$scratch/deb/usr/share/doc/fadeblend/copyright" &&
    grep -q "^ Permission is hereby granted" "$scratch/deb/usr/share/doc/fadeblend/copyright" ||
    fail "$deb: the copyright file does not carry the licence"
gzip -dc "$scratch/deb/usr/share/doc/fadeblend/changelog.gz" | head -n 1 | grep -q "^fadeblend ($version) " ||
    fail "$deb: the changelog does not start at version $version"
runs "$(basename "$deb")" "$scratch/deb/usr/bin/fadeblend" "$scratch/deb/usr/share/man/man1/fadeblend.1.gz"

# The tarball: one top folder, the static binary, the page and the licence.
mkdir "$scratch/tgz"
tar -xzf "$tgz" -C "$scratch/tgz"
top=$scratch/tgz/fadeblend-$version-Linux-$(uname -m)
found=$(files "$scratch/tgz")
[ "$found" = "./${top##*/}/bin/fadeblend ./${top##*/}/share/doc/fadeblend/LICENSE ./${top##*/}/share/man/man1/fadeblend.1 " ] ||
    fail "$tgz holds: $found"
! readelf -l "$top/bin/fadeblend" | grep -q "program interpreter" ||
    fail "$tgz: the binary is not linked statically"
cmp -s "$top/share/doc/fadeblend/LICENSE" "$source/LICENSE" || fail "$tgz: LICENSE differs"
runs "$(basename "$tgz")" "$top/bin/fadeblend" "$top/share/man/man1/fadeblend.1"

if command -v lintian > /dev/null; then
    # lintian warns when run as root, which CI is; that line is not a finding.
    status=0
    lintian --fail-on error "$deb" > "$scratch/lintian.txt" 2>&1 || status=$?
    grep -v "running with root privileges" "$scratch/lintian.txt" || true
    [ "$status" -eq 0 ] || fail "lintian reports errors on $deb"
    echo "lintian: no errors on $(basename "$deb")"
else
    echo "lintian is not installed: the Debian package was not linted"
fi
