#!/bin/sh
# The Windows zip as an operator unpacks it: its files, each where the
# README says, the programs Windows programs, every text file CR LF, the
# README naming the version, the licence the tree's.
# Usage: tests/release/zip_check.sh ZIP [win32]   (win32: the 32-bit pair is in it)
set -eu
zip=$1
top=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sh "$top/tools/version.sh")
name=1ato1b-$version
fail() { echo "zip: $*" >&2; exit 1; }
[ "$(basename "$zip")" = "$name-windows.zip" ] || fail "$zip is not named $name-windows.zip"
got=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
want="$name/1ato1b-check.txt
$name/1ato1b.txt
$name/LICENSE.txt
$name/README.txt
$name/win64/1ato1b-check.exe
$name/win64/1ato1b.exe"
if [ "${2:-}" = win32 ]; then
  want=$(printf '%s\n%s/win32/1ato1b-check.exe\n%s/win32/1ato1b.exe\n' "$want" "$name" "$name" | sort)
fi
[ "$got" = "$want" ] || fail "holds:
$got
expected:
$want"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unzip -q "$zip" -d "$scratch"
for exe in "$scratch/$name"/win*/*.exe; do
  [ "$(head -c 2 "$exe")" = MZ ] || fail "$exe is no Windows program"
done
for txt in "$scratch/$name"/*.txt; do
  # Every line ends in CR LF, and no CR stands anywhere else.
  [ "$(wc -l <"$txt")" = "$(grep -c "$(printf '\r')\$" "$txt")" ] || fail "$(basename "$txt"): a line without CR LF"
  [ "$(wc -l <"$txt")" = "$(tr -cd '\r' <"$txt" | wc -c)" ] || fail "$(basename "$txt"): a CR inside a line"
done
head -1 "$scratch/$name/README.txt" | grep -q "^1ato1b $version for Windows" || fail "README.txt does not name $version"
! grep -q '@VERSION@' "$scratch/$name/README.txt" || fail "README.txt keeps @VERSION@"
for word in 'cd /d' '1ato1b-check' 'ERRORLEVEL' '> log.txt 2>&1' 'win64' 'win32' 'DOS_DRIVE_C'; do
  grep -Fq -- "$word" "$scratch/$name/README.txt" || fail "README.txt says nothing of $word"
done
tr -d '\r' <"$scratch/$name/LICENSE.txt" | cmp -s - "$top/LICENSE" || fail "LICENSE.txt is not the tree's LICENSE"
grep -q "1ato1b $version" "$scratch/$name/1ato1b.txt" || fail "1ato1b.txt does not name $version"
echo "zip: $(basename "$zip") holds what it should"
