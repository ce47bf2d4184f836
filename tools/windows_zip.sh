#!/bin/sh
# Packs the Windows programs (64-bit and, when built, 32-bit), the README
# for cmd, the licence and the manual pages as plain text, all text with
# CR LF line ends, into one zip whose files lie under 1ato1b-VERSION/.
# Usage: tools/windows_zip.sh WIN64_BUILD WIN32_BUILD OUTPUT.zip
set -eu
win64=$1 win32=$2 out=$3
top=$(cd "$(dirname "$0")/.." && pwd)
version=$(sh "$top/tools/version.sh")
[ -n "$version" ] || { echo "windows_zip: no project version in CMakeLists.txt" >&2; exit 1; }
name=1ato1b-$version
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name/win64"
cp "$win64/1ato1b.exe" "$win64/1ato1b-check.exe" "$stage/$name/win64/"
if [ -f "$win32/1ato1b.exe" ]; then
  mkdir -p "$stage/$name/win32"
  cp "$win32/1ato1b.exe" "$win32/1ato1b-check.exe" "$stage/$name/win32/"
fi
# The debugging sections stay in the build directories.
for strip in x86_64-w64-mingw32-strip i686-w64-mingw32-strip; do
  if command -v $strip >/dev/null 2>&1; then
    case $strip in x86_64*) set -- "$stage/$name"/win64/*.exe ;; *) set -- "$stage/$name"/win32/*.exe ;; esac
    [ -f "$1" ] && $strip "$@"
  fi
done
crlf() { sed 's/\r$//; s/$/\r/'; }
for page in "$top"/doc/*.1; do
  base=$(basename "$page" .1)
  if command -v groff >/dev/null 2>&1; then
    GROFF_NO_SGR=1 groff -man -Tascii "$page" | col -bx
  elif command -v mandoc >/dev/null 2>&1; then
    mandoc -T ascii "$page" | col -bx
  else
    MANWIDTH=80 man -l "$page" | col -bx
  fi | crlf > "$stage/$name/$base.txt"
done
sed "s/@VERSION@/$version/g" "$top/doc/windows-README.txt" | crlf > "$stage/$name/README.txt"
crlf < "$top/LICENSE" > "$stage/$name/LICENSE.txt"
rm -f "$out"
out_abs=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
(cd "$stage" && zip -q -r -X "$out_abs" "$name")
echo "$out"
