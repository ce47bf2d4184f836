#!/bin/sh
# Runs every fuzz harness of a FUZZ build side by side for the given number
# of seconds, then prints executions and coverage per harness.
#   fuzz/run_all.sh BUILD_DIR SECONDS [HARNESS...]
set -u
build=$(cd "${1:?build directory}" && pwd)
secs=${2:?seconds}
shift 2
tree=$(cd "$(dirname "$0")" && pwd)
names=${*:-$(cd "$build" && ls fuzz_* 2>/dev/null | sed 's/^fuzz_//')}
[ -n "$names" ] || { echo "no harnesses in $build" >&2; exit 1; }

for n in $names; do
  mkdir -p "$build/corpus/$n" "$build/crashes/$n" "$build/logs"
  regress=
  [ -d "$tree/regressions/$n" ] && regress="$tree/regressions/$n"
  # Extra libFuzzer flags of a harness, one file per harness.
  extra=
  [ -f "$tree/options/$n" ] && extra=$(grep -v '^#' "$tree/options/$n")
  # New inputs go to the build's corpus; the tree's seeds stay as they are.
  "$build/fuzz_$n" -max_total_time="$secs" -print_final_stats=1 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$build/crashes/$n/" $extra \
    "$build/corpus/$n" "$tree/corpus/$n" $regress >"$build/logs/$n.log" 2>&1 &
done
wait

status=0
printf '%-14s %12s %8s %8s %8s\n' harness executions cov ft crashes
for n in $names; do
  log="$build/logs/$n.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | grep 'cov:' | tail -1)
  cov=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  crashes=$(ls "$build/crashes/$n" | wc -l)
  [ "$crashes" -eq 0 ] || status=1
  grep -q 'ERROR: libFuzzer\|ERROR: AddressSanitizer\|runtime error' "$log" && status=1
  printf '%-14s %12s %8s %8s %8s\n' "$n" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$crashes"
done
exit $status
