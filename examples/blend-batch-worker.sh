#!/bin/sh
# blend-batch-worker.sh: the work of blend-batch.sh on each pair, run by it
# on this machine, or copied with common.sh to another machine by GNU
# parallel, which runs it there over ssh. It is not meant to be run by hand. In POSIX sh with POSIX tools,
# and test's -ef, which the sh of every Linux and BSD system has.
#
# blend-batch-worker.sh check ME OUTDIR WORK DIR2 [A B NAME]...
#   The checks before a blend: writes on standard output, as records of
#   three fields ending with a NUL, the pairs to blend; notes the others in
#   WORK (below) when they are not made already.
# blend-batch-worker.sh local ME FACTOR FADEBLEND OUTDIR TMP WORK DIR2 [A B NAME]...
#   The checks, then the blend of each pair into a folder of its own in TMP,
#   renamed OUTDIR/NAME when fadeblend succeeded.
# blend-batch-worker.sh record ME WORK NAME MESSAGE [VALUES]
#   Lists the failure of the pair NAME, whose blend came back as MESSAGE.
# blend-batch-worker.sh remote FACTOR FADEBLEND BATCH
#   On the other machine, run by GNU parallel: blends the images K.a and
#   K.b of each pair K in the folder BATCH into BATCH/out/K.out, or writes
#   fadeblend's message, which names them ./K.a and ./K.b, into
#   BATCH/out/K.err.
#
# DIR2 is the second folder, or nothing for a list of pairs. In WORK, each
# record ends with a NUL and its lines start with ME: failed holds a
# failure, its message and maybe the images' values; lone the pairs whose
# second image is missing, which are notes.
set -eu

# The folder of this script, where common.sh is beside it; ./ before a
# name that would read as an option.
here=$(dirname -- "$0")
case $here in -*) here=./$here ;; esac
# shellcheck source=examples/common.sh
. "$here/common.sh"

# shown TEXT: TEXT on one line, a newline in it as ?, as a name in a message.
shown() {
    printf '%s\n' "$1" | tr '\n' '?' | sed 's/?$//'
}

# record FILE NAME MESSAGE [VALUES]: one record of WORK/FILE for the pair
# NAME: ME: NAME: MESSAGE (on one line), and a line of VALUES if any.
record() {
    line="$me: $(shown "$2"): $(printf '%s\n' "$3" | tr '\n' ' ' | sed 's/ *$//')"
    [ -z "${4:-}" ] || line="$line
$me: $(shown "$2"): $4"
    printf '%s\0' "$line" >> "$work/$1"
}

# same_file X Y: true when X and Y are one file, under any names.
same_file() {
    # shellcheck disable=SC3013 # -ef is not POSIX, but every sh this runs on has it (above)
    [ "$1" -ef "$2" ]
}

# check_pair A B NAME: sets a, b (with ./ before a leading dash, so that -
# is a file, not standard input) and out; true when the pair is to be
# blended. Otherwise notes why, but for an output made already.
check_pair() {
    a=$1 b=$2 name=$3
    case $a in -*) a=./$a ;; esac
    case $b in -*) b=./$b ;; esac
    out=$outdir/$name
    if [ ! -e "$b" ] && [ ! -L "$b" ] && { [ -n "$dir2" ] || [ -e "$a" ]; }; then
        if [ -n "$dir2" ]; then
            printf '%s\0' "$me: $(shown "$name"): not in $dir2, so not blended" >> "$work/lone"
        else
            printf '%s\0' "$me: $(shown "$name"): no $(shown "$2"), so not blended" >> "$work/lone"
        fi
        return 1
    elif [ -L "$out" ] || { [ -e "$out" ] && [ ! -f "$out" ]; }; then
        record failed "$name" "$out exists and is not a regular file"
        return 1
    elif same_file "$out" "$a" || same_file "$out" "$b"; then
        record failed "$name" "$out is one of its inputs"
        return 1
    elif [ -e "$out" ]; then
        return 1
    fi
}

# blend_here: each pair of the arguments checked and blended, on this
# machine.
blend_here() {
    mine=$tmp/$$
    mkdir -- "$mine"
    while [ $# -ge 3 ]; do
        if check_pair "$1" "$2" "$3"; then
            if "$fadeblend" "$factor" "$a" "$b" > "$mine/$name" 2> "$mine/.err"; then
                mv -f -- "$mine/$name" "$out"
            else
                rm -f -- "$mine/$name"
                message=$(cat -- "$mine/.err")
                record failed "$name" "$message" "$(refusal_values "$message" "$a" "$a" "$b" "$b")"
            fi
        fi
        shift 3
    done
    rm -rf -- "$mine"
}

# check_all: the pairs of the arguments to blend, on standard output; a
# missing image fails its pair here, as the other machine cannot say which.
check_all() {
    while [ $# -ge 3 ]; do
        if check_pair "$1" "$2" "$3"; then
            if [ ! -e "$a" ]; then
                record failed "$name" "$a: no such file"
            elif [ ! -e "$b" ]; then
                record failed "$name" "$b: no such file"
            else
                printf '%s\0' "$a" "$b" "$name"
            fi
        fi
        shift 3
    done
}

# blend_there BATCH: on the other machine, where GNU parallel copied the
# folder BATCH: each pair K's images K.a and K.b blended into out/K.out, or
# fadeblend's message into out/K.err, which parallel brings back. The
# inputs go as they are blended, so that the folder does not grow.
blend_there() {
    cd -- "$1"
    mkdir -p out
    for a in *.a; do
        [ -e "$a" ] || continue
        k=${a%.a}
        if "$fadeblend" "$factor" "./$k.a" "./$k.b" > "$k.part" 2> "$k.msg"; then
            mv -f -- "$k.part" "out/$k.out"
        else
            mv -f -- "$k.msg" "out/$k.err"
        fi
        rm -f -- "$k.a" "$k.b" "$k.part" "$k.msg"
    done
}

form=$1
shift
case $form in
check)
    me=$1 outdir=$2 work=$3 dir2=$4
    shift 4
    check_all "$@"
    ;;
local)
    me=$1 factor=$2 fadeblend=$3 outdir=$4 tmp=$5 work=$6 dir2=$7
    shift 7
    blend_here "$@"
    ;;
record)
    me=$1 work=$2
    shift 2
    record failed "$@"
    ;;
remote)
    factor=$1 fadeblend=$2
    blend_there "$3"
    ;;
*)
    echo "blend-batch-worker.sh: run by blend-batch.sh, not by hand" >&2
    exit 1
    ;;
esac
