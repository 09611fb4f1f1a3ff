#!/usr/bin/env bash
# blend-batch.sh FACTOR DIR1 DIR2 OUTDIR: blends every pair of same-named
# images of DIR1 and DIR2 at FACTOR into OUTDIR, under that name, on every
# core; with -a LIST, the pairs are read from LIST instead. With -S or
# --sshloginfile, the blends run on other machines over ssh: the script
# keeps one ssh connection open to each (a master, which every later call
# shares), and sends each machine many pairs at once, as one tar, which
# comes back as one tar of the blends.
#
# Each blend is written in a temporary folder inside OUTDIR and renamed into
# OUTDIR only when fadeblend succeeded, so OUTDIR never holds a part of an
# image, nor an empty one: a pair that fails leaves nothing. An output that
# exists already is kept and not made again, so that a second run makes
# only what the first did not. Outputs are never written over anything:
# what has an output's name and is not a regular file fails its pair.
#
# The failures are gathered and printed at the end, one line for each pair
# with fadeblend's message (and, for images of different sizes, maxvals or
# types, a second line with both images' values), then their count; the
# status is then 1. A first image whose second is missing (a file of DIR1
# that DIR2 lacks, or a pair of LIST whose B does not exist) is not a pair:
# it is named at the end, and does not change the status, so that a run
# that made everything there is to make ends with status 0.
#
# Stopped by HUP, INT or TERM, the run ends its blends, removes its
# temporary folders (on the other machines too), says in one line how many
# outputs it made, and exits with 128 + the signal's number. Only a run
# killed outright (KILL) leaves its folder .blend-batch.XXXXXX in OUTDIR,
# to be removed by hand.
#
# fadeblend is found as the other example scripts find it (common.sh). With
# -S or --sshloginfile it must be on the other machines' PATH, or at the
# path FADEBLEND names on every one of them. blend-batch-worker.sh, beside
# this script, does the work on each pair, here or there.
#
# It needs bash and GNU tools: find's -printf, sed's and sort's -z, and
# tar's -h (dereference) for the machines. The other machines need a POSIX
# sh, tar, and a login shell that reads sh's quoting.
set -euo pipefail

me=$(basename -- "$0")
# shellcheck source=examples/common.sh
. "$(dirname -- "$0")/common.sh"

help() {
    cat << EOF
usage: $me [OPTION]... FACTOR DIR1 DIR2 OUTDIR
       $me [OPTION]... -a LIST FACTOR OUTDIR
Blends each image of DIR1 with the image of the same name in DIR2 at FACTOR
(a decimal number from 0 to 1), into OUTDIR under that name. Outputs that
exist already are kept: a second run makes only what is missing. A pair that
fails leaves no file; the failures are listed at the end and the status is 1.
A first image whose second is missing is only noted.

  -a, --arg-file LIST   read the pairs from LIST (- for standard input), one
                        a line: A, a tab, B, and optionally a tab and the
                        output's name (by default A's name without its folder)
  -0, --null            the pairs in LIST end with a NUL, not a newline
  -j, --jobs N          N blends at once (by default one for each core; with
                        -S, N on each machine, by default one for each core)
  -S, --sshlogin LOGINS blend over ssh on the machines LOGINS names, with
                        commas between them, each [N/][USER@]HOST, N its
                        blends at once; BLEND_BATCH_SSH is the ssh command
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
    command -v ssh > /dev/null 2>&1 || {
        echo "$me: -S and --sshloginfile need ssh, which is not installed" >&2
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
worker=$(dirname -- "$0")/blend-batch-worker.sh
work='' tmp='' sockets='' pairs=0 before=''
masters=() logins_of=() folders=()
# The machines: the ssh command (BLEND_BATCH_SSH, ssh by default, split
# into words), and for each login a master connection, its folder for the
# run there, and its number of blends at once.
read -r -a ssh <<< "${BLEND_BATCH_SSH:-ssh}"
# over I COMMAND: COMMAND, quoted already for the shell there, run on
# machine I through its master connection.
over() {
    "${ssh[@]}" -o ControlMaster=no -o "ControlPath=${masters[$1]}" -- "${logins_of[$1]}" "$2"
}
# quoted WORD...: the words quoted for a POSIX shell, as one line.
quoted() {
    local word line=''
    for word in "$@"; do
        line="$line '${word//\'/\'\\\'\'}'"
    done
    printf '%s\n' "${line# }"
}
# end_masters: the folders on the machines removed, their masters closed.
end_masters() {
    local i
    for i in "${!masters[@]}"; do
        [ -z "${folders[$i]:-}" ] || over "$i" "rm -rf -- $(quoted "${folders[$i]}")" < /dev/null 2> /dev/null || true
        "${ssh[@]}" -o "ControlPath=${masters[$i]}" -O exit -- "${logins_of[$i]}" 2> /dev/null || true
    done
    masters=()
}
# outputs: how many pairs of the list have their output in OUTDIR.
outputs() {
    local a b name n=0
    while IFS= read -r -d '' a && IFS= read -r -d '' b && IFS= read -r -d '' name; do
        [ ! -f "$outdir/$name" ] || n=$((n + 1))
    done < "$work/pairs"
    echo "$n"
}
# stopped: the signal's line, once the blends here and there have ended.
# The outputs are counted in OUTDIR, against those there before the
# blends: a signal can end a blend between the rename of its output and
# any count it would keep.
stopped() {
    end_jobs
    end_masters
    made=0
    [ -z "$before" ] || made=$(($(outputs) - before))
    echo "$me: stopped: $made of $pairs made; run again to make the rest" >&2
}
# However the run ends, the machines' folders and masters go too.
trap 'end_masters; rm -rf -- ${work:+"$work"} ${tmp:+"$tmp"} ${sockets:+"$sockets"}' EXIT
catch_signals
work=$(mktemp -d) sockets=''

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
tab=$'\t'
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
# From the root too, where the blends of one shell are.
tmp=$(cd -- "$tmp" && pwd -P)

pairs=$(($(tr -cd '\0' < "$work/pairs" | wc -c) / 3))
user_jobs=$jobs
[ -n "$jobs" ] || jobs=$(nproc 2> /dev/null || getconf _NPROCESSORS_ONLN 2> /dev/null || echo 1)
# Batches of pairs for each shell, so that a shell's start is spread over
# many blends, small enough that the cores end together.
per=$((pairs / (jobs * 8)))
[ "$per" -ge 1 ] || per=1
[ "$per" -le 64 ] || per=64
: > "$work/lost"
before=$(outputs)

# start_machines: a master and a folder on each machine of the logins,
# those that answer; a login is [N/][USER@]HOST, N its number of blends at
# once (by default its cores, or -j).
start_machines() {
    local entry login cores i=0 folder
    {
        [ -z "$logins" ] || tr ',' '\n' <<< "$logins"
        [ -z "$loginfile" ] || grep -v -E '^[[:space:]]*(#|$)' -- "$loginfile"
    } > "$work/logins"
    # The masters' sockets: their path, in ssh's quotes and with % doubled,
    # must be short, as a socket's name is; in /tmp when TMPDIR's is long.
    sockets=$work
    [ ${#sockets} -le 60 ] || sockets=$(mktemp -d /tmp/blend-batch.XXXXXX)
    while IFS= read -r entry; do
        entry=${entry#"${entry%%[![:space:]]*}"}
        entry=${entry%"${entry##*[![:space:]]}"}
        [ -n "$entry" ] || continue
        cores='' login=$entry
        if [[ $entry =~ ^([0-9]+)/(.+)$ ]]; then
            cores=${BASH_REMATCH[1]} login=${BASH_REMATCH[2]}
        fi
        i=$((i + 1))
        masters[i]=\"${sockets//%/%%}/m$i\" logins_of[i]=$login
        if ! "${ssh[@]}" -f -N -o ControlMaster=yes -o ControlPersist=yes -o "ControlPath=${masters[i]}" \
            -- "$login" < /dev/null; then
            echo "$me: $login: no ssh connection; its share goes to the other machines" >&2
            unset 'masters[i]'
            continue
        fi
        folder=$(over "$i" "mktemp -d" < /dev/null) && folders[i]=$folder &&
            tar -C "$(dirname -- "$worker")" -cf - common.sh blend-batch-worker.sh |
            over "$i" "tar -xf - -C $(quoted "$folder")" || {
            echo "$me: $login: cannot make a folder there; its share goes to the other machines" >&2
            continue
        }
        [ -z "$user_jobs" ] || cores=$user_jobs
        [ -n "$cores" ] || cores=$(over "$i" "nproc 2> /dev/null || getconf _NPROCESSORS_ONLN" < /dev/null) ||
            cores=1
        [[ $cores =~ ^[1-9][0-9]*$ ]] || cores=1
        for ((slot = 0; slot < cores; slot++)); do
            echo "$i" >> "$work/slots"
        done
    done < "$work/logins"
}

# The batches for the machines: batch B's images in stage/B, under the
# pair's number, as links to the files, and the names in a file.
stage_batches() {
    local a b name a_shown b_shown k=0 batch=0
    mkdir -- "$work/stage" "$work/claimed" "$work/back"
    while IFS= read -r -d '' a && IFS= read -r -d '' b && IFS= read -r -d '' name; do
        if [ $((k % per)) -eq 0 ]; then
            batch=$((batch + 1))
            mkdir -- "$work/stage/$batch"
        fi
        k=$((k + 1))
        a_shown=$a b_shown=$b
        [[ $a == /* ]] || a=$PWD/$a
        [[ $b == /* ]] || b=$PWD/$b
        ln -s -- "$a" "$work/stage/$batch/$k.a"
        ln -s -- "$b" "$work/stage/$batch/$k.b"
        printf '%s\0' "$k" "$a_shown" "$b_shown" "$name" >> "$work/stage/$batch.pairs"
    done < "$work/todo"
    batches=$batch
}

# send BATCH I: batch BATCH blended on machine I; its blends renamed into
# OUTDIR as they come back, its failures listed, and the pairs that did
# not come back counted.
send() {
    local k a b name args=()
    while IFS= read -r -d '' k && IFS= read -r -d '' a && IFS= read -r -d '' b && IFS= read -r -d '' name; do
        args+=("$k" "$a" "$b")
    done < "$work/stage/$1.pairs"
    mkdir -- "$work/back/$1"
    tar -C "$work/stage/$1" -h -cf - . |
        over "$2" "sh $(quoted "${folders[$2]}/blend-batch-worker.sh" remote "$factor" "$fadeblend" "${args[@]}")" |
        tar -C "$work/back/$1" -xf - || true
    while IFS= read -r -d '' k && IFS= read -r -d '' a && IFS= read -r -d '' b && IFS= read -r -d '' name; do
        if [ -f "$work/back/$1/$k.out" ]; then
            mv -f -- "$work/back/$1/$k.out" "$outdir/$name"
        elif [ -f "$work/back/$1/$k.err" ]; then
            {
                IFS= read -r message || true
                IFS= read -r values || true
            } < "$work/back/$1/$k.err"
            sh "$worker" record "$me" "$work" "$name" "$message" "$values"
        else
            printf x >> "$work/lost"
        fi
    done < "$work/stage/$1.pairs"
    rm -rf -- "${work:?}/back/$1"
}

# machine_slot I: batches for machine I, one after another, each the next
# that no other slot has claimed.
machine_slot() {
    local batch
    for ((batch = 1; batch <= batches; batch++)); do
        mkdir -- "$work/claimed/$batch" 2> /dev/null || continue
        send "$batch" "$1"
    done
}

# remote_blends: every slot of every machine at once.
remote_blends() {
    local i
    while IFS= read -r i; do
        machine_slot "$i" &
    done < <(cat -- "$work/slots" 2> /dev/null)
    wait
}

if $remote; then
    # The checks here, then the pairs to send.
    xargs -r -0 -n 3000 sh "$worker" check "$me" "$outdir" "$work" "$dir2" < "$work/pairs" > "$work/todo"
    start_machines
    # Two batches for each blend that the machines run at once, so that
    # a login's cost is spread over many pairs and the machines end
    # together; at most 64 pairs, so that a batch's images are not many
    # gigabytes on a machine's disk.
    slots=0
    [ ! -f "$work/slots" ] || slots=$(wc -l < "$work/slots")
    sent=$(($(tr -cd '\0' < "$work/todo" | wc -c) / 3))
    per=$(((sent + 2 * slots - 1) / (2 * (slots > 0 ? slots : 1))))
    [ "$per" -ge 1 ] || per=1
    [ "$per" -le 64 ] || per=64
    stage_batches
    engine_run=remote_blends
else
    engine_run=local_blends
fi
# local_blends: the pairs, a batch to each shell, N shells at once.
local_blends() {
    xargs -r -0 -n $((per * 3)) -P "$jobs" sh "$worker" local "$me" "$factor" "$fadeblend" "$outdir" "$tmp" \
        "$work" "$dir2" < "$work/pairs"
}

# The blends run as a process group of their own, which a signal ends
# whole before the temporary folders go.
status=0
set -m
"$engine_run" &
engine=$!
set +m
wait "$engine" || status=$?
$remote && end_masters

lone=0 result=0
if [ -s "$work/lone" ]; then
    lone=$(tr -cd '\0' < "$work/lone" | wc -c)
    sort -z -- "$work/lone" | tr '\0' '\n' >&2
fi
if [ -s "$work/failed" ]; then
    sort -z -- "$work/failed" | tr '\0' '\n' >&2
    echo "$me: $(tr -cd '\0' < "$work/failed" | wc -c) of $((pairs - lone)) pairs failed" >&2
    result=1
fi
# A pair that no machine took, or whose blend did not come back, has no
# line from a machine.
if $remote; then
    sent=$(($(tr -cd '\0' < "$work/todo" | wc -c) / 3))
    lost=$(wc -c < "$work/lost")
    if [ "$lost" -gt 0 ] || { [ "$sent" -gt 0 ] && [ ! -s "$work/slots" ]; }; then
        [ -s "$work/slots" ] || lost=$sent
        echo "$me: $lost of $sent pairs sent to the machines did not come back; see the messages above, and run again to make them" >&2
        result=1
    fi
fi
if [ "$status" -ne 0 ] && [ $result -eq 0 ]; then
    echo "$me: the blends stopped early (status $status): run again to make the rest" >&2
    result=1
fi
exit $result
