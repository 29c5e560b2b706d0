#!/usr/bin/env python3
"""Times two or more commands in turn (A B A B ..., after a warm-up run of each unless
told otherwise), as bench/alternate.py does, and reads the memory of each run's whole
process tree while it runs: GNU time's maximum resident set of the program (the kernel folds the largest
waited-for child into it, so it is the largest single process, not the sum), the
high-water mark (VmHWM) of every process of the tree by its name, read until it ends,
and the largest sum of resident sets of the tree at one reading. A command that exits 1
(some documents failed) still counts; its exit status is kept. Writes one JSON file per
command into --out.

    bench/tree_time.py --runs N [--warmup N] [--prepare COMMAND] --out JSON_DIR NAME=COMMAND...
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import tempfile
import threading
import time


def status(pid):
    """(name, VmHWM bytes, VmRSS bytes) of a process, or None once it is gone."""
    name, hwm, rss = "?", 0, 0
    try:
        with open(f"/proc/{pid}/status", encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("Name:"):
                    name = line.split(None, 1)[1].strip()
                elif line.startswith("VmHWM:"):
                    hwm = int(line.split()[1]) * 1024
                elif line.startswith("VmRSS:"):
                    rss = int(line.split()[1]) * 1024
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        return None
    return name, hwm, rss


def descendants(pid):
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        try:
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children", encoding="utf-8") as f:
                    for child in f.read().split():
                        found.append(int(child))
                        todo.append(int(child))
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            pass
    return found


class Watcher(threading.Thread):
    """Reads the tree below a process every `period` seconds until told to stop."""

    def __init__(self, pid, period):
        super().__init__(daemon=True)
        self.pid, self.period = pid, period
        self.done = threading.Event()
        self.peaks = {}  # pid -> (name, VmHWM)
        self.tree_peak = 0

    def run(self):
        while not self.done.is_set():
            total = 0
            for pid in descendants(self.pid):
                s = status(pid)
                if s is None:
                    continue
                name, hwm, rss = s
                if name in ("sh", "time"):
                    continue
                total += rss
                old = self.peaks.get(pid)
                self.peaks[pid] = (name, max(hwm, old[1] if old else 0))
            self.tree_peak = max(self.tree_peak, total)
            self.done.wait(self.period)


def once(command, prepare, period):
    if prepare:
        subprocess.run(["sh", "-c", prepare], check=True)
    with tempfile.NamedTemporaryFile("r", suffix=".time") as gnu:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", gnu.name, "sh", "-c", command])
        watcher = Watcher(proc.pid, period)
        watcher.start()
        code = proc.wait()
        wall = time.perf_counter() - start
        watcher.done.set()
        watcher.join()
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        lines = [line for line in gnu.read().split("\n") if line.strip().isdigit()]
        gnu_peak = int(lines[-1]) * 1024 if lines else 0
    if code not in (0, 1):
        raise SystemExit(f"tree_time.py: {command!r} ended with {code}")
    by_name = {}
    for name, hwm in watcher.peaks.values():
        count, peak = by_name.get(name, (0, 0))
        by_name[name] = (count + 1, max(peak, hwm))
    return {"wall": wall, "user": after.ru_utime - before.ru_utime,
            "system": after.ru_stime - before.ru_stime, "exit": code, "gnu_time_peak": gnu_peak,
            "tree_peak": watcher.tree_peak,
            "by_name": {n: {"processes": c, "peak": p} for n, (c, p) in by_name.items()}}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--prepare", help="command run by sh before every run, untimed")
    parser.add_argument("--warmup", type=int, default=1, help="untimed runs of each first")
    parser.add_argument("--period", type=float, default=0.05, help="seconds between readings")
    parser.add_argument("--out", required=True)
    parser.add_argument("commands", nargs="+", help="NAME=COMMAND, run by sh")
    args = parser.parse_args()
    commands = [c.split("=", 1) for c in args.commands]
    runs = {name: [] for name, _ in commands}
    for _ in range(args.warmup):
        for name, command in commands:
            print(f"== warm-up: {name}", flush=True)
            once(command, args.prepare, args.period)
    for i in range(args.runs):
        for name, command in commands:
            r = once(command, args.prepare, args.period)
            runs[name].append(r)
            print(f"{name} run {i + 1}: {r['wall']:.2f} s wall, "
                  f"{r['user'] + r['system']:.2f} s CPU, exit {r['exit']}", flush=True)
    os.makedirs(args.out, exist_ok=True)
    for name, command in commands:
        rs = runs[name]
        by_name = {}
        for r in rs:
            for n, v in r["by_name"].items():
                old = by_name.get(n, {"processes": 0, "peak": 0})
                by_name[n] = {"processes": max(old["processes"], v["processes"]),
                              "peak": max(old["peak"], v["peak"])}
        result = {"command": name, "shell": command, "times": [r["wall"] for r in rs],
                  "median": statistics.median(r["wall"] for r in rs),
                  "user": statistics.mean(r["user"] for r in rs),
                  "system": statistics.mean(r["system"] for r in rs),
                  "exit": [r["exit"] for r in rs],
                  "gnu_time_peak": max(r["gnu_time_peak"] for r in rs),
                  "tree_peak": max(r["tree_peak"] for r in rs), "by_name": by_name}
        with open(os.path.join(args.out, name + ".json"), "w", encoding="utf-8") as f:
            json.dump({"results": [result]}, f, indent=1)


if __name__ == "__main__":
    main()
