#!/bin/sh
# The release as an operator meets it, from the source archive alone:
#  - make dist, unpacked in a fresh directory (no git there);
#  - make install with DESTDIR and PREFIX builds the two programs only and
#    installs exactly them (stripped), their manual pages and the licence;
#    the installed programs give the project's version;
#  - make uninstall with the same DESTDIR and PREFIX removes all of it;
#  - the README's two commands, make demo and make test, pass there.
# Usage: tests/release/release_check.sh   (JOBS: parallel compiles and tests)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
version=$(sh "$top/tools/version.sh")
name=1ato1b-$version
scratch=$(mktemp -d "${TMPDIR:-/tmp}/1ato1b-release.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "release: $*" >&2; exit 1; }

make -C "$top" --no-print-directory dist >/dev/null
tar -xzf "$top/$name.tar.gz" -C "$scratch"
src=$scratch/$name
[ -f "$src/LICENSE" ] || fail "no LICENSE in $name.tar.gz"
grep -q '^Copyright (c) .* the 1ato1b authors$' "$src/LICENSE" || fail "LICENSE names no copyright holder"
[ ! -e "$src/.git" ] || fail "the archive holds .git"

echo "== make install DESTDIR=... PREFIX=/usr, from the unpacked archive"
stage=$scratch/stage
make -C "$src" --no-print-directory install DESTDIR="$stage" PREFIX=/usr JOBS="$jobs" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "make install failed"; }
[ ! -e "$src/build/test_e2e" ] || fail "make install built the tests"
got=$(cd "$stage" && find . -type f -o -type l | sort)
want="./usr/bin/1ato1b
./usr/bin/1ato1b-check
./usr/share/doc/1ato1b/LICENSE
./usr/share/man/man1/1ato1b-check.1
./usr/share/man/man1/1ato1b.1"
[ "$got" = "$want" ] || fail "installed:
$got
expected:
$want"
for prog in 1ato1b 1ato1b-check; do
  bin=$stage/usr/bin/$prog
  if readelf -S "$bin" | grep -Eq '\.(symtab|debug_info)'; then fail "$prog is not stripped"; fi
  first=$("$bin" --version | head -1)
  [ "$first" = "$prog $version" ] || fail "$prog --version: $first"
done

echo "== make uninstall DESTDIR=... PREFIX=/usr"
make -C "$src" --no-print-directory uninstall DESTDIR="$stage" PREFIX=/usr >/dev/null
left=$(cd "$stage" && find . -type f -o -type l)
[ -z "$left" ] || fail "left after uninstall: $left"

echo "== make demo and make test in the unpacked archive"
make -C "$src" --no-print-directory demo JOBS="$jobs" >"$scratch/demo.log" 2>&1 ||
  { cat "$scratch/demo.log"; fail "make demo failed"; }
make -C "$src" --no-print-directory test JOBS="$jobs" >"$scratch/test.log" 2>&1 ||
  { tail -40 "$scratch/test.log"; fail "make test failed"; }
grep -E 'tests passed' "$scratch/test.log"
echo "release: $name.tar.gz builds, installs, uninstalls and passes its tests"
