#!/usr/bin/env python3
"""Times builds of fadeblend against each other by turns:
turns.py [--cat] RUNS BUILD... -- ARG...

Each turn runs every BUILD once with the same ARGs, standard output to
/dev/null, in an order that reverses from one turn to the next (A B, B A,
A B, ...), so that a machine that grows busier or quieter during the run
weighs on every build alike. It prints, for each build, the median wall
time and the median CPU time (user and system, of the child) over RUNS
turns, and each median over the first build's. With --cat, each turn also
runs `cat` on the ARGs after the first (the images), as the first of the
builds, the floor of reading the inputs; then each build's line ends with
the medians of its per-turn ratios to cat, wall and CPU time. A run that
fails stops the timing with its status."""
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
    cat = len(sys.argv) > 1 and sys.argv[1] == "--cat"
    argv = sys.argv[:1] + sys.argv[2:] if cat else sys.argv
    split = argv.index("--", 2) if "--" in argv[2:] else 0
    if split < 3 or not argv[1].isdigit() or int(argv[1]) < 1:
        sys.exit("usage: turns.py [--cat] RUNS BUILD... -- ARG...")
    runs = int(argv[1])
    builds = argv[2:split]
    args = argv[split + 1:]
    commands = {b: [b] + args for b in builds}
    if cat:
        builds = ["cat"] + builds
        commands["cat"] = ["cat"] + args[1:]
    wall = {b: [] for b in builds}
    cpu = {b: [] for b in builds}
    for turn in range(runs):
        for build in builds if turn % 2 == 0 else builds[::-1]:
            w, c = timed(commands[build])
            wall[build].append(w)
            cpu[build].append(c)
    base_wall = statistics.median(wall[builds[0]])
    base_cpu = statistics.median(cpu[builds[0]])
    print(f"{' '.join(args)}, {runs} turns; medians, and over the first build's")
    for build in builds:
        w = statistics.median(wall[build])
        c = statistics.median(cpu[build])
        line = (f"  wall {w * 1000:8.2f} ms {w / base_wall:6.3f}   "
                f"cpu {c * 1000:8.2f} ms {c / base_cpu:6.3f}   {build}")
        if cat and build != "cat":
            ratio_wall = statistics.median(b / a for a, b in zip(wall["cat"], wall[build]))
            ratio_cpu = statistics.median(b / a for a, b in zip(cpu["cat"], cpu[build]))
            line += f"   x cat per turn: wall {ratio_wall:.3f}, cpu {ratio_cpu:.3f}"
        print(line)


if __name__ == "__main__":
    main()
