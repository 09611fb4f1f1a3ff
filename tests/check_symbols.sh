#!/bin/sh
# Compares what the built shared library exports with the Debian symbols
# file that its package carries (packaging/libovlix/symbols), by Debian's own
# dpkg-gensymbols: a symbol exported and not listed, or listed and not
# exported, fails. After adding a function, list it there with the first
# package version that has it (docs/packaging.md). Skipped (status 77) where
# dpkg-dev is missing, unless CI is set.
#
# usage: check_symbols.sh LIBRARY SYMBOLS SCRATCH_DIR
set -u
[ $# -eq 3 ] || { echo "usage: check_symbols.sh LIBRARY SYMBOLS SCRATCH_DIR" >&2; exit 2; }
library=$1 symbols=$2 scratch=$3
if ! command -v dpkg-gensymbols > /dev/null; then
    case ${CI:-} in
    "" | false | 0)
        echo "dpkg-gensymbols (dpkg-dev) is not installed: skipped"
        exit 77
        ;;
    esac
    echo "FAILED: dpkg-gensymbols (dpkg-dev) is not installed"
    exit 1
fi
package=$(sed -n '1s/^[^ ]* \([^ ]*\) .*/\1/p' "$symbols")
# A version after every one listed: dpkg-gensymbols calls a listed symbol
# that the library lacks lost only when the version it checks is newer than
# the one the symbol came in (under that version itself, the symbol would
# have come and gone in one release).
version=$(sed -n 's/^ [^ ]* \([^ ]*\)$/\1/p' "$symbols" | sort -V | tail -n 1)+check
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
# -c4: any difference between the file and the library fails.
if (cd "$scratch" && dpkg-gensymbols -c4 -p"$package" -v"$version" -I"$symbols" -e"$library" \
    -O"$scratch/symbols"); then
    echo "$library exports what $symbols lists"
else
    echo "FAILED: $library and $symbols differ (see above)"
    exit 1
fi
