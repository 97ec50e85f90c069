#!/usr/bin/env python3
"""A large input gives the same run whether helper threads measure parts of it or not.

The measuring pass hands parts of an input of 2 MiB or more to helper threads, one per processor
the process may use, and the writing pass hands stripes of it to helpers that format them. Each
case runs the program on such an input allowed a single processor (no helpers), then allowed all
of them and, where there are more than two, allowed two (where the block writer formats a share
of the stripes itself), and every run must give the same exit status, the same console text (but
the time taken) and the same output bytes; on the plain and the tricky records, also under
file-size limits at a few places of the output, where the writing helpers' stretches, written
from their own buffers, must fail at the very byte and with the same message
as the one processor's writes. The inputs hold what the
helpers must leave to the pass around their parts' starts: quoted line ends, comment and empty
lines, escapes, other field counts (which the pass asks about; with no console the answer is
No), and the widest values in the last parts.

Exit status 0: all cases passed; 1: a case failed; 77: fewer than two processors, or no way to
limit them here.
"""

import argparse
import os
import random
import re
import resource
import subprocess
import sys
import tempfile

SKIP = 77
SIZE = 12 * 1000 * 1000


def records(seed, tricky, mismatch_at=None):
    """About SIZE bytes of CSV records; tricky adds the shapes the sweep leaves to the parser."""
    rng = random.Random(seed)
    names = ["".join(rng.choice("abcdefghij") for _ in range(rng.randint(0, 12)))
             for _ in range(500)]
    notes = ['"' + "".join(rng.choice("klmnop, ") for _ in range(rng.randint(0, 30))) + '"'
             for _ in range(500)]
    out = []
    total = 0
    line = 0
    while total < SIZE:
        line += 1
        fields = [str(line), rng.choice(names), rng.choice(notes), str(rng.randint(0, 99999))]
        if tricky:
            roll = rng.randint(0, 200)
            if roll == 0:
                # A quote left open at the line end: a warning, and two records of four fields.
                fields[3] = '"open\r\nx",y,z,w'
            elif roll == 1:
                out.append("#a comment, with a comma\r\n")
            elif roll == 2:
                out.append("\r\n\n")
            elif roll == 3:
                fields[1] = "esc!,aped"
            elif roll == 4:
                fields[2] = '"doubled ""quotes"""'
        if total > SIZE * 0.9 and rng.randint(0, 1000) == 0:
            # The widest value of every column, late in the input.
            fields[:4] = ["9" * (12 + rng.randint(0, 3)), "w" * rng.randint(300, 310),
                          '"' + "n" * rng.randint(40, 50) + '"', "7" * rng.randint(8, 11)]
        if mismatch_at is not None and line == mismatch_at:
            fields.append("extra")
        text = ",".join(fields) + ("\r\n" if rng.randint(0, 3) else "\n")
        out.append(text)
        total += len(text)
    return "".join(out).encode()


CASES = [
    ("plain records", records(1, False), ["-k", "-w"]),
    ("quoted line ends, comments, empty lines, escapes", records(2, True),
     ["-k", "-w", "-c#", "-e!"]),
    ("another field count late in the input", records(3, False, mismatch_at=100000), ["-k", "-w"]),
    ("a separator between fields", records(4, True), ["-k", "-s|", "-c#", "-e!"]),
]


TIME_LINE = re.compile(rb"Time Taken        : [^\n]*\n\n?\Z")


def run(program, directory, arguments, cpus, limit=None):
    output = os.path.join(directory, "out.dat")
    if os.path.exists(output):
        os.remove(output)

    def start():
        os.sched_setaffinity(0, cpus)
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    result = subprocess.run([program, "in.csv", "out.dat"] + arguments, cwd=directory,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=300,
                            preexec_fn=start)
    # The time taken differs from run to run; a whole number of seconds is followed by an empty
    # line of its own, so the line and that empty line both go.
    console = TIME_LINE.sub(b"Time Taken        : <time>\n", result.stdout)
    data = open(output, "rb").read() if os.path.exists(output) else None
    return result.returncode, console, data


# The cases also run under file-size limits.
LIMITED = ("plain records", "quoted line ends, comments, empty lines, escapes")


def compare(name, alone, helped):
    """Prints the case's line; 1 when the helped run differs from the run alone, else 0."""
    problems = []
    if alone[0] != helped[0]:
        problems.append(f"status {helped[0]}, alone {alone[0]}")
    if alone[1] != helped[1]:
        problems.append(f"console {helped[1][-300:]!r}, alone {alone[1][-300:]!r}")
    if alone[2] != helped[2]:
        problems.append("output differs")
    print(("FAIL " if problems else "ok   ") + name + f" (status {helped[0]})")
    for problem in problems:
        print("     " + problem)
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    program = os.path.abspath(parser.parse_args().program)
    if not hasattr(os, "sched_setaffinity"):
        print("skipped: processors cannot be limited here")
        return SKIP
    cpus = os.sched_getaffinity(0)
    if len(cpus) < 2:
        print("skipped: fewer than two processors")
        return SKIP
    # All processors, and two where there are more: on two the block writer formats a share of
    # the stripes itself.
    helpings = [cpus]
    if len(cpus) > 2:
        helpings.append(set(sorted(cpus)[:2]))
    failed = 0
    with tempfile.TemporaryDirectory(prefix="kolvo-helpers-") as directory:
        for name, data, arguments in CASES:
            with open(os.path.join(directory, "in.csv"), "wb") as f:
                f.write(data)
            alone = run(program, directory, arguments, {min(cpus)})
            for helping in helpings:
                label = f"{name}, {len(helping)} processors"
                helped = run(program, directory, arguments, helping)
                failed += compare(label, alone, helped)
                if name not in LIMITED or helped[2] is None:
                    continue
                size = len(helped[2])
                # Inside the first stripes, in the middle and just before the end of the output.
                for limit in (600001, 2 * 1024 * 1024 + 7, size // 2 + 3, size - 5):
                    limited = run(program, directory, arguments, {min(cpus)}, limit)
                    helped = run(program, directory, arguments, helping, limit)
                    failed += compare(f"{label}, file-size limit {limit}", limited, helped)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
