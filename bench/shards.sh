#!/usr/bin/env bash
# Wall time of one projection run over N decoys against the same run split into 1, 4 and 16
# shards on this machine (GNU parallel, all shards at once) and merged with merge-tables; each
# merged table is checked to equal the whole run's byte for byte.
#
#   bench/shards.sh [N] [SHARDS...]        (default: 100000 decoys, 1 4 16 shards)
#   KORVANE=path/to/Korvane                (default: build/release/Korvane, built if missing)
#
# The decoys are links to the bundled example's decoys under N distinct names, so that a large
# set costs no disk; the basis is the example's, saved once. Times are of the projection stage
# as a user runs it, the merge included for the shards.
set -euo pipefail
cd "$(dirname "$0")/.."
src="$(pwd)"
n_decoys="${1:-100000}"
shift || true
shard_counts=("$@")
[ $# -eq 0 ] && shard_counts=(1 4 16)
korvane="${KORVANE:-$src/build/release/Korvane}"
if [ ! -x "$korvane" ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF >/dev/null
  cmake --build build/release -j 4 --target Korvane >/dev/null
fi
command -v parallel >/dev/null 2>&1 || { echo "GNU parallel is needed (apt-get install parallel)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/korvane-bench-shards.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# N links named decoy_<k>.output.pdb, cycling through the example's good decoys.
mkdir -p "$work/decoys"
mapfile -t sources < <(find "$src/example/decoys" -name 'decoy_*.output.pdb' | sort)
python3 - "$work/decoys" "$n_decoys" "${sources[@]}" <<'PY'
import os, sys
directory, count, sources = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
for k in range(count):
    os.symlink(sources[k % len(sources)], os.path.join(directory, "decoy_%07d.output.pdb" % k))
PY

(cd "$src" && "$korvane" @example/example.args --PCA::basis "$work/basis.txt" \
  --PCA::results_file "$work/pca_results.csv" --output::dir "$work") >/dev/null 2>&1
{
  echo "--PCA::basis $work/basis.txt"
  grep -E '^--(PCA::dim|protein::)' "$src/example/example.args" | sed -e "s#example/#$src/example/#"
  echo "--data::dir $work/decoys"
} >"$work/project.args"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l | xargs printf '%.1f'; }

mkdir -p "$work/whole"
t0=$(now)
"$korvane" @"$work/project.args" --output::dir "$work/whole" >/dev/null 2>"$work/whole.err"
t1=$(now)
whole_time=$(elapsed "$t0" "$t1")
rows=$(($(wc -l <"$work/whole/PCA_Projection_Results.csv") - 1))

echo "Decoys: $n_decoys (rows: $rows), machine: $(nproc) cores"
echo
echo "| Run | Wall time (s) | Speed-up | Merged table equals the whole run's |"
echo "|---|---|---|---|"
echo "| whole run | $whole_time | 1.0 | - |"
for n in "${shard_counts[@]}"; do
  out="$work/shards$n"
  mkdir -p "$out"
  t0=$(now)
  seq 0 $((n - 1)) | parallel --will-cite --jobs "$n" --halt now,fail=1 \
    "mkdir -p $out/shard_{} && $korvane @$work/project.args --run::shard {}/$n --output::dir $out/shard_{} >/dev/null 2>$out/shard_{}.err"
  "$src/scripts/merge-tables" "$out/PCA_Projection_Results.csv" \
    $(seq -f "$out/shard_%.0f/PCA_Projection_Results.csv" 0 $((n - 1))) >/dev/null
  t1=$(now)
  t=$(elapsed "$t0" "$t1")
  if cmp -s "$work/whole/PCA_Projection_Results.csv" "$out/PCA_Projection_Results.csv"; then
    same=yes
  else
    same=NO
  fi
  echo "| $n shard$([ "$n" -eq 1 ] || echo s) | $t | $(echo "$whole_time / $t" | bc -l | xargs printf '%.1f') | $same |"
  [ "$same" = yes ] || exit 1
done
