#!/usr/bin/env bash
# blend-png.sh FACTOR A.png B.png OUT.png: blends two images of any format
# that ImageMagick reads, and writes the result in the format OUT's suffix
# names. The converter turns each input into a pixmap on the way in and the
# blend into OUT on the way out; fadeblend does the blending in between. The
# pixmaps are kept in a temporary folder, so that each step runs only when
# the one before it succeeded and a failure is reported once, by the program
# that failed.
#
# The converter is taken from CONVERT when it is set (for ImageMagick 7, set
# CONVERT=magick), otherwise convert from PATH; fadeblend from FADEBLEND,
# otherwise from PATH, otherwise from the build folder of the source tree
# this script is in (build/fadeblend/fadeblend, where make demo leaves it).
set -euo pipefail

me=$(basename "$0")
if [ $# -ne 4 ]; then
    echo "usage: $me FACTOR A.png B.png OUT.png" >&2
    exit 1
fi

# A name with a slash is a file; any other is looked for on PATH.
runnable() {
    case $1 in
    */*) [ -f "$1" ] && [ -x "$1" ] ;;
    *) command -v "$1" > /dev/null 2>&1 ;;
    esac
}
built=$(dirname "$0")/../build/fadeblend/fadeblend
if [ -n "${FADEBLEND:-}" ]; then
    fadeblend=$FADEBLEND
    runnable "$fadeblend" || { echo "$me: FADEBLEND=$fadeblend: no such program" >&2; exit 1; }
elif runnable fadeblend; then
    fadeblend=fadeblend
elif runnable "$built"; then
    fadeblend=$built
else
    echo "$me: fadeblend not found: put it on PATH or set FADEBLEND=/path/to/fadeblend" >&2
    exit 1
fi
if [ -n "${CONVERT:-}" ]; then
    convert=$CONVERT
    runnable "$convert" || { echo "$me: CONVERT=$convert: no such program" >&2; exit 1; }
elif runnable convert; then
    convert=convert
else
    echo "$me: convert not found: install ImageMagick, or set CONVERT=magick for ImageMagick 7" >&2
    exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/blend-png.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$convert" "$2" "ppm:$tmp/a.ppm" || exit 1
"$convert" "$3" "ppm:$tmp/b.ppm" || exit 1
"$fadeblend" "$1" "$tmp/a.ppm" "$tmp/b.ppm" > "$tmp/blend.ppm" || exit 1
"$convert" "$tmp/blend.ppm" "$4" || exit 1
