#!/usr/bin/env bash
# Checks that every tracked C++ source is formatted with the repository's .clang-format.
# Lists the files that differ and exits with 1 when any does; with --fix, formats them.
# The clang-format is that of Debian 12 (major version 14): other versions lay out some
# constructs differently, so a check with them would list files that are well formatted.
# clang-format-14 is taken when it is installed, else clang-format if it is version 14;
# with another version the check refuses to run.
set -euo pipefail
cd "$(dirname "$0")/.."
wanted=14
if ! command -v clang-format-$wanted >/dev/null 2>&1 && ! command -v clang-format >/dev/null 2>&1
then
  scripts/deps.sh --format
fi
if command -v clang-format-$wanted >/dev/null 2>&1; then
  format=clang-format-$wanted
else
  format=clang-format
fi
version="$($format --version)"
major="$(sed -n 's/.*version \([0-9][0-9]*\)\..*/\1/p' <<<"$version")"
if [ "$major" != "$wanted" ]; then
  echo "check-format.sh: needs clang-format $wanted (Debian 12's clang-format package)," \
       "found '$version'; install clang-format-$wanted" >&2
  exit 2
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$format" -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  if ! "$format" --dry-run --Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
done
if [ ${#bad[@]} -ne 0 ]; then
  echo "Not formatted with .clang-format ($version):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  echo "Run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "Format check: ${#files[@]} files formatted"
