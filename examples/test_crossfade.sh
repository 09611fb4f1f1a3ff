#!/bin/sh
# Runs examples/crossfade.sh against the built tool: the frames are A, the
# blends at k/(N-1) exactly as the tool gives them directly, and B; bad
# arguments are refused with the usage line and write nothing; the tool is
# found or the script says in one line how to name it; images that do not
# go together fail once, with the tool's one line, before any frame. With
# -, the frames are one stream on standard output, and nothing is written
# anywhere else.
#
# PART, when given, runs one part that needs another program instead:
# ffmpeg, the stream through ffmpeg and back, losslessly; imagemagick,
# pictures of other formats and with transparency. Each exits 77 (skipped)
# where its program is missing, unless CI is set, where that fails.
#
# usage: test_crossfade.sh FADEBLEND CROSSFADE_SH SCRATCH_DIR [PART]
set -u
tool=$1 crossfade=$2 dir=$3
nl='
'
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

rm -rf "$dir" && mkdir -p "$dir/bin" && cd "$dir" || exit 1
# A folder for PATH that holds the tool under its own name.
ln -s "$tool" bin/fadeblend

# 3x2 pixmaps whose samples differ everywhere, so no frame equals another.
printf 'P6\n3 2\n255\n\000\020\377\200\001\376\012\144\310\377\000\177\033\242\005\300\300\001' > a.ppm
printf 'P6\n3 2\n255\n\377\367\000\001\200\003\310\012\144\000\377\200\345\013\373\001\002\377' > b.ppm
printf 'P6\n2 2\n255\n\000\000\000\000\000\000\000\000\000\000\000\000' > small.ppm
mkdir adir

# needs PROGRAM...: exits 77 where one of them is missing, or fails in CI.
needs() {
    for program in "$@"; do
        command -v "$program" > /dev/null 2>&1 && continue
        case ${CI:-} in
        "" | false | 0) echo "$program is not installed: skipped" && exit 77 ;;
        *) echo "FAILED: $program is not installed, and CI needs it" && exit 1 ;;
        esac
    done
}

# finish: the test's status, from the count of failed checks.
finish() {
    if [ $failures -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "crossfade${1:+ ($1)}: all checks passed"
    exit 0
}

# The frames through ffmpeg and back: the stream, encoded losslessly (FFV1
# in Matroska, or ffmpeg's own PPM, one image after another) and decoded into
# ffmpeg's PPM, gives back N frames, each the bytes the tool writes for its
# factor k/(N-1), at 8 and at 16 bits a sample. ffprobe counts the frames
# in the video by decoding them.
ffmpeg_part() {
    needs ffmpeg ffprobe
    printf 'P6\n3 2\n65535\n\000\020\377\200\001\376\012\144\310\377\000\177\033\242\005\300\300\001\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020\021\022' > a16.ppm
    printf 'P6\n3 2\n65535\n\377\367\000\001\200\003\310\012\144\000\377\200\345\013\373\001\002\377\376\375\374\373\372\371\370\367\366\365\364\363\362\361\360\357\356\355' > b16.ppm
    while read -r first second n codec format; do
        why="$first $second $n by $codec"
        rm -f "stream.$format"
        { FADEBLEND=$tool bash "$crossfade" "$first" "$second" "$n" - 2> stderr; echo $? > status; } |
            ffmpeg -nostdin -v error -f image2pipe -c:v ppm -framerate 25 -i - -c:v "$codec" \
                -f "$format" "stream.$format" 2> ffmpeg.err
        [ "$(cat status)" -eq 0 ] && [ ! -s stderr ] || fail "$why: the stream failed: $(cat stderr)"
        [ -s "stream.$format" ] || { fail "$why: ffmpeg made no video: $(cat ffmpeg.err)" && continue; }
        count=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
            -of csv=p=0 "stream.$format")
        [ "$count" = "$n" ] || fail "$why: the video has $count frames"
        ffmpeg -nostdin -v error -i "stream.$format" -vsync 0 -f image2pipe -c:v ppm - > back.ppm ||
            fail "$why: ffmpeg cannot decode the video"
        size=$("$tool" 0 "$first" "$second" | wc -c)
        [ "$(wc -c < back.ppm)" -eq $((n * size)) ] || fail "$why: $(wc -c < back.ppm) bytes came back"
        k=0
        for factor in $(LC_ALL=C awk -v n="$n" 'BEGIN { for (k = 0; k < n; k++) printf "%.17g\n", k / (n - 1) }'); do
            "$tool" "$factor" "$first" "$second" > want.ppm
            tail -c +$((k * size + 1)) back.ppm | head -c "$size" | cmp -s want.ppm - ||
                fail "$why: frame $k is not the blend at $factor"
            k=$((k + 1))
        done
    done << 'TABLE'
a.ppm b.ppm 5 ffv1 matroska
a16.ppm b16.ppm 12 ffv1 matroska
a16.ppm b16.ppm 3 ppm image2pipe
TABLE
    finish ffmpeg
}

# Pictures ImageMagick reads: both are converted once, at the larger depth
# and at least 8 bits, and the frames are the tool's blends of the two
# pixmaps written here by hand, which say what the conversion must give.
# Portable maps go in as they are, which a maxval of 1000 shows: converted,
# it would be 16 bits. A picture with an alpha channel, a PNG or a PAM, is
# laid onto BACKGROUND (white unless set): half of the pixels of
# half.png are transparent, their stored colours black and another, and the
# frames hold exactly the blends of the background there. Each row runs
# into a folder and to standard output, and leaves nothing in TMPDIR.
imagemagick_part() {
    needs convert
    convert=$(command -v convert)
    printf 'P6\n3 2\n65535\n\000\020\377\200\001\376\012\144\310\377\000\177\033\242\005\300\300\001\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020\021\022' > a16.ppm
    # b.ppm at 16 bits: each sample v as v * 257, its byte twice.
    printf 'P6\n3 2\n65535\n\377\377\367\367\000\000\001\001\200\200\003\003\310\310\012\012\144\144\000\000\377\377\200\200\345\345\013\013\373\373\001\001\002\002\377\377' > b-16.ppm
    # A bitmap, black white black over white black white, and the pixmap of
    # 8 bits it must become beside a picture of another format.
    printf 'P4\n3 2\n\240\100' > bits.pbm
    printf 'P6\n3 2\n255\n\000\000\000\377\377\377\000\000\000\377\377\377\000\000\000\377\377\377' > bits-8.ppm
    printf 'P6\n3 2\n1000\n\000\001\003\347\001\364\000\002\003\346\001\365\000\003\003\345\001\366\000\004\003\344\001\367\000\005\003\343\001\370\000\006\003\342\001\371' > m1.ppm
    printf 'P6\n3 2\n1000\n\003\350\000\000\000\001\003\347\000\002\000\003\003\346\000\004\000\005\003\345\000\006\000\007\003\344\000\010\000\011\003\343\000\012\000\013' > m2.ppm
    # Opaque, transparent over black, opaque; transparent over 200 100 50,
    # opaque, transparent over black.
    printf 'P7\nWIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\020\040\060\377\000\000\000\000\001\002\003\377\310\144\062\000\377\000\177\377\000\000\000\000' > half.pam
    # half.pam laid onto white, orange and #0a0b0c: the background's octal
    # samples stand in the transparent pixels.
    while read -r name colour; do
        bg=$(printf '\\%s' $colour)
        printf "P6\n3 2\n255\n\020\040\060$bg\001\002\003$bg\377\000\177$bg" > "half-$name.ppm"
    done << 'TABLE'
white 377 377 377
orange 377 245 000
0a0b0c 012 013 014
TABLE
    printf 'P6\n2 2\n255\n\000\000\000\000\000\000\000\000\000\000\000\000' > small.ppm
    printf '\211PNG\r\n\032\nnot the rest of a PNG' > broken.png
    for image in a b a16 small half; do
        for suffix in ppm pbm pam; do
            [ ! -f "$image.$suffix" ] || "$convert" "$image.$suffix" "$image.png" || fail "cannot make $image.png"
        done
    done
    [ "$("$convert" a16.png -format %z info:) $("$convert" bits.pbm -format %z info:)" = "16 1" ] &&
        [ "$("$convert" half.png -format %A info:)" = True ] || fail "the PNGs are not of the depths and alpha wanted"
    # TMPDIR holds a blank; the folder named by its first word is the
    # user's, and keeps its file.
    tmpdir="$dir/tmp dir"
    mkdir -p "$tmpdir" tmp && echo "the user's" > tmp/keep
    cp a.png ./-a.png
    while IFS='|' read -r first second settings want_a want_b; do
        why="$first $second $settings"
        "$tool" 0 "$want_a" "$want_b" > want.ppm && "$tool" 0.5 "$want_a" "$want_b" >> want.ppm &&
            "$tool" 1 "$want_a" "$want_b" >> want.ppm || fail "$why: cannot blend $want_a and $want_b"
        rm -rf im-out
        eval "env $settings TMPDIR=\"\$tmpdir\" CONVERT=$convert FADEBLEND=$tool bash $crossfade $first $second 3 im-out" \
            > stdout 2> stderr
        [ $? -eq 0 ] && [ ! -s stdout ] && [ ! -s stderr ] || fail "$why: did not succeed quietly: $(cat stderr)"
        cat im-out/frame-000.ppm im-out/frame-001.ppm im-out/frame-002.ppm | cmp -s want.ppm - ||
            fail "$why: the frames are not the blends of $want_a and $want_b"
        eval "env $settings TMPDIR=\"\$tmpdir\" CONVERT=$convert FADEBLEND=$tool bash $crossfade $first $second 3 -" \
            > stdout 2> stderr
        [ $? -eq 0 ] && [ ! -s stderr ] || fail "$why: the stream failed: $(cat stderr)"
        cmp -s want.ppm stdout || fail "$why: the stream is not the blends of $want_a and $want_b"
        [ -z "$(ls -A "$tmpdir")" ] || { fail "$why: left in TMPDIR: $(ls -A "$tmpdir")" && rm -rf "${tmpdir:?}"/*; }
        [ "$(ls -A tmp)" = keep ] || fail "$why: the folder tmp holds: $(ls -A tmp)"
    done << 'TABLE'
a.png|b.png||a.ppm|b.ppm
-a.png|b.png||a.ppm|b.ppm
a.png|b.ppm||a.ppm|b.ppm
a16.png|b.png||a16.ppm|b-16.ppm
b.ppm|a16.png||b-16.ppm|a16.ppm
bits.pbm|b.png||bits-8.ppm|b.ppm
m1.ppm|m2.ppm||m1.ppm|m2.ppm
half.png|b.png||half-white.ppm|b.ppm
b.png|half.png|BACKGROUND=orange|b.ppm|half-orange.ppm
half.pam|b.ppm|BACKGROUND='#0a0b0c'|half-0a0b0c.ppm|b.ppm
half.png|b.png|BACKGROUND=|half-white.ppm|b.ppm
TABLE

    # Failures: one line, or ImageMagick's own, status 1, no frame and no
    # folder, and nothing left in TMPDIR. A colour ImageMagick does not know
    # it would take as black, with only a warning.
    mkdir -p imsys
    for command in bash basename dirname sed awk nproc mkdir rm rmdir find head mktemp mv dd tr cat; do
        ln -sf "$(command -v "$command")" imsys/$command
    done
    while IFS='|' read -r first second settings outdir message values; do
        why="$first $second $settings $outdir"
        rm -rf im-out
        eval "env CONVERT=$convert $settings TMPDIR=\"\$tmpdir\" FADEBLEND=$tool bash $crossfade $first $second 3 $outdir" \
            > stdout 2> stderr
        status=$?
        [ $status -eq 1 ] || fail "$why: status $status"
        eval "message=\"$message\""
        [ -z "$values" ] || message="$message$nl$values"
        # shellcheck disable=SC2254 # the table's messages are patterns, * for what ImageMagick words
        case $(cat stderr) in
        $message) ;;
        *) fail "$why: the messages are: $(cat stderr)" ;;
        esac
        [ ! -s stdout ] || fail "$why: wrote to standard output"
        [ ! -e im-out ] || fail "$why: made the output folder"
        [ -z "$(ls -A "$tmpdir")" ] || { fail "$why: left in TMPDIR: $(ls -A "$tmpdir")" && rm -rf "${tmpdir:?}"/*; }
        [ "$(ls -A tmp)" = keep ] || fail "$why: the folder tmp holds: $(ls -A tmp)"
    done << 'TABLE'
half.png|b.png|BACKGROUND=nosuchcolour|im-out|crossfade.sh: BACKGROUND=nosuchcolour is not a colour ImageMagick knows: *nosuchcolour*
half.png|b.png|BACKGROUND=nosuchcolour|-|crossfade.sh: BACKGROUND=nosuchcolour is not a colour ImageMagick knows: *nosuchcolour*
a.png|small.png||im-out|fadeblend: image sizes are different!|crossfade.sh: a.png: 3x2, maxval 255; small.png: 2x2, maxval 255
a.png|small.png||-|fadeblend: image sizes are different!|crossfade.sh: a.png: 3x2, maxval 255; small.png: 2x2, maxval 255
a16.png|small.png||im-out|fadeblend: image sizes are different!|crossfade.sh: a16.png: 3x2, maxval 65535; small.png: 2x2, maxval 65535
broken.png|b.png||im-out|*broken.png*
a.png|b.png|CONVERT= PATH=$dir/imsys|im-out|crossfade.sh: convert not found: install ImageMagick, or set CONVERT=magick for ImageMagick 7
TABLE
    finish imagemagick
}

case ${4:-} in
'') ;;
ffmpeg) ffmpeg_part ;;
imagemagick) imagemagick_part ;;
*) echo "no such part: $4" && exit 1 ;;
esac

# N = 4: factors 0, 1/3, 2/3, 1. The direct runs give the thirds to 16
# digits, which read as the same doubles as the script's 17.
FADEBLEND=$tool bash "$crossfade" a.ppm b.ppm 4 out > stdout 2> stderr
[ $? -eq 0 ] && [ ! -s stdout ] && [ ! -s stderr ] || fail "N=4 did not succeed quietly: $(cat stderr)"
[ "$(ls -A out | tr '\n' ' ')" = "frame-000.ppm frame-001.ppm frame-002.ppm frame-003.ppm " ] ||
    fail "N=4 wrote: $(ls -A out | tr '\n' ' ')"
cmp -s out/frame-000.ppm a.ppm || fail "frame 0 is not A"
cmp -s out/frame-003.ppm b.ppm || fail "the last frame is not B"
"$tool" 0.3333333333333333 a.ppm b.ppm > third.ppm
"$tool" 0.6666666666666666 a.ppm b.ppm > two-thirds.ppm
cmp -s out/frame-001.ppm third.ppm || fail "frame 1 is not the blend at 1/3"
cmp -s out/frame-002.ppm two-thirds.ppm || fail "frame 2 is not the blend at 2/3"
if cmp -s third.ppm a.ppm || cmp -s third.ppm two-thirds.ppm || cmp -s two-thirds.ppm b.ppm; then
    fail "the middle frames do not differ from their neighbours"
fi

# The same four frames with -: one after another on standard output, and
# nothing anywhere else, neither in the folder it runs in nor in TMPDIR.
mkdir -p quiet/tmp
(cd quiet && TMPDIR=$dir/quiet/tmp FADEBLEND=$tool bash "$crossfade" ../a.ppm ../b.ppm 4 - > ../stream.ppm 2> ../stderr)
[ $? -eq 0 ] && [ ! -s stderr ] || fail "N=4 to standard output did not succeed quietly: $(cat stderr)"
cat a.ppm third.ppm two-thirds.ppm b.ppm | cmp -s - stream.ppm || fail "the stream is not the four frames in order"
[ "$(ls -A quiet)" = tmp ] && [ -z "$(ls -A quiet/tmp)" ] || fail "the stream left files: $(ls -AR quiet)"

# N = 12, with fadeblend found on PATH: 1/11 is not a short decimal.
PATH=$dir/bin:$PATH bash "$crossfade" a.ppm b.ppm 12 path-out 2> stderr ||
    fail "N=12 from PATH failed: $(cat stderr)"
[ "$(ls path-out | wc -l)" -eq 12 ] && [ -f path-out/frame-011.ppm ] ||
    fail "N=12 wrote: $(ls path-out | tr '\n' ' ')"
"$tool" 0.090909090909090912 a.ppm b.ppm > eleventh.ppm
cmp -s path-out/frame-001.ppm eleventh.ppm || fail "frame 1 of 12 is not the blend at 1/11"
cmp -s path-out/frame-011.ppm b.ppm || fail "frame 11 of 12 is not B"

# Bad arguments: status 1, the usage line, and no output folder.
usage="usage: crossfade.sh A B N OUTDIR"
while IFS='|' read -r args why; do
    eval "set -- $args"
    FADEBLEND=$tool bash "$crossfade" "$@" > stdout 2> stderr
    status=$?
    [ $status -eq 1 ] || fail "$why: status $status"
    grep -qx "$usage" stderr || fail "$why: no usage line in: $(cat stderr)"
    [ ! -s stdout ] || fail "$why: wrote to standard output"
    [ ! -e bad-out ] || { fail "$why: created the output folder"; rm -rf bad-out; }
done <<'TABLE'
|no arguments
a.ppm b.ppm 3|three arguments
a.ppm b.ppm 3 bad-out extra|five arguments
a.ppm b.ppm 1 bad-out|one frame
a.ppm b.ppm 0 bad-out|no frames
a.ppm b.ppm 000001 bad-out|one frame with leading zeros
a.ppm b.ppm abc bad-out|N not a number
a.ppm b.ppm 2.5 bad-out|N a fraction
a.ppm b.ppm -3 bad-out|N negative
a.ppm b.ppm '' bad-out|N empty
a.ppm b.ppm 99999999999999999999 bad-out|N too large
a.ppm missing.ppm 3 bad-out|a missing file
missing.ppm b.ppm 3 bad-out|a missing first file
a.ppm - 3 bad-out|standard input
a.ppm - 3 -|standard input, frames to standard output
a.ppm b.ppm 1 -|one frame to standard output
adir b.ppm 3 bad-out|a folder
TABLE

# Finding fadeblend: FADEBLEND, else PATH, else the build folder beside the
# script's folder. Copies of the script stand in two trees: lone/ has no
# build folder, src/ has the tool where make demo leaves it. sysbin holds
# only the commands the script needs; fake/ a fadeblend that fails its own
# way, to show which one ran. A tool that cannot be found is one line, status
# 1, and no output folder; one that is found makes the three frames.
mkdir -p lone/examples src/examples src/build/fadeblend sysbin fake
cp "$crossfade" lone/examples/crossfade.sh
cp "$crossfade" src/examples/crossfade.sh
cp "$(dirname "$crossfade")/common.sh" lone/examples/
cp "$(dirname "$crossfade")/common.sh" src/examples/
ln -s "$tool" src/build/fadeblend/fadeblend
for command in bash basename dirname sed awk nproc mkdir rm rmdir find head mktemp mv dd tr cat; do
    ln -s "$(command -v "$command")" sysbin/$command
done
printf '#!/bin/sh\necho "fake fadeblend ran" >&2\nexit 3\n' > fake/fadeblend
chmod +x fake/fadeblend
"$tool" 0.5 a.ppm b.ppm > half.ppm
# shellcheck disable=SC2034 # the table below names it, and eval reads it there
not_found="crossfade.sh: fadeblend not found: put it on PATH or set FADEBLEND=/path/to/fadeblend"
while IFS='|' read -r settings tree want_status want_stderr; do
    rm -rf look-out
    eval "env -u FADEBLEND $settings bash $tree/examples/crossfade.sh a.ppm b.ppm 3 look-out" \
        > stdout 2> stderr
    status=$?
    eval "want_stderr=\"$want_stderr\""
    eval "why=\"$settings $tree\""
    [ $status -eq "$want_status" ] || fail "$why: status $status"
    [ "$(cat stderr)" = "$want_stderr" ] || fail "$why: the messages are: $(cat stderr)"
    [ ! -s stdout ] || fail "$why: wrote to standard output"
    if [ "$want_status" -eq 0 ]; then
        cmp -s look-out/frame-001.ppm half.ppm || fail "$why: the middle frame is not the blend at 0.5"
    else
        [ ! -e look-out ] || fail "$why: created the output folder"
    fi
done << 'TABLE'
PATH=$dir/sysbin|lone|1|$not_found
PATH=$dir/bin:$dir/sysbin|lone|0|
PATH=$dir/sysbin|src|0|
PATH=$dir/fake:$dir/sysbin|src|1|fake fadeblend ran
FADEBLEND=$tool PATH=$dir/fake:$dir/sysbin|src|0|
FADEBLEND=fadeblend PATH=$dir/bin:$dir/sysbin|lone|0|
FADEBLEND=$dir/no-such-tool PATH=$dir/bin:$dir/sysbin|src|1|crossfade.sh: FADEBLEND=$dir/no-such-tool: no such program
FADEBLEND=$dir/a.ppm PATH=$dir/bin:$dir/sysbin|src|1|crossfade.sh: FADEBLEND=$dir/a.ppm: no such program
FADEBLEND=no-such-tool PATH=$dir/bin:$dir/sysbin|src|1|crossfade.sh: FADEBLEND=no-such-tool: no such program
TABLE

# Images that do not go together are tried once, before any frame: the
# tool's one line, status 1, and no output folder. The second image's last
# row is missing, which the blend at 0 must read to see.
head -c 20 b.ppm > short.ppm
echo "not an image" > text.ppm
printf 'P5\n3 2\n255\n\001\002\003\004\005\006' > ./-grey.pgm
printf 'P6\n# maxval 1000\n3 2 1000\n%036d' 0 > wide.ppm
while IFS='|' read -r a_file b_file outdir message values; do
    [ -z "$values" ] || message="$message${nl}crossfade.sh: $values"
    FADEBLEND=$tool bash "$crossfade" "$a_file" "$b_file" 5 "$outdir" > stdout 2> stderr
    status=$?
    [ $status -eq 1 ] || fail "$a_file $b_file $outdir: status $status"
    [ "$(cat stderr)" = "$message" ] || fail "$a_file $b_file $outdir: the messages are: $(cat stderr)"
    [ ! -s stdout ] || fail "$a_file $b_file $outdir: wrote to standard output"
    [ ! -e failed-out ] || { fail "$a_file $b_file $outdir: created the output folder"; rm -rf failed-out; }
done << 'TABLE'
a.ppm|small.ppm|failed-out|fadeblend: image sizes are different!|a.ppm: 3x2, maxval 255; small.ppm: 2x2, maxval 255
a.ppm|short.ppm|failed-out|fadeblend: short.ppm: row 1: unexpected end of file
text.ppm|b.ppm|failed-out|fadeblend: text.ppm: not a portable-map image (bad magic number)
a.ppm|small.ppm|-|fadeblend: image sizes are different!|a.ppm: 3x2, maxval 255; small.ppm: 2x2, maxval 255
a.ppm|short.ppm|-|fadeblend: short.ppm: row 1: unexpected end of file
-grey.pgm|b.ppm|failed-out|fadeblend: images have different PxM types|-grey.pgm: 3x2, maxval 255, PGM; b.ppm: 3x2, maxval 255, PPM
a.ppm|wide.ppm|-|fadeblend: images have different maxvalues|a.ppm: 3x2, maxval 255; wide.ppm: 3x2, maxval 1000
TABLE

# A second run into a folder replaces the first run's frames, and the
# folder then holds the second run's frames and no others. The user's other
# files there keep their bytes, those whose names only look like frames
# included: keep/ holds them, and each run starts from a copy of it.
mkdir -p keep/sub
for name in notes.txt frame-12.ppm frame-0005.ppm frame-01000.ppm frame-001.png frame-001-old.ppm frame-1000-old.ppm \
    frame-1000.ppm.bak frame-.ppm .hidden sub/frame-000.ppm; do
    echo "the user's $name" > "keep/$name"
done
(cd keep && find . | sort) > keep.list
while IFS='|' read -r first second why; do
    rm -rf again && cp -R keep again
    FADEBLEND=$tool bash "$crossfade" a.ppm b.ppm "$first" again 2> stderr ||
        fail "$why: the first run failed: $(cat stderr)"
    FADEBLEND=$tool bash "$crossfade" a.ppm b.ppm "$second" again > stdout 2> stderr
    status=$?
    [ $status -eq 0 ] && [ ! -s stdout ] && [ ! -s stderr ] ||
        fail "$why: the second run did not succeed quietly: status $status: $(cat stderr)"
    { cat keep.list && awk -v n="$second" 'BEGIN { for (k = 0; k < n; k++) printf "./frame-%03d.ppm\n", k }'; } |
        sort > want.list
    (cd again && find . | sort) | cmp -s want.list - ||
        fail "$why: the folder holds: $(cd again && find . ! -name . | sort | tr '\n' ' ')"
    for name in $(cd keep && find . -type f); do
        cmp -s "keep/$name" "again/$name" || fail "$why: $name was changed"
    done
    last=$(printf 'frame-%03d.ppm' $((second - 1)))
    cmp -s again/frame-000.ppm a.ppm && cmp -s "again/$last" b.ppm ||
        fail "$why: the frames are not the second run's"
    if [ "$second" -eq 3 ]; then
        cmp -s again/frame-001.ppm half.ppm || fail "$why: the middle frame is not the blend at 0.5"
    fi
done << 'TABLE'
50|25|the second run with fewer frames
3|5|the second run with more frames
5|3|the second run with fewer frames, the first's middle frame a blend at 0.5 too
TABLE

# A second run that fails, here at one of its frames, leaves the first run's
# frames as they were, and no temporary folder: the tool in fail/ fails at
# 0.5, one line and status 1, and blends every other factor.
mkdir fail
printf '#!/bin/sh\n[ "$1" != 0.5 ] || { echo "fadeblend: cannot write the frame at 0.5" >&2; exit 1; }\nexec "%s" "$@"\n' \
    "$tool" > fail/fadeblend
chmod +x fail/fadeblend
rm -rf again && cp -R keep again
FADEBLEND=$tool bash "$crossfade" a.ppm b.ppm 4 again 2> stderr || fail "the first run failed: $(cat stderr)"
cp -R again first-run
FADEBLEND=$dir/fail/fadeblend bash "$crossfade" a.ppm b.ppm 3 again > stdout 2> stderr
[ $? -eq 1 ] || fail "a frame that failed did not fail the run"
[ "$(cat stderr)" = "fadeblend: cannot write the frame at 0.5
crossfade.sh: some frames failed; see the messages above" ] || fail "a frame failed; the messages are: $(cat stderr)"
[ ! -s stdout ] || fail "a frame failed: wrote to standard output"
diff -r first-run again > /dev/null || fail "a failed run changed the folder: $(diff -r first-run again)"

# A frame that fails stops the stream there: the frames before it, whole,
# the tool's line, the script's count of the frames written, and status 1.
FADEBLEND=$dir/fail/fadeblend bash "$crossfade" a.ppm b.ppm 5 - > stream.ppm 2> stderr
[ $? -eq 1 ] || fail "a frame that failed did not fail the stream"
[ "$(cat stderr)" = "fadeblend: cannot write the frame at 0.5
crossfade.sh: the stream stopped after 2 of 5 frames" ] || fail "a frame failed in the stream; the messages are: $(cat stderr)"
"$tool" 0.25 a.ppm b.ppm > quarter.ppm
cat a.ppm quarter.ppm | cmp -s - stream.ppm || fail "the stream that failed is not the two frames before the failure"

# Anything but a regular file that has a frame's name is the user's: the run
# is refused, with one line, before any frame is made, and the folder, whose
# name holds a blank, keeps what it held.
while IFS='|' read -r name make; do
    rm -rf "blocked dir" && cp -R keep "blocked dir"
    FADEBLEND=$tool bash "$crossfade" a.ppm b.ppm 3 "blocked dir" 2> stderr || fail "the first run failed: $(cat stderr)"
    (cd "blocked dir" && rm "$name" && eval "$make")
    (cd "blocked dir" && ls -lAR) > before.list
    FADEBLEND=$tool bash "$crossfade" a.ppm b.ppm 4 "blocked dir" > stdout 2> stderr
    [ $? -eq 1 ] || fail "$name ($make): the run was not refused"
    [ "$(cat stderr)" = "crossfade.sh: blocked dir/$name is not a file, so not a frame of an earlier run: move it away or choose another folder" ] ||
        fail "$name ($make): the messages are: $(cat stderr)"
    [ ! -s stdout ] || fail "$name ($make): wrote to standard output"
    (cd "blocked dir" && ls -lAR) | cmp -s before.list - || fail "$name ($make): the folder changed"
done << 'TABLE'
frame-001.ppm|mkdir frame-001.ppm
frame-002.ppm|ln -s notes.txt frame-002.ppm
frame-000.ppm|ln -s no-such-file frame-000.ppm
TABLE

# Above 1000 frames the numbers grow a digit, as printf's %03d writes them,
# which is how ffmpeg's -i frames/frame-%03d.ppm names the file of each
# number in turn, reading from 000 until one is missing.
FADEBLEND=$tool bash "$crossfade" a.ppm b.ppm 1002 many 2> stderr || fail "N=1002 failed: $(cat stderr)"
awk 'BEGIN { for (k = 0; k < 1002; k++) printf "frame-%03d.ppm\n", k }' | sort > want.list
(cd many && ls -A) | sort | cmp -s want.list - || fail "N=1002 wrote: $(ls -A many | head -n 5) ..."
cmp -s many/frame-000.ppm a.ppm && cmp -s many/frame-1001.ppm b.ppm || fail "N=1002: the first or last frame is wrong"

# Names that start with a dash, for the images and the folder, and the
# variables tmp and new in the environment, which name the user's folders:
# the run makes its frames and leaves those folders as they were.
mkdir -p precious/tmp precious/new
cp a.ppm ./-a.ppm
echo "the user's" > precious/tmp/keep
echo "the user's" > precious/new/keep
tmp=$dir/precious/tmp new=$dir/precious/new FADEBLEND=$tool bash "$crossfade" -a.ppm b.ppm 3 -dash > stdout 2> stderr
[ $? -eq 0 ] && [ ! -s stdout ] && [ ! -s stderr ] || fail "-a.ppm into -dash did not succeed quietly: $(cat stderr)"
cmp -s ./-dash/frame-001.ppm half.ppm || fail "-a.ppm into -dash: the middle frame is not the blend at 0.5"
[ "$(cat precious/tmp/keep precious/new/keep)" = "the user's${nl}the user's" ] ||
    fail "tmp and new in the environment: the user's folders lost their files"

# Stopped by a signal while it blends, into a folder: status 128 + the
# signal's number, one line, no temporary folder, no blend still running,
# and the folder as the earlier run left it. To standard output: the line
# counts the whole frames written. The tool here takes a while over each
# frame, and needs python3 to start the script with INT not ignored, as a
# command started with & has it.
printf '#!/bin/sh\nsleep 0.3\nexec "%s" "$@"\n' "$tool" > slow-fadeblend
chmod +x slow-fadeblend
size=$(wc -c < a.ppm)
if command -v python3 > /dev/null 2>&1; then
    for signal in INT:130 TERM:143 HUP:129; do
        for outdir in stopped -; do
            rm -rf stopped && FADEBLEND=$tool bash "$crossfade" a.ppm b.ppm 3 stopped && cp -R stopped stopped-before
            FADEBLEND=$dir/slow-fadeblend python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execvp("bash", ["bash"] + sys.argv[1:])' "$crossfade" a.ppm b.ppm 40 "$outdir" > stream.ppm 2> stderr &
            run=$!
            tries=0
            until [ -n "$(ls stopped/.crossfade.*/ 2> /dev/null)" ] || [ -s stream.ppm ] || [ $tries -ge 100 ]; do
                sleep 0.1
                tries=$((tries + 1))
            done
            kill -s "${signal%:*}" "$run"
            wait "$run"
            status=$?
            why="$signal into $outdir"
            [ $status -eq "${signal#*:}" ] || fail "$why: status $status"
            if [ "$outdir" = - ]; then
                want="crossfade.sh: stopped: $(($(wc -c < stream.ppm) / size)) of 40 frames written; run again to write them all"
            else
                want="crossfade.sh: stopped: no frame written to stopped, which is as it was; run again to make the 40 frames"
            fi
            [ "$(cat stderr)" = "$want" ] || fail "$why: the messages are: $(cat stderr)"
            diff -r stopped-before stopped > /dev/null || fail "$why: the folder holds: $(ls -A stopped)"
            [ -z "$(ps -eo args | grep -F "$dir/slow-fadeblend" | grep -v grep)" ] || fail "$why: blends still run"
            rm -rf stopped-before
        done
    done
fi

finish
