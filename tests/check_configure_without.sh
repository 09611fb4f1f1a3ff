#!/bin/sh
# Configures the project into a scratch folder as on a machine without
# GoogleTest and Python 3, with CI=false: configuring must go on, with
# warnings that stay warnings, say in one line for each package which tests
# it leaves out, and register those tests as skipped, so that ctest names
# them. Only the configure step runs: a test program that needs either
# package and is not left out fails it already, when its targets are
# generated.
#
# usage: check_configure_without.sh CMAKE SOURCE_DIR SCRATCH_DIR PROGRAMS [CMAKE_OPTION...]
# PROGRAMS: the GoogleTest programs that tests/CMakeLists.txt defines,
# separated by commas.
set -u
cmake=$1 source=$2 dir=$3 programs=$4
shift 4
fail() { echo "FAILED: $*"; exit 1; }
[ -n "$programs" ] || fail "no GoogleTest programs were named"

rm -rf "$dir" "$dir.log"
# CI requires both packages; this is a configure where neither is found,
# with CI set as a user turns it off.
"$cmake" -E env CI=false "$cmake" -S "$source" -B "$dir" "$@" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON \
    > "$dir.log" 2>&1 || fail "configuring failed: $(cat "$dir.log")"
while read -r line; do
    [ "$(grep -cxF -- "$line" "$dir.log")" -eq 1 ] || fail "configuring did not say once: $line"
done << LINES
-- GoogleTest not found (Debian: libgtest-dev): $(echo "$programs" | sed 's/,/, /g') are left out
-- Python 3 not found (Debian: python3): the man_page, blends_png, library_pages, library_ctypes and library_numpy tests are left out
LINES
! grep -q "CMake Warning\|CMake Error" "$dir.log" || fail "configuring warned: $(cat "$dir.log")"
grep -qx "FADEBLEND_WERROR:BOOL=OFF" "$dir/CMakeCache.txt" || fail "warnings are errors with CI=false"

"$cmake" -E chdir "$dir" ctest -N > "$dir/tests.txt" || fail "ctest -N failed"
for test in $(echo "$programs" | tr , ' ') man_page blends_png library_pages library_ctypes library_numpy install crossfade_example; do
    grep -q "Test *#[0-9]*: $test\$" "$dir/tests.txt" || fail "ctest does not list $test: $(cat "$dir/tests.txt")"
done
echo "configured without GoogleTest and Python 3; left out as skipped: $programs, man_page, blends_png, library_pages, library_ctypes, library_numpy"
