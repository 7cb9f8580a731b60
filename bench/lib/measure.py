#!/usr/bin/env python3
"""Whole-process figures of tray programs that supervise a server: the time from exec until the
server is started, the host process's own CPU time and wake-ups at rest (from its threads'
scheduler statistics) and its resident memory. Used by bench/side_by_side.sh and bench/app_idle.sh.

Each program is given as NAME=JSON with the keys "argv", "env" (added to this environment),
"started" (how to tell that its server was started: {"log_line": [file, line]} or
{"child_exe": path}) and optionally "clean" (a folder to empty before each start)."""

import argparse
import ctypes
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time


def children(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += [int(p) for p in f.read().split()]
    except OSError:
        pass
    return found


def descendants(pid):
    found, todo = [], [pid]
    while todo:
        for child in children(todo.pop()):
            found.append(child)
            todo.append(child)
    return found


def exe_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe").removesuffix(" (deleted)")
    except OSError:
        return None


def threads(pid):
    """{tid: (name, on-CPU ns, times scheduled in)} of every live thread of `pid`."""
    found = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                ns, _, runs = (int(x) for x in f.read().split())
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
        except (OSError, ValueError):
            continue  # the thread ended meanwhile
        found[int(tid)] = (name, ns, runs)
    return found


def process_cpu_ns(pid):
    """The kernel's on-CPU nanoseconds of every thread of `pid`, those that ended included: the
    process's CPU-time clock, the sum that schedstat shows per live thread."""
    return time.clock_gettime_ns(((~pid) << 3) | 2)


def faults(pid):
    """(minor, major) page faults of `pid` so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rpartition(")")[2].split()
    return int(fields[7]), int(fields[9])


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def wait_for_tray(seconds=10.0):
    """Waits until an X system tray owns its selection on $DISPLAY."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("measure: no X display")
    screen = os.environ["DISPLAY"].rpartition(".")[2] if "." in os.environ["DISPLAY"] else "0"
    atom = x11.XInternAtom(display, f"_NET_SYSTEM_TRAY_S{screen}".encode(), 0)
    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline:
            if x11.XGetSelectionOwner(display, atom):
                return
            time.sleep(0.02)
    finally:
        x11.XCloseDisplay(display)
    sys.exit("measure: no system tray appeared on the display")


class Program:
    def __init__(self, name, described):
        self.name = name
        self.argv = described["argv"]
        self.env = dict(os.environ, **described.get("env", {}))
        self.started = described["started"]
        self.clean = described.get("clean")
        self.proc = None
        self.family = set()

    def server_started(self):
        if "log_line" in self.started:
            path, line = self.started["log_line"]
            try:
                with open(path, errors="replace") as f:
                    return line in f.read().splitlines()
            except OSError:
                return False
        want = self.started["child_exe"]
        return any(exe_of(child) == want for child in children(self.proc.pid))

    def start(self, timeout=30.0):
        """Starts the program; answers milliseconds from just before exec to its server start."""
        if self.clean:
            shutil.rmtree(self.clean, ignore_errors=True)
        began = time.monotonic_ns()
        self.proc = subprocess.Popen(self.argv, env=self.env, start_new_session=True,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        while not self.server_started():
            if self.proc.poll() is not None:
                sys.exit(f"measure: {self.name} ended with {self.proc.returncode} before its "
                         "server started")
            if time.monotonic() > deadline:
                self.stop()
                sys.exit(f"measure: {self.name} did not start its server in {timeout:.0f} s")
            time.sleep(0.001)
        return (time.monotonic_ns() - began) / 1e6

    def note_family(self):
        # Kept so that a server that outlives its host (or leaves its process group) still ends.
        if self.proc:
            self.family.update(descendants(self.proc.pid))

    def stop(self):
        if not self.proc:
            return
        self.note_family()
        pids = [self.proc.pid] + sorted(self.family)
        for pid in pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 10
        self.proc.poll()

        def alive(pid):
            if pid == self.proc.pid:
                return self.proc.poll() is None
            try:
                with open(f"/proc/{pid}/stat") as f:
                    return f.read().rpartition(")")[2].split()[0] != "Z"
            except OSError:
                return False

        while any(alive(p) for p in pids) and time.monotonic() < deadline:
            time.sleep(0.02)
        for pid in pids:
            if alive(pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self.proc.wait()
        self.proc = None
        self.family = set()


# A process that does nothing but wake every 500 ms, as the supervisor's cycle does while
# something is in motion: on a virtual machine each wake can cost far more CPU time than the work
# after it, so this is the floor under a 500 ms cycle here. Prints its own on-CPU nanoseconds over
# `seconds`.
FLOOR = """
import sys, time
end = time.monotonic() + float(sys.argv[1])
start = time.process_time_ns()
while time.monotonic() < end:
    time.sleep(0.5)
print(time.process_time_ns() - start)
"""


def cpu_over(programs, seconds, show_threads):
    """On-CPU time and wake-ups of each program's threads over `seconds`. The threads are looked
    at every second, so that one that ends in the window still counts up to its last look."""
    floor = subprocess.Popen([sys.executable, "-c", FLOOR, str(seconds)], stdout=subprocess.PIPE,
                             text=True)
    faults_before = {p.name: faults(p.proc.pid) for p in programs}
    clock_before = {p.name: process_cpu_ns(p.proc.pid) for p in programs}
    before = {p.name: threads(p.proc.pid) for p in programs}
    last = {p.name: dict(before[p.name]) for p in programs}
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            break
        time.sleep(min(1.0, left))
        for p in programs:
            last[p.name].update(threads(p.proc.pid))
    after = {p.name: threads(p.proc.pid) for p in programs}
    clock_after = {p.name: process_cpu_ns(p.proc.pid) for p in programs}
    faults_after = {p.name: faults(p.proc.pid) for p in programs}
    figures, whole, wakes = {}, {}, {}
    for p in programs:
        b, a, seen = before[p.name], after[p.name], last[p.name]
        # Threads born during the window count from zero; threads that ended are lost (a line
        # below says how many there were).
        used = sum(ns - (b[tid][1] if tid in b else 0) for tid, (_, ns, _) in a.items())
        ended = [tid for tid in b if tid not in a]
        figures[p.name] = used
        whole[p.name] = clock_after[p.name] - clock_before[p.name]
        # Each time a thread was put on a CPU: schedstat's third field.
        wakes[p.name] = sum(runs - (b[tid][2] if tid in b else 0)
                            for tid, (_, _, runs) in seen.items())
        if ended:
            print(f"  {p.name}: {len(ended)} thread(s) ended during the window; their time "
                  "after the first sample is not counted")
        if show_threads:
            minor = faults_after[p.name][0] - faults_before[p.name][0]
            major = faults_after[p.name][1] - faults_before[p.name][1]
            print(f"  {p.name}: {minor} minor and {major} major page faults in the window")
            rows = []
            for tid, (name, ns, runs) in seen.items():
                ns0, runs0 = (b[tid][1], b[tid][2]) if tid in b else (0, 0)
                rows.append((ns - ns0, runs - runs0, name, tid))
            rows.sort(reverse=True)
            print(f"  {p.name} threads (on-CPU ms, times scheduled in, name, tid):")
            for ns, runs, name, tid in rows:
                if ns or runs:
                    print(f"    {ns / 1e6:9.2f} ms {runs:7d}  {name} ({tid})")
    floor_ns = int(floor.communicate()[0] or 0)
    return figures, whole, wakes, floor_ns


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", action="append", default=[], metavar="NAME=JSON")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=180)
    parser.add_argument("--settle", type=float, default=10)
    parser.add_argument("--tray", action="store_true", help="wait for a system tray first")
    parser.add_argument("--threads", action="store_true", help="per-thread CPU breakdown")
    args = parser.parse_args()

    programs = []
    for item in args.program:
        name, _, described = item.partition("=")
        programs.append(Program(name, json.loads(described)))
    if args.tray:
        wait_for_tray()

    try:
        # One start each that is not counted: it fills the page cache and the server's first-run
        # files, which later starts find.
        for p in programs:
            p.start()
            p.stop()
        starts = {p.name: [] for p in programs}
        for _ in range(args.runs):
            for p in programs:  # interleaved, so that both see the same machine
                starts[p.name].append(p.start())
                p.stop()

        for p in programs:
            p.start()
        time.sleep(args.settle)
        for p in programs:
            p.note_family()
        cpu, cpu_whole, wakes, floor_ns = cpu_over(programs, args.seconds, args.threads)
        rss = {p.name: rss_kib(p.proc.pid) for p in programs}
        for p in programs:
            if p.proc.poll() is not None:
                sys.exit(f"measure: {p.name} ended during the idle window")
    finally:
        for p in programs:
            p.stop()

    rows = [
        (f"exec → supervised server started, median of {args.runs} (ms)",
         {n: statistics.median(v) for n, v in starts.items()}, "{:.0f}"),
        (f"host CPU over {args.seconds:.0f} s idle (% of a core)",
         {n: 100 * ns / 1e9 / args.seconds for n, ns in cpu.items()}, "{:.4f}"),
        ("the same with threads that ended in the window (process CPU clock)",
         {n: 100 * ns / 1e9 / args.seconds for n, ns in cpu_whole.items()}, "{:.4f}"),
        ("host wake-ups per second at rest, all threads (schedstat)",
         {n: w / args.seconds for n, w in wakes.items()}, "{:.3f}"),
        ("host resident memory, idle (MiB)", {n: kib / 1024 for n, kib in rss.items()}, "{:.1f}"),
    ]
    names = [p.name for p in programs]
    for n in names:
        print(f"  {n} starts (ms): " + ", ".join(f"{v:.0f}" for v in starts[n]))
    print()
    header = ["figure"] + names + (["ratio"] if len(names) == 2 else [])
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for label, values, form in rows:
        cells = [label] + [form.format(values[n]) for n in names]
        if len(names) == 2:
            first, second = values[names[0]], values[names[1]]
            cells.append(f"{first / second:.2f}" if second else "-")
        print("| " + " | ".join(cells) + " |")
    print(f"\nin the same window, a bare process waking every 500 ms used "
          f"{100 * floor_ns / 1e9 / args.seconds:.4f} % of a core (this machine's cost of the wakes alone)")


if __name__ == "__main__":
    main()
