#!/usr/bin/env python3
"""Times two or more commands run in turn (A B A B ...) rather than each one's runs in a
row, so that a change of load on a shared machine falls on all of them alike. Writes one
hyperfine-style JSON file per command (times, user and system seconds as means).

    bench/alternate.py --runs N [--clean DIR] [--prepare COMMAND] --out JSON_DIR
                       NAME=COMMAND NAME=COMMAND...
"""
import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--clean", help="folder removed before every run")
    parser.add_argument("--prepare", help="command run by sh before every run, untimed")
    parser.add_argument("--out", required=True)
    parser.add_argument("commands", nargs="+", help="NAME=COMMAND, run by sh")
    args = parser.parse_args()
    commands = [c.split("=", 1) for c in args.commands]
    times = {name: [] for name, _ in commands}
    user = {name: [] for name, _ in commands}
    system = {name: [] for name, _ in commands}

    def once(command):
        if args.clean:
            shutil.rmtree(args.clean, ignore_errors=True)
        if args.prepare:
            subprocess.run(["sh", "-c", args.prepare], check=True)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run(["sh", "-c", command], check=True)
        wall = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        return wall, after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime

    for _, command in commands:  # one warm-up run each
        once(command)
    for _ in range(args.runs):
        for name, command in commands:
            wall, u, s = once(command)
            times[name].append(wall)
            user[name].append(u)
            system[name].append(s)
    os.makedirs(args.out, exist_ok=True)
    for name, command in commands:
        result = {"command": name, "times": times[name], "median": statistics.median(times[name]),
                  "user": statistics.mean(user[name]), "system": statistics.mean(system[name])}
        with open(os.path.join(args.out, name + ".json"), "w") as f:
            json.dump({"results": [result]}, f, indent=1)
        print(f"{name}: median {result['median']:.3f} s over {len(times[name])} runs "
              f"(user {result['user']:.2f} s, system {result['system']:.2f} s)")


if __name__ == "__main__":
    main()
