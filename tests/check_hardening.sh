#!/usr/bin/env bash
# check_hardening.sh [--[no-]fortify] [--own REGEX] [--unstripped FILE] BINARY:
# reads a built fadeblend (the build's, an installed one, a package's) and
# checks what the hardened build promises, from the binary alone:
#   - position independent: ELF type DYN and the PIE flag in FLAGS_1;
#   - a GNU_RELRO segment, and BIND_NOW, so that the whole relocation table
#     is read-only once the program runs;
#   - the stack protector: the program's own code calls __stack_chk_fail;
#   - fortified C library calls (__*_chk) where the code makes calls that can
#     be fortified; --no-fortify leaves this out, for a build without
#     optimisation, where _FORTIFY_SOURCE has no effect.
# A dynamically linked program shows its calls among the symbols it imports,
# stripped or not. A static one holds the C library too, which calls the
# same functions itself, so there the calls are counted from the program's
# own functions only, found by disassembly (objdump) through the symbol
# table: functions whose names match --own (by default the tool's and its
# library's public ones: main, pm_*, ppm_*, ovl_*, blend_*, fade_*). The C
# library's internal names for its functions (__fprintf, _IO_fread) count as
# those functions.
#
# A stripped static program (the tarball's) has no symbol table: its own
# calls cannot be told from the C library's, so the last two properties are
# reported as not checked, unless --unstripped names the same program before
# it was stripped (the package build's binary). FILE must then become BINARY
# byte for byte when strip strips it, as the packages' install does, and the
# calls are read from FILE.
#
# Prints one line per property and exits 0 when all that were checked hold,
# 1 when one does not, and 77 (skipped) when the file is not an ELF program
# for this machine: a cross build's or a Windows build's.
set -euo pipefail

fortify=yes
unstripped=
own='^(main|(pm|ppm|pbm|pgm|ovl|blend|fade)_[a-z_]*)$'
while [ $# -gt 1 ]; do
    case $1 in
        --fortify) fortify=yes; shift ;;
        --no-fortify) fortify=no; shift ;;
        --own) own=$2; shift 2 ;;
        --unstripped) unstripped=$2; shift 2 ;;
        *) break ;;
    esac
done
if [ $# -ne 1 ]; then
    echo "usage: check_hardening.sh [--[no-]fortify] [--own REGEX] [--unstripped FILE] BINARY" >&2
    exit 2
fi
binary=$1
[ -e "$binary" ] || { echo "check_hardening.sh: $binary: No such file" >&2; exit 1; }
for tool in readelf objdump; do
    command -v "$tool" > /dev/null && continue
    case ${CI:-} in
    '' | false | 0) echo "skipped: $tool is not installed (package binutils)"; exit 77 ;;
    *) echo "check_hardening.sh: $tool is not installed (package binutils), and CI needs it" >&2; exit 1 ;;
    esac
done

machine() { readelf -h "$1" 2> /dev/null | sed -n 's/^ *Machine: *//p' || true; }
ours=$(machine "$binary")
if [ -z "$ours" ]; then
    echo "skipped: $binary is not an ELF file"
    exit 77
fi
# readelf reading itself tells this machine's type.
here=$(machine /proc/self/exe)
if [ "$ours" != "$here" ]; then
    echo "skipped: $binary is built for $ours, not for this machine ($here)"
    exit 77
fi

headers=$(readelf -hldW "$binary")
failed=0
report() { # PROPERTY OK? TEXT, where OK? is yes, no or unchecked
    if [ "$2" = yes ]; then
        printf '%-22s ok: %s\n' "$1" "$3"
    elif [ "$2" = unchecked ]; then
        printf '%-22s not checked: %s\n' "$1" "$3"
    else
        printf '%-22s FAILED: %s\n' "$1" "$3"
        failed=1
    fi
}

# The functions whose calls could be fortified: those of the C library with
# a checking variant that a fortified build calls instead.
fortifiable='(v?[sdf]?n?printf|v?s?n?printf|v?asprintf|mem(cpy|move|set|pcpy)|st[rp]n?cpy|strn?cat|fgets|fread|read|pread(64)?|readlink(at)?|realpath|getcwd|confstr|gethostname|wc[sp]n?cpy|wcsn?cat|wmem(cpy|move|set|pcpy))'

if grep -q '(NEEDED)' <<< "$headers"; then
    linking=dynamic
    # Functions the program imports: undefined entries of .dynsym.
    called=$(readelf --dyn-syms -W "$binary" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }' |
        sort -u)
    where="imports"
else
    linking=static
    # The program whose symbol table tells its own functions.
    symbols=$binary
    if ! readelf -SW "$binary" | grep -q ' \.symtab '; then
        symbols=
        if [ -n "$unstripped" ]; then
            stripped=$(mktemp "${TMPDIR:-/tmp}/check_hardening.XXXXXX")
            trap 'rm -f "$stripped"' EXIT
            strip -o "$stripped" "$unstripped" && cmp -s "$stripped" "$binary" || {
                echo "check_hardening.sh: $unstripped, stripped, is not $binary" >&2
                exit 1
            }
            symbols=$unstripped
        fi
    fi
    # Every function the program's own functions call or jump to.
    if [ -n "$symbols" ]; then
        called=$(objdump -d --no-show-raw-insn -C "$symbols" | awk -v own="$own" '
            /^[0-9a-f]+ <.*>:$/ {
                name = substr($0, index($0, "<") + 1); sub(/>:$/, "", name)
                sub(/\(.*/, "", name); mine = name ~ own; next }
            mine && /\t(call|jmp|bl|brasl|jg)[a-z]* / && match($0, /<[^>+]+>$/) {
                target = substr($0, RSTART + 1, RLENGTH - 2); sub(/@plt$/, "", target)
                print target }' | sort -u)
    fi
    where="calls from its own functions"
    [ "$symbols" = "$binary" ] || where="$where (read from $unstripped, which strips to this binary)"
fi
echo "$binary: ${linking}ally linked, $ours"

type=$(sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p' <<< "$headers")
flags1=$(sed -n 's/.*(FLAGS_1) *Flags: *//p' <<< "$headers")
if [ "$type" = DYN ] && grep -qw PIE <<< "$flags1"; then
    report "position independent" yes "type DYN, FLAGS_1 $flags1"
else
    report "position independent" no "type ${type:-?}, FLAGS_1 ${flags1:-absent}"
fi

if grep -q GNU_RELRO <<< "$headers"; then
    report "RELRO" yes "GNU_RELRO segment"
else
    report "RELRO" no "no GNU_RELRO segment"
fi

if grep -qE '\(BIND_NOW\)|\(FLAGS\) .*BIND_NOW' <<< "$headers" || grep -qw NOW <<< "$flags1"; then
    report "BIND_NOW" yes "$(grep -E '\((FLAGS|BIND_NOW)\)' <<< "$headers" | sed 's/.*(\(.*\)) */\1 /' |
        tr '\n' ' ' | sed 's/ *$//')"
else
    report "BIND_NOW" no "neither BIND_NOW nor FLAGS_1 NOW"
fi

# Without a symbol table the program's own calls cannot be told.
if [ "$linking" = static ] && [ -z "$symbols" ]; then
    why="a stripped static program: its own calls cannot be told from the C library's"
    why="$why without its symbol table (--unstripped FILE gives it)"
    report "stack protector" unchecked "$why"
    [ "$fortify" = no ] || report "fortified calls" unchecked "$why"
    exit $failed
fi

if grep -qE '^__stack_chk_fail(_local)?$' <<< "$called"; then
    report "stack protector" yes "__stack_chk_fail among the $where"
else
    report "stack protector" no "no __stack_chk_fail among the $where"
fi

if [ "$fortify" = yes ]; then
    checked=$(grep -E "^_*${fortifiable}_chk\$" <<< "$called" | tr '\n' ' ' | sed 's/ *$//' || true)
    plain=$(grep -E "^(_*|_IO_)${fortifiable}\$" <<< "$called" | tr '\n' ' ' | sed 's/ *$//' || true)
    if [ -n "$checked" ]; then
        report "fortified calls" yes "$checked"
    elif [ -n "$plain" ]; then
        report "fortified calls" no "only unchecked ones: $plain"
    else
        report "fortified calls" yes "none needed: no call that can be fortified"
    fi
fi
exit $failed
