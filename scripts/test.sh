#!/usr/bin/env bash
# Builds Korvane with its tests and runs the whole test suite.
#   KORVANE_BUILD_DIR  build directory (default build/test, or build/sanitize with KORVANE_SANITIZE=ON)
#   KORVANE_SANITIZE   ON: build and test under AddressSanitizer and UndefinedBehaviorSanitizer
#   KORVANE_WERROR     ON: treat compiler warnings as errors (CI does; the default is OFF)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --tests --slurm

sanitize="${KORVANE_SANITIZE:-OFF}"
if [ "$sanitize" = "ON" ]; then
  build="${KORVANE_BUILD_DIR:-build/sanitize}"
  type=RelWithDebInfo
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:${ASAN_OPTIONS:-}"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
else
  build="${KORVANE_BUILD_DIR:-build/test}"
  type=Release
fi
jobs="$(nproc 2>/dev/null || echo 2)"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="$type" -DKORVANE_SANITIZE="$sanitize" \
      -DKORVANE_WERROR="${KORVANE_WERROR:-OFF}" -DKORVANE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600
