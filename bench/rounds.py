#!/usr/bin/env python3
"""Interleaved rounds of the I/O floor and one or more Kolvo builds on one input.

Each round runs the floor (the input read twice, the output written once), the floor's write alone,
and every build once, in turn, the builds in the opposite order on every other round; the output
is removed before every run. A shared machine changes speed from one minute to the next, so each
build is compared with the floor of its own round: the figures printed are the medians over the
rounds of those ratios, beside the medians of the times. Each build's first output is checked
byte for byte by the generator, so that a broken build cannot look fast.

    bench/rounds.py --cpus 2 --rounds 40 build/release/kolvo /tmp/kolvo-before

A build may carry options of its own after its path, as one argument ("build/release/kolvo
--layout pictures.layout"); its output is then not the generator's, and is not checked.

The input and the helpers are bench.py's (its work directory, its generator and floor).
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import time

import bench


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("builds", nargs="+",
                        help="Kolvo binaries to time, each optionally with options of its own")
    parser.add_argument("--shape", default="orders", choices=sorted(bench.SHAPES))
    parser.add_argument("--size", type=int, default=100, help="input size in MB")
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--cpus", help="run every program on these processors (taskset -c)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--work", default=os.path.join(bench.ROOT, "build", "bench"))
    return parser.parse_args()


def timed(argv, cpus):
    command = (["taskset", "-c", cpus] if cpus else []) + argv
    started = time.monotonic()
    status = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    seconds = time.monotonic() - started
    if status != 0:
        sys.exit(f"rounds: {' '.join(argv)} ended with status {status}")
    return seconds


def main():
    arguments = parse_arguments()
    work = os.path.abspath(arguments.work)
    os.makedirs(work, exist_ok=True)
    helpers = bench.build_helpers(work)
    input_path, meta_path, meta = bench.make_input(helpers, work, arguments.shape, arguments.size,
                                                   arguments.seed)
    output_path = os.path.join(work, "rounds.out")
    size = str(meta["output_size"])
    options = bench.SHAPES[arguments.shape][2]
    programs = [("floor", [helpers["floor"], input_path, output_path, size]),
                ("floor write-once", [helpers["floor"], "-w", output_path, size])]
    builds = []
    for build in arguments.builds:
        path, *own = shlex.split(build)
        builds.append((build, [os.path.abspath(path), input_path, output_path, *options, "-w",
                               *own]))
    checked = [build for build in arguments.builds if len(shlex.split(build)) == 1]
    times = {name: [] for name, _ in programs + builds}
    for round_number in range(arguments.rounds):
        order = builds if round_number % 2 == 0 else builds[::-1]
        for name, argv in programs + order:
            bench.remove(output_path)
            times[name].append(timed(argv, arguments.cpus))
            if round_number < 2 and name in checked:
                check = bench.check_output(helpers, arguments.shape, arguments.size,
                                           arguments.seed, meta_path, meta, output_path)
                if check != "ok":
                    sys.exit(f"rounds: {name}: {check}")
    bench.remove(output_path)

    print(f"{arguments.shape} {bench.size_label(arguments.size)}, {arguments.rounds} rounds"
          + (f", processors {arguments.cpus}" if arguments.cpus else ""))
    print("| program | median s | per-round ratio to the floor | to the floor's write "
          "| to the first build (middle half of the rounds) |")
    print("|---|---|---|---|---|")
    first = times[arguments.builds[0]]
    for name, runs in times.items():
        to_floor = [t / f for t, f in zip(runs, times["floor"])]
        to_write = [t / f for t, f in zip(runs, times["floor write-once"])]
        to_first = ""
        if name in arguments.builds[1:]:
            ratios = [t / f for t, f in zip(runs, first)]
            quartiles = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else ratios * 3
            to_first = (f"{statistics.median(ratios):.3f} "
                        f"({quartiles[0]:.3f} to {quartiles[2]:.3f})")
        print(f"| `{name}` | {statistics.median(runs):.3f} | {statistics.median(to_floor):.2f} | "
              f"{statistics.median(to_write):.2f} | {to_first} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
