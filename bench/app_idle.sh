#!/usr/bin/env bash
# Whole-process figures of the desktop program alone with its window hidden (beside a system tray,
# trayer): exec to "instance: started" in the log (median of 3), the host process's CPU at rest
# (on-CPU time of its threads from schedstat) and its resident memory. bench/side_by_side.sh runs
# the same against the peer.
# Usage: bash bench/app_idle.sh [build folder] [idle seconds, default 60]
# TESSARI_BENCH_THREADS=1 adds a per-thread breakdown of the idle window.
set -euo pipefail
BENCH_HERE=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
seconds=${2:-60}
# A private display, D-Bus session, keyring and home.
[ -n "${TESSARI_DISPLAY_READY:-}" ] ||
  exec "$BENCH_HERE/../tests/host/with_display.sh" bash "$0" "$build" "$seconds"

source "$BENCH_HERE/lib/boxes.sh"
root=$(mktemp -d /tmp/tessari-idle.XXXXXX)
# A system tray: without one the window opens at start.
trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
tray=$!
trap 'kill "$tray" 2>/dev/null || true; wait "$tray" 2>/dev/null || true; rm -rf "$root"' EXIT
tessari_box "$root" "$build" "$(free_port)"
python3 "$BENCH_HERE/lib/measure.py" --tray --seconds "$seconds" ${TESSARI_BENCH_THREADS:+--threads} \
  --program "ours=$(tessari_program "$root")"
