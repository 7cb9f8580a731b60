#!/usr/bin/env bash
# This program side by side with the peer (syncthingtray supervising syncthing, the Debian
# packages), in one run on one private display with a real system tray (trayer): both idle with
# the window hidden, each supervising its server (ours also its Pass connector). Prints exec →
# server started (median of 3), the host process's CPU at rest (on-CPU time of all its threads
# from schedstat, children not counted), its wake-ups per second at rest (how many times its
# threads were put on a CPU, all together) and its resident memory, ours against the peer's,
# with the ratio.
#
# Ours counts as started at the log line "instance: started" (written once the stand-in server
# is spawned); the peer at the moment its syncthing child has been executed (seen in /proc,
# polled every millisecond). Each gets one start before the counted ones.
#
# Usage: bash bench/side_by_side.sh [build folder] [idle seconds, default 180]
# TESSARI_BENCH_THREADS=1 adds a per-thread breakdown of the idle window.
set -euo pipefail
BENCH_HERE=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
seconds=${2:-180}

if [ -z "${TESSARI_DISPLAY_READY:-}" ]; then
  missing=()
  for package in syncthing syncthingtray trayer; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
      missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "side_by_side: installing ${missing[*]}" >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      "${missing[@]}" >/dev/null
  fi
  # A private display, D-Bus session, keyring and home.
  exec "$BENCH_HERE/../tests/host/with_display.sh" bash "$0" "$build" "$seconds"
fi

source "$BENCH_HERE/lib/boxes.sh"
root=$(mktemp -d /tmp/tessari-side.XXXXXX)
tray=
cleanup() {
  [ -z "$tray" ] || { kill "$tray" 2>/dev/null || true; wait "$tray" 2>/dev/null || true; }
  rm -rf "$root"
}
trap cleanup EXIT

tessari_box "$root/ours" "$build" "$(free_port)" pass
peer_box "$root/peer" "$(free_port)" "$(free_port)"

trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
tray=$!

echo "side by side: $(syncthingtray --help 2>/dev/null | head -n1 | sed 's/\x1b\[[0-9;]*m//g') with" \
  "$(syncthing --version | cut -d' ' -f1-2); $seconds s idle"
python3 "$BENCH_HERE/lib/measure.py" --tray --seconds "$seconds" \
  ${TESSARI_BENCH_THREADS:+--threads} --program "ours=$(tessari_program "$root/ours")" \
  --program "peer=$(peer_program "$root/peer")"
