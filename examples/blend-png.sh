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
# at 1 bit, black blended with white would stay black. A picture with an
# alpha channel is laid onto the colour BACKGROUND, white unless set (any
# colour ImageMagick names), as a pixmap has no alpha. OUT must not be A or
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

. "$(dirname -- "$0")/common.sh"
find_fadeblend
find_convert

tmp=$(mktemp -d "${TMPDIR:-/tmp}/blend-png.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
to_pixmaps "$2" "$3" "$tmp"
"$fadeblend" "$1" "$tmp/a.ppm" "$tmp/b.ppm" > "$tmp/blend.ppm" || exit 1
"$convert" "$tmp/blend.ppm" "$4" || exit 1
