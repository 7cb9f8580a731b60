#!/usr/bin/env bash
# The build runs the include check: in a copy of the tree outside any git checkout (as a source
# archive is built), configured without the program, the tests and the benchmarks, the check's
# step builds on the tree as it is; with an include beside the file that points up
# ("../desktop/startup.hpp" in core/state), building the lowest library fails on the check,
# before anything compiles.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cmake=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/tree
mkdir -p "$copy/tests" "$copy/tools"
cp -r "$here/core" "$here/src" "$here/cmake" "$here/scripts" "$here/CMakeLists.txt" "$copy/"
cp -r "$here/tools/standins" "$copy/tools/"
cp "$here/tests/time_limits.cmake" "$copy/tests/"
log=$work/log
failed=0

if ! "$cmake" -S "$copy" -B "$work/build" -DTESSARI_GUI=OFF -DTESSARI_TESTS=OFF -DTESSARI_BENCH=OFF \
  >"$log" 2>&1; then
  echo "FAIL: the copy did not configure:"
  tail -n 30 "$log"
  exit 1
fi

if "$cmake" --build "$work/build" --target tessari_layers_checked >"$log" 2>&1; then
  echo "ok: the check's step builds on the tree as it is"
else
  echo "FAIL: the check's step failed on the tree as it is:"
  tail -n 30 "$log"
  failed=1
fi

printf '#include "../desktop/startup.hpp"\n' >"$copy/core/state/planted.cpp"
"$cmake" --build "$work/build" --target tessari_core_ground >"$log" 2>&1
rc=$?
expected="layers: core/state/planted.cpp includes ../desktop/startup.hpp, from a folder above its own"
if [ "$rc" -eq 0 ]; then
  echo "FAIL: the lowest library built with an include that points up"
  failed=1
elif ! grep -qF "$expected" "$log"; then
  echo "FAIL: the build failed, but not on the check:"
  tail -n 30 "$log"
  failed=1
elif grep -qE '\.(cpp|cc)\.o\b' "$log"; then
  echo "FAIL: code compiled before the check failed:"
  grep -E '\.(cpp|cc)\.o\b' "$log" | head -n 5
  failed=1
else
  echo "ok: the build fails on the check: $expected"
fi
exit "$failed"
