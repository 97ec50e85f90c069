#!/usr/bin/env python3
"""The Windows build under Wine with a process file-size limit: a failed write leaves an exact prefix.

The limit on the Wine process cuts the write that crosses it (SIGXFSZ is ignored, so the write
fails with ERROR_DISK_FULL instead of ending the process). Each row converts an input whose output
is larger than the limit, on one processor and on all (the block writer and the writing helpers),
and checks that the output file is exactly the complete output's first bytes, as many as the limit
allows, that "Records Created" counts the records wholly in it and "File Size" is its size, that
"Write Failed" is printed once and that the status is 13. The limits stay above what Wine's own
files need.

Exit status 0: all rows passed; 1: a row failed; 77: no prlimit here.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
ERROR_DISK_FULL = 112
REPORT = re.compile(rb"Records Created   : ([0-9]+)\r?\nFile Size         : ([0-9,]+) bytes")


def complete_output(data):
    """The output of a run with room, and where each record of it ends."""
    records = [line.split(b",") for line in data.split(b"\r\n") if line]
    widths = [max(len(r[i]) for r in records) for i in range(len(records[0]))]
    out = bytearray()
    ends = []
    for record in records:
        out.extend(b"".join(field.ljust(widths[i]) for i, field in enumerate(record)))
        out.extend(b"\r\n")
        ends.append(len(out))
    return bytes(out), ends


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--program", required=True)
    options = parser.parse_args()
    launcher = os.path.abspath(options.launcher)
    program = os.path.abspath(options.program)
    prlimit = shutil.which("prlimit")
    if prlimit is None:
        print("skipped: no prlimit")
        return SKIP
    rng = random.Random(7)
    data = b"".join(b"%d,%s,%s\r\n" % (i, b"v" * rng.randrange(0, 60), b"q" * rng.randrange(0, 9))
                    for i in range(300000))
    complete, ends = complete_output(data)
    mib = 1 << 20
    limits = [8 * mib + 12345, 16 * mib + 7, len(complete) - 3]
    assert len(complete) > max(limits)
    # One processor, and all of them: the Windows layer's threads write and format.
    choices = [None]
    if hasattr(os, "sched_getaffinity") and len(os.sched_getaffinity(0)) > 1:
        choices = [{min(os.sched_getaffinity(0))}, os.sched_getaffinity(0)]
    failed = 0
    with tempfile.TemporaryDirectory(prefix="kolvo-wine-write-") as directory:
        with open(os.path.join(directory, "in.csv"), "wb") as f:
            f.write(data)
        for cpus in choices:
            for limit in limits:
                out = os.path.join(directory, "out.dat")
                if os.path.exists(out):
                    os.remove(out)

                def start(cpus=cpus):
                    if cpus is not None:
                        os.sched_setaffinity(0, cpus)

                done = subprocess.run(
                    ["sh", "-c", "trap '' XFSZ; exec \"$@\"", "sh", prlimit, f"--fsize={limit}",
                     launcher, program, "in.csv", "out.dat", "-k", "-w"],
                    cwd=directory, stdin=subprocess.DEVNULL, capture_output=True, timeout=300,
                    preexec_fn=start)
                problems = [] if done.stderr == b"" else [f"standard error {done.stderr[:300]!r}"]
                got = b""
                if os.path.exists(out):
                    with open(out, "rb") as f:
                        got = f.read()
                if len(got) != limit:
                    problems.append(f"{len(got)} bytes in the file, expected {limit}")
                if got != complete[:len(got)]:
                    problems.append("the file is not a prefix of the complete output")
                match = REPORT.search(done.stdout)
                if match is None:
                    problems.append(f"no final report in {done.stdout[-300:]!r}")
                else:
                    records = sum(1 for end in ends if end <= len(got))
                    if int(match.group(1)) != records:
                        problems.append(f"Records Created {match.group(1)}, expected {records}")
                    if int(match.group(2).replace(b",", b"")) != len(got):
                        problems.append(f"File Size {match.group(2)} for {len(got)} bytes")
                message = b"*** Write Failed: Error %d" % ERROR_DISK_FULL
                if done.stdout.count(message) != 1:
                    problems.append(f"{done.stdout.count(message)} times {message!r}")
                if done.returncode != 13:
                    problems.append(f"status {done.returncode}, expected 13")
                on = "one processor" if cpus is not None and len(cpus) == 1 else "all processors"
                print(("FAIL " if problems else "ok   ") + f"file-size limit {limit}, {on}")
                for problem in problems:
                    print("     " + problem)
                failed += 1 if problems else 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
