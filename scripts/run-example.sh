#!/usr/bin/env bash
# Builds Korvane in Release and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build="${KORVANE_BUILD_DIR:-build/release}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target Korvane
"$build/Korvane"
