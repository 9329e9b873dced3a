#!/usr/bin/env bash
#SBATCH --job-name=korvane-project
#SBATCH --array=0-15
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --output=korvane-project-%A_%a.out
#
# Projects a decoy set onto a saved basis as a Slurm job array, one shard per array task, and
# merges the shard tables into the table of one whole run.
#
# ARGS is an argument file of a projection run: "PCA::basis" (saved once before, by a run with
# "PCA::files"), "data::dir" and the cuts, no "PCA::files" and no "output::dir". Task i of n
# projects "run::shard" i/n into OUT/shard_i/PCA_Projection_Results.csv; the merge writes
# OUT/PCA_Projection_Results.csv. Relative paths are taken against the submit directory.
#
# Submit the array and the merge that waits for it, in one go (n = 16 here):
#   scripts/slurm-project.sh --submit 16 project.args out [SBATCH_OPTION...]
# or by hand:
#   jid=$(sbatch --parsable --array=0-15 scripts/slurm-project.sh project.args out)
#   sbatch --dependency=afterok:$jid --kill-on-invalid-dep=yes \
#          --wrap "scripts/slurm-project.sh --merge 16 out"
# afterok starts the merge only when every task has ended with status 0; a failed task
# cancels it, so a partial table is never merged. To run failed tasks again, give their ids
# and the number of shards: KORVANE_SHARDS=16 sbatch --array=3,7 scripts/slurm-project.sh ...
#
# Environment: KORVANE, the program (default build/release/Korvane in the submit directory);
# KORVANE_SCRIPTS, the directory of merge-tables (default scripts/ in the submit directory).
# --submit sets both to the copies beside this script, as Slurm runs a spooled copy of it.
set -euo pipefail

submit_dir="${SLURM_SUBMIT_DIR:-$(pwd)}"
korvane="${KORVANE:-$submit_dir/build/release/Korvane}"
if [ -n "${KORVANE_SCRIPTS:-}" ]; then
  scripts="$KORVANE_SCRIPTS"
elif [ -x "$(dirname "$0")/merge-tables" ]; then
  scripts="$(dirname "$0")"
else
  scripts="$submit_dir/scripts"
fi

usage() {
  cat >&2 <<EOF
usage: sbatch --array=0-(n-1) $0 ARGS OUT           (one array task per shard)
       $0 --merge N OUT                             (join the tables of shards 0..N-1)
       $0 --submit N ARGS OUT [SBATCH_OPTION...]    (submit the array and its merge)
EOF
  exit 2
}

is_count() { case "$1" in '' | *[!0-9]*) return 1 ;; *) [ "$1" -ge 1 ] ;; esac; }

case "${1:-}" in
  --merge)
    [ $# -eq 3 ] && is_count "$2" || usage
    n="$2" out="$3" tables=()
    for ((i = 0; i < n; ++i)); do tables+=("$out/shard_$i/PCA_Projection_Results.csv"); done
    exec "$scripts/merge-tables" "$out/PCA_Projection_Results.csv" "${tables[@]}"
    ;;
  --submit)
    [ $# -ge 4 ] && is_count "$2" || usage
    n="$2" argsfile="$3" out="$4"
    shift 4
    here="$(cd "$(dirname "$0")" && pwd)"
    here_korvane="${KORVANE:-$here/../build/release/Korvane}"
    [ -x "$here_korvane" ] || { echo "$0: no program at $here_korvane (set KORVANE)" >&2; exit 1; }
    [ -r "$argsfile" ] || { echo "$0: cannot read argument file $argsfile" >&2; exit 1; }
    env=(--export="ALL,KORVANE=$(cd "$(dirname "$here_korvane")" && pwd)/$(basename "$here_korvane"),KORVANE_SCRIPTS=$here")
    mkdir -p "$out"
    array=$(sbatch --parsable "${env[@]}" --array="0-$((n - 1))" \
      --output="$out/shard_%a.log" "$@" "$here/slurm-project.sh" "$argsfile" "$out")
    array="${array%%;*}"
    # The merge is wrapped, not this file, so that the array directive above stays with the
    # shards.
    merge=$(sbatch --parsable "${env[@]}" --job-name=korvane-merge \
      --dependency="afterok:$array" --kill-on-invalid-dep=yes --output="$out/merge.log" \
      "$@" --wrap "$(printf '%q --merge %q %q' "$here/slurm-project.sh" "$n" "$out")")
    echo "$array ${merge%%;*}"
    exit 0
    ;;
  -*) usage ;;
esac

# One array task: shard SLURM_ARRAY_TASK_ID of n.
[ $# -eq 2 ] || usage
argsfile="$1" out="$2"
id="${SLURM_ARRAY_TASK_ID:-}"
[ -n "$id" ] || { echo "$0: not an array task; submit it with sbatch --array=0-(n-1)" >&2; exit 2; }
if [ -n "${KORVANE_SHARDS:-}" ]; then
  n="$KORVANE_SHARDS"
else
  n="${SLURM_ARRAY_TASK_COUNT:-}"
  # Without KORVANE_SHARDS the array itself says n, so it must be 0..n-1 exactly.
  if [ "${SLURM_ARRAY_TASK_MIN:-0}" != 0 ] || [ "${SLURM_ARRAY_TASK_MAX:-}" != $((n - 1)) ]; then
    echo "$0: array ${SLURM_ARRAY_TASK_MIN:-?}-${SLURM_ARRAY_TASK_MAX:-?} of $n tasks is not" \
      "0-(n-1); set KORVANE_SHARDS to the number of shards" >&2
    exit 2
  fi
fi
is_count "$n" || { echo "$0: the number of shards '$n' is not a positive integer" >&2; exit 2; }
mkdir -p "$out/shard_$id"
exec "$korvane" @"$argsfile" --run::shard "$id/$n" --output::dir "$out/shard_$id"
