#!/usr/bin/env bash
# scripts/test.sh counts a skipped test in its summary, and under CI=true one skipped test fails
# the run: checked on a small project of two tests (one passes, one skips) built by the presets
# test.sh uses, with test.sh copied beside it.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/tessari-test-script.XXXXXX)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/scripts"
cp "$root/scripts/test.sh" "$work/scripts/test.sh"
printf '#!/usr/bin/env bash\necho "deps: all packages present"\n' >"$work/scripts/deps.sh"
cat >"$work/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(small NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "exit 0")
add_test(NAME skips COMMAND sh -c "echo 'skipped: a tool is missing'; exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
EOF
presets=""
for p in ci asan fuzz; do
  presets+="${presets:+,}{\"name\": \"$p\", \"generator\": \"Ninja\", \"binaryDir\": \"\${sourceDir}/build-$p\"}"
done
cat >"$work/CMakePresets.json" <<EOF
{
  "version": 6,
  "configurePresets": [$presets],
  "buildPresets": [{"name": "ci", "configurePreset": "ci"}, {"name": "asan", "configurePreset": "asan"},
                   {"name": "fuzz", "configurePreset": "fuzz"}],
  "testPresets": [{"name": "ci", "configurePreset": "ci"}, {"name": "asan", "configurePreset": "asan"},
                  {"name": "fuzz", "configurePreset": "fuzz"}]
}
EOF

failures=0
check() {  # name, condition...
  local name=$1
  shift
  if "$@"; then echo "ok: $name"; else echo "FAIL: $name"; failures=$((failures + 1)); fi
}

out=$(cd "$work" && env -u CI TESSARI_FUZZ_SECONDS=1 bash scripts/test.sh 2>&1)
code=$?
check "outside CI a skipped test does not fail the run (exit $code)" test "$code" -eq 0
check "the summary counts it" grep -q "^default: 1 passed, 0 failed, 1 skipped$" <<<"$out"
check "and names it" grep -q "^skipped: default: skips (Skipped)$" <<<"$out"

out_ci=$(cd "$work" && CI=true TESSARI_FUZZ_SECONDS=1 bash scripts/test.sh 2>&1)
code=$?
check "under CI=true a skipped test fails the run (exit $code)" test "$code" -eq 1
check "saying so" grep -q "^FAIL: under CI=true a skipped test fails the run$" <<<"$out_ci"

if [ "$failures" -ne 0 ]; then
  printf '%s\n' "--- outside CI:" "$out" "--- under CI=true:" "$out_ci"
  exit 1
fi
