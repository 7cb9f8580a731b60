#!/usr/bin/env bash
# Runs a command on a private Xvfb display (a free one, chosen by Xvfb) inside the keyring
# wrapper's private D-Bus session, with the web engine set up for a headless root session.
# A missing Xvfb skips the test (77), or fails it under CI=true; so does a missing D-Bus or keyring.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "${TESSARI_DISPLAY_READY:-}" ]; then exec "$here/../integration/with_keyring.sh" "$@"; fi
# Listing a test executable's tests needs no display.
for arg in "$@"; do [ "$arg" = --gtest_list_tests ] && exec "$@"; done

# Xvfb missing: skip (77) with the reason, or fail under CI=true.
if ! command -v Xvfb >/dev/null 2>&1; then
  if [[ "${CI:-}" =~ ^([Tt][Rr][Uu][Ee]|1)$ ]]; then
    echo "FAIL: Xvfb is missing (Debian package xvfb); under CI=true a missing test tool fails the run" >&2
    exit 1
  fi
  echo "skipped: Xvfb is missing (Debian package xvfb)"
  exit 77
fi

number_file=$(mktemp /tmp/tessari-display.XXXXXX)
exec 3>"$number_file"
# -noreset: the display is not reset between one program's end and the next one's start.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
# A folder first on the PATH the test starts with, for programs a test puts there (the opener).
bin=$(mktemp -d /tmp/tessari-host-bin.XXXXXX)
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$number_file" "$bin"
}
trap cleanup EXIT
# Xvfb names its display within 10 s on an idle machine.
. "$here/../time_scale.sh"
deadline=$((SECONDS + $(stretched 10)))
while ((SECONDS < deadline)); do
  [ -s "$number_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "with_display: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$number_file" ] || { echo "with_display: Xvfb gave no display" >&2; exit 1; }

export DISPLAY=":$(head -n1 "$number_file" | tr -d '[:space:]')"
export QT_QPA_PLATFORM=xcb TESSARI_DISPLAY_READY=1 TESSARI_HOST_BIN="$bin" PATH="$bin:$PATH"
export QTWEBENGINE_DISABLE_SANDBOX=1
# Under the sanitizers: the web engine deletes one of its own objects through the wrong type,
# which is not ours. No leak check: the web engine's threads crash the leak checker as it walks
# their thread-local storage at the exit ("Tracer caught signal 11"), failing a test that passed,
# and what the engine leaves behind could be told from ours only by a pattern that hid every leak.
# Memory errors are still caught.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}new_delete_type_mismatch=0:detect_leaks=0"
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:+$QTWEBENGINE_CHROMIUM_FLAGS }--disable-gpu"
"$here/../integration/with_keyring.sh" "$@"
