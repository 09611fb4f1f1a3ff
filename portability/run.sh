#!/usr/bin/env bash
# Same bits everywhere: builds the project natively (x86-64) and runs its
# tests, then runs its in-process tests and the tool on the case set of
# compare.py under qemu, once for each x86-64 copy of the row loops that this
# processor does not take (see clone_runs); builds the project for aarch64
# and for big-endian s390x with Debian's cross compilers, runs the whole test
# suite of each cross build under qemu user emulation, and runs both cross
# builds of the tool on one set of images, factors and failures, comparing
# every byte of output, every message and every exit status with the native
# build's. Then cross-builds the tool and its library for 64-bit Windows with
# mingw-w64 and runs it under wine through the same comparison, plus wildcard
# operands, which its start-up expands. Without a working wine the Windows
# runs are skipped, except in CI (CI set), where that is a failure.
#
# usage: portability/run.sh [BUILD_ROOT]   (default: build-portability)
# Needs: g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user
#        g++-mingw-w64-x86-64 wine64 googletest cmake python3
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build-portability}")
jobs=$(nproc 2> /dev/null || echo 2)

missing=()
for tool in aarch64-linux-gnu-g++ s390x-linux-gnu-g++ x86_64-w64-mingw32-g++ \
    qemu-aarch64 qemu-s390x qemu-x86_64 cmake python3; do
    command -v "$tool" > /dev/null || missing+=("$tool")
done
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(/usr/src/googletest)
if [ ${#missing[@]} -gt 0 ]; then
    echo "portability: missing ${missing[*]}; install with" >&2
    echo "  apt-get install --no-install-recommends g++-aarch64-linux-gnu" \
        "g++-s390x-linux-gnu qemu-user g++-mingw-w64-x86-64 googletest" >&2
    exit 1
fi

# Prints how long the step took, after its own output.
step() {
    local name=$1 start=$SECONDS
    shift
    echo "== $name"
    "$@"
    echo "== $name: done in $((SECONDS - start)) s"
}

configure_and_build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$out/$dir" -DCMAKE_BUILD_TYPE=Release -DFADEBLEND_WERROR=ON "$@" \
        > "$out/$dir.configure.log" || { cat "$out/$dir.configure.log"; return 1; }
    cmake --build "$out/$dir" -j "$jobs" > "$out/$dir.build.log" ||
        { cat "$out/$dir.build.log"; return 1; }
}

native() {
    configure_and_build native
    ctest --test-dir "$out/native" -j "$jobs" --output-on-failure
}

# The native build holds three copies of each row loop (see ovlix/clones.h):
# for AVX-512, for AVX2 and for any x86-64; the loader picks the widest the
# processor has, and this one likely runs the first only. qemu emulates
# processors without AVX-512 (its model "max", which has AVX2) and without
# AVX2 ("Nehalem"): on each, the in-process tests of the loops must pass and
# the tool must give the native run's output on the whole case set. A probe
# run first makes sure that each model takes the copy meant: qemu's log names
# the function of each block of code it translates, and the copies are named
# by the level they were compiled for (GCC's arch_x86_64_v3, clang's avx2).
clone_runs() {
    local bin="$out/native/fadeblend/fadeblend" model want taken test
    printf 'P6\n64 2\n65535\n%768s' '' > "$out/probe.ppm"
    for model_want in max:AVX2 Nehalem:x86-64; do
        model=${model_want%%:*} want=${model_want#*:}
        qemu-x86_64 -cpu "$model" -d in_asm -D "$out/copies-$model.log" \
            "$bin" 0.5 "$out/probe.ppm" "$out/probe.ppm" > /dev/null
        taken=$(grep -o '^IN: .*' "$out/copies-$model.log" | sed -nE \
            -e 's/.*\.(arch_x86_64_v4|avx512bw)(\.[0-9]+)?$/AVX-512/p' \
            -e 's/.*\.(arch_x86_64_v3|avx2)(\.[0-9]+)?$/AVX2/p' \
            -e 's/.*\.default(\.[0-9]+)?$/x86-64/p' | sort -u | tr '\n' ' ')
        if [ "$taken" != "$want " ]; then
            echo "portability: under qemu -cpu $model the row loops ran the copies for" \
                "'${taken% }', not for $want only" >&2
            return 1
        fi
        echo "qemu -cpu $model: the row loops run their $want copies"
        for test in blend_test ovlix_test; do
            qemu-x86_64 -cpu "$model" "$out/native/tests/$test" --gtest_brief=1
        done
        python3 "$root/portability/compare.py" "$out/compare-x86-64-$model" "$bin" -- \
            qemu-x86_64 -cpu "$model" "$bin"
    done
}

# CMAKE_PROJECT_fadeblend_INCLUDE builds GoogleTest for the target.
cross_linux() {
    local arch=$1
    configure_and_build "$arch" \
        -DCMAKE_TOOLCHAIN_FILE="$root/portability/$arch-linux-gnu.cmake" \
        -DCMAKE_PROJECT_fadeblend_INCLUDE="$root/portability/cross.cmake"
    file -b "$out/$arch/fadeblend/fadeblend" 2> /dev/null | cut -d, -f1-2 || true
    ctest --test-dir "$out/$arch" -j "$jobs" --output-on-failure
    python3 "$root/portability/compare.py" "$out/compare-$arch" \
        "$out/native/fadeblend/fadeblend" -- \
        "qemu-$arch" -L "/usr/$arch-linux-gnu" "$out/$arch/fadeblend/fadeblend"
}

# Whether this is a CI run: CI must run every build it makes, so a missing or
# broken wine fails it instead of being skipped.
in_ci() {
    case ${CI:-} in "" | false | 0) return 1 ;; esac
}

# Starts one wine server for all the runs (portability/wine.sh keeps wine's
# prefix and home in the build folder). Returns 1, saying why in
# wine_missing, when wine is not installed or cannot start a program.
wine_start() {
    local status=0 start=$SECONDS
    # A server of this prefix can only be left from an earlier run.
    "${wine[@]}" --server -k 2> /dev/null || status=$?
    if [ $status -eq 127 ]; then
        wine_missing="wine64 is not installed"
        return 1
    fi
    "${wine[@]}" --server -p || true
    trap wine_stop EXIT
    # The first run also starts wine's services, which keep the streams it
    # was given open; so it must not be one whose output is being read.
    if ! "${wine[@]}" "$out/windows/fadeblend/fadeblend.exe" --version; then
        wine_missing="wine cannot start a program here"
        wine_stop
        return 1
    fi
    echo "wine started in $((SECONDS - start)) s"
}

wine_stop() {
    "${wine[@]}" --server -k 2> /dev/null || true
}

# Builds fadeblend.exe with mingw-w64 and runs it under wine on the case set,
# with the wildcard cases its start-up expands: every output byte, message
# and exit status must be the native build's.
windows() {
    cmake -S "$root" -B "$out/windows" -DCMAKE_BUILD_TYPE=Release -DFADEBLEND_WERROR=ON \
        -DBUILD_TESTING=OFF -DCMAKE_TOOLCHAIN_FILE="$root/portability/x86_64-w64-mingw32.cmake" \
        > "$out/windows.configure.log" || { cat "$out/windows.configure.log"; return 1; }
    cmake --build "$out/windows" -j "$jobs" --target fadeblend > "$out/windows.build.log" \
        || { cat "$out/windows.build.log"; return 1; }
    file -b "$out/windows/fadeblend/fadeblend.exe" 2> /dev/null || ls -l "$out/windows/fadeblend/fadeblend.exe"

    if ! wine_start; then
        if in_ci; then
            echo "portability: FAILED: $wine_missing, so the Windows build cannot be run;" \
                "CI installs wine64 (see .ci/run)" >&2
            return 1
        fi
        echo "portability: SKIPPED the Windows runs: $wine_missing" \
            "(apt-get install --no-install-recommends wine64); CI fails here"
        windows_result="built, not run ($wine_missing)"
        return
    fi
    local status=0
    python3 "$root/portability/compare.py" --wildcards "$out/compare-windows" \
        "$out/native/fadeblend/fadeblend" -- "${wine[@]}" "$out/windows/fadeblend/fadeblend.exe" ||
        status=1
    wine_stop
    windows_result="identical under wine, wildcard operands included"
    return $status
}

mkdir -p "$out"
wine=("$root/portability/wine.sh" "$out")
windows_result=
start=$SECONDS
step "native x86-64 build and tests" native
step "x86-64 copies of the row loops for AVX2 and without, tests and comparison under qemu" \
    clone_runs
step "aarch64 build, tests and comparison under qemu" cross_linux aarch64
step "s390x (big-endian) build, tests and comparison under qemu" cross_linux s390x
step "Windows x86-64 build with mingw-w64, compared under wine" windows
echo "portability: x86-64 (each copy of its row loops), aarch64 and s390x give identical" \
    "output; Windows:" \
    "$windows_result; $((SECONDS - start)) s in all"
