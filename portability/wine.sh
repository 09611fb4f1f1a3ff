#!/bin/sh
# wine.sh FOLDER [--server] ARGUMENT...: runs wine64 (or, with --server, its
# wineserver) with the arguments, its prefix in FOLDER/wine, its home in
# FOLDER/wine-home and its temporary files in FOLDER/wine-tmp. The prefix,
# the Windows system folder, is made by the first run and kept for the next.
# Wine writes into its home folder and the XDG folders under it, never into
# the user's own nor into /tmp. No desktop entries, no offer to install Mono
# or Gecko, no display: the programs run here are console programs. Exits
# with status 127 when wine64 is not installed (Debian's package wine64).
set -eu
[ $# -ge 2 ] || { echo "usage: wine.sh FOLDER [--server] ARGUMENT..." >&2; exit 2; }
folder=$1
shift
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
if [ ! -x "$wine" ]; then
    echo "wine.sh: wine64 is not installed" >&2
    exit 127
fi
if [ "$1" = --server ]; then
    shift
    wine=$(dirname "$wine")/wineserver
fi
mkdir -p "$folder/wine" "$folder/wine-home" "$folder/wine-tmp"
folder=$(cd "$folder" && pwd)
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$folder/wine" WINEDEBUG=-all HOME="$folder/wine-home"
# Wine's temporary folder (wine-XXXXXX, which it leaves) in FOLDER too.
export TMPDIR="$folder/wine-tmp"
export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
exec "$wine" "$@"
