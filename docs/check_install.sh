#!/bin/sh
# Installs the build into a scratch prefix and checks what lands there: the
# tool in bin, the manual page in share/man/man1, nothing else; then runs
# the installed tool.
#
# usage: check_install.sh BUILD_DIR PREFIX VERSION
# EMULATOR, when set, is the command that runs the target's programs.
set -eu
build=$1 prefix=$2 version=$3
fail() { echo "check_install: $*" >&2; exit 1; }

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" > /dev/null

found=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
case $found in
"./bin/fadeblend ./share/doc/fadeblend/LICENSE ./share/man/man1/fadeblend.1 ") ;;
*) fail "installed files are: $found" ;;
esac
grep -q "^\.TH FADEBLEND 1 .*\"fadeblend $version\"" "$prefix/share/man/man1/fadeblend.1" ||
    fail "the installed page does not carry version $version"
if command -v man > /dev/null; then
    [ "$(man --manpath="$prefix/share/man" -w fadeblend)" = "$prefix/share/man/man1/fadeblend.1" ] ||
        fail "man does not find the installed page"
fi

# ${EMULATOR} is left unquoted: it is a command and its arguments.
tool=$prefix/bin/fadeblend
[ "$(${EMULATOR:-} "$tool" --version)" = "fadeblend $version" ] ||
    fail "--version does not print fadeblend $version"

# Two pixels each; at 0.5 the mean of 0 and 255 rounds down to 127, and
# 10 and 11 give 10.
printf 'P6\n2 1\n255\n\000\012\377\377\013\000' > "$prefix/a.ppm"
printf 'P6\n2 1\n255\n\377\013\000\000\012\377' > "$prefix/b.ppm"
printf 'P6\n2 1\n255\n\177\012\177\177\012\177' > "$prefix/want.ppm"
${EMULATOR:-} "$tool" 0.5 "$prefix/a.ppm" "$prefix/b.ppm" > "$prefix/got.ppm" ||
    fail "the installed tool failed"
cmp "$prefix/want.ppm" "$prefix/got.ppm" || fail "the installed tool blended wrongly"
echo "installed and ran: $found"
