#!/bin/sh
# Compares the ABI of the built shared library with the baseline kept in the
# tree, by abidw and abidiff (Debian's abigail-tools): the functions it
# exports and the types they take, as ppm.h declares them. Any difference
# fails, with abidiff's report; docs/packaging.md says when the soname is
# raised and how the baseline is taken again (make abi-baseline). With
# --update, writes the baseline instead. Skipped (status 77) where
# abigail-tools is missing, unless CI is set.
#
# usage: check_abi.sh [--update] LIBRARY HEADER BASELINE
set -u
update=no
if [ "${1:-}" = --update ]; then
    update=yes
    shift
fi
[ $# -eq 3 ] || { echo "usage: check_abi.sh [--update] LIBRARY HEADER BASELINE" >&2; exit 2; }
library=$1 header=$2 baseline=$3

if ! command -v abidw > /dev/null || ! command -v abidiff > /dev/null; then
    case ${CI:-} in
    "" | false | 0)
        echo "abigail-tools (abidw, abidiff) is not installed: skipped"
        exit 77
        ;;
    esac
    echo "FAILED: abigail-tools (abidw, abidiff) is not installed"
    exit 1
fi

# Only what the exported functions reach is kept, and of the types only those
# the public header defines are shown whole (pm_file stays opaque); the lines
# of the source that declare things are left out, as they move with every
# edit, and the source files are named from the top of the tree, so that the
# baseline is the same from any checkout.
source=$(cd "$(dirname "$0")/.." && pwd)
header=$(cd "$(dirname "$header")" && pwd)/$(basename "$header")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ovlix-abi.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
abidw --no-corpus-path --no-comp-dir-path --no-show-locs --exported-interfaces-only \
    --header-file "$header" --drop-private-types --out-file "$scratch/abidw.abi" "$library" ||
    { echo "FAILED: abidw $library"; exit 1; }
sed "s|path='$source/|path='|" "$scratch/abidw.abi" > "$scratch/built.abi" || exit 1

if [ $update = yes ]; then
    # Written whole, then moved into place: never half a baseline.
    cp "$scratch/built.abi" "$baseline.new" && mv "$baseline.new" "$baseline" || exit 1
    echo "wrote $baseline from $library"
    exit 0
fi

abidiff "$baseline" "$scratch/built.abi" > "$scratch/report.txt" 2>&1
status=$?
cat "$scratch/report.txt"
if [ $status -eq 0 ]; then
    echo "the ABI of $library is that of $baseline"
    exit 0
elif [ $((status & 8)) -ne 0 ]; then
    echo "FAILED: the ABI changed incompatibly: raise the soname, then make abi-baseline (docs/packaging.md)"
elif [ $((status & 4)) -ne 0 ]; then
    echo "FAILED: the ABI changed compatibly (a new function, say): make abi-baseline (docs/packaging.md)"
else
    echo "FAILED: abidiff could not compare (status $status)"
fi
exit 1
