#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring, with HOME and
# XDG_DATA_HOME in a temporary folder, so tests never touch the user's own keyring.
# A missing dbus-run-session or gnome-keyring-daemon skips the test (77), or fails it under CI=true.
set -euo pipefail
if [ -n "${TESSARI_KEYRING_READY:-}" ]; then exec "$@"; fi
# Listing a test executable's tests needs no session.
for arg in "$@"; do [ "$arg" = --gtest_list_tests ] && exec "$@"; done

missing() {  # tool, where it comes from
  if [[ "${CI:-}" =~ ^([Tt][Rr][Uu][Ee]|1)$ ]]; then
    echo "FAIL: $1 is missing ($2); under CI=true a missing test tool fails the run" >&2
    exit 1
  fi
  echo "skipped: $1 is missing ($2)"
  exit 77
}
command -v dbus-run-session >/dev/null 2>&1 || missing dbus-run-session "Debian package dbus"
command -v dbus-send >/dev/null 2>&1 || missing dbus-send "Debian package dbus"
command -v gnome-keyring-daemon >/dev/null 2>&1 || missing gnome-keyring-daemon "Debian package gnome-keyring"

# The daemon takes the name within 5 s on an idle machine.
. "$(dirname "$0")/../time_scale.sh"
keyring_deadline=$(stretched 5)
export keyring_deadline
home=$(mktemp -d /tmp/tessari-keyring.XXXXXX)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" TESSARI_KEYRING_READY=1
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# The command starts once the unlocked daemon owns the Secret Service name; a request before
# that would start a second, locked daemon through D-Bus activation. The daemon outlives the bus,
# so it is ended with the command.
dbus-run-session -- sh -c '
  printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null ||
    { echo "with_keyring: gnome-keyring-daemon did not start" >&2; exit 1; }
  end=$(($(date +%s) + keyring_deadline))
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    [ "$(date +%s)" -le "$end" ] || { echo "with_keyring: the keyring never took the Secret Service name" >&2; exit 1; }
    sleep 0.01
  done
  daemon=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | sed -n "s/.*uint32 //p")
  code=0
  "$@" || code=$?
  [ -z "$daemon" ] || kill "$daemon" 2>/dev/null || true
  exit "$code"' sh "$@"
