#!/bin/sh
# Runs examples/crossfade.sh against the built tool: the frames are A, the
# blends at k/(N-1) exactly as the tool gives them directly, and B; bad
# arguments are refused with the usage line and write nothing; the tool is
# found or the script says in one line how to name it; images that do not
# go together fail once, with the tool's one line, before any frame.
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

# Finding fadeblend: FADEBLEND, else PATH, else the build folder beside the
# script's folder. Copies of the script stand in two trees: lone/ has no
# build folder, src/ has the tool where make demo leaves it. sysbin holds
# only the commands the script needs; fake/ a fadeblend that fails its own
# way, to show which one ran. A tool that cannot be found is one line, status
# 1, and no output folder; one that is found makes the three frames.
mkdir -p lone/examples src/examples src/build/fadeblend sysbin fake
cp "$crossfade" lone/examples/crossfade.sh
cp "$crossfade" src/examples/crossfade.sh
ln -s "$tool" src/build/fadeblend/fadeblend
for command in sh basename dirname sed awk xargs nproc mkdir rm; do
    ln -s "$(command -v "$command")" sysbin/$command
done
printf '#!/bin/sh\necho "fake fadeblend ran" >&2\nexit 3\n' > fake/fadeblend
chmod +x fake/fadeblend
"$tool" 0.5 a.ppm b.ppm > half.ppm
not_found="crossfade.sh: fadeblend not found: put it on PATH or set FADEBLEND=/path/to/fadeblend"
while IFS='|' read -r settings tree want_status want_stderr; do
    rm -rf look-out
    eval "env -u FADEBLEND $settings sh $tree/examples/crossfade.sh a.ppm b.ppm 3 look-out" \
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
while IFS='|' read -r a_file b_file message; do
    FADEBLEND=$tool sh "$crossfade" "$a_file" "$b_file" 5 failed-out > stdout 2> stderr
    status=$?
    [ $status -eq 1 ] || fail "$a_file $b_file: status $status"
    [ "$(cat stderr)" = "$message" ] || fail "$a_file $b_file: the messages are: $(cat stderr)"
    [ ! -s stdout ] || fail "$a_file $b_file: wrote to standard output"
    [ ! -e failed-out ] || { fail "$a_file $b_file: created the output folder"; rm -rf failed-out; }
done << 'TABLE'
a.ppm|small.ppm|fadeblend: image sizes are different!
a.ppm|short.ppm|fadeblend: short.ppm: row 1: unexpected end of file
text.ppm|b.ppm|fadeblend: text.ppm: not a portable-map image (bad magic number)
TABLE

# A frame that cannot be written fails the run, with a closing line; the
# other frames are made.
mkdir -p blocked-out/frame-001.ppm
FADEBLEND=$tool sh "$crossfade" a.ppm b.ppm 3 blocked-out > stdout 2> stderr
[ $? -eq 1 ] || fail "a frame that cannot be written did not fail the run"
[ "$(tail -n 1 stderr)" = "crossfade.sh: some frames failed; see the messages above" ] ||
    fail "no closing message: $(cat stderr)"
cmp -s blocked-out/frame-000.ppm a.ppm && cmp -s blocked-out/frame-002.ppm b.ppm ||
    fail "the frames that could be written are missing"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "crossfade: all checks passed"
