#!/usr/bin/env python3
"""Interleaved rounds of the I/O floor and one or more Kolvo builds on one input.

Each round runs the floor (the input read twice, the output written once), the floor's write alone,
and every build once, in turn, the builds in the opposite order on every other round; the output
is removed before every run. A shared machine changes speed from one minute to the next, so each
build is compared with the floor of its own round: the figures printed are the medians over the
rounds of those ratios, beside the medians of the times. Each build's first output is checked
byte for byte by the generator, so that a broken build cannot look fast.

    bench/rounds.py --cpus 2 --rounds 40 build/release/kolvo /tmp/kolvo-before

The input and the helpers are bench.py's (its work directory, its generator and floor).
"""
import argparse
import os
import statistics
import subprocess
import sys

import bench


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("builds", nargs="+", help="Kolvo binaries to time")
    parser.add_argument("--shape", default="orders", choices=sorted(bench.SHAPES))
    parser.add_argument("--size", type=int, default=100, help="input size in MB")
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--cpus", help="run every program on these processors (taskset -c)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--work", default=os.path.join(bench.ROOT, "build", "bench"))
    return parser.parse_args()


def timed(helpers, argv, cpus):
    """The run's wall time and its peak resident set in KiB, from bench.py's launcher, which
    waits for the program alone (taskset execs it)."""
    command = (["taskset", "-c", cpus] if cpus else []) + argv
    result = subprocess.run([helpers["launch"], "900000", str(16 << 20), os.devnull, os.devnull, *command],
                            stdout=subprocess.PIPE, text=True, check=True)
    values = dict(item.split("=") for item in result.stdout.split())
    if values["status"] != "0":
        sys.exit(f"rounds: {' '.join(argv)} ended with status {values['status']}")
    return int(values["wall_ns"]) / 1e9, int(values["maxrss_kb"])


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
    builds = [(path, [os.path.abspath(path), input_path, output_path, *options, "-w"])
              for path in arguments.builds]
    times = {name: [] for name, _ in programs + builds}
    peaks = {name: 0 for name, _ in programs + builds}
    for round_number in range(arguments.rounds):
        order = builds if round_number % 2 == 0 else builds[::-1]
        for name, argv in programs + order:
            bench.remove(output_path)
            seconds, peak = timed(helpers, argv, arguments.cpus)
            times[name].append(seconds)
            peaks[name] = max(peaks[name], peak)
            if round_number < 2 and name in arguments.builds:
                check = bench.check_output(helpers, arguments.shape, arguments.size,
                                           arguments.seed, meta_path, meta, output_path)
                if check != "ok":
                    sys.exit(f"rounds: {name}: {check}")
    bench.remove(output_path)

    print(f"{arguments.shape} {bench.size_label(arguments.size)}, {arguments.rounds} rounds"
          + (f", processors {arguments.cpus}" if arguments.cpus else ""))
    print("| program | median s | per-round ratio to the floor (middle half) | to the floor's write |"
          " peak RSS MiB |")
    print("|---|---|---|---|---|")
    for name, runs in times.items():
        to_floor = [t / f for t, f in zip(runs, times["floor"])]
        to_write = [t / f for t, f in zip(runs, times["floor write-once"])]
        quartiles = statistics.quantiles(to_floor, n=4) if len(to_floor) > 1 else to_floor * 3
        print(f"| `{name}` | {statistics.median(runs):.3f} | {statistics.median(to_floor):.2f} "
              f"({quartiles[0]:.2f}–{quartiles[2]:.2f}) | {statistics.median(to_write):.2f} | "
              f"{peaks[name] / 1024:.1f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
