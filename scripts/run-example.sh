#!/usr/bin/env bash
# Builds Korvane in Release and runs it on the bundled example (example/example.args), then
# shows where the results table is and its first lines. Build jobs: CMAKE_BUILD_PARALLEL_LEVEL
# when it is set, else the cores (nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build="${KORVANE_BUILD_DIR:-build/release}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}" \
  --target Korvane
mkdir -p example/out
"$build/Korvane" @example/example.args
echo
echo "Results table: $(pwd)/example/out/PCA_Projection_Results.csv"
head -n 6 example/out/PCA_Projection_Results.csv
echo "PCA results report: $(pwd)/example/out/pca_results.csv"
echo "Saved basis: $(pwd)/example/out/basis.txt"
