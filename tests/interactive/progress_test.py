#!/usr/bin/env python3
"""Kolvo's progress indicator on a pseudo-terminal.

Runs the built program on an input slow enough for the indicator to show, once with standard
output on a pseudo-terminal and once into a pipe. On the terminal the indicator must appear in both
passes; once the terminal's carriage returns and backspaces are applied, the screen must read
exactly as the piped text (apart from the time taken). Into the pipe nothing of the indicator may
be printed.

The input is a sparse file: a quote, a long run of zero bytes, a line end and a short record. The
quoted field is cut at its length limit early in the measuring pass (a warning before the indicator
first shows), the rest of its line is skipped (the slow part), and the pass ends with the warning
that the quote was never closed, printed while the indicator is on the screen.

The input is sized by a timed run, and a loaded machine may run the test's own run much faster
than that one. A pass that missed the indicator but also ended before it was due proves nothing:
the input is then grown and the runs are made again, a few times at most. A pass that ran well past
the indicator's delay without showing it fails.

Exit status 0: passed; 1: failed; 77: no pseudo-terminal can be opened here.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import terminal  # noqa: E402  (tests/terminal.py)
from terminal import screen_of  # noqa: E402

SKIP = 77
MIN_PASS_SECONDS = 1.5  # each pass runs at least this long: the indicator shows after 0.5 s
CONCLUSIVE_SECONDS = 1.0  # a pass this long must have shown the indicator
ATTEMPTS = 4
MAX_INPUT = 1 << 36  # a sparse file of 64 GiB takes no room on the disk
RUN_TIMEOUT = 240.0

INDICATOR = re.compile(rb" (\d{1,3}%  )?\d+ [KM]B/s")
# A whole number of seconds is followed by an empty line of its own, which goes with the time.
TIME_LINE = re.compile(rb"Time Taken        : [^\r\n]*(\r?\n)(\r?\n)?")


def make_input(path, zero_bytes):
    with open(path, "wb") as f:
        f.write(b'"')
        f.seek(1 + zero_bytes)  # the gap reads as zero bytes and takes no room
        f.write(b"\r\na\r\n")


def without_time(text):
    return TIME_LINE.sub(lambda m: b"Time Taken        : <time>" + m.group(1), text)


def run_piped(program, workdir, args):
    started = time.monotonic()
    done = subprocess.run(
        [program] + args,
        cwd=workdir,
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=RUN_TIMEOUT,
    )
    return done, time.monotonic() - started


def run_on_terminal(program, workdir, args, output_name):
    """The run on a terminal: its status, what it showed, its standard error, and how long each
    pass took (the measuring pass up to the writing pass's first text, the writing pass from there
    to the end)."""
    # Wide enough that no line of the run wraps; standard error apart, to be checked empty.
    started = time.monotonic()
    with terminal.Terminal([program] + args, workdir, size=(50, 200), separate_stderr=True,
                           timeout=RUN_TIMEOUT) as term:
        term.wait_for(b"Creating " + output_name + b" ...")
        writing = time.monotonic()
        term.wait_exit()
        ended = time.monotonic()
        return (term.status, bytes(term.seen), bytes(term.stderr),
                (writing - started, ended - writing))


def indicator_in_passes(shown):
    """Whether the indicator showed in the measuring pass and in the writing pass; None when the
    run's texts are not in their order (then neither can be told)."""
    parsing = shown.find(b"Parsing in.csv ...")
    unclosed = shown.find(b"*** Warning: Quote has not been terminated")
    creating = shown.find(b"Creating out.dat ...")
    created = shown.find(b"Records Created")
    if not 0 <= parsing < unclosed < creating < created:
        return None
    return (INDICATOR.search(shown[parsing:unclosed]) is not None,
            INDICATOR.search(shown[creating:created]) is not None)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    options = parser.parse_args()
    program = os.path.abspath(options.program)

    usable, error = terminal.available()
    if not usable:
        print(f"SKIP: no pseudo-terminal: {error}")
        return SKIP

    failures = []

    def check(condition, what):
        print(("ok      " if condition else "FAILED  ") + what)
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory(prefix="kolvo-progress-") as workdir:
        args = ["in.csv", "out.dat", "-k", "-w"]
        # Grow the input until the run itself (two passes) takes long enough on this machine.
        wanted = 2 * MIN_PASS_SECONDS
        zero_bytes = 64 << 20
        while True:
            make_input(os.path.join(workdir, "in.csv"), zero_bytes)
            done, seconds = run_piped(program, workdir, args)
            if seconds >= wanted or zero_bytes >= MAX_INPUT:
                break
            zero_bytes *= max(2, min(16, int(2 * wanted / max(seconds, 0.01)) + 1))
        print(f"input: {zero_bytes + 6} bytes, a run of both passes {seconds:.2f} s")

        for attempt in range(1, ATTEMPTS + 1):
            piped, _ = run_piped(program, workdir, args)
            with open(os.path.join(workdir, "out.dat"), "rb") as f:
                piped_output = f.read()
            status, shown, stderr, seconds = run_on_terminal(program, workdir, args, b"out.dat")
            with open(os.path.join(workdir, "out.dat"), "rb") as f:
                terminal_output = f.read()
            passes = indicator_in_passes(shown)
            print(f"attempt {attempt}: passes took {seconds[0]:.2f} s and {seconds[1]:.2f} s")
            too_short = passes is not None and any(
                not shown_in and took < CONCLUSIVE_SECONDS for shown_in, took in zip(passes, seconds))
            if not too_short or attempt == ATTEMPTS or zero_bytes >= MAX_INPUT:
                break
            zero_bytes = min(MAX_INPUT, zero_bytes * 4)
            make_input(os.path.join(workdir, "in.csv"), zero_bytes)
            print(f"a pass ended before the indicator was due; input grown to {zero_bytes + 6} bytes")

    check(piped.returncode == 0 and status == 0, f"both runs end with 0 ({piped.returncode}, {status})")
    check(piped.stderr == b"" and stderr == b"", "nothing on standard error")
    check(terminal_output == piped_output, "the same output file from both runs")
    check(b"\x08" not in piped.stdout and not INDICATOR.search(piped.stdout),
          "into a pipe nothing of the indicator is printed")
    check(passes is not None, "the run's texts stand in their order on the terminal")
    if passes is not None:
        check(passes[0], "the indicator shows in the measuring pass, before the closing warning")
        check(passes[1], "the indicator shows in the writing pass")

    expected = screen_of(without_time(piped.stdout))
    actual = screen_of(without_time(shown))
    same = actual == expected
    check(same, "the final screen reads exactly as the piped text")
    if not same:
        print("--- piped text, as a screen:\n" + expected.decode("latin-1"))
        print("--- terminal screen:\n" + actual.decode("latin-1"))
        print("--- terminal bytes:\n" + repr(shown[:2000]))

    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
