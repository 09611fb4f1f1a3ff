# shellcheck shell=sh
# common.sh: what the example scripts share, sourced by each from its own
# folder (. "$(dirname -- "$0")/common.sh"), in POSIX sh with POSIX tools, so
# that the bash scripts and blend-batch-worker.sh source it too. The
# sourcing script sets me, its name for messages, and runs under set -eu. Nothing here runs when sourced; each
# function says what it sets or prints.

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
        # shellcheck disable=SC2154 # me is the sourcing script's name for its messages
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
    case $(dd if="$1" bs=2 count=1 2> /dev/null) in
    P[1-6]) return 0 ;;
    P7)
        # The header's lines, up to ENDHDR, name the tuple type.
        ! dd if="$1" bs=4096 count=1 2> /dev/null | LC_ALL=C awk '$1 == "TUPLTYPE" && $2 ~ /_ALPHA$/ { alpha = 1; exit }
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

# pnm_header FILE: prints the type, width, height and maxval that the header
# of the portable map FILE gives, as PPM 3 2 255 (a bitmap's maxval is 1),
# or nothing when FILE does not start as one. The bytes that are not
# printable become blanks, so that awk sees text only; the header ends
# before them.
pnm_header() {
    dd if="$1" bs=1024 count=1 2> /dev/null | LC_ALL=C tr -c '[:print:]\n' ' ' |
        LC_ALL=C awk '{ sub(/#.*/, ""); for (i = 1; i <= NF; i++) word[++n] = $i }
            n == 0 { next }
            word[1] !~ /^P[1-7]$/ { exit }
            word[1] ~ /^P[14]$/ && n >= 3 { print "PBM", word[2], word[3], 1; exit }
            word[1] ~ /^P[25]$/ && n >= 4 { print "PGM", word[2], word[3], word[4]; exit }
            word[1] ~ /^P[36]$/ && n >= 4 { print "PPM", word[2], word[3], word[4]; exit }
            word[1] == "P7" {
                for (i = 2; i <= n; i += 2) {
                    if (word[i] == "ENDHDR") { print "PAM", pam["WIDTH"], pam["HEIGHT"], pam["MAXVAL"]; exit }
                    pam[word[i]] = word[i + 1]
                }
            }'
}

# refusal_values MESSAGE NAME_A FILE_A NAME_B FILE_B: when MESSAGE, the
# tool's standard error, says that it refused the two images as of
# different sizes, maxvals or types, prints one line with the values of
# each, named as the user named them, as the tool read them from FILE_A and
# FILE_B (the pixmaps of any conversion): "a.jpg: 3840x2160, maxval 255;
# b.png: 1280x720, maxval 65535", with the types for a refusal of types.
# Prints nothing otherwise.
refusal_values() {
    case $1 in
    *'image sizes are different!' | *'images have different maxvalues') with_type=false ;;
    *'images have different PxM types') with_type=true ;;
    *) return 0 ;;
    esac
    values_a=$(pnm_header "$3") values_b=$(pnm_header "$5")
    [ -n "$values_a" ] && [ -n "$values_b" ] || return 0
    printf '%s: %s; %s: %s\n' "$2" "$(describe_header "$values_a" "$with_type")" \
        "$4" "$(describe_header "$values_b" "$with_type")"
}

# describe_header "TYPE WIDTH HEIGHT MAXVAL" WITH_TYPE: prints them as
# WIDTHxHEIGHT, maxval MAXVAL, and the type when WITH_TYPE is true.
describe_header() {
    # shellcheck disable=SC2086 # the four words are split on purpose
    set -- $1 "$2"
    if [ "$5" = true ]; then
        printf '%sx%s, maxval %s, %s\n' "$2" "$3" "$4" "$1"
    else
        printf '%sx%s, maxval %s\n' "$2" "$3" "$4"
    fi
}

# on_signal N: what a script does when signal N (HUP 1, INT 2 or TERM 15)
# stops it: ignores the others from then on, runs the script's function
# stopped, which ends its work, removes the unfinished item and prints its
# one line, and exits with status 128 + N, as the shell reports a command
# that a signal ended. The EXIT trap then removes the temporary files.
on_signal() {
    trap '' HUP INT TERM
    stopped
    exit $((128 + $1))
}

# catch_signals: has on_signal called for HUP, INT and TERM.
catch_signals() {
    trap 'on_signal 1' HUP
    trap 'on_signal 2' INT
    trap 'on_signal 15' TERM
}

# waited COMMAND...: runs COMMAND in the background and waits for it, so
# that a signal the script catches is handled at once rather than when
# COMMAND ends (stopped then calls end_jobs). COMMAND's standard input is
# /dev/null, as for any command in the background. Returns its status.
waited() {
    "$@" &
    wait "$!"
}

# end_jobs: ends the commands the script runs in the background (by TERM),
# each as a whole process group when it was started as one (set -m), and
# waits until they have ended. For bash, whose $(jobs -p) lists them.
end_jobs() {
    for pid in $(jobs -p); do
        kill -TERM -- "-$pid" 2> /dev/null || kill -TERM "$pid" 2> /dev/null || true
    done
    wait 2> /dev/null || true
}
