#!/bin/sh
# Runs examples/blend-png.sh with ImageMagick: PNG in, blend, PNG out. The
# output PNG must hold exactly the pixels the tool gives for the same
# pixmaps, at 8 and at 16 bits a sample, and images of different depths
# blend at the larger. Failures are one line and status 1: images that do
# not go together, an output that is an input (refused before anything is
# converted), and a tool or converter that cannot be found or is not
# ImageMagick. Skipped (status 77) where no ImageMagick is installed,
# unless CI is set.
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
    case ${CI:-} in
    "" | false | 0) echo "ImageMagick is not installed: skipped" && exit 77 ;;
    *) echo "FAILED: ImageMagick is not installed, and CI needs it" && exit 1 ;;
    esac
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

# Images of different depths are both converted to the larger, from 8 up to
# 16 bits, and blend. The images come from ImageMagick, which writes a
# drawing on a canvas as a 16-bit PNG and a JPEG in 8 bits; the PBMs are
# bitmaps (1 bit), a checkerboard and its negative, and the TIFF has 32-bit
# floating-point samples. A row: the two images, the depth of each as
# ImageMagick reads it, and the depth of the blend.
"$convert" -size 16x12 xc:skyblue -fill white -draw 'circle 8,6 8,2' plain.png
"$convert" -size 16x12 gradient:red-blue photo.jpg
"$convert" -size 16x12 pattern:checkerboard -monochrome bits.pbm
"$convert" bits.pbm -negate negative.pbm
"$convert" -size 16x12 gradient:yellow-black -depth 32 -define quantum:format=floating-point float.tif 2> /dev/null
while IFS='|' read -r first second depths depth; do
    why="$first and $second"
    [ "$("$convert" "$first" -format '%z ' info:)$("$convert" "$second" -format %z info:)" = "$depths" ] ||
        fail "$why: the images are not of depths $depths"
    rm -f depth-mix.png
    CONVERT=$convert FADEBLEND=$tool bash "$script" 0.5 "$first" "$second" depth-mix.png > stdout 2> stderr
    [ $? -eq 0 ] && [ ! -s stdout ] && [ ! -s stderr ] ||
        fail "$why: the blend did not succeed quietly: $(cat stderr)"
    "$convert" "$first" -depth "$depth" ppm:first.ppm && "$convert" "$second" -depth "$depth" ppm:second.ppm &&
        "$tool" 0.5 first.ppm second.ppm > depth-want.ppm || fail "$why: cannot make the blend at $depth bits"
    [ "$("$convert" depth-mix.png -format %z info: 2>&1)" = "$depth" ] || fail "$why: the blend is not of depth $depth"
    "$convert" depth-mix.png ppm:- | cmp -s depth-want.ppm - || fail "$why: the blend is wrong"
done << 'TABLE'
photo.jpg|plain.png|8 16|16
plain.png|photo.jpg|16 8|16
bits.pbm|photo.jpg|1 8|8
bits.pbm|negative.pbm|1 1|8
float.tif|photo.jpg|32 8|16
TABLE

# A picture with an alpha channel is laid onto BACKGROUND, white unless
# set: where half.png is transparent (over the colour 200 100 50), the blend
# is exactly that of the background with the other image. A row: the two
# images, the settings, and the pixmaps the blend must be made of, written
# by hand. A colour ImageMagick does not know, which it would take as black
# with a warning, is one line and status 1.
"$convert" -size 1x1 xc:'rgb(16,32,48)' xc:'rgba(200,100,50,0)' +append half.png
"$convert" -size 2x1 xc:'rgb(1,254,128)' -depth 8 plain.ppm
for colour in white:377.377.377 orange:377.245.000 0a0b0c:012.013.014; do
    printf "P6\n2 1\n255\n\020\040\060\\$(echo "${colour#*:}" | sed 's/\./\\/g')" > "half-${colour%%:*}.ppm"
done
while IFS='|' read -r first second settings want_first want_second; do
    why="$first $second $settings"
    rm -f alpha-mix.png
    eval "env $settings CONVERT=$convert FADEBLEND=$tool bash $script 0.5 $first $second alpha-mix.png" \
        > stdout 2> stderr
    [ $? -eq 0 ] && [ ! -s stdout ] && [ ! -s stderr ] || fail "$why: did not succeed quietly: $(cat stderr)"
    "$tool" 0.5 "$want_first" "$want_second" > alpha-want.ppm
    "$convert" alpha-mix.png ppm:- | cmp -s alpha-want.ppm - ||
        fail "$why: the blend is not that of $want_first and $want_second"
done << 'TABLE'
half.png|plain.ppm||half-white.ppm|plain.ppm
plain.ppm|half.png|BACKGROUND=orange|plain.ppm|half-orange.ppm
half.png|plain.ppm|BACKGROUND='#0a0b0c'|half-0a0b0c.ppm|plain.ppm
TABLE
rm -f alpha-mix.png
BACKGROUND=nosuchcolour CONVERT=$convert FADEBLEND=$tool bash "$script" 0.5 half.png plain.ppm alpha-mix.png \
    > stdout 2> stderr
[ $? -eq 1 ] || fail "an unknown BACKGROUND was not refused"
case $(cat stderr) in
"blend-png.sh: BACKGROUND=nosuchcolour is not a colour ImageMagick knows: "*nosuchcolour*) ;;
*) fail "an unknown BACKGROUND: the messages are: $(cat stderr)" ;;
esac
[ ! -e alpha-mix.png ] || fail "an unknown BACKGROUND: wrote the output"

# A grey image with a colour one is refused by the tool; the README's
# command makes the grey one a colour pixmap of 8 bits, which then blends.
printf 'P5\n2 1\n255\n\001\376' > grey.pgm
printf 'P6\n2 1\n255\n\001\002\003\004\005\006' > colour.ppm
[ "$("$tool" 0.5 grey.pgm colour.ppm 2>&1 > /dev/null)" = "fadeblend: images have different PxM types" ] ||
    fail "a grey image with a colour one was not refused as of different types"
"$convert" grey.pgm -depth 8 ppm:grey-colour.ppm
[ "$(od -An -c grey-colour.ppm | tr -d ' \n')" = 'P6\n21\n255\n001001001376376376' ] ||
    fail "the grey image made colour is: $(od -An -c grey-colour.ppm)"
"$tool" 0.5 grey-colour.ppm colour.ppm > /dev/null || fail "the grey image made colour does not blend"

# The output onto an input is refused before anything is converted, the
# input named as the output or otherwise: one line naming the input, status
# 1, both inputs as they were, and the converter, which notes each call in
# convert.log, never run.
# The converter that logs its calls, in a folder whose name holds a blank
# and a newline, which the script must take as they are.
logbin="$dir/image tool
s"
mkdir "$logbin"
printf '#!/bin/sh\necho "$*" >> "%s/convert.log"\nexec "%s" "$@"\n' "$dir" "$convert" > "$logbin/convert"
chmod +x "$logbin/convert"
cp a.png a-copy.png && cp b.png b-copy.png
ln a.png hard-a.png
ln -s b.png soft-b.png
while read -r output input why; do
    rm -f convert.log
    eval "output=$output"
    CONVERT=$logbin/convert FADEBLEND=$tool bash "$script" 0.5 a.png b.png "$output" > stdout 2> stderr
    [ $? -eq 1 ] || fail "$why: not refused"
    [ "$(cat stderr)" = "blend-png.sh: $input: input file is also the output" ] ||
        fail "$why: the messages are: $(cat stderr)"
    [ ! -s stdout ] || fail "$why: wrote to standard output"
    cmp -s a.png a-copy.png && cmp -s b.png b-copy.png || fail "$why: an input was changed"
    [ ! -e convert.log ] || fail "$why: the converter ran: $(cat convert.log)"
done << 'TABLE'
a.png a.png the first input
b.png b.png the second input
./a.png a.png the first input by another path
$dir/b.png b.png the second input by its full path
hard-a.png a.png a hard link to the first input
soft-b.png b.png a symbolic link to the second input
TABLE
CONVERT=$logbin/convert FADEBLEND=$tool bash "$script" 0.5 a.png a.png a-twice.png 2> stderr ||
    fail "an image blended with itself failed: $(cat stderr)"

# Images that do not go together fail once, with the tool's one line and a
# line with both pixmaps' values, after the conversion, and status 1; no
# output is written and the temporary folder is gone. TMPDIR holds a blank,
# and the folder named by its first word is the user's, which keeps its
# file.
"$convert" small.ppm small.png
mkdir "tmp dir" tmp && echo "the user's" > tmp/keep
while IFS='|' read -r first second values; do
    TMPDIR="$dir/tmp dir" CONVERT=$convert FADEBLEND=$tool bash "$script" 0.5 "$first" "$second" bad.png \
        > stdout 2> stderr
    [ $? -eq 1 ] || fail "$first $second: did not fail with status 1"
    [ "$(cat stderr)" = "fadeblend: image sizes are different!
blend-png.sh: $values" ] || fail "$first $second: the messages are: $(cat stderr)"
    [ ! -s stdout ] || fail "$first $second: wrote to standard output"
    [ ! -e bad.png ] || fail "$first $second: wrote bad.png"
done << 'TABLE'
a.png|small.png|a.png: 3x2, maxval 255; small.png: 2x2, maxval 255
small.png|a16.png|small.png: 2x2, maxval 65535; a16.png: 2x1, maxval 65535
TABLE
TMPDIR="$dir/tmp dir" CONVERT=$convert FADEBLEND=$tool bash "$script" 0.5 a.png b.png good.png ||
    fail "a blend with TMPDIR set failed"
[ -z "$(ls "tmp dir")" ] || fail "temporary files were left: $(ls "tmp dir")"
[ "$(cat tmp/keep)" = "the user's" ] || fail "the user's folder tmp lost its file"

# Names that start with a dash, for the inputs and the output, with ./ or
# without: the output is the blend.
cp a.png ./-a.png
"$tool" 0.25 a.ppm b.ppm > want.ppm
for names in "-a.png b.png -out.png" "./-a.png b.png -out.png" "-a.png b.png out.png" "a.png b.png ./-out.png"; do
    set -- $names
    rm -f ./-out.png out.png
    CONVERT=$convert FADEBLEND=$tool bash "$script" 0.25 "$1" "$2" "$3" > stdout 2> stderr
    [ $? -eq 0 ] && [ ! -s stdout ] && [ ! -s stderr ] || fail "$names: did not succeed quietly: $(cat stderr)"
    "$convert" "./${3#./}" ppm:- | cmp -s want.ppm - || fail "$names: the output is not the blend"
done

# Stopped by a signal, while the tool blends or while the converter writes
# the output: status 128 + the signal's number, one line, no temporary
# folder, and no output, not even a part of one. The tool and the
# converter here take a while; the converter writes a part of the output
# first. python3 starts the script with INT not ignored, as a command
# started with & has it.
printf '#!/bin/sh\n: > "%s/started"\nsleep 5\nexec "%s" "$@"\n' "$dir" "$tool" > slow-tool
printf '#!/bin/sh\ncase $1 in\n*/blend.ppm) echo part > "$2"; : > "%s/started"; sleep 5 ;;\nesac\nexec "%s" "$@"\n' "$dir" "$convert" > slow-convert
chmod +x slow-tool slow-convert
if command -v python3 > /dev/null 2>&1; then
    while IFS='|' read -r signal slow want; do
        rm -f stopped.png started
        CONVERT=$convert FADEBLEND=$tool
        [ "$slow" = tool ] && FADEBLEND=$dir/slow-tool
        [ "$slow" = converter ] && CONVERT=$dir/slow-convert
        TMPDIR="$dir/tmp dir" CONVERT=$CONVERT FADEBLEND=$FADEBLEND python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execvp("bash", ["bash"] + sys.argv[1:])' "$script" 0.5 a.png b.png stopped.png > stdout 2> stderr &
        run=$!
        tries=0
        until [ -e started ] || [ $tries -ge 100 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
        kill -s "${signal%:*}" "$run"
        wait "$run"
        status=$?
        why="$signal, the $slow slow"
        [ $status -eq "${signal#*:}" ] || fail "$why: status $status"
        [ "$(cat stderr)" = "blend-png.sh: stopped: stopped.png $want" ] || fail "$why: the messages are: $(cat stderr)"
        [ ! -e stopped.png ] || fail "$why: left stopped.png"
        [ -z "$(ls "tmp dir")" ] || fail "$why: left in TMPDIR: $(ls "tmp dir")"
    done << 'TABLE'
TERM:143|tool|not written; run again to make it
INT:130|tool|not written; run again to make it
HUP:129|converter|removed, as it was not complete; run again to make it
TABLE
fi

# Finding the programs: fadeblend from FADEBLEND, else PATH, else the build
# folder beside the script's folder; the converter from CONVERT, else
# convert on PATH. Copies of the script stand in two trees: lone/ has no
# build folder, src/ has the tool where make demo leaves it. sysbin holds the
# commands the script needs, imbin the same and the converter as convert.
# What cannot be found is one line, status 1, and no output.
mkdir -p lone/examples src/examples src/build/fadeblend sysbin imbin
cp "$script" lone/examples/blend-png.sh
cp "$script" src/examples/blend-png.sh
cp "$(dirname "$script")/common.sh" lone/examples/
cp "$(dirname "$script")/common.sh" src/examples/
ln -s "$tool" src/build/fadeblend/fadeblend
for command in basename dirname mktemp rm head awk cat dd tr; do
    ln -s "$(command -v "$command")" sysbin/$command
    ln -s "$(command -v "$command")" imbin/$command
done
ln -s "$convert" imbin/convert
# Programs that are called convert but are not ImageMagick's: one says it
# is another, one says nothing.
mkdir -p gmbin mute
cp -P sysbin/* gmbin/
printf '#!/bin/sh\necho "GraphicsMagick 1.3.40 2023-01-14 Q16 http://www.GraphicsMagick.org/"\n' > gmbin/convert
printf '#!/bin/sh\nexit 1\n' > mute/convert
chmod +x gmbin/convert mute/convert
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
PATH=$dir/gmbin|src|1|blend-png.sh: convert ($dir/gmbin/convert) is not ImageMagick: its -version prints: GraphicsMagick 1.3.40 2023-01-14 Q16 http://www.GraphicsMagick.org/
CONVERT=$dir/gmbin/convert PATH=$dir/imbin|src|1|blend-png.sh: CONVERT=$dir/gmbin/convert is not ImageMagick: its -version prints: GraphicsMagick 1.3.40 2023-01-14 Q16 http://www.GraphicsMagick.org/
CONVERT=$dir/mute/convert PATH=$dir/imbin|src|1|blend-png.sh: CONVERT=$dir/mute/convert is not ImageMagick: its -version prints nothing
TABLE

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "blend-png: all checks passed"
