#!/usr/bin/env bash
# The Slurm recipe on a real one-node cluster of this machine (scripts/start-slurm.sh): the
# job array of scripts/slurm-project.sh --submit and its dependent merge give the whole run's
# table byte for byte; when a shard fails, the merge is cancelled and no table is written.
# Skipped, saying why, where no cluster can be started here.
#   slurm-shards.sh KORVANE SRC
set -uo pipefail
KORVANE="$1" SRC="$2"
. "$SRC/tests/shards/lib.sh"

cluster="$work/slurm"
"$SRC/scripts/start-slurm.sh" "$cluster" >"$work/start.log" 2>&1
started=$?
if [ "$started" -ne 0 ]; then
  reason="$(grep -m1 'start-slurm:' "$work/start.log" || tail -n 1 "$work/start.log")"
  [ "$started" -eq "$c_skip" ] && skip "${reason#start-slurm: }"
  echo "FAIL: start-slurm.sh: $(cat "$work/start.log")" >&2
  exit 1
fi
trap '"$SRC/scripts/start-slurm.sh" --stop "$cluster"; cleanup_work' EXIT
. "$cluster/slurm.env"
export KORVANE

# The final state of a job, once it has ended (empty after the time limit).
wait_job() {
  local state
  for _ in $(seq 240); do
    state="$(scontrol -o show job "$1" 2>/dev/null | grep -o 'JobState=[A-Z_]*' | head -n 1)"
    state="${state#JobState=}"
    case "$state" in
      COMPLETED | FAILED | CANCELLED | TIMEOUT | NODE_FAIL | OUT_OF_MEMORY | BOOT_FAIL | DEADLINE)
        echo "$state"
        return 0
        ;;
    esac
    sleep 0.5
  done
}

prepare_projection || { echo "FAIL: the whole run failed" >&2; exit 1; }
m=$(decoy_count)
cd "$work"

# Shards of a good run, merged when all have finished.
n=4
read -r array merge < <("$SRC/scripts/slurm-project.sh" --submit "$n" project.args sl4)
[ -n "${merge:-}" ] || { echo "FAIL: submission failed" >&2; exit 1; }
state="$(wait_job "$merge")"
if [ "$state" != COMPLETED ]; then
  fail "the merge job ended $state: $(cat sl4/merge.log 2>/dev/null)"
else
  cmp "$whole" sl4/PCA_Projection_Results.csv || fail "the merged table differs from the whole run's"
  check_slice_sizes sl4 "$n" "$m"
fi

# A shard that fails (its basis is missing) cancels the merge.
sed -e "s#^--PCA::basis .*#--PCA::basis $work/no-such-basis.txt#" project.args >broken.args
read -r array merge < <("$SRC/scripts/slurm-project.sh" --submit 2 broken.args broken)
state="$(wait_job "$merge")"
[ "$state" = CANCELLED ] || fail "after a failed shard the merge job ended '${state:-still waiting}'"
[ ! -e broken/PCA_Projection_Results.csv ] || fail "a table was merged from failed shards"
finish
