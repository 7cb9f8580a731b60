#!/usr/bin/env bash
# Every C++ file is as clang-format (.clang-format) writes it. Prints the files that are not and
# exits 1; without clang-format it skips (77), or fails under CI.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
  if [[ "${CI:-}" =~ ^([Tt][Rr][Uu][Ee]|1)$ ]]; then
    echo "FAIL: clang-format is missing (Debian package clang-format); under CI=true a missing test tool fails the run" >&2
    exit 1
  fi
  echo "skipped: clang-format is missing (Debian package clang-format)"
  exit 77
fi
mapfile -t files < <(git ls-files '*.cpp' '*.hpp')
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  grep -oE '^[^:]+\.(cpp|hpp)' <<<"$report" | sort -u | sed 's/^/format: not as clang-format writes it: /'
  echo "format: run clang-format -i on them"
  exit 1
fi
echo "format: ${#files[@]} files as clang-format writes them"
