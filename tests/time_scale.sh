# Sourced by the test wrappers: `stretched SECONDS` prints SECONDS times TESSARI_TEST_TIME_SCALE
# (default 4; see tests/support/test_time.hpp), rounded up, so that a wait holds on a slow or
# busy machine too.
stretched() {
  local scale=${TESSARI_TEST_TIME_SCALE:-4}
  if ! [[ $scale =~ ^([0-9]+)(\.([0-9]*))?$ ]]; then
    echo "TESSARI_TEST_TIME_SCALE is not a number from 0 to 1000: \"$scale\"" >&2
    return 1
  fi
  local fraction=${BASH_REMATCH[3]}00
  local percent=$((10#${BASH_REMATCH[1]} * 100 + 10#${fraction:0:2}))
  if ((percent < 1 || percent > 100000)); then
    echo "TESSARI_TEST_TIME_SCALE is not a number from 0 to 1000: \"$scale\"" >&2
    return 1
  fi
  echo $((($1 * percent + 99) / 100))
}
