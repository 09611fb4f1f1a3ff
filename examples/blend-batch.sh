#!/bin/sh
# blend-batch.sh FACTOR DIR1 DIR2 OUTDIR: blends every pair of same-named
# images of DIR1 and DIR2 at FACTOR into OUTDIR, under that name, on every
# core; with -a LIST, the pairs are read from LIST instead. With -S or
# --sshloginfile, GNU parallel runs the blends on other machines: it sends
# them the two images of each pair and brings the blend back.
#
# Each blend is written in a temporary folder inside OUTDIR and renamed into
# OUTDIR only when fadeblend succeeded, so OUTDIR never holds a part of an
# image, nor an empty one: a pair that fails leaves nothing, and so does a
# run that is interrupted (INT, TERM or HUP), whose temporary folder goes
# with it. Only a run killed outright (KILL) leaves that folder,
# .blend-batch.XXXXXX, to be removed by hand. An output that exists already
# is kept and not made again, so that a second run makes only what the
# first did not. Outputs are never written over anything: what has an
# output's name and is not a regular file fails its pair.
#
# The failures are gathered and printed at the end, one line for each pair
# with fadeblend's message, then their count; the status is then 1. The
# files of DIR1 that DIR2 lacks are not pairs: they are named at the end,
# and do not change the status.
#
# fadeblend is found as the other example scripts find it (common.sh). With
# -S or --sshloginfile it must be on the other machines' PATH, or at the
# path FADEBLEND names on every one of them.
set -eu

me=$(basename -- "$0")
. "$(dirname -- "$0")/common.sh"

help() {
    cat << EOF
usage: $me [OPTION]... FACTOR DIR1 DIR2 OUTDIR
       $me [OPTION]... -a LIST FACTOR OUTDIR
Blends each image of DIR1 with the image of the same name in DIR2 at FACTOR
(a decimal number from 0 to 1), into OUTDIR under that name. Outputs that
exist already are kept: a second run makes only what is missing. A pair that
fails leaves no file; the failures are listed at the end and the status is 1.

  -a, --arg-file LIST   read the pairs from LIST (- for standard input), one
                        a line: A, a tab, B, and optionally a tab and the
                        output's name (by default A's name without its folder)
  -0, --null            the pairs in LIST end with a NUL, not a newline
  -j, --jobs N          N blends at once (by default one for each core; with
                        -S, one for each core of each machine)
  -S, --sshlogin LOGINS blend on the machines LOGINS names, by GNU parallel
                        over ssh, as parallel's own -S
      --sshloginfile FILE
                        the same, the logins read from FILE, one a line
  -h, --help            print this help

Names with blanks, newlines, quotes or a leading dash are all taken as they
are; the output's name from LIST must not hold a slash. fadeblend comes from
FADEBLEND, else PATH, else the source tree's build folder.
EOF
}
usage() {
    echo "$me: $*" >&2
    echo "usage: $me [OPTION]... FACTOR DIR1 DIR2 OUTDIR, or -a LIST FACTOR OUTDIR; $me --help says more" >&2
    exit 1
}

list='' null=false jobs='' logins='' loginfile=''
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) help && exit 0 ;;
    -0 | --null) null=true ;;
    -a | --arg-file) [ $# -ge 2 ] || usage "$1 needs a file" && list=$2 && shift ;;
    --arg-file=*) list=${1#*=} ;;
    -a?*) list=${1#-a} ;;
    -j | --jobs) [ $# -ge 2 ] || usage "$1 needs a number" && jobs=$2 && shift ;;
    --jobs=*) jobs=${1#*=} ;;
    -j?*) jobs=${1#-j} ;;
    -S | --sshlogin) [ $# -ge 2 ] || usage "$1 needs logins" && logins=$2 && shift ;;
    --sshlogin=*) logins=${1#*=} ;;
    -S?*) logins=${1#-S} ;;
    --sshloginfile | --slf) [ $# -ge 2 ] || usage "$1 needs a file" && loginfile=$2 && shift ;;
    --sshloginfile=* | --slf=*) loginfile=${1#*=} ;;
    --) shift && break ;;
    -?*) usage "unknown option: $1" ;;
    *) break ;;
    esac
    shift
done

if [ -n "$list" ]; then
    [ $# -eq 2 ] || usage "with -a, give FACTOR OUTDIR"
    factor=$1 outdir=$2 dir1='' dir2=''
else
    [ $# -eq 4 ] || usage "give FACTOR DIR1 DIR2 OUTDIR"
    factor=$1 dir1=$2 dir2=$3 outdir=$4
fi
# The factor is checked here, so that a wrong one is one line and not one
# for each pair; fadeblend itself reads more forms than these.
case $factor in
'' | . | *[!0-9.]* | *.*.*) usage "FACTOR must be a decimal number from 0 to 1: $factor" ;;
esac
LC_ALL=C awk -v f="$factor" 'BEGIN { exit !(f + 0 <= 1) }' ||
    usage "FACTOR must be a decimal number from 0 to 1: $factor"
case $jobs in
'') ;;
*[!0-9]* | 0*) usage "-j needs a whole number from 1: $jobs" ;;
esac
remote=false
if [ -n "$logins" ] || [ -n "$loginfile" ]; then
    remote=true
    command -v parallel > /dev/null 2>&1 || {
        echo "$me: -S and --sshloginfile need GNU parallel, which is not installed" >&2
        exit 1
    }
    [ -z "$loginfile" ] || [ -r "$loginfile" ] || usage "not a readable file: $loginfile"
fi

# A relative name that starts with a dash would read as an option, and -
# alone as standard input.
case $outdir in -*) outdir=./$outdir ;; esac
if [ -z "$list" ]; then
    case $dir1 in -*) dir1=./$dir1 ;; esac
    case $dir2 in -*) dir2=./$dir2 ;; esac
    for dir in "$dir1" "$dir2"; do
        [ -d "$dir" ] || usage "not a folder: $dir"
        # The outputs have the inputs' names: into an input folder they
        # would be taken for outputs made already.
        [ ! "$outdir" -ef "$dir" ] || usage "OUTDIR is an input folder: $outdir"
    done
elif [ "$list" != - ]; then
    [ -f "$list" ] && [ -r "$list" ] || usage "not a readable file: $list"
fi
if [ -e "$outdir" ] && [ ! -d "$outdir" ]; then
    usage "OUTDIR is not a folder: $outdir"
fi

# The run's own files go in a folder of TMPDIR; the outputs are made in
# a temporary folder inside OUTDIR, from which a rename moves them in.
work=$(mktemp -d) tmp='' engine=''
# The blends run in a process group of their own, which an interrupted run
# ends whole before it removes its temporary folders.
stop() {
    trap '' HUP INT TERM
    if [ -n "$engine" ]; then
        kill -TERM "-$engine" 2> /dev/null || true
        while kill -0 "-$engine" 2> /dev/null; do sleep 0.1; done
    fi
}
trap 'rm -rf -- "$work" ${tmp:+"$tmp"}' EXIT
trap 'stop; exit 129' HUP
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM

if $remote; then
    # Each machine runs fadeblend from its own PATH, or where FADEBLEND says.
    fadeblend=${FADEBLEND:-fadeblend}
else
    find_fadeblend
    # One tiny pair first, so that a tool that does not run, or takes the
    # factor otherwise, is one line and not one for each pair.
    printf 'P6\n1 1\n255\n\000\000\000' > "$work/one.ppm"
    msg=$("$fadeblend" "$factor" "$work/one.ppm" "$work/one.ppm" 2>&1 > /dev/null) || {
        echo "$me: $fadeblend cannot blend: $msg" >&2
        exit 1
    }
fi

# The pairs, as records of three fields ending with a NUL: A, B and the
# output's name.
tab=$(printf '\t')
if [ -z "$list" ]; then
    # find's -printf takes a backslash and a percent sign as escapes.
    b_dir=$(printf '%s/\n' "$dir2" | sed 's/[\\%]/&&/g'; echo x)
    b_dir=${b_dir%?x}
    find "$dir1/" -mindepth 1 -maxdepth 1 ! -xtype d -printf "%p\\0$b_dir%f\\0%f\\0" > "$work/pairs"
else
    # - is standard input, as for xargs and parallel; ./- names a file.
    if [ "$list" = - ]; then cat; else cat -- "$list"; fi > "$work/list"
    if ! $null; then
        tr '\n' '\0' < "$work/list" > "$work/records" && mv -f -- "$work/records" "$work/list"
    fi
    # A record is A and B, or A, B and a name without a slash; blank ones
    # are skipped.
    bad=$(grep -z -n -v -E "^(|[^${tab}]+${tab}[^${tab}]+(${tab}[^${tab}/]+)?)\$" "$work/list" | head -z -n 1 |
        tr '\0\n' '\n?'; echo x)
    bad=${bad%x}
    [ -z "$bad" ] || {
        echo "$me: $list: pair ${bad%%:*} is not A, a tab, B, and a name without a slash or nothing: ${bad#*:}" >&2
        exit 1
    }
    # The name is A's last part when the record has none.
    grep -z -v '^$' "$work/list" |
        sed -z "s|^\\(\\([^$tab]*/\\)\\{0,1\\}\\([^$tab/]*\\)\\)$tab\\([^$tab]*\\)\$|&$tab\\3|" |
        tr "$tab" '\0' > "$work/pairs"
    names() { sed -n -z '3~3p' "$work/pairs"; }
    dup=$(names | sort -z | uniq -z -d | head -z -n 1 | tr '\0\n' '\n?')
    [ -z "$dup" ] || {
        echo "$me: $list: two pairs have the output name $dup" >&2
        exit 1
    }
    ! names | grep -q -z -x -E '|\.|\.\.' || {
        echo "$me: $list: a pair has no output name, or . or .. for one" >&2
        exit 1
    }
fi
mkdir -p -- "$outdir"
tmp=$(mktemp -d "$outdir/.blend-batch.XXXXXX")
# From the root too, where parallel runs.
tmp=$(cd -- "$tmp" && pwd -P)

pairs=$(($(tr -cd '\0' < "$work/pairs" | wc -c) / 3))
user_jobs=$jobs
[ -n "$jobs" ] || jobs=$(nproc 2> /dev/null || getconf _NPROCESSORS_ONLN 2> /dev/null || echo 1)
# Batches of pairs for each shell, so that a shell's start is spread over
# many blends, small enough that the cores end together.
per=$((pairs / (jobs * 8)))
[ "$per" -ge 1 ] || per=1
[ "$per" -le 64 ] || per=64

# check A B NAME: one pair's checks before its blend, in every worker.
# Sets a, b and out; returns 1 when the pair is not to be blended, having
# said why in the list of failures or of lone files when it is not one made
# already.
check='
a=$1 b=$2 name=$3
case $a in -*) a=./$a ;; esac
case $b in -*) b=./$b ;; esac
out=$outdir/$name
if [ -n "$dir1" ] && [ ! -e "$b" ] && [ ! -L "$b" ]; then
    printf "%s\n" "$(printf "%s" "$name" | tr "\n" "?")" >> "$work/lone"
    return 1
elif [ -L "$out" ] || { [ -e "$out" ] && [ ! -f "$out" ]; }; then
    failed "$out exists and is not a regular file"
    return 1
elif [ "$out" -ef "$a" ] || [ "$out" -ef "$b" ]; then
    failed "$out is one of its inputs"
    return 1
elif [ -e "$out" ]; then
    return 1
fi
'
# failed MESSAGE: one line in the list of failures, for the pair NAME.
failed='
shown=$(printf "%s\n" "$name" | tr "\n" "?" | sed "s/?\$//")
printf "%s: %s: %s\n" "$me" "$shown" "$(printf "%s\n" "$1" | tr "\n" " " | sed "s/ *\$//")" >> "$work/failed"
'
export me work tmp outdir dir1 fadeblend factor check failed

# The blends of one shell: each into its own folder in the temporary folder,
# then all that succeeded renamed into OUTDIR at once.
local_worker='
eval "check() { $check }"
eval "failed() { $failed }"
mine=$tmp/$$
mkdir "$mine"
while [ $# -ge 3 ]; do
    if check "$1" "$2" "$3"; then
        if ! "$fadeblend" "$factor" "$a" "$b" > "$mine/$name" 2> "$work/$$.err"; then
            rm -f -- "$mine/$name"
            failed "$(cat -- "$work/$$.err")"
        fi
    fi
    shift 3
done
find "$mine" -mindepth 1 -maxdepth 1 -exec mv -f -t "$outdir" -- {} +
rmdir -- "$mine"
rm -f -- "$work/$$.err"
'

# The pairs to make, for the machines: a number for the blend's temporary
# name, which parallel carries back unharmed only when it is plain, and the
# inputs as paths from the root, which parallel sends into a folder of its
# own on the machine.
remote_list='
eval "check() { $check }"
eval "failed() { $failed }"
while [ $# -ge 3 ]; do
    if check "$1" "$2" "$3"; then
        if [ ! -e "$a" ]; then
            failed "$a: no such file"
        elif [ ! -e "$b" ]; then
            failed "$b: no such file"
        else
            a=$(realpath -- "$a" && echo x) && b=$(realpath -- "$b" && echo x)
            a=${a%?x} b=${b%?x}
            printf "%s\0" "$$-$#" "${a#/}" "${b#/}" "$name"
        fi
    fi
    shift 3
done
'
# On the machine: the blend, renamed when complete; then, on standard output,
# ok, the number, the name and nothing, or failed, the number, the name and
# the message.
remote_worker='
factor=$1 n=$2 a=$3 b=$4 name=$5 back=$6 fadeblend=$7
mkdir -p -- "$back"
if "$fadeblend" "$factor" "$a" "$b" > "$back/$n.part" 2> "$back/$n.err"; then
    mv -f -- "$back/$n.part" "$back/$n" && printf "ok\0%s\0%s\0%s\0" "$n" "$name" ""
else
    # An empty file comes back in its place, so that parallel does not
    # report a second time that the blend is missing.
    rm -f -- "$back/$n.part"
    : > "$back/$n"
    printf "failed\0%s\0%s\0%s\0" "$n" "$name" "$(cat -- "$back/$n.err")"
fi
rm -f -- "$back/$n.err"
'
# Here, for each pair whose blend came back: the blend renamed into OUTDIR,
# or its failure listed; and the pair counted.
arrived='
eval "failed() { $failed }"
echo >> "$work/arrived"
if [ "$1" = ok ]; then
    name=$3
    mv -f -- "$tmp/back/$2" "$outdir/$3" 2> /dev/null || failed "the blend did not come back"
else
    rm -f -- "$tmp/back/$2"
    name=$3
    failed "$4"
fi
'

if $remote; then
    xargs -r -0 -n $((per * 3)) -P "$jobs" sh -c "$remote_list" sh < "$work/pairs" > "$work/todo"
    # parallel runs from the root, so that the paths it sends and brings
    # back are these same paths from there.
    back=$tmp
    set -- --workdir ... --cleanup --transferfile '{2}' --transferfile '{3}' --return "${back#/}/back/{1}"
    [ -z "$logins" ] || set -- "$@" -S "$logins"
    [ -z "$loginfile" ] || set -- "$@" --sshloginfile "$(cd -- "$(dirname -- "$loginfile")" && pwd -P)/$(basename -- "$loginfile")"
    [ -z "$user_jobs" ] || set -- "$@" -j "$user_jobs"
    mkdir -- "$tmp/back"
    export remote_worker back arrived
    setsid sh -c '
        (cd / && exec parallel --will-cite -0 -N 4 -q "$@" sh -c "$remote_worker" sh "$factor" {1} {2} {3} {4} "${back#/}/back" "$fadeblend" < "$work/todo") |
            xargs -r -0 -n 4 sh -c "$arrived" sh' sh "$@" &
else
    setsid xargs -r -0 -n $((per * 3)) -P "$jobs" sh -c "$local_worker" sh < "$work/pairs" &
fi
engine=$!
status=0
wait "$engine" || status=$?
engine=''

lone=0 result=0
if [ -s "$work/lone" ]; then
    lone=$(wc -l < "$work/lone")
    sort -- "$work/lone" | while IFS= read -r name; do
        printf '%s: %s: not in %s, so not blended\n' "$me" "$name" "$dir2"
    done >&2
fi
if [ -s "$work/failed" ]; then
    sort -- "$work/failed" >&2
    echo "$me: $(wc -l < "$work/failed") of $((pairs - lone)) pairs failed" >&2
    result=1
fi
# A pair that parallel could not run, or whose blend it could not bring
# back, has no line from the machine.
if $remote; then
    sent=$(($(tr -cd '\0' < "$work/todo" | wc -c) / 4))
    came=$(cat -- "$work/arrived" 2> /dev/null | wc -l)
    if [ "$came" -lt "$sent" ]; then
        echo "$me: $((sent - came)) of $sent pairs sent to the machines did not come back; see the messages above, and run again to make them" >&2
        result=1
    fi
fi
if [ "$status" -ne 0 ] && [ $result -eq 0 ]; then
    echo "$me: the blends stopped early (status $status): run again to make the rest" >&2
    result=1
fi
exit $result
