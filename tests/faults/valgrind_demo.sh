#!/bin/sh
# Whole conversions of the demo installation under valgrind's memcheck: a
# full run, the later phases over the converted configuration, a reader's
# fatal end and a writer's failure. Any memcheck error fails.
#   valgrind_demo.sh CONVERTER DEMO_DIR
set -u
bin=$(cd "$(dirname "${1:?converter}")" && pwd)/$(basename "$1")
demo=${2:?demo directory}
command -v valgrind >/dev/null 2>&1 || { echo "valgrind not found"; exit 77; }
work=$(mktemp -d /tmp/t1abvXXXXXX)
logs=$(mktemp -d /tmp/t1abvXXXXXX)
trap 'rm -rf "$work" "$logs"' EXIT
cp -R "$demo/." "$work/"
status=0

# check NAME WANT_STATUS [ENV...] -- [ARGS...]
check() {
  name=$1 want=$2
  shift 2
  envs=
  while [ "$1" != -- ]; do envs="$envs $1"; shift; done
  shift
  # shellcheck disable=SC2086
  (cd "$work/NODE1" && printf ' ' | env TZ=UTC DOS_DRIVE_C="$work" $envs \
    valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --log-file="$logs/$name" "$bin" "$@" >/dev/null)
  got=$?
  log="$logs/$name"
  if [ "$got" -ne "$want" ]; then
    echo "$name: exit status $got, want $want"
    cat "$log"
    status=1
  else
    echo "$name: clean"
  fi
}

check whole_run 0 --
# The old indexes again, so that the index phase converts them rather than
# leaving the fast ones.
cp -R "$demo/INDX/." "$work/INDX/"
check later_phases 0 -- NOCFG NOUSR
cp -R "$demo/." "$work/"
rm -f "$work/DATA/USER/NAME.V1A" "$work/DATA/USER/USER.V1A"
check reader_out_of_memory 1 ONEATOONEB_FAIL_ALLOC=3 --
check writer_fails 2 ONEATOONEB_FAIL_WRITE=1 --
exit $status
