#!/usr/bin/env bash
# blend-png.sh FACTOR A.png B.png OUT.png: blends two images of any format
# that ImageMagick reads, and writes the result in the format OUT's suffix
# names. The converter turns each input into a pixmap on the way in and the
# blend into OUT on the way out; fadeblend does the blending in between.
#
# The converter is taken from CONVERT when it is set (for ImageMagick 7, set
# CONVERT=magick), otherwise convert from PATH; fadeblend from FADEBLEND,
# otherwise from PATH.
set -euo pipefail

if [ $# -ne 4 ]; then
    echo "usage: $(basename "$0") FACTOR A.png B.png OUT.png" >&2
    exit 1
fi
convert=${CONVERT:-convert}
fadeblend=${FADEBLEND:-fadeblend}

# The first image arrives on standard input, the second through a process
# substitution; with pipefail a failure anywhere fails the whole run.
"$convert" "$2" ppm:- |
    "$fadeblend" "$1" - <("$convert" "$3" ppm:-) |
    "$convert" ppm:- "$4"
