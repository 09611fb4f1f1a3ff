#!/bin/sh
# Runs examples/blend-png.sh with ImageMagick: PNG in, blend, PNG out. The
# output PNG must hold exactly the pixels the tool gives for the same
# pixmaps, at 8 and at 16 bits a sample. Skipped (status 77) where no
# ImageMagick is installed.
#
# usage: test_blend_png.sh FADEBLEND BLEND_PNG_SH SCRATCH_DIR
set -u
tool=$1 script=$2 dir=$3
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A program named convert may be something else; ask each for its version.
convert=
for candidate in magick convert-im6.q16 convert-im6 convert; do
    if "$candidate" -version 2> /dev/null | grep -q '^Version: ImageMagick'; then
        convert=$(command -v "$candidate")
        break
    fi
done
if [ -z "$convert" ]; then
    echo "ImageMagick is not installed: skipped"
    exit 77
fi
echo "converter: $convert"

rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1

printf 'P6\n3 2\n255\n\000\020\377\200\001\376\012\144\310\377\000\177\033\242\005\300\300\001' > a.ppm
printf 'P6\n3 2\n255\n\377\367\000\001\200\003\310\012\144\000\377\200\345\013\373\001\002\377' > b.ppm
printf 'P6\n2 1\n65535\n\000\000\377\377\022\064\200\000\000\001\377\376' > a16.ppm
printf 'P6\n2 1\n65535\n\377\377\000\000\221\100\177\377\000\002\000\000' > b16.ppm
printf 'P6\n2 2\n255\n\000\000\000\000\000\000\000\000\000\000\000\000' > small.ppm
png_magic=$(printf '\211PNG')

for pair in "a b 0.25" "a16 b16 0.7"; do
    set -- $pair
    "$convert" "$1.ppm" "$1.png" && "$convert" "$2.ppm" "$2.png" || fail "$1: cannot make PNGs"
    CONVERT=$convert FADEBLEND=$tool bash "$script" "$3" "$1.png" "$2.png" "$1-mix.png" 2> stderr ||
        fail "$1: the pipeline failed: $(cat stderr)"
    [ "$(head -c 4 "$1-mix.png")" = "$png_magic" ] || fail "$1: the output is not a PNG"
    "$tool" "$3" "$1.ppm" "$2.ppm" > "$1-want.ppm"
    "$convert" "$1-mix.png" ppm:- > "$1-got.ppm"
    cmp -s "$1-want.ppm" "$1-got.ppm" || fail "$1: the PNG's pixels are not the tool's blend"
    cmp -s "$1-want.ppm" "$1.ppm" && fail "$1: the blend is one of its inputs"
done

# A failure in the middle of the pipeline fails the whole run.
"$convert" small.ppm small.png
CONVERT=$convert FADEBLEND=$tool bash "$script" 0.5 a.png small.png bad.png 2> stderr &&
    fail "images of different sizes did not fail"
grep -qx "fadeblend: image sizes are different!" stderr || fail "the tool's message is lost: $(cat stderr)"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "blend-png: all checks passed"
