#!/usr/bin/env bash
# Checks that every tracked C++ source is formatted with the repository's .clang-format.
# Lists the files that differ and exits with 1 when any does; with --fix, formats them.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
  scripts/deps.sh --format
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
done
if [ ${#bad[@]} -ne 0 ]; then
  echo "Not formatted with .clang-format ($(clang-format --version)):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  echo "Run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "Format check: ${#files[@]} files formatted"
