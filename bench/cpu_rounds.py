#!/usr/bin/env python3
# Times commands in rounds, one run of each per round in turn, so that a busy machine's
# load falls on all of them alike; records each run's wall time and CPU time (user plus
# system of the command and its children). Used where a few percent between commands
# matter (bench/headings.sh).
#   cpu_rounds.py OUT.json ROUNDS NAME=COMMAND...
import json
import resource
import subprocess
import sys
import time

out, rounds = sys.argv[1], int(sys.argv[2])
commands = [arg.split("=", 1) for arg in sys.argv[3:]]
runs = {name: {"wall": [], "cpu": []} for name, _ in commands}


def cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


for name, command in commands:  # a warm-up run of each
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
for i in range(rounds):
    # Each round in another order: none always runs first after the others.
    order = commands[i % len(commands):] + commands[:i % len(commands)]
    for name, command in order:
        c, w = cpu(), time.monotonic()
        subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
        runs[name]["wall"].append(time.monotonic() - w)
        runs[name]["cpu"].append(cpu() - c)
with open(out, "w") as f:
    json.dump(runs, f)
