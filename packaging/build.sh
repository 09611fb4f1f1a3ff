#!/bin/sh
# build.sh FOLDER GENERATOR [CMAKE_OPTION...]: configures and builds the
# project in FOLDER with the options given, without the tests, which builds
# the tool and its documents alone; lets CPack's GENERATOR make the
# package from the install rules, and copies the package into FOLDER's
# parent. `make package` runs it once per package, each in its own folder,
# since each package needs a build of its own (the tarball's binary is linked
# statically, the Debian package's against the shared runtime).
set -eu
[ $# -ge 2 ] || { echo "usage: build.sh FOLDER GENERATOR [CMAKE_OPTION...]" >&2; exit 1; }
mkdir -p "$1"
folder=$(cd "$1" && pwd) generator=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

cmake -S "$here/.." -B "$folder" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@"
cmake --build "$folder" -j "${JOBS:-2}"
# A package left from an earlier run must not be copied up as this one's.
rm -rf "$folder/packages"
(cd "$folder" && cpack -G "$generator" -B "$folder/packages")
for package in "$folder"/packages/fadeblend* "$folder"/packages/libovlix*; do
    [ -f "$package" ] || continue
    cp "$package" "$folder/.."
    echo "built $(dirname "$folder")/$(basename "$package")"
done
