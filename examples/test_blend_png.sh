#!/bin/sh
# Runs examples/blend-png.sh with ImageMagick: PNG in, blend, PNG out. The
# output PNG must hold exactly the pixels the tool gives for the same
# pixmaps, at 8 and at 16 bits a sample. Failures are one line and status
# 1: images that do not go together, and a tool or converter that cannot be
# found. Skipped (status 77) where no ImageMagick is installed.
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

# Images that do not go together fail once, with the tool's one line and
# status 1; no output is written and the temporary folder is gone.
"$convert" small.ppm small.png
mkdir tmp
TMPDIR=$dir/tmp CONVERT=$convert FADEBLEND=$tool bash "$script" 0.5 a.png small.png bad.png \
    > stdout 2> stderr
[ $? -eq 1 ] || fail "images of different sizes did not fail with status 1"
[ "$(cat stderr)" = "fadeblend: image sizes are different!" ] || fail "the messages are: $(cat stderr)"
[ ! -s stdout ] || fail "images of different sizes: wrote to standard output"
[ ! -e bad.png ] || fail "images of different sizes: wrote bad.png"
TMPDIR=$dir/tmp CONVERT=$convert FADEBLEND=$tool bash "$script" 0.5 a.png b.png good.png ||
    fail "a blend with TMPDIR set failed"
[ -z "$(ls tmp)" ] || fail "temporary files were left: $(ls tmp)"

# Finding the programs: fadeblend from FADEBLEND, else PATH, else the build
# folder beside the script's folder; the converter from CONVERT, else
# convert on PATH. Copies of the script stand in two trees: lone/ has no
# build folder, src/ has the tool where make demo leaves it. sysbin holds the
# commands the script needs, imbin the same and the converter as convert.
# What cannot be found is one line, status 1, and no output.
mkdir -p lone/examples src/examples src/build/fadeblend sysbin imbin
cp "$script" lone/examples/blend-png.sh
cp "$script" src/examples/blend-png.sh
ln -s "$tool" src/build/fadeblend/fadeblend
for command in basename dirname mktemp rm; do
    ln -s "$(command -v "$command")" sysbin/$command
    ln -s "$(command -v "$command")" imbin/$command
done
ln -s "$convert" imbin/convert
bash=$(command -v bash)
"$tool" 0.25 a.ppm b.ppm > want.ppm
while IFS='|' read -r settings tree want_status want_stderr; do
    rm -f look.png
    eval "env -u FADEBLEND -u CONVERT $settings $bash $tree/examples/blend-png.sh 0.25 a.png b.png look.png" \
        > stdout 2> stderr
    status=$?
    eval "want_stderr=\"$want_stderr\" why=\"$settings $tree\""
    [ $status -eq "$want_status" ] || fail "$why: status $status"
    [ "$(cat stderr)" = "$want_stderr" ] || fail "$why: the messages are: $(cat stderr)"
    [ ! -s stdout ] || fail "$why: wrote to standard output"
    if [ "$want_status" -eq 0 ]; then
        "$convert" look.png ppm:- | cmp -s want.ppm - || fail "$why: the output is not the blend at 0.25"
    else
        [ ! -e look.png ] || fail "$why: wrote the output"
    fi
done << 'TABLE'
PATH=$dir/imbin|lone|1|blend-png.sh: fadeblend not found: put it on PATH or set FADEBLEND=/path/to/fadeblend
PATH=$dir/imbin|src|0|
FADEBLEND=$tool PATH=$dir/imbin|lone|0|
FADEBLEND=$dir/no-such-tool PATH=$dir/imbin|src|1|blend-png.sh: FADEBLEND=$dir/no-such-tool: no such program
FADEBLEND=$dir/a.png PATH=$dir/imbin|src|1|blend-png.sh: FADEBLEND=$dir/a.png: no such program
PATH=$dir/sysbin|src|1|blend-png.sh: convert not found: install ImageMagick, or set CONVERT=magick for ImageMagick 7
CONVERT=$convert PATH=$dir/sysbin|src|0|
CONVERT=$dir/no-such-convert PATH=$dir/imbin|src|1|blend-png.sh: CONVERT=$dir/no-such-convert: no such program
TABLE

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "blend-png: all checks passed"
