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
#
# A pair the tool refuses as of different sizes, maxvals or types gets a
# second line after the tool's, with the values of both pixmaps the tool
# was given. Every name is taken as it is, one that starts with a dash
# included. Stopped by HUP, INT or TERM, the script removes its temporary
# folder and what it had written of OUT, says so in one line and exits with
# 128 + the signal's number.
#
# It needs bash (for set -o pipefail and test's -ef), and mktemp.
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

# shellcheck source=examples/common.sh
. "$(dirname -- "$0")/common.sh"
find_fadeblend
find_convert

# stopped: the signal's line; OUT goes when it was being written.
stopped() {
    end_jobs
    if $writing; then
        rm -f -- "$out"
        echo "$me: stopped: $output removed, as it was not complete; run again to make it" >&2
    else
        echo "$me: stopped: $output not written; run again to make it" >&2
    fi
}
output=$4 out=$(operand "$4") tmp='' writing=false
trap 'rm -rf -- ${tmp:+"$tmp"}' EXIT
catch_signals
tmp=$(mktemp -d "${TMPDIR:-/tmp}/blend-png.XXXXXX")
to_pixmaps "$2" "$3" "$tmp"
if ! waited "$fadeblend" "$1" "$tmp/a.ppm" "$tmp/b.ppm" > "$tmp/blend.ppm" 2> "$tmp/err"; then
    cat -- "$tmp/err" >&2
    values=$(refusal_values "$(cat -- "$tmp/err")" "$2" "$tmp/a.ppm" "$3" "$tmp/b.ppm")
    [ -z "$values" ] || echo "$me: $values" >&2
    exit 1
fi
cat -- "$tmp/err" >&2
writing=true
waited "$convert" "$tmp/blend.ppm" "$out" || exit 1
