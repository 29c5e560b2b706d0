#!/usr/bin/env python3
"""Runs a command and prints the peak resident set of that process alone, in bytes, on
standard output's last line. GNU time cannot tell it: the kernel folds the largest
resident set of a process's waited-for children into its own, and vellumark-convert's
documents are read in child processes. The kernel's high-water mark (VmHWM) of the
process is read until it ends."""
import subprocess
import sys
import time


def hwm(pid):
    try:
        with open(f"/proc/{pid}/status", encoding="utf-8") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
    except (FileNotFoundError, ProcessLookupError):
        pass
    return 0


def main():
    proc = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
    peak = 0
    while proc.poll() is None:
        peak = max(peak, hwm(proc.pid))
        time.sleep(0.005)
    if proc.returncode not in (0, 1):
        sys.exit(f"parent_peak.py: {sys.argv[1]} ended with {proc.returncode}")
    print(peak)


if __name__ == "__main__":
    main()
