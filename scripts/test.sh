#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, runs the unit and integration tests
# (default build and sanitizer build), then the fuzz targets for one shared, bounded time
# (TESSARI_FUZZ_SECONDS in all, default 240, split among the targets).
# Outside CI a missing test tool skips its tests with a line naming it; with CI=true a missing
# tool, or any test that skipped, fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

under_ci=false
if [[ "${CI:-}" =~ ^([Tt][Rr][Uu][Ee]|1)$ ]]; then under_ci=true; fi

jobs=$(nproc)
summary=()
stages=()
failed=0
all_passed=0
all_failed=0
all_skipped=0
skipped_tests=()

# A tool is missing: under CI the run fails, else the tests that need it skip.
missing_tool() {  # what is missing, what skips without it
  if $under_ci; then
    echo "FAIL: $1; under CI=true a missing test tool fails the run"
    summary+=("FAIL: $1")
    failed=1
  else
    echo "test: $1; $2 skip"
  fi
}

# Each stage's time, and the processor time its programs took (all cores together).
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
# `times` runs in this shell: in $(...) it would count a subshell's children only.
cpu_seconds() {
  awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] }
                 printf "%d", t }' "$times_file"
}
stage_start=$SECONDS
times >"$times_file"
stage_cpu=$(cpu_seconds)
stage_done() {  # name
  local cpu
  times >"$times_file"
  cpu=$(cpu_seconds)
  stages+=("$1: $((SECONDS - stage_start)) s ($((cpu - stage_cpu)) s of processor time)")
  stage_start=$SECONDS
  stage_cpu=$cpu
}

bash scripts/deps.sh
stage_done "packages"

# Compiler output is reused between runs and between clones: paths below the checkout are hashed
# relative to it, and the build folder is left out of the hash.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
# Hits and misses of the compiler cache so far: "hits misses".
ccache_counts() {
  command -v ccache >/dev/null 2>&1 || { echo "0 0"; return; }
  ccache --print-stats 2>/dev/null | awk '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit += $2 }
    $1 == "cache_miss" { miss += $2 }
    END { print hit + 0, miss + 0 }'
}
read -r hits_before misses_before < <(ccache_counts)

# The page tests' node packages (puppeteer-core).
if [ -f tests/e2e/package.json ]; then
  if ! command -v npm >/dev/null 2>&1; then
    missing_tool "npm is missing (Debian package npm)" "the page tests"
  elif ! (cd tests/e2e && npm ci --no-audit --no-fund); then
    missing_tool "npm ci failed in tests/e2e, so puppeteer-core is missing" "the page tests"
  fi
fi
stage_done "node packages"

run_ctest() {  # name, preset, extra ctest args...
  local name=$1 preset=$2
  shift 2
  local log
  log=$(mktemp)
  set +e
  ctest --preset "$preset" -j "$jobs" "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  set -e
  local line total bad skipped
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  if [ -z "$line" ]; then total=0; bad=1; fi
  # ctest counts a skipped (or disabled) test as passed and lists it under "did not run".
  mapfile -t skipped < <(sed -nE 's/^[[:space:]]*[0-9]+ - (.+ \((Skipped|Disabled)\))$/\1/p' "$log")
  local n_skipped=${#skipped[@]}
  summary+=("$name: $((total - bad - n_skipped)) passed, $bad failed, $n_skipped skipped")
  all_passed=$((all_passed + total - bad - n_skipped))
  all_failed=$((all_failed + bad))
  all_skipped=$((all_skipped + n_skipped))
  local t
  for t in "${skipped[@]}"; do skipped_tests+=("$name: $t"); done
  [ "$rc" -eq 0 ] || failed=1
  rm -f "$log"
}

echo "== test deadlines stretched by ${TESSARI_TEST_TIME_SCALE:-4} (TESSARI_TEST_TIME_SCALE)"
echo "== default build (warnings are errors)"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
stage_done "default build"
run_ctest default ci
stage_done "default tests"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
stage_done "sanitizer build"
# The web engine deletes one of its own objects through the wrong type and leaves allocations
# behind at exit (tests/lsan-app.supp); neither is ours.
ASAN_OPTIONS=detect_leaks=1:new_delete_type_mismatch=0 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan-app.supp" \
  UBSAN_OPTIONS=print_stacktrace=1 run_ctest asan asan
stage_done "sanitizer tests"

if command -v clang++ >/dev/null 2>&1; then
  fuzz_seconds=${TESSARI_FUZZ_SECONDS:-240}
  echo "== fuzz targets ($fuzz_seconds s in all)"
  cmake --preset fuzz -DTESSARI_FUZZ_SECONDS="$fuzz_seconds" >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  stage_done "fuzz build"
  run_ctest fuzz fuzz
  stage_done "fuzz runs"
else
  missing_tool "clang++ is missing (Debian package clang)" "the fuzz targets"
fi

echo "== summary"
printf '%s\n' "${summary[@]}"
echo "all: $all_passed passed, $all_failed failed, $all_skipped skipped"
if [ "$all_skipped" -gt 0 ]; then
  printf 'skipped: %s\n' "${skipped_tests[@]}"
  if $under_ci; then
    echo "FAIL: under CI=true a skipped test fails the run"
    failed=1
  fi
fi
read -r hits_after misses_after < <(ccache_counts)
echo "compiler cache: $((hits_after - hits_before)) hits, $((misses_after - misses_before)) misses"
printf 'time: %s\n' "${stages[@]}"
echo "time in all: $SECONDS s"
exit "$failed"
