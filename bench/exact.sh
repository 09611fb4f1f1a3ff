#!/usr/bin/env bash
# exact.sh FADEBLEND: checks that fadeblend's output is byte-identical to the
# independent computation in oracle.py, on small pseudo-random images of every
# encoding (P7 with each tuple type, with and without alpha, included), 8- and
# 16-bit maxvals, odd widths and factors from 0 to 1, read from files and
# from a pipe that delivers a few bytes at a time. CTest runs it on the
# native build (the test named exact).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fadeblend=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
# Debian's interpreter when there is one: a version manager's shim costs a
# large part of a second at every start.
py=$(command -v /usr/bin/python3 || command -v python3)

factors=(0 0.3 0.5 0.99999 1)
passed=0 failed=0

check() { # KIND WIDTH HEIGHT MAXVAL
    local kind=$1 width=$2 height=$3 maxval=$4 f args=()
    "$py" "$here/make-images.py" "$kind" "$width" "$height" "$maxval" "a$*" a.pnm
    "$py" "$here/make-images.py" "$kind" "$width" "$height" "$maxval" "b$*" b.pnm
    for f in "${factors[@]}"; do args+=("$f" "want-$f.ppm"); done
    "$py" "$here/oracle.py" a.pnm b.pnm "${args[@]}"
    for f in "${factors[@]}"; do
        if "$fadeblend" "$f" a.pnm b.pnm | cmp -s - "want-$f.ppm"; then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
            echo "DIFFERENT: $kind ${width}x$height maxval $maxval factor $f"
        fi
    done
}

for maxval in 1 200 255 256 1000 32767 32768 65535; do
    for kind in P2 P3 P5 P6; do
        for size in "1 1" "7 3" "33 5" "1001 4"; do
            check "$kind" $size "$maxval"
        done
    done
done
for kind in P1 P4 P7:BLACKANDWHITE P7:BLACKANDWHITE_ALPHA; do
    for size in "1 1" "7 3" "9 2" "33 5" "1001 4"; do
        check "$kind" $size 1
    done
done
# P7 without a tuple type is gray at depth 1 and RGB at depth 3 (as written).
for maxval in 1 255 256 65535; do
    for kind in P7:GRAYSCALE P7:GRAYSCALE_ALPHA P7:RGB P7:RGB_ALPHA P7:; do
        for size in "1 1" "33 5"; do
            check "$kind" $size "$maxval"
        done
    done
done

# A pipe that hands over a few bytes at a time makes every read short.
for kind in P3 P6; do
    for maxval in 255 65535; do
        "$py" "$here/make-images.py" "$kind" 301 7 "$maxval" "a$kind" a.pnm
        "$py" "$here/make-images.py" "$kind" 301 7 "$maxval" "b$kind" b.pnm
        "$py" "$here/oracle.py" a.pnm b.pnm 0.3 want.ppm
        if "$py" -c '
import sys, time
data = open(sys.argv[1], "rb").read()
for i in range(0, len(data), 997):
    sys.stdout.buffer.write(data[i:i + 997]); sys.stdout.flush(); time.sleep(0.001)
' a.pnm | "$fadeblend" 0.3 - b.pnm | cmp -s - want.ppm; then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
            echo "DIFFERENT: $kind maxval $maxval through a slow pipe"
        fi
    done
done

echo "exact: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
