#!/usr/bin/env bash
# Builds Korvane with its tests and runs the test suite.
#   scripts/test.sh [--install-deps] [ctest arguments...]
#   --install-deps     install the missing packages first (scripts/deps.sh, apt-get on Debian);
#                      without it the packages are only checked, and a missing one is named
#   ctest arguments    passed on, e.g. -R 'ReadPDBTest' for a part of the suite
#   KORVANE_BUILD_DIR  build directory (default build/test, build/sanitize with
#                      KORVANE_SANITIZE=ON, build/tsan with KORVANE_SANITIZE=thread)
#   KORVANE_SANITIZE   ON: build and test under AddressSanitizer and UndefinedBehaviorSanitizer;
#                      thread: under ThreadSanitizer (a build of its own: it cannot be combined
#                      with AddressSanitizer), with the suppressions of tests/tsan.supp
#   KORVANE_WERROR     ON: treat compiler warnings as errors (CI does; the default is OFF)
#   CMAKE_BUILD_PARALLEL_LEVEL  build jobs and tests run at once (default: the cores, nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
deps=(--check)
if [ "${1:-}" = "--install-deps" ]; then
  deps=()
  shift
fi
scripts/deps.sh "${deps[@]}" --tests --slurm

sanitize="${KORVANE_SANITIZE:-OFF}"
tsan=OFF
case "$sanitize" in
  ON)
    build="${KORVANE_BUILD_DIR:-build/sanitize}"
    type=RelWithDebInfo
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:${ASAN_OPTIONS:-}"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
    ;;
  thread)
    build="${KORVANE_BUILD_DIR:-build/tsan}"
    type=RelWithDebInfo
    sanitize=OFF
    tsan=ON
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/tests/tsan.supp:${TSAN_OPTIONS:-}"
    ;;
  OFF)
    build="${KORVANE_BUILD_DIR:-build/test}"
    type=Release
    ;;
  *)
    echo "test.sh: KORVANE_SANITIZE must be ON, thread or OFF, not '$sanitize'" >&2
    exit 2
    ;;
esac
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="$type" -DKORVANE_SANITIZE="$sanitize" \
      -DKORVANE_TSAN="$tsan" -DKORVANE_WERROR="${KORVANE_WERROR:-OFF}" \
      -DKORVANE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 "$@"
