#!/usr/bin/env bash
# Same bits everywhere: builds the project natively (x86-64), for aarch64
# and for big-endian s390x with Debian's cross compilers, runs the whole test
# suite of each cross build under qemu user emulation, and runs both cross
# builds of the tool on one set of images, factors and failures, comparing
# every byte of output, every message and every exit status with the native
# build's. Then cross-builds the tool and its library for 64-bit Windows with
# mingw-w64, and where wine is installed runs that build through the same
# comparison of output bytes.
#
# usage: portability/run.sh [BUILD_ROOT]   (default: build-portability)
# Needs: g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user
#        g++-mingw-w64-x86-64 googletest cmake python3
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build-portability}")
jobs=$(nproc 2> /dev/null || echo 2)

missing=()
for tool in aarch64-linux-gnu-g++ s390x-linux-gnu-g++ x86_64-w64-mingw32-g++ \
    qemu-aarch64 qemu-s390x cmake python3; do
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

windows() {
    cmake -S "$root" -B "$out/windows" -DCMAKE_BUILD_TYPE=Release -DFADEBLEND_WERROR=ON \
        -DBUILD_TESTING=OFF -DCMAKE_TOOLCHAIN_FILE="$root/portability/x86_64-w64-mingw32.cmake" \
        > "$out/windows.configure.log" || { cat "$out/windows.configure.log"; return 1; }
    cmake --build "$out/windows" -j "$jobs" --target fadeblend > "$out/windows.build.log" \
        || { cat "$out/windows.build.log"; return 1; }
    file -b "$out/windows/fadeblend/fadeblend.exe" 2> /dev/null || ls -l "$out/windows/fadeblend/fadeblend.exe"

    # Where wine is installed (package wine64), the Windows build runs too:
    # every output byte and exit status must match. Its messages differ by
    # design (fadeblend.exe, CR LF), so they are only counted.
    local wine
    wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
    if [ ! -x "$wine" ]; then
        echo "wine64 is not installed: the Windows build was built, not run"
        windows_result="built (not run: wine64 is not installed)"
        return
    fi
    export WINEPREFIX="$out/wine" WINEDEBUG=-all
    mkdir -p "$WINEPREFIX"
    # One wine server for all the runs, rather than one for each; a server
    # of this prefix can only be left from an earlier run of this script.
    local server status=0
    server=$(dirname "$wine")/wineserver
    "$server" -k 2> /dev/null || true
    "$server" -p || true
    # The first run also starts wine's services, which keep the streams it
    # was given open; so it must not be one whose output is being read.
    if ! "$wine" "$out/windows/fadeblend/fadeblend.exe" --version; then
        echo "wine cannot start a program here: the Windows build was built, not run"
        windows_result="built (not run: wine does not work here)"
        "$server" -k || true
        return
    fi
    windows_result="built, and under wine gives the same output bytes and exit statuses"
    python3 "$root/portability/compare.py" --output-only "$out/compare-windows" \
        "$out/native/fadeblend/fadeblend" -- "$wine" "$out/windows/fadeblend/fadeblend.exe" ||
        status=1
    "$server" -k || true
    return $status
}

mkdir -p "$out"
windows_result=
start=$SECONDS
step "native x86-64 build and tests" native
step "aarch64 build, tests and comparison under qemu" cross_linux aarch64
step "s390x (big-endian) build, tests and comparison under qemu" cross_linux s390x
step "Windows x86-64 build with mingw-w64 (run under wine where installed)" windows
echo "portability: x86-64, aarch64 and s390x give identical output; Windows:" \
    "$windows_result; $((SECONDS - start)) s in all"
