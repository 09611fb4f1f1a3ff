#!/bin/sh
# The check at exit in a C program whose standard error has a full buffer of
# its own (tests/c_host.c): standard output is /dev/full, which refuses what
# is left to write when the program returns, the image's pending rows or the
# program's own text. The report must reach standard error, whose buffer
# _Exit would drop unflushed, and the status must be 1. And a handler of the
# program's own, set with atexit before ppm_init and so run after the
# library's check, still writes to standard output.
#
# usage: check_c_host_exit.sh C_HOST
set -u
[ $# -eq 1 ] || { echo "usage: check_c_host_exit.sh C_HOST" >&2; exit 2; }
host=$1
if [ ! -w /dev/full ]; then
    echo "no /dev/full: skipped"
    exit 77
fi
failures=0
for mode in unfinished text; do
    errors=$("$host" "$mode" 2>&1 > /dev/full)
    status=$?
    want="c_host: standard output: No space left on device"
    if [ $status -eq 1 ] && [ "$errors" = "$want" ]; then
        echo "c_host $mode > /dev/full: status 1, $want"
    else
        echo "FAILED: c_host $mode > /dev/full: status $status, standard error: $errors"
        failures=$((failures + 1))
    fi
done
out=$("$host" atexit)
status=$?
want="said before exit
said at exit"
if [ $status -eq 0 ] && [ "$out" = "$want" ]; then
    echo "c_host atexit: status 0, its handler's line after its own"
else
    echo "FAILED: c_host atexit: status $status, standard output: $out"
    failures=$((failures + 1))
fi
[ $failures -eq 0 ]
