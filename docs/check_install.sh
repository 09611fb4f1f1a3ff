#!/bin/sh
# Installs the build into a scratch prefix and checks what lands there: the
# tool in bin, the manual page in share/man/man1, the licence and the two
# example scripts, executable, in share/doc/fadeblend, nothing else; then
# runs the installed tool, and the installed crossfade.sh with it.
#
# usage: check_install.sh BUILD_DIR PREFIX VERSION
# EMULATOR, when set, is the command that runs the target's programs.
set -eu
build=$1 prefix=$2 version=$3
fail() { echo "check_install: $*" >&2; exit 1; }

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" > /dev/null

found=$(cd "$prefix" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
case $found in
"./bin/fadeblend ./share/doc/fadeblend/LICENSE ./share/doc/fadeblend/examples/blend-batch-worker.sh ./share/doc/fadeblend/examples/blend-batch.sh ./share/doc/fadeblend/examples/blend-png.sh ./share/doc/fadeblend/examples/common.sh ./share/doc/fadeblend/examples/crossfade.sh ./share/man/man1/fadeblend.1 ") ;;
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

examples=$prefix/share/doc/fadeblend/examples
[ -x "$examples/crossfade.sh" ] && [ -x "$examples/blend-png.sh" ] && [ -x "$examples/blend-batch.sh" ] && [ -x "$examples/blend-batch-worker.sh" ] ||
    fail "the installed examples are not executable"
# The installed crossfade.sh, run as it is, finds the installed tool on PATH;
# its middle frame of three is the blend at 0.5. A cross build's tool needs
# the emulator, which the script cannot add.
if [ -z "${EMULATOR:-}" ]; then
    PATH=$prefix/bin:$PATH "$examples/crossfade.sh" "$prefix/a.ppm" "$prefix/b.ppm" 3 "$prefix/frames" ||
        fail "the installed crossfade.sh failed"
    cmp "$prefix/want.ppm" "$prefix/frames/frame-001.ppm" || fail "the installed crossfade.sh blended wrongly"
fi
echo "installed and ran: $found"
