#!/usr/bin/env bash
# "run::shard" refused before any work is done: a value not of the form i/n (decimal, 0 <= i <
# n) names the key and the value, and a shard that would compute its own basis (with
# PCA::files, or without PCA::basis) is told that shards share one saved basis. Neither run
# writes a basis or a results table, and both end with a failure status.
#   shard-key.sh KORVANE SRC
set -uo pipefail
KORVANE="$1" SRC="$2"
. "$SRC/tests/shards/lib.sh"
prepare_projection || { echo "FAIL: the whole run failed" >&2; exit 1; }

# Runs a shard into a fresh directory; sets rc, out (the standard output) and err.
run_shard() {
  rm -rf "$work/run" && mkdir -p "$work/run"
  (cd "$SRC" && "$KORVANE" "$@" --output::dir "$work/run") >"$work/run.out" 2>"$work/run.err"
  rc=$?
  out="$(cat "$work/run.out")" err="$(cat "$work/run.err")"
}

for value in abc 3 3/ /3 16/16 17/16 1/0 +1/3 1/+3 1/3/5 1.0/3 0x1/3 3/1e2 "1 /3" \
  99999999999999999999/100000000000000000000; do
  run_shard @"$work/project.args" --run::shard "$value"
  [ "$rc" -ne 0 ] || fail "run::shard '$value' accepted"
  case "$err" in *"run::shard"*"\"$value\""*) ;; *) fail "'$value': no message naming the key and value: $err" ;; esac
  [ ! -e "$work/run/PCA_Projection_Results.csv" ] || fail "'$value': a results table was written"
  case "$out" in *"Getting Basis Data"*) fail "'$value': refused only after the basis stage" ;; esac
done

# Shards that would not share one saved basis.
for how in with-files without-basis; do
  rm -f "$work/fresh-basis.txt"
  if [ "$how" = with-files ]; then
    run_shard @example/example.args --PCA::basis "$work/fresh-basis.txt" --run::shard 0/2
  else
    run_shard --data::dir example/decoys --run::shard 0/2
  fi
  [ "$rc" -ne 0 ] || fail "$how: a shard without a saved basis was run"
  case "$err" in *run::shard*"share one basis"*"save it once first"*) ;; *) fail "$how: message: $err" ;; esac
  [ ! -e "$work/fresh-basis.txt" ] || fail "$how: a shard wrote a basis"
  [ ! -e "$work/run/PCA_Projection_Results.csv" ] || fail "$how: a results table was written"
done

# Good values, the last shard and a shard of one, project onto the saved basis.
for value in 0/1 1/2; do
  run_shard @"$work/project.args" --run::shard "$value"
  [ "$rc" -eq 0 ] || fail "run::shard '$value' refused: $err"
  [ -s "$work/run/PCA_Projection_Results.csv" ] || fail "'$value': no table"
done
finish
