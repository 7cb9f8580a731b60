#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring, with HOME and
# XDG_DATA_HOME in a temporary folder, so tests never touch the user's own keyring.
set -euo pipefail
if [ -n "${TESSARI_KEYRING_READY:-}" ]; then exec "$@"; fi
home=$(mktemp -d /tmp/tessari-keyring.XXXXXX)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" TESSARI_KEYRING_READY=1
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "$@"' sh "$@"
