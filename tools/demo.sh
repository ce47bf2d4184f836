#!/bin/sh
# Runs the converter on a fresh copy of the bundled demo installation, as an
# operator would run it, and shows what changed. The bundled examples/demo
# stays as it is; the converted copy is kept for a look afterwards.
#
#   tools/demo.sh [path-to-1ato1b]        (make demo builds it first)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/1ato1b}
case $bin in /*) ;; *) bin=$(pwd)/$bin ;; esac
[ -x "$bin" ] || { echo "demo: no converter at $bin (run make first)" >&2; exit 1; }

root=$(mktemp -d "${TMPDIR:-/tmp}/1ato1b-demo.XXXXXX") || exit 1
cp -R "$here/examples/demo/." "$root/"

rule() { printf '\n==== %s ====\n' "$1"; }

rule "Demo installation copied to $root"
cat <<TXT
Drive C: is mapped to that directory (DOS_DRIVE_C=$root), so node 1's
directory $root/NODE1 is C:\\NODE1 for the converter. Its files name
places both ways: C:\\CTRL\\ (a drive path) and ..\\INDX\\ (relative to C:\\NODE1).
The start prompt is confirmed with one key (a space) on a pipe.
TXT

rule "1ato1b, as the operator sees it"
cd "$root/NODE1" || exit 1
printf ' ' | DOS_DRIVE_C="$root" TZ="${TZ:-UTC}" "$bin"
status=$?
cd "$here" || exit 1

rule "1ato1b ended with exit status $status"
echo "The converted installation is in $root:"
(cd "$root" && find . -type f | sort | sed 's|^\./|    |')

# Text for people: no CR, ETX shown as '.', TABs expanded.
show() { tr -d '\r' | tr '\003' '.' | expand -t 8; }

# Lines of a 1a file beside the lines of its 1b form, paired by their
# values: "|" a converted value, ">" a line that 1b adds, "<" one it drops.
side_by_side() {  # old new
    if [ ! -f "$1" ] || [ ! -f "$2" ]; then echo "(not there: the run did not get this far)"; return; fi
    show <"$1" >"$root/.old"
    show <"$2" >"$root/.new"
    sed 's/  \{2,\}.*$//' "$root/.new" >"$root/.values"   # the value before the label
    diff --old-line-format='<%l
' --new-line-format='>
' --unchanged-line-format='=%l
' "$root/.old" "$root/.values" |
    awk -v newfile="$root/.new" '
        BEGIN { while ((getline l < newfile) > 0) new[++n] = l }
        function row(mark, left, right) { printf "%-32.32s %s %s\n", left, mark, right }
        function first(t) { return tolower(substr(t, 1, 1)) }
        # A changed group: an old value goes beside the new line that starts
        # like it (Y beside Yes, g beside GAP), else beside the next one left.
        function flush(   i, j) {
            for (j = 1; j <= q; j++) by[j] = 0
            for (i = 1; i <= k; i++) { used[i] = 0
                for (j = 1; j <= q; j++) if (!by[j] && first(old[i]) == first(new[nl[j]])) { by[j] = i; used[i] = 1; break } }
            for (i = 1; i <= k; i++) if (!used[i])
                for (j = 1; j <= q; j++) if (!by[j]) { by[j] = i; used[i] = 1; break }
            for (j = 1; j <= q; j++) if (by[j]) row("|", old[by[j]], new[nl[j]]); else row(">", "", new[nl[j]])
            for (i = 1; i <= k; i++) if (!used[i]) row("<", old[i], "")
            k = 0; q = 0
        }
        /^</ { if (q) flush(); old[++k] = substr($0, 2); next }
        /^>/ { nl[++q] = ++m; next }
        /^=/ { flush(); row(" ", substr($0, 2), new[++m]) }
        END { flush() }'
    rm -f "$root/.old" "$root/.new" "$root/.values"
}
record() {  # file size: the first record of a user file, as text
    if [ -f "$1" ]; then head -c "$2" "$1" | show; else echo "(not there: the run did not get this far)"; fi
}

rule "CTRL/XTRN.CFG: release 1a (left, examples/demo) beside release 1b (right, converted)"
side_by_side "$here/examples/demo/CTRL/XTRN.CFG" "$root/CTRL/XTRN.CFG"

rule "User 1, release 1a: 448-byte record, kept in DATA/USER/USER.V1A (ETX shown as .)"
record "$root/DATA/USER/USER.V1A" 448
rule "User 1, release 1b: 834-byte record in DATA/USER/USER.DAT (ETX shown as .)"
record "$root/DATA/USER/USER.DAT" 834

rule "Done"
echo "examples/demo is unchanged. Remove the copy with: rm -rf $root"
exit $status
