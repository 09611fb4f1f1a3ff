#!/usr/bin/env bash
# blend-batch.sh FACTOR DIR1 DIR2 OUTDIR: blends every pair of same-named
# images of DIR1 and DIR2 at FACTOR into OUTDIR, under that name, on every
# core; with -a LIST, the pairs are read from LIST instead. With -S or
# --sshloginfile, GNU parallel runs the blends on other machines over ssh:
# the pairs go in batches, one job of parallel's for each, which copies the
# batch's images there, blends them, brings the blends back and removes
# what it put there.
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
# that made everything there is to make ends with status 0. A run with no
# pair, or with every output there already, says so in a line, status 0.
#
# Stopped by HUP, INT or TERM, the run ends its blends, removes its
# temporary folders, says in one line how many outputs it made, and exits
# with 128 + the signal's number. Over ssh, the batches under way end
# first, as parallel ends its jobs when it gets a HUP: their blends come
# back and count, and parallel removes their folders on the machines. Only
# a run killed outright (KILL) leaves its folder .blend-batch.XXXXXX in
# OUTDIR, to be removed by hand.
#
# fadeblend is found as the other example scripts find it (common.sh). With
# -S or --sshloginfile it must be on the other machines' PATH, or at the
# path FADEBLEND names on every one of them. blend-batch-worker.sh, beside
# this script, does the work on each pair, here or there.
#
# It needs bash and GNU tools: find's -printf, sed's, grep's and sort's -z;
# with -S or --sshloginfile, GNU parallel, ssh and rsync. The other
# machines need rsync, perl (for parallel's side there), a POSIX sh, and a
# login shell that reads sh's quoting.
set -euo pipefail

me=$(basename -- "$0")
# shellcheck source=examples/common.sh
. "$(dirname -- "$0")/common.sh"

help() {
    cat << HELP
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
  -S, --sshlogin LOGINS blend over ssh, by GNU parallel, on the machines
                        LOGINS names, with commas between them, each
                        [N/][USER@]HOST, N its blends at once; BLEND_BATCH_SSH
                        is the ssh command
      --sshloginfile FILE
                        the same, the logins read from FILE, one a line
  -h, --help            print this help

Names with blanks, newlines, quotes or a leading dash are all taken as they
are; the output's name from LIST must not hold a slash. fadeblend comes from
FADEBLEND, else PATH, else the source tree's build folder.
HELP
}

usage() {
    echo "$me: $*" >&2
    echo "usage: $me [OPTION]... FACTOR DIR1 DIR2 OUTDIR, or -a LIST FACTOR OUTDIR; $me --help says more" >&2
    exit 1
}

# parse_options ARG...: sets list, null, jobs, logins and loginfile from
# the options, and operands to the arguments after them.
parse_options() {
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
    operands=("$@")
}

# check_arguments: sets factor, dir1, dir2 (empty for a list) and outdir
# from the operands, and refuses, with the usage line, what cannot run.
check_arguments() {
    if [ -n "$list" ]; then
        [ ${#operands[@]} -eq 2 ] || usage "with -a, give FACTOR OUTDIR"
        factor=${operands[0]} outdir=${operands[1]} dir1='' dir2=''
    else
        [ ${#operands[@]} -eq 4 ] || usage "give FACTOR DIR1 DIR2 OUTDIR"
        factor=${operands[0]} dir1=${operands[1]} dir2=${operands[2]} outdir=${operands[3]}
    fi
    # The factor is checked here, so that a wrong one is one line and not
    # one for each pair; fadeblend itself reads more forms than these.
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
        [ -z "$loginfile" ] || [ -r "$loginfile" ] || usage "not a readable file: $loginfile"
    fi
    # A relative name that starts with a dash would read as an option, and
    # - alone as standard input.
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
}

# check_engines: with -S or --sshloginfile, the programs that carry the
# work there, each missing one a line and status 1.
check_engines() {
    local program
    for program in ssh rsync; do
        command -v "$program" > /dev/null 2>&1 || {
            echo "$me: -S and --sshloginfile need $program, which is not installed" >&2
            exit 1
        }
    done
    # moreutils has a parallel of its own, which takes other options.
    parallel --version < /dev/null 2> /dev/null | grep -q '^GNU parallel' || {
        echo "$me: -S and --sshloginfile need GNU parallel, which is not installed" >&2
        exit 1
    }
}

# check_tool: one tiny pair first, so that a tool that does not run, or
# takes the factor otherwise, is one line and not one for each pair.
check_tool() {
    local msg
    printf 'P6\n1 1\n255\n\000\000\000' > "$work/one.ppm"
    msg=$("$fadeblend" "$factor" "$work/one.ppm" "$work/one.ppm" 2>&1 > /dev/null) || {
        echo "$me: $fadeblend cannot blend: $msg" >&2
        exit 1
    }
}

# names: the output names of the pairs, each ending with a NUL.
names() {
    sed -n -z '3~3p' "$work/pairs"
}

# read_pairs: the pairs, as records of three fields ending with a NUL, in
# WORK/pairs: A, B and the output's name. A list that is not of pairs, or
# that gives two pairs one output name, is refused in one line.
read_pairs() {
    local b_dir bad dup tab=$'\t'
    if [ -z "$list" ]; then
        # find's -printf takes a backslash and a percent sign as escapes.
        b_dir=$(printf '%s/\n' "$dir2" | sed 's/[\\%]/&&/g'; echo x)
        b_dir=${b_dir%?x}
        find "$dir1/" -mindepth 1 -maxdepth 1 ! -xtype d -printf "%p\\0$b_dir%f\\0%f\\0" > "$work/pairs"
        return
    fi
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
    # The name is A's last part when the record has none. grep finds no
    # line in a list of blank records only, which is no failure.
    { grep -z -v '^$' "$work/list" || [ $? -eq 1 ]; } |
        sed -z "s|^\\(\\([^$tab]*/\\)\\{0,1\\}\\([^$tab/]*\\)\\)$tab\\([^$tab]*\\)\$|&$tab\\3|" |
        tr "$tab" '\0' > "$work/pairs"
    dup=$(names | sort -z | uniq -z -d | head -z -n 1 | tr '\0\n' '\n?')
    [ -z "$dup" ] || {
        echo "$me: $list: two pairs have the output name $dup" >&2
        exit 1
    }
    ! names | grep -q -z -x -E '|\.|\.\.' || {
        echo "$me: $list: a pair has no output name, or . or .. for one" >&2
        exit 1
    }
}

# records FILE: the number of records of three fields in FILE.
records() {
    echo $(($(tr -cd '\0' < "$1" | wc -c) / 3))
}

# outputs: how many pairs of the list have their output in OUTDIR.
outputs() {
    local a b name n=0
    while IFS= read -r -d '' a && IFS= read -r -d '' b && IFS= read -r -d '' name; do
        [ ! -f "$outdir/$name" ] || n=$((n + 1))
    done < "$work/pairs"
    echo "$n"
}

# local_blends: the pairs, a batch to each shell, N shells at once.
local_blends() {
    local per=$((pairs / (jobs * 8)))
    # Batches of pairs for each shell, so that a shell's start is spread
    # over many blends, small enough that the cores end together.
    [ "$per" -ge 1 ] || per=1
    [ "$per" -le 64 ] || per=64
    xargs -r -0 -n $((per * 3)) -P "$jobs" sh "$worker" local "$me" "$factor" "$fadeblend" "$outdir" "$tmp" \
        "$work" "$dir2" < "$work/pairs"
}

# machine_slots: how many blends the machines run at once in all: each
# login's N, or -j's number, or the cores that its machine has, which
# parallel finds there.
machine_slots() {
    local entry n=0 unknown=()
    {
        [ -z "$logins" ] || tr ',' '\n' <<< "$logins"
        [ -z "$loginfile" ] || cat -- "$loginfile"
    } > "$work/logins"
    while IFS= read -r entry; do
        entry=${entry#"${entry%%[![:space:]]*}"}
        case $entry in '' | '#'*) continue ;; esac
        if [ -n "$jobs" ]; then
            n=$((n + jobs))
        elif [[ $entry =~ ^([1-9][0-9]*)/ ]]; then
            n=$((n + BASH_REMATCH[1]))
        else
            unknown+=(-S "$entry")
        fi
    done < "$work/logins"
    if [ ${#unknown[@]} -gt 0 ]; then
        n=$((n + $(parallel --ssh "$ssh" "${unknown[@]}" --nonall nproc < /dev/null 2> /dev/null |
            awk '$1 ~ /^[0-9]+$/ { n += $1 } END { print n + 0 }')))
    fi
    echo $((n > 0 ? n : 1))
}

# stage_batches: the pairs to send in batches, one for each blend that the
# machines run at once, of at least 8 pairs, so that the logins of a job
# (five: a folder made, the images sent, the blends run, brought back, the
# folder removed) are spread over many pairs, and of at most 64, so that a
# batch's images are not many gigabytes on a machine's disk, and a run of
# many pairs has many batches, which the machines take as they are free. Batch B is the folder stage/B, what goes
# to a machine: the worker, common.sh and each pair K's images as K.a and
# K.b, links that rsync follows; its pairs' numbers and names are in
# stage/B.pairs.
stage_batches() {
    local a b name a_shown b_shown k=0 batch=0 per slots
    slots=$(machine_slots)
    per=$(((sent + slots - 1) / slots))
    [ "$per" -ge 8 ] || per=8
    [ "$per" -le 64 ] || per=64
    mkdir -- "$stage"
    : > "$work/batches"
    while IFS= read -r -d '' a && IFS= read -r -d '' b && IFS= read -r -d '' name; do
        if [ $((k % per)) -eq 0 ]; then
            batch=$((batch + 1))
            mkdir -- "$stage/$batch"
            ln -s -- "$worker_path" "$stage/$batch/blend-batch-worker.sh"
            ln -s -- "$(dirname -- "$worker_path")/common.sh" "$stage/$batch/common.sh"
            echo "$batch" >> "$work/batches"
        fi
        k=$((k + 1))
        a_shown=$a b_shown=$b
        [[ $a == /* ]] || a=$PWD/$a
        [[ $b == /* ]] || b=$PWD/$b
        ln -s -- "$a" "$stage/$batch/$k.a"
        ln -s -- "$b" "$stage/$batch/$k.b"
        printf '%s\0' "$k" "$a_shown" "$b_shown" "$name" >> "$stage/$batch.pairs"
    done < "$work/todo"
}

# bring_back BATCH: the blends of BATCH that came back renamed into
# OUTDIR, its failures listed, each pair that came back counted in
# WORK/back; what it brought back is gone from stage, so that a second call
# does nothing. fadeblend's messages name the images as the user named
# them, and its refusals of two images get their values, read here.
bring_back() {
    local k a b name message back=$stage/$1/out
    [ -d "$back" ] || return 0
    while IFS= read -r -d '' k && IFS= read -r -d '' a && IFS= read -r -d '' b && IFS= read -r -d '' name; do
        if [ -f "$back/$k.out" ]; then
            mv -f -- "$back/$k.out" "$outdir/$name"
        elif [ -f "$back/$k.err" ]; then
            message=$(cat -- "$back/$k.err")
            message=${message//"./$k.a"/"$a"}
            message=${message//"./$k.b"/"$b"}
            sh "$worker" record "$me" "$work" "$name" "$message" "$(refusal_values "$message" "$a" "$a" "$b" "$b")"
            rm -f -- "$back/$k.err"
        else
            continue
        fi
        printf x >> "$work/back"
    done < "$stage/$1.pairs"
}

# remote_blends: the batches blended on the machines, one job of GNU
# parallel's each, in a folder of its own there that parallel removes
# (--wd ...); a job that fails, on a machine that cannot be reached, say, is
# tried again on another. Each batch is brought back as parallel says its
# job has ended. parallel's messages wait in a file until the end. rsync
# copies what the links of a batch point to (-L, where parallel's own
# options copy links as links), and does not compress: images compress
# little, and compressing costs processor time at each end.
remote_blends() {
    local batch job_limit=() login_args=()
    [ -z "$jobs" ] || job_limit=(-j "$jobs")
    [ -z "$logins" ] || login_args+=(-S "$logins")
    [ -z "$loginfile" ] || login_args+=(--sshloginfile "$(cd -- "$(dirname -- "$loginfile")" && pwd -P)/$(basename -- "$loginfile")")
    mkfifo -- "$work/ended"
    # parallel runs as a process group of its own, which a terminal's
    # Ctrl-C does not reach: the script tells it to stop (stopped).
    set -m
    (cd -- "$stage" && exec parallel --ssh "$ssh" "${login_args[@]}" "${job_limit[@]}" --retries 2 \
        --wd ... --rsync-opts -rLDR --transferfile {} --return {}/out --cleanup -a "$work/batches" \
        -q sh {}/blend-batch-worker.sh remote "$factor" "$fadeblend" {}) > "$work/ended" 2> "$work/parallel.err" &
    engine=$!
    set +m
    while IFS= read -r batch; do
        bring_back "$batch"
    done < "$work/ended"
    wait "$engine" || true
    engine=''
}

# bring_all_back: the blends of every batch that came back, as after a
# stop.
bring_all_back() {
    local batch
    [ -f "$work/batches" ] || return 0
    while IFS= read -r batch; do
        bring_back "$batch"
    done < "$work/batches"
}

# show_messages [BYTES]: what parallel and the commands of its jobs
# printed, or its first BYTES bytes.
show_messages() {
    [ -f "$work/parallel.err" ] || return 0
    head -c "${1:-$(wc -c < "$work/parallel.err")}" -- "$work/parallel.err" >&2
}

# stopped: the signal's line, once the blends here and there have ended.
# Over ssh, a HUP tells parallel to start no more jobs and to wait for
# those under way, which bring their blends back and remove their folders
# there; what parallel says from then on, the jobs it waits for, is left
# out. The outputs are counted in OUTDIR, against those there before the
# blends: a signal can end a blend between the rename of its output and
# any count it would keep.
stopped() {
    local made=0 messages=''
    if $remote; then
        [ ! -f "$work/parallel.err" ] || messages=$(wc -c < "$work/parallel.err")
        if [ -n "$engine" ]; then
            kill -HUP "$engine" 2> /dev/null || true
            wait "$engine" 2> /dev/null || true
        fi
        bring_all_back
        [ -z "$messages" ] || show_messages "$messages"
    else
        end_jobs
    fi
    [ -z "$before" ] || made=$(($(outputs) - before))
    echo "$me: stopped: $made of $pairs made; run again to make the rest" >&2
}

# report: the notes and failures of the run, sorted, their count, and the
# pairs that did not come back from the machines; sets result to the
# script's status.
report() {
    local lone=0 lost
    result=0
    if [ -s "$work/lone" ]; then
        lone=$(tr -cd '\0' < "$work/lone" | wc -c)
        sort -z -- "$work/lone" | tr '\0' '\n' >&2
    fi
    if [ -s "$work/failed" ]; then
        sort -z -- "$work/failed" | tr '\0' '\n' >&2
        echo "$me: $(tr -cd '\0' < "$work/failed" | wc -c) of $((pairs - lone)) pairs failed" >&2
        result=1
    fi
    # A pair whose blend did not come back from a machine has no line of
    # its own.
    if $remote; then
        lost=$((sent - $(wc -c < "$work/back")))
        if [ "$lost" -gt 0 ]; then
            echo "$me: $lost of $sent pairs sent to the machines did not come back; see the messages above, and run again to make them" >&2
            result=1
        fi
    elif [ "$status" -ne 0 ] && [ $result -eq 0 ]; then
        echo "$me: the blends stopped early (status $status): run again to make the rest" >&2
        result=1
    fi
    # A run that had nothing to do says so, as a task of a Slurm array
    # whose share is empty, or that is run again, does.
    if [ "$pairs" -eq 0 ]; then
        echo "$me: nothing to blend: no pairs" >&2
    elif [ $result -eq 0 ] && [ "$before" -gt 0 ] && [ "$before" -eq $((pairs - lone)) ] &&
        [ "$(outputs)" -eq "$before" ]; then
        echo "$me: nothing to blend: every output is there already" >&2
    fi
}

main() {
    # What a signal's line reads, set before the signals are caught.
    work='' tmp='' engine='' before='' pairs=0 sent=0 status=0 remote=false
    trap 'rm -rf -- ${work:+"$work"} ${tmp:+"$tmp"}' EXIT
    catch_signals
    parse_options "$@"
    check_arguments
    # The run's own files go in a folder of TMPDIR; the outputs are made in
    # a temporary folder inside OUTDIR, from which a rename moves them in.
    worker=$(dirname -- "$0")/blend-batch-worker.sh
    work=$(mktemp -d)
    if $remote; then
        check_engines
        # The ssh command, which parallel puts in the commands it runs.
        ssh=${BLEND_BATCH_SSH:-ssh}
        # Each machine runs fadeblend from its own PATH, or where FADEBLEND
        # says.
        fadeblend=${FADEBLEND:-fadeblend}
    else
        find_fadeblend
        check_tool
    fi
    read_pairs
    pairs=$(records "$work/pairs")
    before=$(outputs)
    mkdir -p -- "$outdir"
    tmp=$(mktemp -d "$outdir/.blend-batch.XXXXXX")
    # From the root too, where the blends of one shell are, and the
    # batches of the machines.
    tmp=$(cd -- "$tmp" && pwd -P)
    if $remote; then
        # The checks here, then the pairs to send.
        xargs -r -0 -n 3000 sh "$worker" check "$me" "$outdir" "$work" "$dir2" < "$work/pairs" > "$work/todo"
        sent=$(records "$work/todo")
        : > "$work/back"
        : > "$work/parallel.err"
        if [ "$sent" -gt 0 ]; then
            stage=$tmp/stage
            worker_path=$(cd -- "$(dirname -- "$worker")" && pwd -P)/blend-batch-worker.sh
            stage_batches
            remote_blends
            bring_all_back
            show_messages
        fi
    else
        [ -n "$jobs" ] || jobs=$(nproc 2> /dev/null || getconf _NPROCESSORS_ONLN 2> /dev/null || echo 1)
        # The blends run as a process group of their own, which a signal
        # ends whole before the temporary folders go.
        set -m
        local_blends &
        engine=$!
        set +m
        wait "$engine" || status=$?
        engine=''
    fi
    # The work is done: a signal from here on would only cut the report
    # short, or find the run's files gone.
    trap '' HUP INT TERM
    report
    exit "$result"
}

main "$@"
