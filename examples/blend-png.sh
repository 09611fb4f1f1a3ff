#!/usr/bin/env bash
# blend-png.sh FACTOR A.png B.png OUT.png: blends two images of any format
# that ImageMagick reads, and writes the result in the format OUT's suffix
# names. The converter turns each input into a pixmap on the way in and the
# blend into OUT on the way out; fadeblend does the blending in between. The
# pixmaps are kept in a temporary folder, so that each step runs only when
# the one before it succeeded and a failure is reported once, by the program
# that failed.
#
# Both pixmaps get the same depth, the larger of the two images' (at most
# 16 bits, the most a pixmap holds), which loses nothing: an 8-bit JPEG and
# a 16-bit PNG blend into a 16-bit image. It is at least 8 bits, so that
# images of fewer bits a sample blend into the shades between their values:
# at 1 bit, black blended with white would stay black. OUT must not be A or
# B, under any name; that is refused before anything is converted.
#
# The converter is taken from CONVERT when it is set (for ImageMagick 7, set
# CONVERT=magick), otherwise convert from PATH, and must say it is
# ImageMagick when asked for its version, since other programs go by that
# name too; fadeblend from FADEBLEND, otherwise from PATH, otherwise from the
# build folder of the source tree this script is in (build/fadeblend/fadeblend,
# where make demo leaves it).
set -euo pipefail

me=$(basename "$0")
if [ $# -ne 4 ]; then
    echo "usage: $me FACTOR A.png B.png OUT.png" >&2
    exit 1
fi

# The output onto an input would lose the input, as it does for fadeblend.
for input in "$2" "$3"; do
    if [ "$4" -ef "$input" ]; then
        echo "$me: $input: input file is also the output" >&2
        exit 1
    fi
done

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
    found="CONVERT=$convert"
elif runnable convert; then
    convert=convert
    found="convert ($(command -v convert))"
else
    echo "$me: convert not found: install ImageMagick, or set CONVERT=magick for ImageMagick 7" >&2
    exit 1
fi
version=$("$convert" -version < /dev/null 2>&1 | head -n 1) || true
case $version in
"Version: ImageMagick "*) ;;
"") echo "$me: $found is not ImageMagick: its -version prints nothing" >&2 && exit 1 ;;
*) echo "$me: $found is not ImageMagick: its -version prints: $version" >&2 && exit 1 ;;
esac

# The bits of a sample of the image FILE, as ImageMagick reads its header
# without decoding the pixels; the most of any frame, for a file of several.
depth() {
    "$convert" -ping "$1" -format '%z\n' info: | awk '$1 > max { max = $1 } END { print max + 0 }'
}
a_depth=$(depth "$2") && b_depth=$(depth "$3") || exit 1
depth=$((a_depth > b_depth ? a_depth : b_depth))
depth=$((depth > 16 ? 16 : depth < 8 ? 8 : depth))

tmp=$(mktemp -d "${TMPDIR:-/tmp}/blend-png.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$convert" "$2" -depth "$depth" "ppm:$tmp/a.ppm" || exit 1
"$convert" "$3" -depth "$depth" "ppm:$tmp/b.ppm" || exit 1
"$fadeblend" "$1" "$tmp/a.ppm" "$tmp/b.ppm" > "$tmp/blend.ppm" || exit 1
"$convert" "$tmp/blend.ppm" "$4" || exit 1
