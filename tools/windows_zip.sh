#!/bin/sh
# Packs the Windows programs (64-bit and, when built, 32-bit) and the manual
# pages as plain text with CR LF line ends into one zip.
# Usage: tools/windows_zip.sh WIN64_BUILD WIN32_BUILD OUTPUT.zip
set -eu
win64=$1 win32=$2 out=$3
top=$(cd "$(dirname "$0")/.." && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/1ato1b/win64"
cp "$win64/1ato1b.exe" "$win64/1ato1b-check.exe" "$stage/1ato1b/win64/"
if [ -f "$win32/1ato1b.exe" ]; then
  mkdir -p "$stage/1ato1b/win32"
  cp "$win32/1ato1b.exe" "$win32/1ato1b-check.exe" "$stage/1ato1b/win32/"
fi
# The debugging sections stay in the build directories.
for strip in x86_64-w64-mingw32-strip i686-w64-mingw32-strip; do
  if command -v $strip >/dev/null 2>&1; then
    case $strip in x86_64*) set -- "$stage"/1ato1b/win64/*.exe ;; *) set -- "$stage"/1ato1b/win32/*.exe ;; esac
    [ -f "$1" ] && $strip "$@"
  fi
done
for page in "$top"/doc/*.1; do
  name=$(basename "$page" .1)
  if command -v groff >/dev/null 2>&1; then
    GROFF_NO_SGR=1 groff -man -Tascii "$page" | col -bx
  elif command -v mandoc >/dev/null 2>&1; then
    mandoc -T ascii "$page" | col -bx
  else
    MANWIDTH=80 man -l "$page" | col -bx
  fi | sed 's/$/\r/' > "$stage/1ato1b/$name.txt"
done
rm -f "$out"
out_abs=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
(cd "$stage" && zip -q -r -X "$out_abs" 1ato1b)
echo "$out"
