#!/usr/bin/env python3
"""Times builds of fadeblend against each other by turns:
turns.py RUNS BUILD... -- ARG...

Each turn runs every BUILD once with the same ARGs, standard output to
/dev/null, in an order that reverses from one turn to the next (A B, B A,
A B, ...), so that a machine that grows busier or quieter during the run
weighs on every build alike. It prints, for each build, the median wall
time and the median CPU time (user and system, of the child) over RUNS
turns, and each median over the first build's. A run that fails stops the
timing with its status."""
import os
import statistics
import subprocess
import sys
import time


def timed(argv):
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"turns.py: {' '.join(argv)} exited with status {code}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    split = sys.argv.index("--", 2) if "--" in sys.argv[2:] else 0
    if split < 3 or not sys.argv[1].isdigit() or int(sys.argv[1]) < 1:
        sys.exit("usage: turns.py RUNS BUILD... -- ARG...")
    runs = int(sys.argv[1])
    builds = sys.argv[2:split]
    args = sys.argv[split + 1:]
    wall = {b: [] for b in builds}
    cpu = {b: [] for b in builds}
    for turn in range(runs):
        for build in builds if turn % 2 == 0 else builds[::-1]:
            w, c = timed([build] + args)
            wall[build].append(w)
            cpu[build].append(c)
    base_wall = statistics.median(wall[builds[0]])
    base_cpu = statistics.median(cpu[builds[0]])
    print(f"{' '.join(args)}, {runs} turns; medians, and over the first build's")
    for build in builds:
        w = statistics.median(wall[build])
        c = statistics.median(cpu[build])
        print(f"  wall {w * 1000:8.2f} ms {w / base_wall:6.3f}   "
              f"cpu {c * 1000:8.2f} ms {c / base_cpu:6.3f}   {build}")


if __name__ == "__main__":
    main()
