#!/usr/bin/env bash
# What the settings window costs the desktop program: resident memory with the window never
# shown, shown, and shown then closed (the host, and the web engine's processes beside it), and
# the on-CPU time of the host and the web engine together with the window shown and idle (the
# page asks for the state every 5000 ms) and after it was closed, from every thread's scheduler
# statistics. Runs the built program with the stand-ins on a private display; the close is the
# window manager's close message (bench/lib/close_window.py).
# Usage: tests/host/with_display.sh bash bench/window_cost.sh [build folder] [seconds]
# With TESSARI_WINDOW_THREADS set it lists the threads that ran most in each measured time.
# With TESSARI_WARM_CPUS set, lowest-priority busy loops keep every CPU awake throughout: on a
# virtual machine, waking an idle virtual CPU costs a thread from 60 µs to over 1 ms of CPU time,
# depending on the host's state, so the same build's idle figures vary several times from run to
# run; with every CPU awake they vary less and runs can be compared.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")/.." && pwd)

apps=()
roots=()
spinners=()
cleanup() {
  for pid in "${apps[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null || true; done
  for root in "${roots[@]}"; do rm -rf "$root"; done
}
trap cleanup EXIT

if [ -n "${TESSARI_WARM_CPUS:-}" ]; then
  for _ in $(seq "$(nproc)"); do
    nice -n 19 bash -c 'while :; do :; done' &
    spinners+=($!)
  done
  echo "every CPU kept awake by a lowest-priority busy loop"
fi

# A box with the program, its window module and the stand-ins; "hidden" or "shown" at start.
make_box() {
  root=$(mktemp -d /tmp/tessari-window-cost.XXXXXX)
  roots+=("$root")
  mkdir -p "$root/install" "$root/local/Tessari" "$root/profile" "$root/run"
  chmod 700 "$root/run"
  cp "$build/tessari-desktop" "$build/tessari-window.so" "$build"/standins/*.exe "$root/install/"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  python3 - "$here/tests/data/config/default.json" "$root" "$port" "$1" <<'PY'
import json, sys
c = json.load(open(sys.argv[1]))
c["storage"]["provider"] = "local"
c["storage"]["dir"] = sys.argv[2] + "/clips"
c["port"] = int(sys.argv[3])
c["open_hidden"] = sys.argv[4] == "hidden"
json.dump(c, open(sys.argv[2] + "/local/Tessari/config.json", "w"), indent=2)
PY
}

# Starts the program of the box last made (extra environment as arguments) and waits for its
# server; sets $app.
start() {
  local log="$root/local/Tessari/logs/tessari-app.log"
  env LOCALAPPDATA="$root/local" USERPROFILE="$root/profile" XDG_RUNTIME_DIR="$root/run" "$@" \
    "$root/install/tessari-desktop" >"$root/output" 2>&1 &
  app=$!
  apps+=("$app")
  for _ in $(seq 1 2000); do
    grep -q '^instance: started$' "$log" 2>/dev/null && return 0
    sleep 0.01
  done
  echo "the program did not start its server" >&2
  cat "$root/output" >&2
  exit 1
}

# Ends the bench when the program is gone.
alive() {
  kill -0 "$app" 2>/dev/null && return 0
  echo "the program ended:" >&2
  cat "$root/output" >&2
  exit 1
}

# The web engine's processes below the host.
engine_pids() {
  local pid
  for pid in $(ps -o pid= --ppid "$1"); do
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = QtWebEngineProc ]; then
      echo "$pid"
      engine_pids "$pid"
    fi
  done
}

kib() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
# Memory this process wrote and holds alone (heap, stacks, the page's data). Clean pages are left
# out: a library's pages count as private or shared depending on whether another program happens
# to map the same file, and the system can drop them at any time.
private() { awk '$1 == "Private_Dirty:" {k += $2} END {print k + 0}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

# Resident memory of the host and of the engine's processes, and what is private to them.
memory() {
  local host=$1 pid engine resident=0 own
  engine=$(engine_pids "$host")
  own=$(private "$host")
  for pid in $engine; do
    resident=$((resident + $(kib "$pid" VmRSS)))
    own=$((own + $(private "$pid")))
  done
  echo "$2: host resident $(mib "$(kib "$host" VmRSS)") MiB; $(echo "$engine" | grep -c .) engine" \
    "processes resident $(mib "$resident") MiB; written by the host and the engine and private to them $(mib "$own") MiB"
}

# On-CPU nanoseconds of every thread of the given processes, threads that ended included (each
# process's CPU-time clock; summing the live threads' schedstat would lose an ended thread's time).
on_cpu() {
  python3 - "$@" <<'PY'
import sys, time
total = 0
for pid in map(int, sys.argv[1:]):
    try:
        total += time.clock_gettime_ns(((~pid) << 3) | 2)
    except OSError:
        pass  # the process ended
print(total)
PY
}

# One line per thread: task id, process (host or engine), on-CPU ns, thread name.
threads() {
  local pid t kind
  for pid in "$@"; do
    kind=engine
    [ "$pid" = "$app" ] && kind=host
    for t in /proc/"$pid"/task/*; do
      local name
      # A thread that ended meanwhile is left out.
      name=$(tr ' ' _ <"$t/comm" 2>/dev/null) || continue
      [ "${t##*/}" = "$pid" ] && name="$name(main)"
      echo "${t##*/} $kind-$pid $(cut -d' ' -f1 "$t/schedstat" 2>/dev/null || echo 0) $name"
    done
  done
}

# The on-CPU time of the host and its engine over the measured time (or the second argument's
# seconds), said with `label` and kept in $share (% of a core); with TESSARI_WINDOW_THREADS the
# threads that ran most meanwhile.
measure_cpu() {
  local label=$1 seconds=${2:-$seconds} before after host_before host_after
  local pids=("$app" $(engine_pids "$app"))
  threads "${pids[@]}" >"$root/threads.before"
  before=$(on_cpu "${pids[@]}")
  host_before=$(on_cpu "$app")
  sleep "$seconds"
  alive
  pids=("$app" $(engine_pids "$app"))
  after=$(on_cpu "${pids[@]}")
  host_after=$(on_cpu "$app")
  threads "${pids[@]}" >"$root/threads.after"
  share=$(awk -v b="$before" -v a="$after" -v s="$seconds" 'BEGIN {printf "%.3f", 100 * (a - b) / 1e9 / s}')
  python3 - "$before" "$after" "$host_before" "$host_after" "$seconds" "$label" <<'PY'
import sys
before, after, host_before, host_after, seconds = map(float, sys.argv[1:6])
both = (after - before) / 1e9
host = (host_after - host_before) / 1e9
print(f"{sys.argv[6]} over {seconds:.0f} s: host and engine {both * 1000:.0f} ms on CPU = "
      f"{100 * both / seconds:.3f} % of a core (host alone {100 * host / seconds:.3f} %)")
PY
  if [ -n "${TESSARI_WINDOW_THREADS:-}" ]; then
    echo "  the threads that ran most meanwhile (process, thread, ms on CPU):"
    awk 'NR == FNR {was[$1] = $3; next} {d = $3 - was[$1]; if (d > 0) printf "    %s %s %.1f\n", $2, $4, d / 1e6}' \
      "$root/threads.before" "$root/threads.after" | sort -k3 -rn | head -12
  fi
}

# Sleeps until `seconds` after the start, when that is still ahead (a loaded machine may be past it).
until_after_start() {
  local left=$((started + $1 - $(date +%s)))
  [ "$left" -le 0 ] || sleep "$left"
}

# A box whose window opens at start, started; `started` is its start, and the page has loaded
# and painted.
start_shown() {
  make_box shown
  start
  started=$(date +%s)
  for _ in $(seq 1 500); do [ -n "$(engine_pids "$app")" ] && break; sleep 0.02; done
  sleep 10
  alive
}

engine_mapped() { grep -cE 'libQt6WebEngineCore|tessari-window\.so' "/proc/$1/maps" || true; }

# ---- The window never shown (a system tray is there: without one the window opens at start);
# its CPU at rest, from the same moment after the start as below.
trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
tray=$!
apps+=("$tray")
python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import measure; measure.wait_for_tray()' "$here/bench/lib"
make_box hidden
start
started=$(date +%s)
sleep 5
memory "$app" "window never shown"
echo "window never shown: web engine mappings in the host: $(engine_mapped "$app")"
until_after_start 70
measure_cpu "window never shown"
never_shown=$share
kill "$app"; wait "$app" 2>/dev/null || true
kill "$tray"; wait "$tray" 2>/dev/null || true

# ---- Shown: memory, then the CPU in the first minute after the start's store check, when the
# page's "checked N s ago" changes (and is drawn again) on every refresh, and then at rest, when
# it changes once a minute.
start_shown
memory "$app" "window shown"
measure_cpu "window shown, in the store check's first minute" 40
until_after_start 70
measure_cpu "window shown and idle"
awk -v a="$share" -v b="$never_shown" 'BEGIN {printf "the shown window'"'"'s own share at rest (shown and idle less never shown): %.3f %% of a core\n", a - b}'
kill "$app"; wait "$app" 2>/dev/null || true

# ---- Shown, then closed as a window manager's close button does (the window hides). No DevTools
# connection here: one keeps the page's renderer busy even after it is gone.
start_shown
python3 "$here/bench/lib/close_window.py" tessari-desktop || { echo "no window to close" >&2; exit 1; }
sleep 5
alive
memory "$app" "window shown, then closed 5 s ago"
sleep 25
memory "$app" "window shown, then closed 30 s ago"
# From the same moment after the start as the figures above: the start's own work is over.
until_after_start 70
measure_cpu "window closed (its page frozen)"
