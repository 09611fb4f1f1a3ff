#!/bin/sh
# Runs the Slurm job script of docs/batches.md, as printed there, on a
# one-node Slurm that the test starts in its scratch folder: munged,
# slurmctld and slurmd of its own, on free loopback ports, started and
# stopped by their process ids, never touching /etc. The table: pairs with
# a blank, a leading dash and a newline in their names, and a file of day
# that night lacks. A first array of 3 tasks must make every blend, each
# pair once, byte for byte the tool's own, and end with status 0; then,
# some outputs deleted, a second array of another size and another start
# and step must make those again and nothing else; a third, of more tasks
# than pairs, with everything made, ends with status 0, each task saying
# why it blended nothing. An array whose ids are not a range (1,2,5), and a
# name with a tab, must stop every task before it blends anything.
#
# Skipped (status 77) where Slurm or munge is missing or the test does not
# run as root, which slurmd needs, unless CI is set, where it fails.
#
# usage: test_blend_slurm.sh FADEBLEND BLEND_BATCH_SH BATCHES_MD SCRATCH_DIR
set -u
tool=$1 batch=$2 doc=$3 dir=$4
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
not_here() {
    case ${CI:-} in
    '' | false | 0) echo "$*: skipped" && exit 77 ;;
    *) echo "FAILED: $*, and CI needs it" && exit 1 ;;
    esac
}
PATH=$PATH:/usr/sbin:/sbin
missing=
for program in munged slurmctld slurmd sbatch sinfo scancel python3; do
    command -v "$program" > /dev/null 2>&1 || missing="$missing $program"
done
[ -z "$missing" ] || not_here "not installed:$missing"
[ "$(id -u)" -eq 0 ] || not_here "slurmd needs root"

rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
dir=$(pwd -P)
nl='
'

# The job script, as the document prints it.
awk '/^### A cluster with Slurm/ { section = 1 }
     section && started && /^```$/ { exit }
     section && started { print }
     section && /^```sh$/ { started = 1 }' "$doc" > job.sh
grep -q -x '#SBATCH --array=.*' job.sh || { echo "FAILED: no job script in $doc: $(cat job.sh)" && exit 1; }

# The daemons, in a folder of their own.
s=$dir/slurm
mkdir -p "$s/state" "$s/spool" "$s/log" "$s/run" "$s/munge" log
dd if=/dev/urandom of="$s/munge/key" bs=1024 count=1 2> /dev/null && chmod 400 "$s/munge/key" || exit 1
ports=$(python3 -c 'import socket
ports = [socket.socket() for _ in range(2)]
for p in ports: p.bind(("127.0.0.1", 0))
print(*(p.getsockname()[1] for p in ports))')
cat > "$s/slurm.conf" << EOF
ClusterName=test
SlurmctldHost=localhost
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$s/munge/sock
StateSaveLocation=$s/state
SlurmdSpoolDir=$s/spool
SlurmctldPidFile=$s/run/ctld.pid
SlurmdPidFile=$s/run/d.pid
SlurmctldPort=${ports% *}
SlurmdPort=${ports#* }
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MinJobAge=4
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
SlurmctldLogFile=$s/log/ctld.log
SlurmdLogFile=$s/log/d.log
NodeName=localhost CPUs=$(nproc) RealMemory=1000 State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP OverSubscribe=FORCE:4
EOF
export SLURM_CONF="$s/slurm.conf"

# Each daemon in the foreground, in the background of this shell, so that
# its process id is known from its start; all stopped when the test ends,
# however it ends, after any job still running.
munge='' ctld='' slurmd='' jobs=''
stop() {
    [ -z "$jobs" ] || scancel "$jobs" 2> /dev/null
    for pid in $slurmd $ctld $munge; do
        kill "$pid" 2> /dev/null
        tries=0
        while kill -0 "$pid" 2> /dev/null && [ $tries -lt 50 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
        kill -KILL "$pid" 2> /dev/null
    done
}
trap stop EXIT
trap 'exit 1' HUP INT TERM
# -f: as root, with the key and socket in a folder munged would not choose.
munged -F -f --key-file="$s/munge/key" --socket="$s/munge/sock" --pid-file="$s/run/munge.pid" \
    --log-file="$s/log/munge.log" --seed-file="$s/munge/seed" > "$s/log/munge.out" 2>&1 &
munge=$!
tries=0
until [ -S "$s/munge/sock" ]; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { echo "FAILED: munged did not start: $(cat "$s/log/munge.log")" && exit 1; }
    sleep 0.1
done
slurmctld -D -f "$SLURM_CONF" > "$s/log/ctld.out" 2>&1 &
ctld=$!
slurmd -D -f "$SLURM_CONF" > "$s/log/d.out" 2>&1 &
slurmd=$!
tries=0
until [ "$(sinfo -h -o %T 2> /dev/null)" = idle ]; do
    tries=$((tries + 1))
    [ $tries -lt 150 ] || { echo "FAILED: no idle node: $(sinfo 2>&1; tail -n 5 "$s/log/ctld.log" "$s/log/d.log")" && exit 1; }
    sleep 0.2
done

# The tool, through a program that notes each pair it blends with the task
# that blended it.
cat > logged-fadeblend << EOF
#!/bin/sh
case \$2 in
day/*) printf '%s %s\\0' "\$SLURM_ARRAY_TASK_ID" "\${2#day/}" >> "$dir/calls" ;;
esac
exec "$tool" "\$@"
EOF
chmod +x logged-fadeblend

# The table, in the folder the job is submitted from.
mkdir -p work/day work/night want
image() { printf 'P6\n3 2\n255\n%018d' "$1"; }
k=0
while IFS= read -r name; do
    [ -n "$name" ] || name="new${nl}line.ppm"
    k=$((k + 1))
    image "$k" > "work/day/$name"
    image $((k * 7919 + 13)) > "work/night/$name"
    "$tool" 0.5 "work/day/$name" "work/night/$name" > "want/$name"
done << 'EOF'
frame-01.ppm
frame-02.ppm
frame-03.ppm
frame-04.ppm
frame-05.ppm
frame-06.ppm
frame-07.ppm
frame-08.ppm
frame-09.ppm
with blank.ppm
-dash.ppm

EOF
image 0 > work/day/lone.ppm

# submit ARRAY: the job submitted with that array, waited for; its status
# in status, what its tasks printed in log.
submit() {
    rm -f calls log/*
    (cd work && FADEBLEND=$dir/logged-fadeblend BLEND_BATCH=$batch timeout 60 \
        sbatch --wait --parsable --array="$1" --cpus-per-task=1 --output="$dir/log/%a.out" ../job.sh) \
        > sbatch.out 2>&1
    status=$?
    jobs=$(head -n 1 sbatch.out)
}

# made RUN ARRAY: the job submitted with that array ends with status 0,
# every output made and exact, and the tasks print the lone file's note,
# and for a share with nothing to blend, the line that says so.
made() {
    submit "$2"
    [ $status -eq 0 ] || fail "$1: sbatch --array=$2: status $status: $(cat sbatch.out log/* 2> /dev/null)"
    [ "$(cat log/* | grep -c -F lone.ppm)" -eq 1 ] &&
        [ -z "$(cat log/* | grep -v -F -e lone.ppm -e 'blend-batch.sh: nothing to blend: ')" ] ||
        fail "$1: the tasks printed: $(cat log/*)"
    [ -z "$(find work -name '.blend-batch.*')" ] || fail "$1: left $(find work -name '.blend-batch.*')"
    diff -r want work/mixed > /dev/null || fail "$1: the outputs differ: $(diff -r want work/mixed 2>&1 | head -n 5)"
}

# Every pair blended once, the shares spread over the three tasks.
made first 0-2
# pairs: the pairs of calls, sorted, each ending with |, a newline as ?.
pairs() { sed -z 's/^[0-9]* //' calls | LC_ALL=C sort -z | tr '\0\n' '|?'; }
[ "$(pairs)" = "-dash.ppm|frame-01.ppm|frame-02.ppm|frame-03.ppm|frame-04.ppm|frame-05.ppm|frame-06.ppm|frame-07.ppm|frame-08.ppm|frame-09.ppm|new?line.ppm|with blank.ppm|" ] ||
    fail "first: blended $(pairs)"
[ "$(sed -z 's/ .*//' calls | sort -z -u | tr '\0' ' ')" = "0 1 2 " ] ||
    fail "first: the tasks that blended: $(tr '\0\n' '|?' < calls)"

# Some outputs deleted, among them the first and the last of the list and
# the name with a newline: another array makes those and no other, and
# leaves the others' files as they were.
rm "work/mixed/-dash.ppm" "work/mixed/with blank.ppm" "work/mixed/new${nl}line.ppm" work/mixed/frame-05.ppm
find work/mixed -mindepth 1 -printf "%i %P\n" | sort > inodes
made second 4-10:3
[ "$(pairs)" = "-dash.ppm|frame-05.ppm|new?line.ppm|with blank.ppm|" ] || fail "second: blended $(pairs)"
find work/mixed -mindepth 1 -printf "%i %P\n" | sort | grep -F -x -v -f - inodes > changed
[ ! -s changed ] || fail "second: replaced $(head -n 3 changed)"

# Run again with everything made, as more tasks than pairs: no blend, and
# each task says why, with status 0: 13 files of day, the 12 pairs and the
# lone file, so the last two tasks have no share.
made third 0-14
[ ! -e calls ] || fail "third: blended $(pairs)"
[ "$(cat log/* | LC_ALL=C sort | uniq -c | sed 's/^ *//')" = "1 blend-batch.sh: lone.ppm: no night/lone.ppm, so not blended
12 blend-batch.sh: nothing to blend: every output is there already
2 blend-batch.sh: nothing to blend: no pairs" ] || fail "third: the tasks printed: $(cat log/*)"
[ "$(cat log/13.out log/14.out)" = "blend-batch.sh: nothing to blend: no pairs${nl}blend-batch.sh: nothing to blend: no pairs" ] ||
    fail "third: the tasks without a share printed: $(cat log/13.out log/14.out)"

# An array whose ids are not a range cannot be shared out by place: every
# task stops, saying so, before it blends anything.
rm work/mixed/frame-01.ppm
submit 1,2,5
[ $status -ne 0 ] || fail "sparse: status 0"
want="blend.sbatch: --array must be a range, such as 0-49 or 1-99:2, not 3 ids from 1 to 5"
[ "$(cat log/1.out)" = "$want" ] && [ "$(cat log/2.out)" = "$want" ] && [ "$(cat log/5.out)" = "$want" ] ||
    fail "sparse: the tasks printed: $(cat log/*)"
[ ! -e calls ] && [ ! -e work/mixed/frame-01.ppm ] || fail "sparse: blended $(pairs)"

# A name with a tab, which a list cannot hold, stops every task before it
# blends anything.
tab=$(printf '\t')
image 98 > "work/day/tab${tab}name.ppm"
image 99 > "work/night/tab${tab}name.ppm"
submit 0-1
[ $status -ne 0 ] || fail "tab: status 0"
want="blend.sbatch: a list cannot hold a name with a tab: day/tab${tab}name.ppm"
[ "$(cat log/0.out)" = "$want" ] && [ "$(cat log/1.out)" = "$want" ] || fail "tab: the tasks printed: $(cat log/*)"
[ ! -e calls ] && [ ! -e work/mixed/frame-01.ppm ] || fail "tab: blended $(pairs)"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    tail -n 20 "$s/log/ctld.log" "$s/log/d.log"
    exit 1
fi
echo "blend-batch under Slurm: all checks passed"
