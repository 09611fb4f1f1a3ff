# common.sh: what the example scripts share, sourced by each from its own
# folder (. "$(dirname "$0")/common.sh"), in POSIX sh, so that bash scripts
# source it too. The sourcing script sets me, its name for messages, and
# runs under set -eu. Nothing here runs when sourced; each function says
# what it sets or prints.

# runnable NAME: true when NAME runs as a command. A name with a slash is a
# file; any other is looked for on PATH.
runnable() {
    case $1 in
    */*) [ -f "$1" ] && [ -x "$1" ] ;;
    *) command -v "$1" > /dev/null 2>&1 ;;
    esac
}

# find_fadeblend: sets fadeblend to the tool to run: FADEBLEND when it is
# set, otherwise fadeblend from PATH, otherwise the build folder of the
# source tree the script is in (build/fadeblend/fadeblend, where make demo
# leaves it). Exits with one line when there is none.
find_fadeblend() {
    built=$(dirname "$0")/../build/fadeblend/fadeblend
    if [ -n "${FADEBLEND:-}" ]; then
        fadeblend=$FADEBLEND
        runnable "$fadeblend" || { echo "$me: FADEBLEND=$fadeblend: no such program" >&2; exit 1; }
    elif runnable fadeblend; then
        fadeblend=fadeblend
    elif runnable "$built"; then
        fadeblend=$built
    else
        echo "$me: fadeblend not found: put it on PATH or set FADEBLEND=/path/to/fadeblend" >&2
        exit 1
    fi
}

# find_convert: sets convert to ImageMagick's converter: CONVERT when it is
# set (for ImageMagick 7, CONVERT=magick), otherwise convert from PATH. It
# must say it is ImageMagick when asked for its version, since other
# programs go by that name too. Exits with one line otherwise.
find_convert() {
    if [ -n "${CONVERT:-}" ]; then
        convert=$CONVERT
        runnable "$convert" || { echo "$me: CONVERT=$convert: no such program" >&2; exit 1; }
        found="CONVERT=$convert"
    elif runnable convert; then
        convert=convert
        found="convert ($(command -v convert))"
    else
        echo "$me: convert not found: install ImageMagick, or set CONVERT=magick for ImageMagick 7" >&2
        exit 1
    fi
    version=$("$convert" -version < /dev/null 2>&1 | head -n 1) || true
    case $version in
    "Version: ImageMagick "*) ;;
    "") echo "$me: $found is not ImageMagick: its -version prints nothing" >&2 && exit 1 ;;
    *) echo "$me: $found is not ImageMagick: its -version prints: $version" >&2 && exit 1 ;;
    esac
}

# portable_map FILE: true when fadeblend is to read FILE as it is: it starts
# as a portable-map image does (P1 to P7), but for a PAM with an alpha
# channel, which is laid onto the background as other pictures are; or its
# name says it is one, so that the tool says what is wrong with it.
portable_map() {
    case $(head -c 2 -- "$1" 2> /dev/null) in
    P[1-6]) return 0 ;;
    P7)
        # The header's lines, up to ENDHDR, name the tuple type.
        ! head -c 4096 -- "$1" | LC_ALL=C awk '$1 == "TUPLTYPE" && $2 ~ /_ALPHA$/ { alpha = 1; exit }
            /^ENDHDR/ { exit } END { exit !alpha }'
        return
        ;;
    esac
    case $1 in
    *.[pP][bBgGpPnNaA][mM]) ;;
    *) return 1 ;;
    esac
}

# operand FILE: prints FILE as ImageMagick must be given it, so that a name
# that starts with a dash is not read as an option.
operand() {
    case $1 in
    -*) printf './%s\n' "$1" ;;
    *) printf '%s\n' "$1" ;;
    esac
}

# image_depth FILE: prints the bits of a sample of the image FILE, as
# ImageMagick reads its header without decoding the pixels; the most of any
# frame, for a file of several.
image_depth() {
    depths=$("$convert" -ping "$(operand "$1")" -format '%z\n' info:) || return 1
    printf '%s\n' "$depths" | awk '$1 > max { max = $1 } END { print max + 0 }'
}

# to_pixmaps A B DIR: converts the images A and B (any format ImageMagick
# reads) into the pixmaps DIR/a.ppm and DIR/b.ppm, of one depth: the larger
# of the two images' (at most 16 bits, the most a pixmap holds), which
# loses nothing, and at least 8, so that images of fewer bits a sample
# blend into the shades between their values (at 1 bit, black blended with
# white would stay black). A picture with an alpha channel is laid onto the
# colour BACKGROUND, white unless set, since a pixmap has no alpha and the
# colours stored under transparent pixels (often black) are not meant to be
# seen. Needs find_convert first; exits on the first failure, whose message
# is ImageMagick's.
to_pixmaps() {
    background=${BACKGROUND:-white}
    # ImageMagick takes a colour it does not know as black, with a warning
    # and success: a colour is checked on its own first.
    bad=$("$convert" -size 1x1 xc:none -background "$background" -alpha remove null: 2>&1) || true
    [ -z "$bad" ] || {
        echo "$me: BACKGROUND=$background is not a colour ImageMagick knows: $bad" >&2
        exit 1
    }
    a_depth=$(image_depth "$1") && b_depth=$(image_depth "$2") || exit 1
    depth=$((a_depth > b_depth ? a_depth : b_depth))
    depth=$((depth > 16 ? 16 : depth < 8 ? 8 : depth))
    "$convert" "$(operand "$1")" -background "$background" -alpha remove -alpha off -depth "$depth" "ppm:$3/a.ppm" || exit 1
    "$convert" "$(operand "$2")" -background "$background" -alpha remove -alpha off -depth "$depth" "ppm:$3/b.ppm" || exit 1
}
