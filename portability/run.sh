#!/usr/bin/env bash
# Same bits everywhere: builds the tool natively (x86-64), then checks it
# against that build on other processors and on Windows, by target:
#  x86-64   the native build's copies of the row loops that this processor
#           does not take, under qemu (see clone_runs): their in-process
#           tests, and the tool on the case set of compare.py;
#  arm64, armhf, i386, ppc64el, riscv64, s390x (Debian's names; see the
#           table below): a build with Debian's cross compiler, its test
#           suite under qemu user emulation but for the tests of the example
#           scripts (label script), whose behaviour does not depend on the
#           processor and which make check runs natively, and the tool on
#           the case set, every byte of output, every message and every exit
#           status compared with the native build's;
#  windows  the tool and its library cross-built for 64-bit Windows with
#           mingw-w64 and run under wine through the same comparison, plus
#           wildcard operands, which its start-up expands; -w takes the
#           fadeblend.exe of a mingw-w64 build made already, such as make
#           package-win64's, instead of building another. Without a working
#           wine the Windows runs are skipped, except in CI (CI set), where
#           that is a failure.
# Each build treats warnings as errors. The native test suite is make
# check's; here the native build is the reference.
#
# usage: portability/run.sh [-o BUILD_ROOT] [-w WINDOWS_BUILD] [TARGET...]
#   BUILD_ROOT: default build-portability; WINDOWS_BUILD: a build folder of
#   the mingw-w64 toolchain (portability/x86_64-w64-mingw32.cmake) whose
#   fadeblend/fadeblend.exe the target windows runs; TARGET: default all of
#   the above
#   (an architecture may also be named by its triple's processor: aarch64,
#   arm, i686, powerpc64le)
# Needs: qemu-user cmake python3 googletest, g++-TRIPLE for each
#        architecture, g++-mingw-w64-x86-64 and wine64 for windows
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2> /dev/null || echo 2)

# Debian's name for each architecture, its GNU triple (the prefix of the
# cross compiler, which Debian's g++-TRIPLE installs, and the folder
# /usr/TRIPLE of the target's libraries), qemu's user emulator for it, and
# what it tries that the others do not.
cross_table=(
    "arm64   aarch64-linux-gnu     qemu-aarch64 64-bit ARM: unsigned char"
    "armhf   arm-linux-gnueabihf   qemu-arm     32-bit ARM: 32-bit size_t and off_t, unsigned char"
    "i386    i686-linux-gnu        qemu-i386    32-bit x86: 32-bit size_t and off_t, x87 floating point"
    "ppc64el powerpc64le-linux-gnu qemu-ppc64le 64-bit POWER: unsigned char"
    "riscv64 riscv64-linux-gnu     qemu-riscv64 64-bit RISC-V: unsigned char"
    "s390x   s390x-linux-gnu       qemu-s390x   64-bit IBM Z: big-endian, unsigned char"
)
all_targets=(x86-64)
for row in "${cross_table[@]}"; do
    read -r name _ <<< "$row"
    all_targets+=("$name")
done
all_targets+=(windows)

# The table's row of an architecture, by Debian's name or the triple's
# processor; fails on any other name.
cross_row() {
    local row name triple
    for row in "${cross_table[@]}"; do
        read -r name triple _ <<< "$row"
        if [ "$1" = "$name" ] || [ "$1" = "${triple%%-*}" ]; then
            echo "$row"
            return
        fi
    done
    return 1
}

out=$root/build-portability windows_build=
while [ "${1:-}" = -o ] || [ "${1:-}" = -w ]; do
    [ $# -ge 2 ] || { echo "usage: portability/run.sh [-o BUILD_ROOT] [-w WINDOWS_BUILD] [TARGET...]" >&2; exit 2; }
    case $1 in
    -o) out=$2 ;;
    -w) windows_build=$(realpath -m "$2") ;;
    esac
    shift 2
done
out=$(realpath -m "$out")
targets=()
for target in "${@:-${all_targets[@]}}"; do
    case $target in
    x86-64 | windows) targets+=("$target") ;;
    *)
        if ! row=$(cross_row "$target"); then
            echo "portability: no target $target; the targets are: ${all_targets[*]}" >&2
            exit 2
        fi
        read -r name _ <<< "$row"
        targets+=("$name")
        ;;
    esac
done

missing=() packages=(qemu-user)
for tool in cmake python3 qemu-x86_64; do
    command -v "$tool" > /dev/null || missing+=("$tool")
done
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(/usr/src/googletest) packages+=(googletest)
for target in "${targets[@]}"; do
    case $target in
    x86-64) ;;
    windows)
        command -v x86_64-w64-mingw32-g++ > /dev/null ||
            missing+=(x86_64-w64-mingw32-g++) packages+=(g++-mingw-w64-x86-64)
        ;;
    *)
        read -r _ triple emulator _ <<< "$(cross_row "$target")"
        command -v "$triple-g++" > /dev/null || missing+=("$triple-g++") packages+=("g++-$triple")
        command -v "$emulator" > /dev/null || missing+=("$emulator")
        ;;
    esac
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "portability: missing ${missing[*]}; install with" >&2
    echo "  apt-get install --no-install-recommends ${packages[*]}" >&2
    exit 1
fi

# CPU time, in clock ticks, of the children this shell has waited for.
children_cpu() {
    local fields
    read -r fields < /proc/$$/stat
    # The fields after the program's name, from the third, state, on: the
    # 16th and 17th are the children's user and system time.
    read -r -a fields <<< "${fields##*) }"
    echo $((fields[13] + fields[14]))
}

# Runs a step and prints how long it took, wall and CPU, after its own
# output; keeps that line for the summary.
step() {
    local name=$1 start=$SECONDS cpu_start
    cpu_start=$(children_cpu)
    shift
    echo "== $name"
    "$@"
    local cpu=$((($(children_cpu) - cpu_start) / $(getconf CLK_TCK)))
    summary+=("$name: $((SECONDS - start)) s wall, $cpu s CPU")
    echo "== ${summary[-1]}"
}

configure_and_build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$out/$dir" -DCMAKE_BUILD_TYPE=Release -DFADEBLEND_WERROR=ON "$@" \
        > "$out/$dir.configure.log" || { cat "$out/$dir.configure.log"; return 1; }
    cmake --build "$out/$dir" -j "$jobs" > "$out/$dir.build.log" ||
        { cat "$out/$dir.build.log"; return 1; }
}

# The reference: the tool, and the in-process tests of clone_runs when it
# runs.
native() {
    local build=(fadeblend)
    case " ${targets[*]} " in *" x86-64 "*) build+=(blend_test ovlix_test) ;; esac
    cmake -S "$root" -B "$out/native" -DCMAKE_BUILD_TYPE=Release -DFADEBLEND_WERROR=ON \
        > "$out/native.configure.log" || { cat "$out/native.configure.log"; return 1; }
    cmake --build "$out/native" -j "$jobs" --target "${build[@]}" > "$out/native.build.log" ||
        { cat "$out/native.build.log"; return 1; }
}

# The native build holds three copies of each row loop (see common/clones.h):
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

# Builds for the architecture of Debian's name $1, runs its whole test
# suite under qemu and the tool on the case set beside the native build.
# CMAKE_PROJECT_fadeblend_INCLUDE builds GoogleTest for the target.
cross_linux() {
    local arch=$1 triple emulator
    read -r _ triple emulator _ <<< "$(cross_row "$arch")"
    configure_and_build "$arch" \
        -DCMAKE_TOOLCHAIN_FILE="$root/portability/linux-cross.cmake" \
        -DFADEBLEND_TRIPLE="$triple" -DFADEBLEND_EMULATOR="$emulator" \
        -DCMAKE_PROJECT_fadeblend_INCLUDE="$root/portability/cross.cmake"
    file -b "$out/$arch/fadeblend/fadeblend" 2> /dev/null | cut -d, -f1-2 || true
    ctest --test-dir "$out/$arch" -j "$jobs" --output-on-failure -LE '^script$'
    python3 "$root/portability/compare.py" "$out/compare-$arch" \
        "$out/native/fadeblend/fadeblend" -- \
        "$emulator" -L "/usr/$triple" "$out/$arch/fadeblend/fadeblend"
}

# Whether this is a CI run: CI must run every build it makes, so a missing or
# broken wine fails it instead of being skipped.
in_ci() {
    case ${CI:-} in "" | false | 0) return 1 ;; esac
}

# wine_start EXE: starts one wine server for all the runs, and EXE once
# (portability/wine.sh keeps wine's prefix and home in the build folder).
# Returns 1, saying why in wine_missing, when wine is not installed or
# cannot start a program.
wine_start() {
    local exe=$1 status=0 start=$SECONDS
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
    if ! "${wine[@]}" "$exe" --version; then
        wine_missing="wine cannot start a program here"
        wine_stop
        return 1
    fi
    echo "wine started in $((SECONDS - start)) s"
}

wine_stop() {
    "${wine[@]}" --server -k 2> /dev/null || true
}

# Builds fadeblend.exe with mingw-w64, or takes the one of WINDOWS_BUILD, and
# runs it under wine on the case set, with the wildcard cases its start-up
# expands: every output byte, message and exit status must be the native
# build's.
windows() {
    local exe=$out/windows/fadeblend/fadeblend.exe
    if [ -n "$windows_build" ]; then
        exe=$windows_build/fadeblend/fadeblend.exe
        # Only a build of the mingw-w64 toolchain will do: an older
        # fadeblend.exe left in the folder by another one must not.
        if ! grep -q -F "x86_64-w64-mingw32.cmake" "$windows_build/CMakeCache.txt" 2> /dev/null ||
            [ ! -f "$exe" ]; then
            echo "portability: $windows_build is not a mingw-w64 build holding fadeblend/fadeblend.exe" >&2
            return 1
        fi
        echo "the fadeblend.exe of $windows_build"
    else
        cmake -S "$root" -B "$out/windows" -DCMAKE_BUILD_TYPE=Release -DFADEBLEND_WERROR=ON \
            -DBUILD_TESTING=OFF -DCMAKE_TOOLCHAIN_FILE="$root/portability/x86_64-w64-mingw32.cmake" \
            > "$out/windows.configure.log" || { cat "$out/windows.configure.log"; return 1; }
        cmake --build "$out/windows" -j "$jobs" --target fadeblend > "$out/windows.build.log" \
            || { cat "$out/windows.build.log"; return 1; }
    fi
    file -b "$exe" 2> /dev/null || ls -l "$exe"

    if ! wine_start "$exe"; then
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
        "$out/native/fadeblend/fadeblend" -- "${wine[@]}" "$exe" ||
        status=1
    wine_stop
    windows_result="identical under wine, wildcard operands included"
    return $status
}

mkdir -p "$out"
wine=("$root/portability/wine.sh" "$out")
windows_result=
summary=()
start=$SECONDS
cpu_start=$(children_cpu)
step "native x86-64 build, the reference" native
for target in "${targets[@]}"; do
    case $target in
    x86-64)
        step "x86-64 copies of the row loops for AVX2 and without, tests and comparison under qemu" \
            clone_runs
        ;;
    windows)
        step "Windows x86-64 build with mingw-w64, compared under wine" windows
        summary[-1]+="; $windows_result"
        ;;
    *)
        read -r _ triple _ what <<< "$(cross_row "$target")"
        step "$target ($triple, $what) build, tests and comparison under qemu" \
            cross_linux "$target"
        ;;
    esac
done
echo "portability: every build tried gives the native build's output:"
printf '  %s\n' "${summary[@]}"
echo "  in all: $((SECONDS - start)) s wall," \
    "$((($(children_cpu) - cpu_start) / $(getconf CLK_TCK))) s CPU"
