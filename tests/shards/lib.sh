# Shared by the shard tests (sourced, bash): a scratch directory, the bundled example's basis
# saved once, an argument file that projects its decoys onto that basis, and the table of one
# whole run to compare the merged shards with.
#
# The sourcing script sets KORVANE (the program) and SRC (the repository) first.

c_skip=77
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

skip() {
  echo "SKIPPED: $*"
  exit "$c_skip"
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

work="$(mktemp -d "${TMPDIR:-/tmp}/korvane-shards.XXXXXX")"
cleanup_work() { rm -rf "$work"; }
trap cleanup_work EXIT

# The number of structure files of the example's decoy directory that a run lists.
decoy_count() { find "$SRC/example/decoys" -mindepth 1 -maxdepth 1 -name '*output*' | wc -l; }

# Saves the example's basis to $work/basis.txt, writes $work/project.args (the example's
# projection onto it) and runs it whole into $work/whole.
prepare_projection() {
  mkdir -p "$work/compute" "$work/whole"
  (cd "$SRC" && "$KORVANE" @example/example.args --PCA::basis "$work/basis.txt" \
    --PCA::results_file "$work/compute/pca_results.csv" --output::dir "$work/compute") \
    >"$work/compute.log" 2>&1 || { cat "$work/compute.log" >&2; return 1; }
  # The example's cuts and inputs, with absolute paths, and the saved basis to load.
  {
    echo "--PCA::basis $work/basis.txt"
    grep -E '^--(PCA::dim|protein::|data::dir)' "$SRC/example/example.args" \
      | sed -e "s#example/#$SRC/example/#"
  } >"$work/project.args"
  "$KORVANE" @"$work/project.args" --output::dir "$work/whole" >"$work/whole.log" 2>&1 \
    || { cat "$work/whole.log" >&2; return 1; }
  whole="$work/whole/PCA_Projection_Results.csv"
  # A table of a header and rows: equality with an empty one would prove nothing.
  [ "$(wc -l <"$whole")" -gt 10 ] || { echo "whole run's table is too short" >&2; return 1; }
}

# Checks that the logs $dir/shard_0.log .. shard_(n-1).log of a run of n shards over m files
# saw slices that differ by at most one, the first m mod n one file longer.
check_slice_sizes() {
  local dir="$1" n="$2" m="$3" i seen want
  for ((i = 0; i < n; ++i)); do
    seen=$(grep -cE '^(ploted|SKIPPED): ' "$dir/shard_$i.log" || true)
    want=$((m / n + (i < m % n ? 1 : 0)))
    [ "$seen" -eq "$want" ] || fail "n=$n: shard $i took $seen files, expected $want"
  done
}
