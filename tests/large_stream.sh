#!/usr/bin/env bash
# An image of any size: streams two P6 images of 40000 x 40000 pixels
# (4.8 GB each, more than 4 GiB and more than 2^32 samples) through pipes
# into the tool, made on the fly as one block of 8 rows repeated, and checks
#  - the output byte for byte: the tool's blend of the 8-row images alone,
#    its rows repeated as often;
#  - the tool's peak memory: no more than for the 8-row images, give or
#    take MARGIN_KB (the row buffers are the same; anything that grows with
#    the byte count shows).
# usage: tests/large_stream.sh TOOL [ARGUMENT...]
#   TOOL and its leading arguments run the tool, such as build/fadeblend/fadeblend
#   or qemu-i386 -L /usr/i686-linux-gnu build-portability/i386/fadeblend/fadeblend;
#   under an emulator, the memory measured is the emulator's.
# Needs python3 and GNU time (/usr/bin/time).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: large_stream.sh TOOL [ARGUMENT...]" >&2; exit 2; }
width=40000 height=40000 block_rows=8 factor=0.3
margin_kb=${MARGIN_KB:-1024}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# gen.py SEED ROWS: a P6 image of the width, maxval 255, whose rows repeat the
# block of block_rows random rows made from SEED. gen.py --raster FILE ROWS:
# the header of such an image and then FILE's bytes over and over, ROWS rows
# in all.
cat > "$tmp/gen.py" << 'EOF'
import os
import random
import sys

width, block_rows = int(os.environ["WIDTH"]), int(os.environ["BLOCK_ROWS"])
if sys.argv[1] == "--raster":
    block = open(sys.argv[2], "rb").read()
    rows = int(sys.argv[3])
else:
    block = random.Random(int(sys.argv[1])).randbytes(width * 3 * block_rows)
    rows = int(sys.argv[2])
assert len(block) == width * 3 * block_rows and rows % block_rows == 0
out = sys.stdout.buffer
out.write(b"P6\n%d %d\n255\n" % (width, rows))
try:
    for _ in range(rows // block_rows):
        out.write(block)
except BrokenPipeError:
    # The reader stopped early, and says why.
    os._exit(1)
EOF
export WIDTH=$width BLOCK_ROWS=$block_rows
gen() { python3 "$tmp/gen.py" "$@"; }

# The 8-row images, from files: their blend is the block of the output.
gen 1 $block_rows > "$tmp/a.ppm"
gen 2 $block_rows > "$tmp/b.ppm"
/usr/bin/time -f %M -o "$tmp/small.kb" "$@" $factor "$tmp/a.ppm" "$tmp/b.ppm" > "$tmp/small.ppm"
raster=$((width * 3 * block_rows))
if [ "$(head -c -$raster "$tmp/small.ppm")" != "$(printf 'P6\n%d %d\n255' $width $block_rows)" ]
then
    echo "large_stream: FAILED: the blend of the $block_rows-row images has not the header" \
        "P6 $width $block_rows 255" >&2
    exit 1
fi
tail -c $raster "$tmp/small.ppm" > "$tmp/block"

start=$SECONDS
status=0
/usr/bin/time -f %M -o "$tmp/large.kb" "$@" $factor <(gen 1 $height) <(gen 2 $height) |
    cmp - <(gen --raster "$tmp/block" $height) || status=$?
if [ $status -ne 0 ]; then
    echo "large_stream: FAILED: the tool's output differs from the 8-row blend repeated," \
        "or the tool failed (status $status)" >&2
    exit 1
fi
small=$(tail -1 "$tmp/small.kb") large=$(tail -1 "$tmp/large.kb")
bytes=$((width * height * 3))
echo "large_stream: ${width}x$height P6 ($bytes bytes each) blended through pipes in" \
    "$((SECONDS - start)) s, output identical; peak memory $large KB, $small KB for $block_rows rows"
if [ "$large" -gt $((small + margin_kb)) ]; then
    echo "large_stream: FAILED: peak memory grew by more than $margin_kb KB with the image" >&2
    exit 1
fi
