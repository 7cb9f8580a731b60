#!/usr/bin/env bash
# A test tool that is missing skips the test (77) with a line naming it, and fails it (non-zero,
# naming it) under CI=true: the display and keyring wrappers, the format check and the page
# tests' harness, each run with a PATH that lacks the tool.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/tessari-missing-tools.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

# A folder for PATH holding only the named programs (the ones found on the real PATH).
bin_with() {
  local dir
  dir=$(mktemp -d "$work/bin.XXXXXX")
  for tool in "$@"; do
    local found
    found=$(command -v "$tool") && ln -s "$found" "$dir/$tool"
  done
  echo "$dir"
}

# case name, the tool's name as the line must say it, PATH, command...
expect_missing() {
  local name=$1 tool=$2 path=$3
  shift 3
  local ci code out
  for ci in "" true; do
    out=$(env -u CI -u TESSARI_DISPLAY_READY -u TESSARI_KEYRING_READY ${ci:+CI=$ci} PATH="$path" \
      "$@" </dev/null 2>&1)
    code=$?
    local want=77 says="skipped: "
    if [ -n "$ci" ]; then want=1 says="FAIL: "; fi
    if [ "$code" -ne "$want" ] || [[ "$out" != *"$says"*"$tool"* ]]; then
      echo "FAIL: $name${ci:+ under CI=$ci}: exit $code (want $want), said: $out"
      failures=$((failures + 1))
    else
      echo "ok: $name${ci:+ under CI=$ci}: exit $code, $(head -n1 <<<"$out")"
    fi
  done
}

core_tools=(bash sh dirname mktemp rm seq head tr env cat)
expect_missing "display wrapper without Xvfb" Xvfb "$(bin_with "${core_tools[@]}" dbus-run-session gnome-keyring-daemon)" \
  bash "$root/tests/host/with_display.sh" true
expect_missing "keyring wrapper without D-Bus" dbus-run-session "$(bin_with "${core_tools[@]}" gnome-keyring-daemon)" \
  bash "$root/tests/integration/with_keyring.sh" true
expect_missing "keyring wrapper without gnome-keyring" gnome-keyring-daemon "$(bin_with "${core_tools[@]}" dbus-run-session dbus-send)" \
  bash "$root/tests/integration/with_keyring.sh" true
expect_missing "display wrapper (through it) without gnome-keyring" gnome-keyring-daemon \
  "$(bin_with "${core_tools[@]}" dbus-run-session dbus-send)" env TESSARI_DISPLAY_READY=1 bash "$root/tests/host/with_display.sh" true
expect_missing "format check without clang-format" clang-format "$(bin_with "${core_tools[@]}" git)" \
  bash "$root/scripts/check_format.sh"

# The page tests' harness: no Chromium where it looks, and no Xvfb for the real program's test.
if node=$(command -v node); then
  harness="file://$root/tests/e2e/lib/harness.mjs"
  expect_missing "page tests without Chromium" Chromium "$PATH" \
    env CHROMIUM="$work/no-chromium" "$node" --input-type=module \
    -e "import { chromiumPath } from '$harness'; chromiumPath();"
  expect_missing "real program's page test without Xvfb" Xvfb "$(bin_with "${core_tools[@]}")" \
    "$node" --input-type=module -e "import { onPrivateDisplay } from '$harness'; onPrivateDisplay();"
fi

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
if [ -z "${node:-}" ]; then
  if [[ "${CI:-}" =~ ^([Tt][Rr][Uu][Ee]|1)$ ]]; then
    echo "FAIL: node is missing, so the page tests' harness was not checked"
    exit 1
  fi
  echo "skipped: node is missing, so the page tests' harness was not checked"
  exit 77
fi
echo "every missing tool skips outside CI and fails under CI=true"
