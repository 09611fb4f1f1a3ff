#!/bin/sh
# batch_ssh.sh FADEBLEND SCRATCH_DIR [PAIRS] [ROUNDS]: times
# examples/blend-batch.sh on PAIRS pairs (100 by default) of 640x427 raw
# pixmaps, by turns: on this machine, and over ssh on two logins to an
# sshd of its own on this machine (examples/test_sshd.sh), each of one blend
# at once. Each of ROUNDS rounds (5 by default) runs both, the first
# first in odd rounds and second in even ones, and checks that the outputs
# of both are the same bytes; then the medians and their ratio. Needs ssh,
# sshd and python3.
set -eu
tool=$1 dir=$2 pairs=${3:-100} rounds=${4:-5}
here=$(cd -- "$(dirname -- "$0")/.." && pwd -P)
rm -rf -- "$dir" && mkdir -p -- "$dir" && cd -- "$dir"
dir=$(pwd -P)

# shellcheck source=examples/test_sshd.sh
. "$here/examples/test_sshd.sh"
trap 'kill "$sshd" 2> /dev/null' EXIT
trap 'exit 1' HUP INT TERM
start_sshd "$dir/ssh"

# The pairs: the header of a 640x427 pixmap, and random samples.
mkdir a b
k=0
while [ $k -lt "$pairs" ]; do
    for side in a b; do
        { printf 'P6\n640 427\n255\n' && head -c $((640 * 427 * 3)) /dev/urandom; } > "$side/photo-$k.ppm"
    done
    k=$((k + 1))
done

# run FORM: one run into out-FORM, its seconds on standard output.
run() {
    rm -rf "out-$1"
    start=$(date +%s.%N)
    case $1 in
    local) FADEBLEND=$tool bash "$here/examples/blend-batch.sh" 0.5 a b "out-$1" ;;
    ssh) FADEBLEND=$tool bash "$here/examples/blend-batch.sh" -S 1/batch-test,1/batch-test 0.5 a b "out-$1" ;;
    esac
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.2f\n", $2 - $1 }'
}

: > times.txt
round=1
while [ $round -le "$rounds" ]; do
    if [ $((round % 2)) -eq 1 ]; then order="local ssh"; else order="ssh local"; fi
    for form in $order; do
        echo "$form $(run "$form")" >> times.txt
    done
    diff -r out-local out-ssh > /dev/null || { echo "round $round: the outputs differ" && exit 1; }
    [ "$(ls out-local | wc -l)" -eq "$pairs" ] || { echo "round $round: not every pair was made" && exit 1; }
    round=$((round + 1))
done
for form in local ssh; do
    printf '%s (s):' "$form"
    awk -v f="$form" '$1 == f { printf " %s", $2 }' times.txt
    echo
done
awk '{ t[$1, ++n[$1]] = $2 }
    function median(f,    i, j, v, m) {
        m = n[f]
        for (i = 1; i <= m; i++) v[i] = t[f, i]
        for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
        return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
    }
    END { l = median("local"); s = median("ssh"); printf "medians: local %.2f s, ssh %.2f s, ssh / local %.1f\n", l, s, s / l }' times.txt
