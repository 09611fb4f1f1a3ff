#!/usr/bin/env bash
# exact.sh FADEBLEND: checks that fadeblend's output is byte-identical to the
# independent computation in oracle.py, on small pseudo-random images of every
# encoding (P7 with each tuple type, with and without alpha, included), 8- and
# 16-bit maxvals, odd widths and factors from 0 to 1, read from files and
# from a pipe that delivers a few bytes at a time. CTest runs it on the
# native build (the test named exact).
#
# Each Python program starts once: make-images.py writes every image, then
# oracle.py every expected output, from lists of calls. Then the tool runs
# on each case, its output in a file, and one diff compares the folder of
# outputs with the folder of expected ones, file by file, byte for byte.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fadeblend=$(realpath "$1")
scratch=$(mktemp -d)
pids=()
# The tool's runs that read a named pipe are ended too, should the feeder
# fail before it opens their pipes.
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$scratch"' EXIT
cd "$scratch"
# Debian's interpreter when there is one rather than a version manager's
# shim, which is slower to start.
py=$(command -v /usr/bin/python3 || command -v python3)

factors=(0 0.3 0.5 0.99999 1)
cases=()    # "KIND WIDTH HEIGHT MAXVAL", one a case; case N's files start with cN
mkdir want got

add() { # KIND WIDTH HEIGHT MAXVAL
    local n=${#cases[@]} f blends
    cases+=("$*")
    # The seeds hold the case, so that every case has images of its own.
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" "a$*" "c$n-a.pnm" "$@" "b$*" "c$n-b.pnm" >> images.tsv
    blends="c$n-a.pnm"$'\t'"c$n-b.pnm"
    for f in "${factors[@]}"; do blends+=$'\t'"$f"$'\t'"want/c$n-$f.ppm"; done
    echo "$blends" >> blends.tsv
}

for maxval in 1 200 255 256 1000 32767 32768 65535; do
    for kind in P2 P3 P5 P6; do
        for size in "1 1" "7 3" "33 5" "1001 4"; do
            add "$kind" $size "$maxval"
        done
    done
done
for kind in P1 P4 P7:BLACKANDWHITE P7:BLACKANDWHITE_ALPHA; do
    for size in "1 1" "7 3" "9 2" "33 5" "1001 4"; do
        add "$kind" $size 1
    done
done
# P7 without a tuple type is gray at depth 1 and RGB at depth 3 (as written).
for maxval in 1 255 256 65535; do
    for kind in P7:GRAYSCALE P7:GRAYSCALE_ALPHA P7:RGB P7:RGB_ALPHA P7:; do
        for size in "1 1" "33 5"; do
            add "$kind" $size "$maxval"
        done
    done
done

# A pipe that hands over a few bytes at a time makes every read short.
slow=()    # "KIND MAXVAL", one a case; case N's files start with sN-
for kind in P3 P6; do
    for maxval in 255 65535; do
        n=${#slow[@]}
        slow+=("$kind $maxval")
        printf '%s\t301\t7\t%s\t%s\t%s\n' "$kind" "$maxval" "a$kind" "s$n-a.pnm" \
            "$kind" "$maxval" "b$kind" "s$n-b.pnm" >> images.tsv
        printf '%s\t%s\t0.3\t%s\n' "s$n-a.pnm" "s$n-b.pnm" "want/s$n.ppm" >> blends.tsv
    done
done

"$py" "$here/make-images.py" --list images.tsv
"$py" "$here/oracle.py" --list blends.tsv

# A run that fails is a case lost; its output is compared all the same.
declare -A lost=()
for n in "${!cases[@]}"; do
    for f in "${factors[@]}"; do
        "$fadeblend" "$f" "c$n-a.pnm" "c$n-b.pnm" > "got/c$n-$f.ppm" || lost[c$n-$f.ppm]=1
    done
done

# Each slow case's tool reads a named pipe as its standard input; one Python
# process feeds the pipes in turn, 997 bytes at a time with a pause between.
feed=()
for n in "${!slow[@]}"; do
    mkfifo "s$n.pipe"
    "$fadeblend" 0.3 - "s$n-b.pnm" < "s$n.pipe" > "got/s$n.ppm" &
    pids+=($!)
    feed+=("s$n-a.pnm" "s$n.pipe")
done
"$py" -c '
import sys, time
for image, pipe in zip(sys.argv[1::2], sys.argv[2::2]):
    data = open(image, "rb").read()
    try:
        with open(pipe, "wb") as out:
            for i in range(0, len(data), 997):
                out.write(data[i:i + 997]); out.flush(); time.sleep(0.001)
    except BrokenPipeError:
        pass  # the tool stopped reading; its status and output tell
' "${feed[@]}"
for n in "${!slow[@]}"; do
    wait "${pids[n]}" || lost[s$n.ppm]=1
done
pids=()

# diff names each pair of files that differ, or a file that one folder lacks;
# its status is 1 then, and 2 when it could not compare.
diff -rq want got > differences.txt || [ $? -eq 1 ]
while read -r line; do
    case $line in
        "Files want/"*" differ") name=${line#Files want/} name=${name%% *} ;;
        "Only in "*) name=${line##*: } ;;
        *) echo "$line"; exit 1 ;;
    esac
    lost[$name]=1
done < differences.txt

for name in "${!lost[@]}"; do
    if [[ $name == s* ]]; then
        read -r kind maxval <<< "${slow[${name:1:-4}]}"
        echo "DIFFERENT: $kind maxval $maxval through a slow pipe"
    else
        n=${name%%-*} f=${name#*-}
        read -r kind width height maxval <<< "${cases[${n:1}]}"
        echo "DIFFERENT: $kind ${width}x$height maxval $maxval factor ${f%.ppm}"
    fi
done | sort
total=$((${#cases[@]} * ${#factors[@]} + ${#slow[@]}))
echo "exact: $((total - ${#lost[@]})) passed, ${#lost[@]} failed"
[ "${#lost[@]}" -eq 0 ]
