#!/bin/sh
# make-blends-png.sh [FADEBLEND]: draws docs/blends.png, the picture at the
# top of the README: the two sample images and fadeblend's blends of them at
# 0.25, 0.5 and 0.75, side by side, each labelled under it. fadeblend makes
# the blends; ImageMagick's montage only lays out the strip and encodes it
# (as 8-bit RGB, so every tile keeps fadeblend's samples exactly, which
# check_blends_png.py verifies). `make docs-images` runs it.
#
# FADEBLEND defaults to build/fadeblend/fadeblend. ImageMagick and the DejaVu
# fonts for the labels come from Debian and are installed when missing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
fadeblend=${1:-$here/../build/fadeblend/fadeblend}
[ -x "$fadeblend" ] || { echo "make-blends-png.sh: no fadeblend at $fadeblend; build it first" >&2; exit 1; }

font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
need=
# Only Debian's ImageMagick: /usr/local/bin may hold a stand-in convert.
[ -x /usr/bin/montage ] || need="$need imagemagick"
[ -f "$font" ] || need="$need fonts-dejavu-core"
if [ -n "$need" ]; then
    apt-get update > /dev/null
    # shellcheck disable=SC2086 # one word per package
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $need > /dev/null
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fadeblend-png.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
a=$here/../examples/gradient.ppm b=$here/../examples/rings.ppm
for f in 0.25 0.5 0.75; do
    "$fadeblend" "$f" "$a" "$b" > "$scratch/$f.ppm"
done

# -strip leaves out the time stamps ImageMagick would write, so the same
# pixels give the same file.
/usr/bin/montage -font "$font" -pointsize 15 -background white -fill '#222222' \
    -label 'examples/gradient.ppm' "$a" \
    -label 'fadeblend 0.25' "$scratch/0.25.ppm" \
    -label 'fadeblend 0.5' "$scratch/0.5.ppm" \
    -label 'fadeblend 0.75' "$scratch/0.75.ppm" \
    -label 'examples/rings.ppm' "$b" \
    -tile 5x1 -geometry +6+6 -strip -define png:compression-level=9 \
    PNG24:"$here/blends.png"
echo "wrote docs/blends.png: $(wc -c < "$here/blends.png") bytes"
