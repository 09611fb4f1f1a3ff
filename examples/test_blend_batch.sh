#!/bin/sh
# Runs examples/blend-batch.sh against the built tool. The table: 200 pairs,
# some of them with blanks, a newline, quotes, a glob or a leading dash in
# their names, of which one input is cut short, one is missing, one is of
# another size, and one output's name is a folder already. Every other
# output is the tool's own blend, byte for byte, each failure is one line,
# the status is 1 and the output folder holds nothing else; once the inputs
# are mended, a second run blends the four pairs that failed and no other,
# and leaves the other outputs as they were. The outputs go into a folder
# whose name holds a blank, and TMPDIR's does too: the folders named by
# their first words keep their files. Then the refusals, names that must
# not become outputs, runs stopped by a signal (one line, status 128 + n),
# a factor of exactly 1, and a tool that cannot run.
#
# With ssh as the fourth argument the table, of 50 pairs with the same
# faults, runs over ssh by GNU parallel, on two logins to an sshd of the
# test's own on 127.0.0.1, with a throwaway host key and user key and a
# home and a TMPDIR of its own there, stopped at the end; the messages are
# the same as on one machine, and the run leaves nothing there. Then runs
# at once: stopped by a signal at moments spread over a run, a batch whose
# worker dies, -j, a machine that cannot be reached beside one that can;
# then one that cannot be reached alone. That part is skipped (status 77)
# where ssh, sshd, python3, GNU parallel or rsync is missing, unless CI is
# set, where it fails.
#
# usage: test_blend_batch.sh FADEBLEND BLEND_BATCH_SH SCRATCH_DIR [ssh]
set -u
tool=$1 batch=$2 dir=$3 mode=${4:-local}
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

if [ "$mode" = ssh ]; then
    missing=
    for program in ssh ssh-keygen /usr/sbin/sshd python3 parallel rsync; do
        command -v "$program" > /dev/null 2>&1 || missing="$missing $program"
    done
    if [ -n "$missing" ]; then
        case ${CI:-} in
        '' | false | 0) echo "not installed:$missing: skipped" && exit 77 ;;
        *) echo "FAILED: not installed:$missing, and CI needs them" && exit 1 ;;
        esac
    fi
fi

rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
dir=$(pwd -P)
nl='
'

# The tool, through a program that notes the first image of each blend it
# is given from the folder a, so that a run says which pairs it blended.
# Over ssh, where the images have numbers for names, it notes the number.
cat > logged-fadeblend << EOF
#!/bin/sh
case \$2 in
a/* | */a/* | ./[0-9]*.a) printf '%s\\0' "\${2##*/}" >> "$dir/calls" ;;
esac
exec "$tool" "\$@"
EOF
chmod +x logged-fadeblend
export FADEBLEND="$dir/logged-fadeblend"

if [ "$mode" = ssh ]; then
    # An sshd of the test's own, stopped when the test ends.
    # shellcheck source=examples/test_sshd.sh
    . "$(dirname -- "$0")/test_sshd.sh"
    trap 'kill "$sshd" 2> /dev/null' EXIT
    trap 'exit 1' HUP INT TERM
    start_sshd "$dir/ssh" || exit 1
    printf '1/batch-test\n1/batch-test\n' > "log ins"
    set -- --sshloginfile "log ins"
    # Each pair costs some ssh logins: a smaller table, with the same faults.
    frames=44
else
    set --
    frames=194
fi
total=$((frames + 6))

# The table's pairs of 3x2 pixmaps, each pixel a few digits of the pair's number, so
# that no two blends are alike.
names=$(awk -v n=$frames 'BEGIN { for (k = 1; k <= n; k++) printf "frame-%03d.ppm\n", k }')
names="$names
with blank.ppm
-dash.ppm
*.ppm
it's \"quoted\" \$(touch pwned).ppm
[ab].ppm"
newline="new${nl}line.ppm"
mkdir a b want
k=0
image() { printf 'P6\n3 2\n255\n%018d' "$1"; }
pair() { # NAME K: the pair, and the blend at 0.3 the tool gives
    image "$2" > "a/$1"
    image $(($2 * 7919 + 13)) > "b/$1"
    "$tool" 0.3 "a/$1" "b/$1" > "want/$1"
}
while IFS= read -r name; do
    k=$((k + 1))
    pair "$name" "$k"
done << EOF
$names
EOF
pair "$newline" "$total"
[ "$(ls -q a | wc -l)" -eq "$total" ] || fail "the table has $(ls -q a | wc -l) pairs"
mkdir mended && cp a/frame-010.ppm b/frame-020.ppm b/frame-030.ppm mended/

# The four faults: cut short, missing, of another size, and an output's
# name taken by a folder.
head -c 20 mended/frame-010.ppm > a/frame-010.ppm
rm b/frame-020.ppm
printf 'P6\n2 2\n255\n%012d' 0 > b/frame-030.ppm
rm want/frame-010.ppm want/frame-020.ppm want/frame-030.ppm want/frame-040.ppm
mkdir want/frame-040.ppm

# The list of pairs, for -a: each A and B, the missing B included.
{
    printf 'a/%s\tb/%s\0' "$newline" "$newline" '-dash.ppm' '-dash.ppm'
    while IFS= read -r name; do
        [ "$name" = -dash.ppm ] || printf 'a/%s\tb/%s\0' "$name" "$name"
    done << EOF
$names
EOF
} > "pair list"
mkdir out tmp && echo "the user's" > out/keep && echo "the user's" > tmp/keep

# expect_table: the first run's outcome, the same on this machine and on
# others, for the folders or the list: the pair whose second image is
# missing is a note, and the pair of different sizes has a second line.
expect_table() {
    stop=$(cd a && "$tool" 0.3 frame-010.ppm ../mended/frame-010.ppm 2>&1 > /dev/null | sed 's/^fadeblend: //')
    {
        if [ "$1" = folders ]; then
            echo "blend-batch.sh: frame-020.ppm: not in b, so not blended"
        else
            echo "blend-batch.sh: frame-020.ppm: no b/frame-020.ppm, so not blended"
        fi
        echo "blend-batch.sh: frame-010.ppm: fadeblend: a/$stop"
        echo "blend-batch.sh: frame-030.ppm: fadeblend: image sizes are different!"
        echo "blend-batch.sh: frame-030.ppm: a/frame-030.ppm: 3x2, maxval 255; b/frame-030.ppm: 2x2, maxval 255"
        echo "blend-batch.sh: frame-040.ppm: out dir/frame-040.ppm exists and is not a regular file"
        echo "blend-batch.sh: 3 of $((total - 1)) pairs failed"
    } > expected
}

# run_table RUN ARGUMENT...: the table's two runs, the script given the
# arguments, the outputs into "out dir", its temporary folders in "tmp dir".
# The folders out and tmp are the user's, and keep their files: names with
# a blank must not be split.
run_table() {
    run=$1
    shift
    rm -rf "out dir" calls "tmp dir" && mkdir -p "out dir/frame-040.ppm" "tmp dir"
    head -c 20 mended/frame-010.ppm > a/frame-010.ppm
    rm -f b/frame-020.ppm
    printf 'P6\n2 2\n255\n%012d' 0 > b/frame-030.ppm
    expect_table "$run"
    TMPDIR="$dir/tmp dir" bash "$batch" "$@" > stdout 2> stderr
    status=$?
    [ $status -eq 1 ] || fail "$run: status $status"
    [ ! -s stdout ] || fail "$run: wrote to standard output: $(cat stdout)"
    diff expected stderr > /dev/null || fail "$run: the messages differ: $(diff expected stderr)"
    diff -r want "out dir" > /dev/null || fail "$run: the outputs differ: $(diff -r want "out dir" 2>&1 | head -n 5)"
    [ -z "$(find . -name '*.part' -o -name '.blend-batch.*')" ] || fail "$run: left $(find . -name '*.part' -o -name '.blend-batch.*')"
    [ ! -e pwned ] && [ ! -e "$HOME/pwned" ] || fail "$run: a name ran as a command"

    # Mended, the second run blends only the four.
    cp mended/frame-010.ppm a/ && cp mended/frame-020.ppm mended/frame-030.ppm b/
    rmdir "out dir/frame-040.ppm"
    for name in frame-010.ppm frame-020.ppm frame-030.ppm frame-040.ppm; do
        "$tool" 0.3 "a/$name" "b/$name" > "want/$name.new" && rmdir "want/$name" 2> /dev/null
        mv "want/$name.new" "want/$name"
    done
    ls -i "out dir" | sort > inodes
    rm -f calls
    TMPDIR="$dir/tmp dir" bash "$batch" "$@" > stdout 2> stderr
    status=$?
    [ $status -eq 0 ] && [ ! -s stdout ] && [ ! -s stderr ] ||
        fail "$run: the second run: status $status: $(cat stdout stderr)"
    diff -r want "out dir" > /dev/null || fail "$run: the second run's outputs differ: $(diff -r want "out dir" 2>&1 | head -n 5)"
    if [ "$run" = ssh ]; then
        [ "$(tr -cd '\0' < calls | wc -c)" -eq 4 ] || fail "$run: the second run blended: $(tr '\0' ' ' < calls)"
    else
        [ "$(tr '\0' '\n' < calls | sort | tr '\n' ' ')" = "frame-010.ppm frame-020.ppm frame-030.ppm frame-040.ppm " ] ||
            fail "$run: the second run blended: $(tr '\0' '\n' < calls | sort | head | tr '\n' ' ')"
    fi
    ls -i "out dir" | sort | grep -F -x -v -f - inodes > changed
    [ ! -s changed ] || fail "$run: the second run replaced: $(head -n 3 changed)"

    # Run once more, with everything made: nothing is blended, and a line
    # says so.
    rm -f calls
    TMPDIR="$dir/tmp dir" bash "$batch" "$@" > stdout 2> stderr
    status=$?
    [ $status -eq 0 ] && [ ! -s stdout ] && [ ! -e calls ] &&
        [ "$(cat stderr)" = "blend-batch.sh: nothing to blend: every output is there already" ] ||
        fail "$run: the run with everything made: status $status: $(cat stdout stderr)"

    [ -z "$(ls -A "tmp dir")" ] || fail "$run: left in TMPDIR: $(ls -A "tmp dir")"
    [ "$(cat out/keep tmp/keep 2> /dev/null)" = "the user's${nl}the user's" ] || fail "$run: the user's out or tmp lost its file"

    # want/ is the first run's again, for the next run.
    for name in frame-010.ppm frame-020.ppm frame-030.ppm frame-040.ppm; do
        rm "want/$name"
    done
    mkdir want/frame-040.ppm
}

if [ "$mode" = ssh ]; then
    run_table ssh "$@" -0 -a "pair list" 0.3 "out dir"
    # left WHY: nothing is left on the machine, in the home or TMPDIR there,
    # and no blend runs anywhere.
    left() {
        [ -z "$(find ssh/there ssh/tmp -mindepth 1)" ] || fail "$1: left on the machine: $(find ssh/there ssh/tmp -mindepth 1)"
        [ -z "$(ps -eo args | grep -F "$dir/" | grep -e -fadeblend -e parallel | grep -v grep)" ] ||
            fail "$1: still running: $(ps -eo args | grep -F "$dir/" | grep -e -fadeblend -e parallel | grep -v grep)"
    }
    left "the table"

    # The runs below take the first 12 pairs, each exact, with a tool that
    # takes a while over each, or that ends its worker, or counts the blends
    # under way on the machine.
    mkdir some-a some-b some-want
    for k in 01 02 03 04 05 06 07 08 09 10 11 12; do
        cp "a/frame-0$k.ppm" some-a/ && cp "b/frame-0$k.ppm" some-b/
        "$tool" 0.3 "a/frame-0$k.ppm" "b/frame-0$k.ppm" > "some-want/frame-0$k.ppm"
    done
    printf '#!/bin/sh\nsleep 0.1\nexec "%s" "$@"\n' "$tool" > slow-fadeblend
    printf '#!/bin/sh\n! cmp -s "$2" "%s/some-a/frame-007.ppm" || { kill -KILL $PPID; exit 1; }\nexec "%s" "$@"\n' \
        "$dir" "$tool" > killing-fadeblend
    cat > counting-fadeblend << EOF
#!/bin/sh
mkdir "$dir/running/\$\$"
ls "$dir/running" | wc -l >> "$dir/at once"
sleep 0.3
rmdir "$dir/running/\$\$"
exec "$tool" "\$@"
EOF
    chmod +x slow-fadeblend killing-fadeblend counting-fadeblend
    # outputs RUN FOLDER: every output in FOLDER is exact, and FOLDER holds
    # nothing else; sets made to their number.
    outputs() {
        made=0
        for name in "$2"/* "$2"/.*; do
            case ${name##*/} in . | ..) continue ;; esac
            [ -e "$name" ] || [ -L "$name" ] || continue
            made=$((made + 1))
            cmp -s "$name" "some-want/${name##*/}" || fail "$1: $name is not the whole blend of its pair"
        done
    }

    # The runs below go at once, each into a folder of its own: most are
    # stopped by TERM, INT or HUP at moments spread over a run, its last
    # half-second too. Each of them lets the batches under way end, says
    # how many outputs it made, all exact, and exits with 128 + the signal's
    # number. A moment is a time after the run made its output folder (and
    # so catches signals; before bash has read the script's first lines a
    # signal ends it as it ends any program), or after its first outputs
    # came back, when the two batches of 8 and 4 pairs that the two logins
    # take at once are ending. A signal that comes after the end finds a run that
    # made all. Another run has a batch whose worker ends before it is
    # through, even when tried again: the pairs that did not come back are
    # counted, and the status is 1. And with -j 2, each machine runs two
    # blends at once, over a login's N, and a machine that cannot be reached
    # leaves its share to the others. Then nothing is left on the machine.
    signals='TERM:143 INT:130 HUP:129'
    runs='' watchers='' k=0
    rm -rf stopped-* "at once" && mkdir running
    for moment in folder:0 folder:0.5 folder:1.5 output:0 output:0.15 output:0.3 output:0.6; do
        signal=${signals%% *}
        signals="${signals#* } $signal"
        k=$((k + 1))
        out=stopped-$k
        echo "$moment" > "$out.moment"
        # A command started with & ignores INT, which the script could then
        # not catch: python3 gives INT back its default before it starts it.
        FADEBLEND=$dir/slow-fadeblend python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execvp("bash", ["bash"] + sys.argv[1:])' "$batch" "$@" 0.3 some-a some-b "$out" > "$out.stdout" 2> "$out.stderr" &
        run=$!
        (
            tries=0
            until case ${moment%:*} in folder) [ -d "$out" ] ;; *) [ -n "$(ls "$out" 2> /dev/null)" ] ;; esac ||
                [ $tries -ge 3000 ]; do
                sleep 0.01
                tries=$((tries + 1))
            done
            sleep "${moment#*:}"
            kill -s "${signal%:*}" "$run" 2> /dev/null
        ) &
        watchers="$watchers $!"
        runs="$runs $run:$signal:$out"
    done
    FADEBLEND=$dir/killing-fadeblend bash "$batch" "$@" 0.3 some-a some-b lost > lost.stdout 2> lost.stderr &
    runs="$runs $!:lost:lost"
    FADEBLEND=$dir/counting-fadeblend bash "$batch" -j 2 -S 1/batch-test 0.3 some-a some-b counted \
        > counted.stdout 2> counted.stderr &
    runs="$runs $!:counted:counted"
    FADEBLEND=$dir/slow-fadeblend bash "$batch" -S 1/batch-nowhere,1/batch-test 0.3 some-a some-b shared \
        > shared.stdout 2> shared.stderr &
    runs="$runs $!:shared:shared"
    for run in $runs; do
        wait "${run%%:*}"
        status=$?
        run=${run#*:}
        out=${run##*:} run=${run%:*}
        outputs "$run" "$out"
        case $run in
        lost)
            lost=$(tail -n 1 lost.stderr | sed -n 's/^blend-batch.sh: \([0-9]*\) of 12 pairs sent to the machines did not come back; see the messages above, and run again to make them$/\1/p')
            [ $status -eq 1 ] && [ -n "$lost" ] && [ "$lost" -ge 1 ] && [ $((lost + made)) -eq 12 ] ||
                fail "lost: status $status, $made made, the messages end: $(tail -n 3 lost.stderr)"
            ;;
        counted)
            [ $status -eq 0 ] && [ $made -eq 12 ] || fail "-j 2: status $status, $made made: $(cat counted.stderr)"
            [ "$(sort -n "at once" | tail -n 1)" = 2 ] || fail "-j 2: blends at once: $(tr '\n' ' ' < "at once")"
            ;;
        shared)
            [ $status -eq 0 ] && [ $made -eq 12 ] || fail "shared: status $status, $made made: $(cat shared.stderr)"
            ;;
        *)
            why="$run at $(cat "$out.moment")"
            if [ $status -eq 0 ] && [ $made -eq 12 ] && [ ! -s "$out.stderr" ]; then
                :
            elif [ $status -ne "${run#*:}" ]; then
                fail "$why: status $status: $(cat "$out.stderr")"
            elif [ "$(cat "$out.stderr")" != "blend-batch.sh: stopped: $made of 12 made; run again to make the rest" ]; then
                fail "$why: the messages are: $(cat "$out.stderr")"
            fi
            ;;
        esac
    done
    for watcher in $watchers; do
        wait "$watcher"
    done
    left "the runs at once"

    # A machine that cannot be reached: the pairs are not made, and the run
    # says so and fails.
    rm -rf "out dir"
    bash "$batch" -S 1/batch-nowhere 0.3 a b "out dir" > stdout 2> stderr
    status=$?
    [ $status -eq 1 ] || fail "nowhere: status $status"
    [ "$(tail -n 1 stderr)" = "blend-batch.sh: $total of $total pairs sent to the machines did not come back; see the messages above, and run again to make them" ] ||
        fail "nowhere: the messages end: $(tail -n 3 stderr)"
    [ -z "$(ls -A "out dir")" ] || fail "nowhere: the output folder holds: $(ls -A "out dir")"
    if [ $failures -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "blend-batch over ssh: all checks passed"
    exit 0
fi
run_table folders 0.3 a b "out dir"
run_table list -0 -a "pair list" 0.3 "out dir"

# Refused before anything is made: status 1, the reason and the usage line,
# and no output folder.
printf 'a/frame-001.ppm\tb/frame-001.ppm\na/frame-002.ppm\n' > no-tab
printf 'a/frame-001.ppm\tb/frame-001.ppm\na/frame-002.ppm\tb/frame-002.ppm\tframe-001.ppm\n' > twice
printf 'a/frame-001.ppm\tb/frame-001.ppm\t../up.ppm\n' > slash
printf 'a/frame-001.ppm\tb/frame-001.ppm\t..\n' > dotdot
printf 'a/frame-001.ppm\tb/frame-001.ppm\tx\ty\n' > four
printf 'x' > a-file
usage="usage: blend-batch.sh [OPTION]... FACTOR DIR1 DIR2 OUTDIR, or -a LIST FACTOR OUTDIR; blend-batch.sh --help says more"
while IFS='|' read -r args message with_usage; do
    eval "set -- $args"
    bash "$batch" "$@" > stdout 2> stderr
    status=$?
    [ $status -eq 1 ] || fail "$args: status $status"
    [ ! -s stdout ] || fail "$args: wrote to standard output"
    want="blend-batch.sh: $message"
    [ -z "$with_usage" ] || want="$want$nl$usage"
    [ "$(cat stderr)" = "$want" ] || fail "$args: the messages are: $(cat stderr)"
    [ ! -e bad-out ] || { fail "$args: made the output folder"; rm -rf bad-out; }
done << 'TABLE'
|give FACTOR DIR1 DIR2 OUTDIR|usage
0.5 a b|give FACTOR DIR1 DIR2 OUTDIR|usage
0.5 a b bad-out extra|give FACTOR DIR1 DIR2 OUTDIR|usage
1.5 a b bad-out|FACTOR must be a decimal number from 0 to 1: 1.5|usage
0,5 a b bad-out|FACTOR must be a decimal number from 0 to 1: 0,5|usage
'' a b bad-out|FACTOR must be a decimal number from 0 to 1: |usage
-- -0.5 a b bad-out|FACTOR must be a decimal number from 0 to 1: -0.5|usage
-0.5 a b bad-out|unknown option: -0.5|usage
0.5 a no-such bad-out|not a folder: no-such|usage
0.5 a-file b bad-out|not a folder: a-file|usage
0.5 a b a|OUTDIR is an input folder: a|usage
0.5 a b ./b/|OUTDIR is an input folder: ./b/|usage
0.5 a b a-file|OUTDIR is not a folder: a-file|usage
-j 0 0.5 a b bad-out|-j needs a whole number from 1: 0|usage
--jobs=x 0.5 a b bad-out|-j needs a whole number from 1: x|usage
-j|-j needs a number|usage
-a "pair list" 0.5 a b bad-out|with -a, give FACTOR OUTDIR|usage
-a no-such 0.5 bad-out|not a readable file: no-such|usage
-a no-tab 0.5 bad-out|no-tab: pair 2 is not A, a tab, B, and a name without a slash or nothing: a/frame-002.ppm|
-a four 0.5 bad-out|four: pair 1 is not A, a tab, B, and a name without a slash or nothing: a/frame-001.ppm	b/frame-001.ppm	x	y|
-a slash 0.5 bad-out|slash: pair 1 is not A, a tab, B, and a name without a slash or nothing: a/frame-001.ppm	b/frame-001.ppm	../up.ppm|
-a dotdot 0.5 bad-out|dotdot: a pair has no output name, or . or .. for one|
-a twice 0.5 bad-out|twice: two pairs have the output name frame-001.ppm|
--sshloginfile no-such 0.5 a b bad-out|not a readable file: no-such|usage
TABLE
# An empty list, and empty folders: nothing to blend, a line, status 0.
mkdir empty-a empty-b
printf '' | bash "$batch" -0 -a - 0.5 empty-out > stdout 2> stderr
status=$?
bash "$batch" 0.5 empty-a empty-b empty-out >> stdout 2>> stderr
[ $status -eq 0 ] && [ $? -eq 0 ] && [ ! -s stdout ] && [ -z "$(ls -A empty-out)" ] &&
    [ "$(cat stderr)" = "blend-batch.sh: nothing to blend: no pairs${nl}blend-batch.sh: nothing to blend: no pairs" ] ||
    fail "no pairs: status $status: $(cat stdout stderr)"
bash "$batch" --help > stdout 2> stderr
[ $? -eq 0 ] && [ ! -s stderr ] && head -n 1 stdout | grep -q -x 'usage: blend-batch.sh \[OPTION\]\.\.\. FACTOR DIR1 DIR2 OUTDIR' ||
    fail "--help: $(cat stdout stderr)"

# Outputs go nowhere but into OUTDIR, and never onto an input: an input
# that has its output's name, and a link that has one, fail their pairs and
# keep their bytes. A list's paths that start with a dash, and -, are files.
mkdir -p named/in named/out
cp a/frame-001.ppm named/in/x.ppm
cp a/frame-002.ppm named/out/in.ppm
ln -s ../../a/frame-003.ppm named/out/link.ppm
cp a/frame-004.ppm named/-
cp b/frame-004.ppm named/-b
# A pair whose two images are both missing fails; it is no note.
printf 'out/in.ppm\tin/x.ppm\nin/x.ppm\tout/in.ppm\tkept.ppm\nin/x.ppm\tin/x.ppm\tlink.ppm\n-\t-b\tdash.ppm\n' > named/list
printf 'gone-a.ppm\tgone-b.ppm\tgone.ppm\n' >> named/list
printf '%s\n' \
    "blend-batch.sh: gone.ppm: $(cd named && "$tool" 0.5 gone-a.ppm gone-b.ppm 2>&1)" \
    "blend-batch.sh: in.ppm: out/in.ppm is one of its inputs" \
    "blend-batch.sh: link.ppm: out/link.ppm exists and is not a regular file" \
    "blend-batch.sh: 3 of 5 pairs failed" > expected
(cd named && bash "$batch" -a - 0.5 out < list > stdout 2> stderr)
[ $? -eq 1 ] || fail "names: the run did not fail"
diff expected named/stderr > /dev/null || fail "names: the messages differ: $(diff expected named/stderr)"
cmp -s named/out/in.ppm a/frame-002.ppm && cmp -s a/frame-003.ppm named/out/link.ppm && [ -L named/out/link.ppm ] ||
    fail "names: an input was changed"
"$tool" 0.5 named/in/x.ppm named/out/in.ppm > want.ppm
cmp -s want.ppm named/out/kept.ppm || fail "names: kept.ppm is not the blend"
"$tool" 0.5 a/frame-004.ppm b/frame-004.ppm > want.ppm
cmp -s want.ppm named/out/dash.ppm || fail "names: dash.ppm is not the blend of - and -b"
[ "$(ls -A named/out | tr '\n' ' ')" = "dash.ppm in.ppm kept.ppm link.ppm " ] ||
    fail "names: the output folder holds: $(ls -A named/out)"

# Stopped by a signal while it blends, a run leaves in OUTDIR only complete
# outputs, each exact, no temporary file, and no blend still running; it
# says in one line how many it made, and its status is 128 + the signal's
# number. The tool here takes a while over each pair.
printf '#!/bin/sh\nsleep 0.2\nexec "%s" "$@"\n' "$tool" > slow-fadeblend
chmod +x slow-fadeblend
# A command started with & ignores INT, which the script could then not
# catch: python3 gives INT back its default before it starts the script.
for signal in INT:130 TERM:143 HUP:129; do
    rm -rf stopped
    FADEBLEND=$dir/slow-fadeblend python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execvp("bash", ["bash"] + sys.argv[1:])' "$batch" -j 2 0.3 a b stopped > stdout 2> stderr &
    run=$!
    tries=0
    until [ -n "$(ls stopped 2> /dev/null)" ] || [ $tries -ge 300 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    kill -s "${signal%:*}" "$run"
    wait "$run"
    status=$?
    [ $status -eq "${signal#*:}" ] || fail "$signal: status $status"
    [ -z "$(ps -eo args | grep -F "$dir/slow-fadeblend" | grep -v grep)" ] || fail "$signal: blends still run"
    left=$(cd stopped && find . ! -name . ! -name 'frame-[0-9][0-9][0-9].ppm')
    [ -z "$left" ] || fail "$signal: left $left"
    made=$(cd stopped && find . -name 'frame-*' | wc -l)
    [ "$made" -gt 0 ] && [ "$made" -lt 190 ] || fail "$signal: $made outputs, not some of them"
    [ "$(cat stderr)" = "blend-batch.sh: stopped: $made of $total made; run again to make the rest" ] ||
        fail "$signal: the messages are: $(cat stderr)"
    for name in stopped/*; do
        cmp -s "$name" "want/${name#stopped/}" || fail "$signal: $name is not complete"
    done
done

# A factor of exactly 1 is taken, as are 0 and 1.0, and blends as the tool
# does; a tool that cannot run is one line, status 1, and no output.
mkdir -p one/a one/b
cp a/frame-001.ppm one/a/x.ppm && cp b/frame-001.ppm one/b/x.ppm
while IFS='|' read -r settings factor want_status want_stderr; do
    rm -rf one/out
    eval "env $settings bash \"\$batch\" $factor one/a one/b one/out" > stdout 2> stderr
    status=$?
    eval "want_stderr=\"$want_stderr\""
    why="$settings $factor"
    [ $status -eq "$want_status" ] || fail "$why: status $status"
    [ "$(cat stderr)" = "$want_stderr" ] || fail "$why: the messages are: $(cat stderr)"
    [ ! -s stdout ] || fail "$why: wrote to standard output"
    if [ "$want_status" -eq 0 ]; then
        "$tool" "$factor" one/a/x.ppm one/b/x.ppm > one/want.ppm
        cmp -s one/out/x.ppm one/want.ppm || fail "$why: the output is not the blend at $factor"
    else
        [ ! -e one/out ] || fail "$why: made the output folder"
    fi
done << 'TABLE'
|1|0|
|1.0|0|
|0|0|
FADEBLEND=/bin/false|0.5|1|blend-batch.sh: /bin/false cannot blend: 
TABLE

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "blend-batch: all checks passed"
