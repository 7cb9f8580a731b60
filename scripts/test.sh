#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, runs the unit and integration tests
# (default build and sanitizer build), then the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

# The page tests' node packages; without them those tests skip themselves.
if [ -f tests/e2e/package.json ]; then
  (cd tests/e2e && npm ci --no-audit --no-fund) || echo "test: npm ci failed in tests/e2e; the page tests will skip"
fi

jobs=$(nproc)
summary=()
failed=0
all_passed=0
all_failed=0

run_ctest() {  # name, preset, extra ctest args...
  local name=$1 preset=$2
  shift 2
  local log
  log=$(mktemp)
  set +e
  ctest --preset "$preset" -j "$jobs" "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  set -e
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  if [ -z "$line" ]; then total=0; bad=1; fi
  summary+=("$name: $((total - bad)) passed, $bad failed")
  all_passed=$((all_passed + total - bad))
  all_failed=$((all_failed + bad))
  [ "$rc" -eq 0 ] || failed=1
  rm -f "$log"
}

echo "== default build (warnings are errors)"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
run_ctest default ci

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
# The web engine deletes one of its own objects through the wrong type and leaves allocations
# behind at exit (tests/lsan-app.supp); neither is ours.
ASAN_OPTIONS=detect_leaks=1:new_delete_type_mismatch=0 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan-app.supp" \
  UBSAN_OPTIONS=print_stacktrace=1 run_ctest asan asan

if command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz targets (${TESSARI_FUZZ_SECONDS:-60} s each)"
  cmake --preset fuzz -DTESSARI_FUZZ_SECONDS="${TESSARI_FUZZ_SECONDS:-60}" >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  run_ctest fuzz fuzz
fi

echo "== summary"
printf '%s\n' "${summary[@]}"
echo "all: $all_passed passed, $all_failed failed"
exit "$failed"
