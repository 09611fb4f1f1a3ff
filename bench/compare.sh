#!/usr/bin/env bash
# compare.sh [FADEBLEND]: times whole runs of fadeblend against the cost of
# reading its inputs and against general-purpose image tools doing the same
# mix, on images it makes itself.
#
# For each workload it writes two pseudo-random images (the same bytes on
# every machine) into a scratch folder, checks that fadeblend's output at
# factors 0.5, 0.3 and 1.0 is byte-identical to oracle.py's independent
# computation of the formula, and only then runs hyperfine once over: floor A
# `cat a b`, floor B `cat a b a`, fadeblend at the three factors, and
# ImageMagick's `composite -blend 50` and GraphicsMagick's `gm composite
# -dissolve 50` where installed, all with standard output to /dev/null and a
# warm page cache. It prints each command's median and fastest time, its
# ratios to floor A (of medians, and of fastest runs) and its peak resident
# memory from /usr/bin/time -v.
#
# FADEBLEND defaults to build/fadeblend/fadeblend. WORKLOADS picks some of
# rgb8 tall8 rgb16 plain8 memory (default all); RUNS (default 40) caps the
# runs of each command; OTHER names another build of fadeblend to time at
# 0.5 in the same runs, such as an older one (shown by its file name); SCRATCH names the scratch folder (default: a new one
# under /tmp, removed at the end). The images of one workload are removed
# before the next is made (docs/performance.md gives the most on disk at once).
# RESULTS names a file to write the results into as well, one line a
# command, tab-separated, under two comment lines that give the date and the
# machine; bench/plot.sh draws the chart of docs/performance.md from it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fadeblend=$(realpath "${1:-$here/../build/fadeblend/fadeblend}")
runs=${RUNS:-40}
other=${OTHER:+$(realpath "$OTHER")}
results=${RESULTS:+$(realpath "$RESULTS")}
[ -x "$fadeblend" ] || { echo "compare.sh: no fadeblend at $fadeblend; build it first" >&2; exit 1; }

# hyperfine and GNU time come from Debian; install them when missing.
need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
    apt-get update >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi
# Debian's interpreter when there is one rather than a version manager's
# shim, which is slower to start.
py=$(command -v /usr/bin/python3 || command -v python3)

if [ -n "${SCRATCH:-}" ]; then
    scratch=$SCRATCH
    mkdir -p "$scratch"
else
    scratch=$(mktemp -d /tmp/fadeblend-bench.XXXXXX)
    trap 'rm -rf "$scratch"' EXIT
fi
cd "$scratch"

# General-purpose tools, where installed. /usr/local/bin/convert may be a
# stand-in, so ImageMagick is taken only from its Debian path.
tools=()
[ -x /usr/bin/composite ] && tools+=("/usr/bin/composite -blend 50 b.ppm a.ppm ppm:-")
command -v gm >/dev/null && tools+=("$(command -v gm) composite -dissolve 50 b.ppm a.ppm ppm:-")

machine="$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
date=$(date -u '+%Y-%m-%d %H:%M UTC')
echo "fadeblend: $fadeblend"
echo "machine: $machine, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "date: $date; hyperfine $(hyperfine --version | cut -d' ' -f2), up to $runs runs a command"
if [ -n "$results" ]; then
    printf '# date: %s\n# machine: %s\n' "$date" "$machine" > "$results"
    printf 'workload\timage\ttool\tmedian_ms\tfastest_ms\tx_floor_a\tpeak_rss_kib\n' >> "$results"
fi

# Peak resident memory of one run of a command, in KiB.
peak_rss() {
    /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}

workload() { # NAME KIND WIDTH HEIGHT MAXVAL
    local name=$1 kind=$2 width=$3 height=$4 maxval=$5 f
    echo
    echo "== $name: $width x $height $kind maxval $maxval"
    "$py" "$here/make-images.py" "$kind" "$width" "$height" "$maxval" "a-$name" a.ppm
    "$py" "$here/make-images.py" "$kind" "$width" "$height" "$maxval" "b-$name" b.ppm
    echo "inputs: $(stat -c %s a.ppm) + $(stat -c %s b.ppm) bytes"

    # Exactness first: nothing is timed unless every factor matches.
    "$py" "$here/oracle.py" a.ppm b.ppm 0.5 want-0.5.ppm 0.3 want-0.3.ppm 1.0 want-1.0.ppm
    for f in 0.5 0.3 1.0; do
        if ! "$fadeblend" "$f" a.ppm b.ppm | cmp -s - "want-$f.ppm"; then
            echo "MISMATCH: fadeblend $f differs from the oracle on $name" >&2
            exit 1
        fi
    done
    rm -f want-*.ppm
    echo "exact: fadeblend at 0.5, 0.3 and 1.0 is byte-identical to the oracle"

    local commands=("cat a.ppm b.ppm" "cat a.ppm b.ppm a.ppm")
    for f in 0.5 0.3 1.0; do commands+=("$fadeblend $f a.ppm b.ppm"); done
    [ -n "$other" ] && commands+=("$other 0.5 a.ppm b.ppm")
    for c in "${tools[@]}"; do
        # A tool that refuses the image (a size limit in its policy, say) is
        # reported and left out rather than timed failing.
        # shellcheck disable=SC2086 # the commands are split into words on purpose
        if $c >/dev/null 2>tool.err; then
            commands+=("$c")
        else
            echo "left out: ${c%% b.ppm*}: $(head -c 150 tool.err | head -n 1)"
            if [ -n "$results" ]; then
                case $c in *composite\ -blend*) t=ImageMagick ;; *) t=GraphicsMagick ;; esac
                printf '%s\t%s\t%s\trefused\trefused\trefused\trefused\n' \
                    "$name" "$width x $height $kind maxval $maxval" "$t" >> "$results"
            fi
        fi
    done
    hyperfine -N --style none --warmup 3 --min-runs 10 --max-runs "$runs" --output=null \
        --export-json times.json "${commands[@]}" >/dev/null 2>hyperfine.err ||
        { cat hyperfine.err >&2; exit 1; }

    local rss=()
    for c in "${commands[@]}"; do
        # shellcheck disable=SC2086 # the commands are split into words on purpose
        rss+=("$(peak_rss $c)")
    done
    RESULTS=$results WORKLOAD=$name IMAGE="$width x $height $kind maxval $maxval" \
        "$py" - "$fadeblend" "$(($(stat -c %s a.ppm) + $(stat -c %s b.ppm)))" "${rss[@]}" <<'PY'
import json, os, statistics, sys
fadeblend, input_bytes, rss = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
results = json.load(open("times.json"))["results"]


def tool(index, command):
    # The name the chart and the results file give each command.
    words = command.split()
    if index < 2:
        return "floor " + "AB"[index]
    if words[0] == fadeblend:
        return "fadeblend " + words[1]
    if "composite" in words[0]:
        return "ImageMagick"
    if words[0].endswith("/gm"):
        return "GraphicsMagick"
    return os.path.basename(words[0]) + " " + words[1]


def short(command):
    # The program's own name, without its folder.
    words = command.split()
    name = "fadeblend" if words[0] == fadeblend else os.path.basename(words[0])
    return " ".join([name] + words[1:])


# Ratios of medians, and of fastest runs, which noise from other work on
# the machine can only lengthen.
floor = statistics.median(results[0]["times"])
floor_fastest = min(results[0]["times"])
print("| command | median ms | fastest ms | runs | x floor A | x floor A, fastest | peak RSS KiB |")
print("|---|---:|---:|---:|---:|---:|---:|")
for result, kib in zip(results, rss):
    times = result["times"]
    print("| `%s` | %.1f | %.1f | %d | %.2f | %.2f | %s |" % (
        short(result["command"]), statistics.median(times) * 1e3, min(times) * 1e3,
        len(times), statistics.median(times) / floor, min(times) / floor_fastest, kib))
if os.environ["RESULTS"]:
    with open(os.environ["RESULTS"], "a") as out:
        for index, (result, kib) in enumerate(zip(results, rss)):
            times = result["times"]
            out.write("%s\t%s\t%s\t%.2f\t%.2f\t%.3f\t%s\n" % (
                os.environ["WORKLOAD"], os.environ["IMAGE"], tool(index, result["command"]),
                statistics.median(times) * 1e3, min(times) * 1e3,
                statistics.median(times) / floor, kib))
fade = statistics.median(results[2]["times"])
print("fadeblend 0.5: %.0f MB/s of input (%d bytes, median %.1f ms)" % (
    input_bytes / fade / 1e6, input_bytes, fade * 1e3))
for result in results[5:]:
    if "composite" not in result["command"]:
        continue
    print("fadeblend 0.5 is %.1f times as fast as `%s` (medians; fastest runs: %.1f)" % (
        statistics.median(result["times"]) / fade, " ".join(short(result["command"]).split()[:2]),
        min(result["times"]) / min(results[2]["times"])))
PY
    rm -f a.ppm b.ppm times.json hyperfine.err tool.err
}

# Peak memory must not grow with the height: 10 rows against many.
memory() { # WIDTH HEIGHT...
    local width=$1 height kib=()
    shift
    for height in "$@"; do
        "$py" "$here/make-images.py" P6 "$width" "$height" 255 "a-m$width" a.ppm
        "$py" "$here/make-images.py" P6 "$width" "$height" 255 "b-m$width" b.ppm
        kib+=("$height rows: $(peak_rss "$fadeblend" 0.5 a.ppm b.ppm) KiB")
        rm -f a.ppm b.ppm
    done
    echo "peak RSS of fadeblend 0.5 at width $width: $(IFS=';'; echo "${kib[*]}" | sed 's/;/, /g')"
}

for w in ${WORKLOADS:-rgb8 tall8 rgb16 plain8 memory}; do
    case $w in
        rgb8) workload rgb8 P6 4000 3000 255 ;;
        tall8) workload tall8 P6 1000 60000 255 ;;
        rgb16) workload rgb16 P6 4000 3000 65535 ;;
        plain8) workload plain8 P3 2000 2000 255 ;;
        memory) echo; memory 4000 10 3000; memory 1000 10 60000 ;;
        *) echo "compare.sh: no workload $w" >&2; exit 1 ;;
    esac
done
