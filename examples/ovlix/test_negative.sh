#!/bin/sh
# Installs the library's two components from a build into a scratch prefix,
# builds negative.cpp and its C twin negative.c against that install alone,
# once through pkg-config and once through find_package, and the C one once
# more linked statically with the archive, and runs them all: the negatives
# of a graymap, a bitmap, a 16-bit pixmap and standard input, byte for byte,
# and the reports of a missing file, a full disk and a wrong command line,
# word for word. Skipped (status 77) where pkg-config is missing, unless CI
# is set.
#
# usage: test_negative.sh BUILD_DIR SCRATCH_DIR VERSION LIBDIR CC CXX [FLAG...]
# VERSION is the library's (ppm.h's OVLIX_VERSION_STRING), whose major
# number is the soname's. FLAGs go to the compilers and the linkers, such as
# a sanitizer's; with FLAGs the static link is left out, as sanitizers'
# runtimes need the loader.
set -u
build=$1 dir=$2 version=$3 libdir=$4 cc=$5 cxx=$6
shift 6
soname=libovlix.so.${version%%.*}
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

if ! command -v pkg-config > /dev/null; then
    case ${CI:-} in
    "" | false | 0)
        echo "pkg-config is not installed: skipped"
        exit 77
        ;;
    esac
    echo "FAILED: pkg-config is not installed"
    exit 1
fi

rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
prefix=$dir/prefix
for component in ovlix ovlix_dev; do
    cmake --install "$build" --prefix "$prefix" --component "$component" > /dev/null ||
        { echo "FAILED: cmake --install --component $component"; exit 1; }
done
# The manual pages are checked by the library_pages test; here, that they
# are there.
found=$(cd "$prefix" && find . ! -type d ! -path "./share/man/man3/*" | sort | tr '\n' ' ')
case $found in
"./include/ovlix/ppm.h ./$libdir/cmake/ovlix/ovlixConfig.cmake ./$libdir/cmake/ovlix/ovlixConfigVersion.cmake ./$libdir/cmake/ovlix/ovlixTargets-"*".cmake ./$libdir/cmake/ovlix/ovlixTargets.cmake ./$libdir/libovlix.a ./$libdir/libovlix.so ./$libdir/$soname ./$libdir/libovlix.so.$version ./$libdir/pkgconfig/ovlix.pc ./share/doc/ovlix/LICENSE ./share/doc/ovlix/examples/CMakeLists.txt ./share/doc/ovlix/examples/negative.c ./share/doc/ovlix/examples/negative.cpp ./share/doc/ovlix/library.md ") ;;
*) fail "installed files are: $found" ;;
esac
[ -f "$prefix/share/man/man3/ovlix.3" ] || fail "no manual page share/man/man3/ovlix.3"
[ "$(readlink "$prefix/$libdir/libovlix.so")" = "$soname" ] &&
    [ "$(readlink "$prefix/$libdir/$soname")" = "libovlix.so.$version" ] ||
    fail "the links are not libovlix.so -> $soname -> libovlix.so.$version"

# A sanitizer's library, written in C++, needs the sanitizer's C++ runtime,
# which clang links into a C program only when asked, and that runtime the
# C++ library.
c_link=
if [ $# -gt 0 ] && "$cc" --version 2> /dev/null | grep -q clang; then
    c_link="-fsanitize-link-c++-runtime -lstdc++"
fi

# Through pkg-config, which looks in the scratch prefix alone; the C program
# as C99 with every warning, which the header must not cause.
PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig
export PKG_CONFIG_LIBDIR
[ "$(pkg-config --modversion ovlix)" = "$version" ] || fail "pkg-config --modversion ovlix"
mkdir pc
# shellcheck disable=SC2046 # pkg-config's flags are words
"$cxx" -std=c++17 "$@" -o pc/negative "$here/negative.cpp" $(pkg-config --cflags --libs ovlix) \
    -Wl,-rpath,"$(pkg-config --variable=libdir ovlix)" || fail "the build of negative.cpp with pkg-config"
# shellcheck disable=SC2046,SC2086 # pkg-config's flags and the link flags are words
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror "$@" $c_link -o pc/negative-c "$here/negative.c" \
    $(pkg-config --cflags --libs ovlix) -Wl,-rpath,"$(pkg-config --variable=libdir ovlix)" ||
    fail "the build of negative.c with pkg-config"

# Linked statically, with the archive and what pkg-config --static adds to
# it: a program that needs no library at run time.
if [ $# -eq 0 ]; then
    mkdir static
    # shellcheck disable=SC2046 # pkg-config's flags are words
    "$cc" -std=c99 -static -o static/negative-c "$here/negative.c" $(pkg-config --static --cflags --libs ovlix) ||
        fail "the static build of negative.c with pkg-config --static"
fi

# Through find_package, with nothing but the prefix named.
cmake -S "$here" -B cmake -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_FLAGS="$*" -DCMAKE_CXX_FLAGS="$*" -DCMAKE_EXE_LINKER_FLAGS="$* $c_link" > cmake-configure.log 2>&1 &&
    cmake --build cmake > cmake-build.log 2>&1 ||
    { cat cmake-configure.log cmake-build.log 2> /dev/null; fail "the build with find_package"; }

# A graymap, a bitmap (1 is black) and a 16-bit pixmap, and what each becomes.
printf 'P2\n3 1\n15\n0 5 15\n' > gray.pgm
printf 'P6\n3 1\n15\n\017\017\017\012\012\012\000\000\000' > gray.want
printf 'P1\n2 1\n1 0\n' > bits.pbm
printf 'P6\n2 1\n1\n\001\001\001\000\000\000' > bits.want
printf 'P6\n1 1\n65535\n\000\000\022\064\377\377' > deep.ppm
printf 'P6\n1 1\n65535\n\377\377\355\313\000\000' > deep.want
printf 'P2\n1 1\n9\n9\n' > bad.pgm

for tool in pc/negative pc/negative-c cmake/negative cmake/negative-c static/negative-c; do
    [ $# -eq 0 ] || [ "${tool%/*}" != static ] || continue
    name=${tool#*/}
    if [ ! -x "$tool" ]; then
        fail "$tool was not built"
        continue
    fi
    if [ "${tool%/*}" = static ]; then
        ! readelf -l "$tool" | grep -q "program interpreter" || fail "$tool is not linked statically"
    else
        loaded=$(ldd "$tool" | sed -n "s/^[[:space:]]*$soname => \(.*\) (0x[0-9a-f]*)\$/\1/p")
        [ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$prefix/$libdir/$soname")" ] ||
            fail "$tool: does not load the installed library: $(ldd "$tool" | grep ovlix)"
    fi
    for image in gray.pgm bits.pbm deep.ppm; do
        "$tool" "$image" > got 2> err || fail "$tool $image: status $?: $(cat err)"
        cmp -s got "${image%.*}.want" || fail "$tool $image: wrong bytes"
    done
    "$tool" - < deep.ppm > got 2> err && cmp -s got deep.want || fail "$tool: standard input"

    # The reports, which end the process as the library's default does; \n
    # in a report is a line feed, and NAME the program's name.
    while IFS='|' read -r args want; do
        # shellcheck disable=SC2086 # the arguments are words
        "$tool" $args > /dev/full 2> err < /dev/null
        status=$?
        want=$(printf '%b' "$want" | sed "s/NAME/$name/g")
        [ $status -eq 1 ] && [ "$(cat err)" = "$want" ] ||
            fail "$tool $args: status $status, said: $(cat err)"
    done << END
nosuch.pgm|NAME: nosuch.pgm: No such file or directory
gray.pgm|NAME: standard output: No space left on device
|usage: NAME IMAGE\nTry 'NAME --help' for more information.
END
done

[ $failures -eq 0 ] || exit 1
echo "built negative.cpp and negative.c with pkg-config and find_package against $prefix;" \
    "all negate and report as expected"
