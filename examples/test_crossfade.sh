#!/bin/sh
# Runs examples/crossfade.sh against the built tool: the frames are A, the
# blends at k/(N-1) exactly as the tool gives them directly, and B; bad
# arguments are refused with the usage line and write nothing.
#
# usage: test_crossfade.sh FADEBLEND CROSSFADE_SH SCRATCH_DIR
set -u
tool=$1 crossfade=$2 dir=$3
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

# N = 4: factors 0, 1/3, 2/3, 1. The direct runs give the thirds to 16
# digits, which read as the same doubles as the script's 17.
FADEBLEND=$tool sh "$crossfade" a.ppm b.ppm 4 out > stdout 2> stderr
[ $? -eq 0 ] && [ ! -s stdout ] && [ ! -s stderr ] || fail "N=4 did not succeed quietly: $(cat stderr)"
[ "$(ls out | tr '\n' ' ')" = "frame-000.ppm frame-001.ppm frame-002.ppm frame-003.ppm " ] ||
    fail "N=4 wrote: $(ls out | tr '\n' ' ')"
cmp -s out/frame-000.ppm a.ppm || fail "frame 0 is not A"
cmp -s out/frame-003.ppm b.ppm || fail "the last frame is not B"
"$tool" 0.3333333333333333 a.ppm b.ppm > third.ppm
"$tool" 0.6666666666666666 a.ppm b.ppm > two-thirds.ppm
cmp -s out/frame-001.ppm third.ppm || fail "frame 1 is not the blend at 1/3"
cmp -s out/frame-002.ppm two-thirds.ppm || fail "frame 2 is not the blend at 2/3"
if cmp -s third.ppm a.ppm || cmp -s third.ppm two-thirds.ppm || cmp -s two-thirds.ppm b.ppm; then
    fail "the middle frames do not differ from their neighbours"
fi

# N = 12, with fadeblend found on PATH: 1/11 is not a short decimal.
PATH=$dir/bin:$PATH sh "$crossfade" a.ppm b.ppm 12 path-out 2> stderr ||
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
    FADEBLEND=$tool sh "$crossfade" "$@" > stdout 2> stderr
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
adir b.ppm 3 bad-out|a folder
TABLE

# No tool to be had: refused the same way.
FADEBLEND=$dir/no-such-tool sh "$crossfade" a.ppm b.ppm 3 bad-out 2> stderr
[ $? -eq 1 ] && grep -qx "$usage" stderr && [ ! -e bad-out ] || fail "a missing tool was not refused"

# A frame that fails fails the run, and leaves no file behind.
FADEBLEND=$tool sh "$crossfade" a.ppm small.ppm 3 failed-out 2> stderr
[ $? -eq 1 ] || fail "images of different sizes did not fail"
grep -qx "fadeblend: image sizes are different!" stderr || fail "the tool's message is lost: $(cat stderr)"
grep -qx "crossfade.sh: some frames failed; see the messages above" stderr ||
    fail "no closing message: $(cat stderr)"
[ -z "$(ls failed-out)" ] || fail "failed frames were left: $(ls failed-out | tr '\n' ' ')"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "crossfade: all checks passed"
