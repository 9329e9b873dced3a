#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz) and runs each for the given time.
#   scripts/fuzz.sh TIME_SECONDS [target...]    targets: the names below, default all of them
#   KORVANE_FUZZ_BUILD_DIR  build directory (default build/fuzz)
#   KORVANE_FUZZ_PARALLEL   targets run at the same time, one process each (default 1)
#   KORVANE_FUZZ_TIMEOUT    seconds after which one input counts as a hang (default 1)
#   KORVANE_WERROR          ON: treat compiler warnings as errors
#   CMAKE_BUILD_PARALLEL_LEVEL  build jobs (default 4)
# Each target grows its own corpus in the build directory from the committed seeds in
# fuzz/corpus/<target>/ (with the words of fuzz/<target>.dict, when there is one), and writes
# what it finds (crash-*, leak-*, timeout-*, oom-*) to <build>/findings/<target>/. Prints the
# executions and the findings of every target; exits with status 1 when any target found
# something or failed to run.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir="$(pwd)"

all_targets=(read_pdb scan_pdb arg_file basis_file scores matrix_scan file_path
             matrix_data_file projection pdb_fast gunzip basis_npz basis_pieces read_silent)
if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]] || [ "$1" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh TIME_SECONDS [target...]; targets: ${all_targets[*]}" >&2
  exit 2
fi
seconds="$1"
shift
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all_targets[@]}"); fi
for t in "${targets[@]}"; do
  if ! [[ " ${all_targets[*]} " == *" $t "* ]]; then
    echo "fuzz.sh: unknown target $t; targets: ${all_targets[*]}" >&2
    exit 2
  fi
done

scripts/deps.sh --fuzz

build="${KORVANE_FUZZ_BUILD_DIR:-build/fuzz}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
parallel="${KORVANE_FUZZ_PARALLEL:-1}"
timeout="${KORVANE_FUZZ_TIMEOUT:-1}"

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_FUZZ=ON \
  -DKORVANE_BUILD_TESTS=OFF -DKORVANE_WERROR="${KORVANE_WERROR:-OFF}" >/dev/null
build_targets=()
for t in "${targets[@]}"; do build_targets+=(--target "fuzz_$t"); done
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" "${build_targets[@]}"

mkdir -p "$build/logs"
# One target for the set time. The first corpus directory receives the new inputs; the
# committed seeds are only read.
run_target() {
  local t="$1"
  local corpus="$build/corpus/$t" findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  rm -f "$build/logs/$t.rc"
  touch "$build/logs/$t.start"
  local rc=0 dict=()
  [ -f "$source_dir/fuzz/$t.dict" ] && dict=(-dict="$source_dir/fuzz/$t.dict")
  OPENBLAS_NUM_THREADS=1 \
    ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" \
    UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}" \
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" \
    "$corpus" "$source_dir/fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$build/logs/$t.rc"
}

echo "Fuzzing ${targets[*]} for ${seconds} s each, ${parallel} at a time; logs in $build/logs"
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait || true

status=0
printf '%-18s %12s  %s\n' target executions findings
for t in "${targets[@]}"; do
  log="$build/logs/$t.log"
  rc="$(cat "$build/logs/$t.rc" 2>/dev/null || echo 1)"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  mapfile -t found < <(find "$build/findings/$t" -type f -newer "$build/logs/$t.start" | sort)
  if [ ${#found[@]} -gt 0 ]; then
    result="${found[*]}"
    status=1
  elif [ "$rc" != 0 ]; then
    result="the fuzzer ended with status $rc, see $log"
    status=1
  else
    result="none"
  fi
  printf '%-18s %12s  %s\n' "$t" "${execs:-?}" "$result"
done
exit "$status"
