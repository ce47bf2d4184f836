#!/bin/sh
# The source archive NAME.tar.gz of the committed tree (HEAD), every file
# under NAME/, bytes as git keeps them (the CR LF files of the DOS
# installations stay CR LF). Outside a git checkout (an unpacked archive),
# the tree as it stands, without build directories.
# Usage: tools/dist.sh NAME
set -eu
name=$1
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/$name.tar.gz
cd "$top"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "dist: changes not committed are not in the archive (it holds HEAD)" >&2
  fi
  git archive --format=tar --prefix="$name/" HEAD | gzip -n -9 >"$out.tmp"
else
  tar -c --exclude='./build' --exclude='./build-*' --exclude='./*.tar.gz' --exclude='./*.tmp' \
      --transform="s|^\./|$name/|" . | gzip -n -9 >"$out.tmp"
fi
mv "$out.tmp" "$out"
echo "$name.tar.gz"
