#!/bin/sh
# plot.sh RESULTS OUT.png: draws the chart of docs/performance.md from the
# results `RESULTS=FILE bench/compare.sh` writes: for each workload, the time
# of fadeblend 0.5, ImageMagick and GraphicsMagick as a multiple of floor A
# (`cat` reading both inputs), on a log scale, and beside it their peak
# resident memory, also on a log scale; titled with the run's date and
# machine. gnuplot only draws it (gnuplot-nox, installed when missing).
set -eu
[ $# -eq 2 ] || { echo "usage: plot.sh RESULTS OUT.png" >&2; exit 1; }
results=$1 out=$2
if ! command -v gnuplot > /dev/null; then
    apt-get update > /dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends gnuplot-nox > /dev/null
fi
date=$(sed -n 's/^# date: //p' "$results")
machine=$(sed -n 's/^# machine: //p' "$results")
[ -n "$date" ] && [ -n "$machine" ] || { echo "plot.sh: $results names no date or machine" >&2; exit 1; }

data=$(mktemp "${TMPDIR:-/tmp}/fadeblend-plot.XXXXXX")
trap 'rm -f "$data"' EXIT
# One line a workload, in the order of the run: its size, its kind, the three
# tools' multiples of floor A, their peak memory in MB, and "refuses" where
# a tool refused the images; "?" is a missing value.
awk -F '\t' '
    /^#/ || $1 == "workload" { next }
    !($1 in seen) { seen[$1] = 1; order[++n] = $1
        split($2, f, " ")
        size[$1] = f[1] "×" f[3]
        kind[$1] = f[4] " " (f[6] + 0 > 255 ? "16" : "8") "-bit"
    }
    { t = ($3 == "fadeblend 0.5") ? 1 : ($3 == "ImageMagick") ? 2 : ($3 == "GraphicsMagick") ? 3 : 0 }
    t && $4 == "refused" { x[$1, t] = "?"; mb[$1, t] = "?"; note[$1, t] = "refuses"; next }
    t { x[$1, t] = $6; mb[$1, t] = sprintf("%.1f", $7 * 1024 / 1e6) }
    END {
        for (i = 1; i <= n; i++) {
            w = order[i]; line = size[w] "\t" kind[w]
            for (t = 1; t <= 3; t++) line = line "\t" (w SUBSEP t in x ? x[w, t] : "?")
            for (t = 1; t <= 3; t++) line = line "\t" (w SUBSEP t in mb ? mb[w, t] : "?")
            for (t = 1; t <= 3; t++) line = line "\t" note[w, t]
            print line
        }
    }' "$results" > "$data"

gnuplot -e "data='$data'; out='$out'; when='$date'; machine='$machine'" /dev/stdin <<'GNUPLOT'
set terminal pngcairo size 1200,470 font "DejaVu Sans,10"
set output out
set datafile separator "\t"
set datafile missing "?"
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.9 border -1
set boxwidth 1
set logscale y
set grid ytics mytics lc rgb "#dddddd"
set border 3
set bmargin 4
set xtics nomirror scale 0
set ytics nomirror
set key top left Left reverse noautotitle
set linetype 1 lc rgb "#1b7837"
set linetype 2 lc rgb "#2166ac"
set linetype 3 lc rgb "#b2182b"
tic(a, b) = a . "\n" . b
num(v) = v >= 10 ? sprintf("%.0f", v) : sprintf("%.2g", v)
set multiplot layout 1, 2 title sprintf("Blending two images: medians of one bench/compare.sh run, %s, %s", when, machine) font ",11"

set title "time as a multiple of cat reading both inputs (log scale)"
set yrange [1:1000]
plot data using 3:xtic(tic(strcol(1), strcol(2))) title "fadeblend 0.5", \
     '' using 4 title "ImageMagick composite -blend 50", \
     '' using 5 title "GraphicsMagick gm composite -dissolve 50", \
     '' using ($0 - 0.25):3:(num($3)) with labels offset 0, 0.7, \
     '' using ($0):4:(num($4)) with labels offset 0, 0.7, \
     '' using ($0 + 0.25):5:(num($5)) with labels offset 0, 0.7, \
     '' using ($0):(1.2):10 with labels rotate by 90 left, \
     '' using ($0 + 0.25):(1.2):11 with labels rotate by 90 left

set title "peak resident memory, MB (log scale)"
set yrange [0.5:5000]
plot data using 6:xtic(tic(strcol(1), strcol(2))) title "fadeblend 0.5", \
     '' using 7 title "ImageMagick", \
     '' using 8 title "GraphicsMagick", \
     '' using ($0 - 0.25):6:(num($6)) with labels offset 0, 0.7, \
     '' using ($0):7:(num($7)) with labels offset 0, 0.7, \
     '' using ($0 + 0.25):8:(num($8)) with labels offset 0, 0.7, \
     '' using ($0):(0.6):10 with labels rotate by 90 left, \
     '' using ($0 + 0.25):(0.6):11 with labels rotate by 90 left
unset multiplot
GNUPLOT
echo "wrote $out"
