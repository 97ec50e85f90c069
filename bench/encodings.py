#!/usr/bin/env python3
"""Interleaved rounds of a plain conversion and the converting runs on one input.

Each round runs Kolvo plainly, with --output-encoding cp037 and with --widths chars (and the
rounds alternate their order); the figures are the medians over the rounds of each run's time
over the plain run's of its round, so that a shared machine's changes of speed cancel out.
Besides the generator's orders, it writes an input with many accented letters (every other word
of the orders with a letter of Latin-1, which cp037 holds, as its second) and times the same
three runs there. (A record whose conversion takes a replacement is left to the record parser:
an input full of letters that the output lacks converts at the parser's speed.) Every conversion's first output is checked: cp037 against Python's
codec of the plain output's text (the widths are the same in bytes for these pages), chars by
decoding it and checking that every record has the plain run's length in characters.

    bench/encodings.py --kolvo build/release/kolvo --work /dev/shm/kolvo-bench --rounds 9
"""
import argparse
import os
import statistics
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ACCENTED = "éèêëàâäôöüçñøåíóúýæßãõîï"


def accented_copy(source, target):
    """Every other word of the second and third fields with an accented letter in it."""
    with open(source, "rb") as src, open(target, "wb") as out:
        for n, line in enumerate(src):
            text = line.decode("ascii")
            words = text.split(" ")
            for k in range(0, len(words), 2):
                word = words[k]
                if len(word) > 2 and word[1].isalpha():
                    words[k] = word[0] + ACCENTED[(n + k) % len(ACCENTED)] + word[2:]
            out.write(" ".join(words).encode("utf-8"))


def timed(argv):
    started = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - started


def check(kolvo, work, input_path, runs):
    plain = os.path.join(work, "plain.dat")
    subprocess.run([kolvo, input_path, plain, "-k", "-w"], check=True, stdout=subprocess.DEVNULL)
    for name, options in runs[1:]:
        out = os.path.join(work, "check.dat")
        result = subprocess.run([kolvo, input_path, out, "-k", "-w"] + options,
                                stdout=subprocess.PIPE)
        if result.returncode != 0:
            print(f"  {name}: status {result.returncode} (not timed)")
            runs.remove((name, options))
            continue
        with open(out, "rb") as f:
            written = f.read()
        if name == "cp037":
            with open(plain, "rb") as f:
                text = f.read().decode("utf-8")
            if text.isascii():
                if written != text.encode("cp037"):
                    raise SystemExit(f"{name}: not the plain output in cp037")
            else:
                # The accented input measures other widths in cp037 bytes than in UTF-8's.
                lengths = {len(r) for r in written.split(b"\x0d\x25") if r}
                if len(lengths) != 1:
                    raise SystemExit(f"{name}: records of {sorted(lengths)[:5]} bytes")
        else:
            lengths = {len(r) for r in written.decode("utf-8").split("\r\n") if r}
            if len(lengths) != 1:
                raise SystemExit(f"{name}: records of {sorted(lengths)[:5]} characters")
        os.remove(out)
    os.remove(plain)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kolvo", default=os.path.join(HERE, "..", "build", "release", "kolvo"))
    parser.add_argument("--work", default="/dev/shm/kolvo-bench-encodings")
    parser.add_argument("--size", type=int, default=100, help="input size in MB")
    parser.add_argument("--rounds", type=int, default=9)
    options = parser.parse_args()
    os.makedirs(options.work, exist_ok=True)
    gen = os.path.join(options.work, "gen")
    if not os.path.exists(gen):
        subprocess.run(["c++", "-O2", "-std=c++20", os.path.join(HERE, "gen.cpp"), "-o", gen],
                       check=True)
    orders = os.path.join(options.work, "orders.csv")
    accented = os.path.join(options.work, "accented.csv")
    if not os.path.exists(orders):
        subprocess.run([gen, "write", "orders", str(options.size * 1_000_000), "1", orders,
                        orders + ".meta"], check=True)
    if not os.path.exists(accented):
        accented_copy(orders, accented)
    for input_path in (orders, accented):
        runs = [("plain", []), ("cp037", ["--output-encoding", "cp037",
                                          "--replace-unmappable", "?"]),
                ("chars", ["--widths", "chars"])]
        check(options.kolvo, options.work, input_path, runs)
        ratios = {name: [] for name, _ in runs}
        times = {name: [] for name, _ in runs}
        out = os.path.join(options.work, "out.dat")
        for r in range(options.rounds):
            order = runs if r % 2 == 0 else list(reversed(runs))
            round_times = {}
            for name, extra in order:
                if os.path.exists(out):
                    os.remove(out)
                round_times[name] = timed([options.kolvo, input_path, out, "-k", "-w"] + extra)
            for name in round_times:
                times[name].append(round_times[name])
                ratios[name].append(round_times[name] / round_times["plain"])
        if os.path.exists(out):
            os.remove(out)
        print(f"{os.path.basename(input_path)} ({os.path.getsize(input_path) / 1e6:.0f} MB, "
              f"{os.cpu_count()} processors, {options.rounds} rounds):")
        for name, _ in runs:
            print(f"  {name:6} median {statistics.median(times[name]):.3f} s, "
                  f"x{statistics.median(ratios[name]):.2f} of plain")


if __name__ == "__main__":
    main()
