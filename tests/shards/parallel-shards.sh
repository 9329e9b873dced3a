#!/usr/bin/env bash
# The bundled example's decoys projected as n shards through GNU parallel (the README's line)
# and merged give the whole run's table byte for byte, for one shard, for shards that do not
# divide the listing evenly and for more shards than files (empty shards). Each shard takes
# its own contiguous slice: sizes differ by at most one, the first ones being the longer.
#   parallel-shards.sh KORVANE SRC
set -uo pipefail
KORVANE="$1" SRC="$2"
. "$SRC/tests/shards/lib.sh"

command -v parallel >/dev/null 2>&1 \
  || skip "GNU parallel is not installed (scripts/deps.sh --tests installs it)"
prepare_projection || { echo "FAIL: the whole run failed" >&2; exit 1; }
m=$(decoy_count)

for n in 1 3 7 $((m + 5)); do
  out="$work/par$n"
  mkdir -p "$out"
  seq 0 $((n - 1)) | parallel --will-cite --jobs 4 --halt now,fail=1 \
    "mkdir -p $out/shard_{} && $KORVANE @$work/project.args --run::shard {}/$n --output::dir $out/shard_{} >$out/shard_{}.log 2>&1" \
    || { fail "n=$n: a shard failed"; continue; }
  "$SRC/scripts/merge-tables" "$out/PCA_Projection_Results.csv" \
    $(seq -f "$out/shard_%.0f/PCA_Projection_Results.csv" 0 $((n - 1))) >/dev/null \
    || { fail "n=$n: merge-tables failed"; continue; }
  cmp "$whole" "$out/PCA_Projection_Results.csv" \
    || fail "n=$n: the merged table differs from the whole run's"
  check_slice_sizes "$out" "$n" "$m"
done
finish
