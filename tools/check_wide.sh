#!/bin/sh
# The checker's property test over many seeds, in parallel shards, with one
# tally at the end: check-wide BUILD SEEDS JOBS.
build=$1 seeds=$2 jobs=$3
per=$(( (seeds + jobs - 1) / jobs ))
out=$(mktemp -d)
i=0
while [ $i -lt "$jobs" ]; do
  first=$(( 1000 + i * per ))
  CHECK_FIRST_SEED=$first CHECK_SEEDS=$per TZ=UTC \
    "$build/test_e2e" --gtest_filter='*CheckerProperty*' > "$out/shard.$i" 2>&1 &
  i=$(( i + 1 ))
done
wait
for f in "$out"/shard.*; do
  grep -q '^checker property:' "$f" || { echo "== $f ended without its tally:"; tail -30 "$f"; }
done
cat "$out"/shard.* | grep -E '^(seed |    |/.*Failure|\[  FAILED)' | head -200
awk '
  /^checker property:/ { inst += $3; runs += $5; bad += $7; touched += $10 }
  /^  warned: / {
    name = substr($0, 11, 26); sub(/ +$/, "", name)
    seen[name] += $(NF-1)
  }
  /^next steps followed:/ { followed += $4; fwrong += $5; mend_first += $7; mend_after += $13; whole_stops += $16 }
  /^  state: / {
    name = substr($0, 10, 34); sub(/ +$/, "", name)
    sf[name] += $(NF-3); sw[name] += $(NF-1)
  }
  /^  / && / runs / && / wrong$/ {
    name = substr($0, 3, 22); sub(/ +$/, "", name)
    r[name] += $(NF-3); w[name] += $(NF-1)
  }
  END {
    printf "checker property, all shards: %d installations, %d runs, %d disagreements, %d with the tree changed\n", inst, runs, bad, touched
    for (n in r) printf "  %-22s %6d runs %6d wrong\n", n, r[n], w[n]
    for (n in seen) printf "  warned: %-26s %6d runs\n", n, seen[n]
    printf "next steps followed: %d, %d wrong; %d to mend by hand first, %d after steps; %d converted where the whole conversion stops\n", followed, fwrong, mend_first, mend_after, whole_stops
    for (n in sf) printf "  state: %-34s %6d followed %6d wrong\n", n, sf[n], sw[n]
  }' "$out"/shard.*
rm -rf "$out"
