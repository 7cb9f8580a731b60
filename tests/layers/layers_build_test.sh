#!/usr/bin/env bash
# Builds the probes of tests/layers/CMakeLists.txt: as code of core/state, an include of
# core/update must fail to compile and a call into it must fail to link, each for that reason;
# with the whole core both must build (so the probes themselves are sound).
set -uo pipefail
cmake=$1
build=$2

failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# target, "fails" or "builds", the pattern its output must hold when it fails
while IFS='|' read -r target outcome pattern; do
  "$cmake" --build "$build" --target "$target" >"$log" 2>&1
  rc=$?
  if [ "$outcome" = builds ]; then
    if [ "$rc" -ne 0 ]; then
      echo "FAIL: $target did not build:"
      tail -n 30 "$log"
      failed=1
    else
      echo "ok: $target builds"
    fi
  elif [ "$rc" -eq 0 ]; then
    echo "FAIL: $target built, but it reaches into a layer above its own"
    failed=1
  elif ! grep -Eq "$pattern" "$log"; then
    echo "FAIL: $target failed, but not with /$pattern/:"
    tail -n 30 "$log"
    failed=1
  else
    echo "ok: $target fails: $(grep -Em1 "$pattern" "$log")"
  fi
done <<'CASES'
layers_include_above_as_core|builds|
layers_include_above_as_state|fails|core/update/version\.hpp.*(No such file|not found)
layers_call_above_as_core|builds|
layers_call_above_as_state|fails|undefined.*is_version
CASES
exit "$failed"
