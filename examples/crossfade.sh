#!/usr/bin/env bash
# crossfade.sh A B N OUTDIR: writes N frames that fade from image A to image
# B, OUTDIR/frame-000.ppm to frame-(N-1).ppm, frame k blended at factor
# k/(N-1), so that the first frame is A and the last is B. The numbers have
# at least three digits (frame-999.ppm, then frame-1000.ppm), as printf's and
# ffmpeg's %03d write them, so ffmpeg -i OUTDIR/frame-%03d.ppm reads every
# frame in order, whatever N is. The frames are independent, so they are
# blended in parallel, one per core.
#
# crossfade.sh A B N -: writes the same N frames to standard output instead,
# one after another, as one stream of pixmaps that ffmpeg reads with
# -f image2pipe -c:v ppm -i -, so that no frame touches the disk. A frame
# that fails stops the stream with a line saying how many frames were
# written, and the status is 1.
#
# A run replaces the frames an earlier run left in OUTDIR, as a program
# replaces the file it writes, so that the folder holds this run's frames and
# no others: the frames are made in a temporary folder inside OUTDIR, and
# only when every one of them has been made are the earlier ones removed and
# the new ones moved in. A run that fails leaves OUTDIR as it was. Nothing
# else in OUTDIR is touched: only regular files named as this script names
# frames (frame- and a number of three digits, or of more digits without a
# leading zero, then .ppm) are removed, and when anything else has such a
# name (a folder, a link) the run is refused before it starts.
#
# A and B are portable maps, which go to fadeblend as they are, or any
# pictures ImageMagick reads: then both are converted once, before the
# frames, at one depth, and a picture with an alpha channel is laid onto
# BACKGROUND (white unless set), as common.sh says. fadeblend is taken from
# the environment variable FADEBLEND when it is set, otherwise from PATH,
# otherwise from the build folder of the source tree this script is in
# (build/fadeblend/fadeblend, where make demo leaves it); ImageMagick from
# CONVERT, otherwise convert from PATH. The two images are tried together
# once, before any frame is made, so that images that do not match are
# reported once, by fadeblend, and no folder is made; when it refuses them
# as of different sizes, maxvals or types, a second line gives the values
# of both pixmaps it was given.
#
# Every name is taken as it is, one that starts with a dash included.
# Stopped by HUP, INT or TERM, the script ends its blends, removes the
# frames it made (OUTDIR keeps the earlier run's), says in one line what it
# did and exits with 128 + the signal's number; in the last moment of a
# run, while the frames are moved in, it lets no signal stop it. Into
# standard output, it lets the frame under way end first (a second signal
# ends it at once), so that the stream ends with whole frames and the line
# counts them.
#
# It needs bash, for its blends run as one process group that a signal ends
# whole (set -m), mktemp, and GNU mv for its -t; otherwise POSIX tools.
set -eu

me=$(basename "$0")
usage() {
    [ $# -eq 0 ] || echo "$me: $*" >&2
    echo "usage: $me A B N OUTDIR" >&2
    echo "       $me A B N -" >&2
    echo "       writes N frames, at least 2, fading from image A to image B," >&2
    echo "       as OUTDIR/frame-000.ppm and on, in place of an earlier run's frames," >&2
    echo "       or with -, one after another on standard output" >&2
    exit 1
}

[ $# -eq 4 ] || usage
a=$1 b=$2 n=$3 outdir=$4
case $n in
'' | *[!0-9]*) usage "N must be a whole number: $n" ;;
esac
# Decimal, even with leading zeros, and not too long for the shell.
n=$(printf '%s\n' "$n" | sed 's/^0*\(.\)/\1/')
[ ${#n} -le 9 ] && [ "$n" -ge 2 ] || usage "N must be from 2 to 999999999: $n"
for image in "$a" "$b"; do
    # Every frame reads both images, so neither can be standard input.
    [ -f "$image" ] && [ -r "$image" ] || usage "not a readable file: $image"
done

# shellcheck source=examples/common.sh
. "$(dirname -- "$0")/common.sh"
find_fadeblend

# The temporary folders this run makes, removed however it ends; the
# blends under way, which a signal ends; the frames written to standard
# output.
tmp='' new='' messages='' child='' done_frames=0 made_outdir=false
# stopped: the signal's line, once the blends have ended.
stopped() {
    if [ "$outdir" = - ] && [ -n "$child" ]; then
        finish_frame
    fi
    end_jobs
    if [ "$outdir" = - ]; then
        echo "$me: stopped: $done_frames of $n frames written; run again to write them all" >&2
    else
        rm -rf -- ${new:+"$new"}
        ! $made_outdir || rmdir -- "$outpath" 2> /dev/null || true
        echo "$me: stopped: no frame written to $outdir, which is as it was; run again to make the $n frames" >&2
    fi
}
# finish_frame: the frame under way to standard output, let end, and
# counted when its tool ended by itself (status 0) or had been waited for
# already (127). A tool that TERM ended may have written all of its frame,
# or part of it, so only its own end says what reached the stream: the
# stream ends with whole frames, and the count is of them. A second signal
# ends the frame at once, as when the reader has stopped reading; that
# frame is not counted.
finish_frame() {
    trap 'kill -TERM "$child" 2> /dev/null || true' HUP INT TERM
    # wait ends early for a signal, with a status above 128, and when the
    # tool ended as the signal came, bash may have lost its status (-1
    # here, never a process's own): while the tool runs, it waits again.
    while :; do
        wait "$child" 2> /dev/null && status=0 || status=$?
        [ "$status" -gt 128 ] || [ "$status" -lt 0 ] || break
        kill -0 "$child" 2> /dev/null || break
    done
    trap '' HUP INT TERM
    # A lost status is of a tool that ended by itself, as nothing here
    # ended it: it wrote its frame.
    [ "$status" -ne 0 ] && [ "$status" -ne 127 ] && [ "$status" -ge 0 ] ||
        done_frames=$((done_frames + 1))
}
trap 'rm -rf -- ${tmp:+"$tmp"} ${new:+"$new"} ${messages:+"$messages"}' EXIT
catch_signals

# Pictures of other formats, or with an alpha channel, are converted once,
# both at one depth, so that the frames blend the same two pixmaps.
if ! portable_map "$a" || ! portable_map "$b"; then
    find_convert
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/crossfade.XXXXXX")
    to_pixmaps "$a" "$b" "$tmp"
    a=$tmp/a.ppm b=$tmp/b.ppm
fi

# The first frame's blend, thrown away: fadeblend reads both images whole
# and says in one line what is wrong with them; the script adds their
# values when they differ in size, maxval or type.
# The tool runs in the background, its messages to a file, so that a
# signal is handled at once and its line goes to the script's standard
# error.
messages=$(mktemp "${TMPDIR:-/tmp}/crossfade.XXXXXX")
"$fadeblend" 0 "$a" "$b" > /dev/null 2> "$messages" &
wait "$!" && status=0 || status=$?
err=$(cat -- "$messages")
rm -f -- "$messages"
if [ "$status" -ne 0 ]; then
    printf '%s\n' "$err" >&2
    values=$(refusal_values "$err" "$1" "$a" "$2" "$b")
    [ -z "$values" ] || echo "$me: $values" >&2
    exit 1
fi
[ -z "$err" ] || printf '%s\n' "$err" >&2

# One line per frame: its factor and its file name. %.17g gives each factor
# all the digits it has, so the tool reads back exactly k/(N-1); LC_ALL=C
# keeps the decimal point a point.
factors() {
    LC_ALL=C awk -v n="$n" 'BEGIN {
        for (k = 0; k < n; k++)
            printf "%.17g frame-%03d.ppm\n", k / (n - 1), k
    }'
}

# The stream: one frame after another, in order, each written by the tool
# straight to standard output. The frame that fails is the last, so that
# the reader sees the stream end there, and the status says it failed.
if [ "$outdir" = - ]; then
    # Each frame's tool runs in the background, so that a signal is handled
    # at once; child is its process id until the frame is counted, in the
    # same command, so that stopped counts the frame once if it was whole.
    while read -r factor _; do
        "$fadeblend" "$factor" "$a" "$b" < /dev/null &
        child=$!
        wait "$child" || {
            echo "$me: the stream stopped after $done_frames of $n frames" >&2
            exit 1
        }
        done_frames=$((done_frames + 1)) child=''
    done < <(factors)
    exit 0
fi

# frames DIR EXPRESSION...: find's EXPRESSION (tests, then an action) on
# the entries of DIR, not DIR itself, named as this script names frames:
# frame-, a number of three digits or of more without a leading zero, and
# .ppm. The names are tested first, so that the action sees no other entry.
frames() {
    dir=$1
    shift
    find "$dir/." ! -name . -prune \
        \( -name 'frame-[0-9][0-9][0-9].ppm' -o -name 'frame-[1-9][0-9][0-9][0-9]*.ppm' \) \
        ! -name 'frame-*[!0-9]*.ppm' "$@"
}
# Only regular files are frames of an earlier run: anything else of that name
# is the user's, and stays.
# outpath is OUTDIR as commands take it, with ./ before a leading dash.
outpath=$(operand "$outdir")
made_outdir=false
if [ -d "$outdir" ]; then
    other=$(frames "$outpath" ! -type f -print | head -n 1)
    [ -z "$other" ] || {
        echo "$me: $outdir/${other##*/} is not a file, so not a frame of an earlier run: move it away or choose another folder" >&2
        exit 1
    }
fi
[ -d "$outdir" ] || made_outdir=true
mkdir -p -- "$outdir"
new=$(mktemp -d "$outpath/.crossfade.XXXXXX")
cores=$(nproc 2> /dev/null || getconf _NPROCESSORS_ONLN 2> /dev/null || echo 1)

# share K: the frames K, K + cores, K + 2 cores and on, into the temporary
# folder; a frame that fails is removed and ends the share.
share() {
    factors | awk -v cores="$cores" -v k="$1" '(NR - 1) % cores == k' | while read -r factor name; do
        "$fadeblend" "$factor" "$a" "$b" > "$new/$name" || { rm -f -- "$new/$name" && return 1; }
    done
}
# all_frames: the shares, one for each core, at once; fails when one did.
all_frames() {
    pids=()
    for ((k = 0; k < cores; k++)); do
        share "$k" &
        pids+=($!)
    done
    result=0
    for pid in "${pids[@]}"; do
        wait "$pid" || result=1
    done
    return $result
}
# The blends run as a process group of their own, which a signal ends whole.
set -m
all_frames &
engine=$!
set +m
wait "$engine" || { echo "$me: some frames failed; see the messages above" >&2 && exit 1; }

# Every frame is made: the earlier run's frames go, this run's come in,
# with no signal between.
trap '' HUP INT TERM
frames "$outpath" -type f -exec rm -f -- {} +
find "$new/." ! -name . -prune -type f -name 'frame-*.ppm' -exec mv -f -t "$outpath" -- {} +
