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

Exit status 0: passed; 1: failed; 77: no pseudo-terminal can be opened here.
"""

import argparse
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import termios
import fcntl
import struct
import time

SKIP = 77
MIN_PASS_SECONDS = 1.5  # each pass runs at least this long: the indicator shows after 0.5 s
MAX_INPUT = 1 << 36  # a sparse file of 64 GiB takes no room on the disk
RUN_TIMEOUT = 240.0

INDICATOR = re.compile(rb" (\d{1,3}%  )?\d+ [KM]B/s")
TIME_LINE = re.compile(rb"Time Taken        : [^\r\n]*")


def make_input(path, zero_bytes):
    with open(path, "wb") as f:
        f.write(b'"')
        f.seek(1 + zero_bytes)  # the gap reads as zero bytes and takes no room
        f.write(b"\r\na\r\n")


def screen_of(data):
    """What a terminal shows after data: LF starts the next line, CR goes to the first column,
    BS one column left (never past the first); blanks at a line's end look like nothing."""
    lines = [bytearray()]
    column = 0
    for byte in data:
        if byte == 0x0A:
            lines.append(bytearray())
            column = 0
        elif byte == 0x0D:
            column = 0
        elif byte == 0x08:
            column = max(0, column - 1)
        else:
            line = lines[-1]
            if len(line) <= column:
                line.extend(b" " * (column + 1 - len(line)))
            line[column] = byte
            column += 1
    return b"\n".join(bytes(line).rstrip(b" ") for line in lines)


def without_time(text):
    return TIME_LINE.sub(b"Time Taken        : <time>", text)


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


def run_on_terminal(program, workdir, args):
    master, slave = pty.openpty()
    # Wide enough that no line of the run wraps.
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
    process = subprocess.Popen(
        [program] + args,
        cwd=workdir,
        stdin=slave,
        stdout=slave,
        stderr=subprocess.PIPE,
        start_new_session=True,
    )
    os.close(slave)
    received = bytearray()
    deadline = time.monotonic() + RUN_TIMEOUT
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.5)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: the program ended and the terminal has no writer left
                break
            if not chunk:
                break
            received += chunk
        elif process.poll() is not None:
            break
    else:
        process.kill()
    status = process.wait(timeout=10)
    stderr = process.stderr.read()
    os.close(master)
    return status, bytes(received), stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    options = parser.parse_args()
    program = os.path.abspath(options.program)

    try:
        master, slave = pty.openpty()
        os.close(master)
        os.close(slave)
    except OSError as error:
        print(f"SKIP: no pseudo-terminal: {error}")
        return SKIP

    failures = []

    def check(condition, what):
        print(("ok      " if condition else "FAILED  ") + what)
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory(prefix="kolvo-progress-") as workdir:
        args = ["in.csv", "out.dat", "-k", "-w"]
        # Grow the input until a parse-only pass takes long enough on this machine.
        zero_bytes = 64 << 20
        while True:
            make_input(os.path.join(workdir, "in.csv"), zero_bytes)
            done, seconds = run_piped(program, workdir, ["in.csv", "-k", "-p"])
            if seconds >= MIN_PASS_SECONDS or zero_bytes >= MAX_INPUT:
                break
            zero_bytes *= max(2, min(16, int(2 * MIN_PASS_SECONDS / max(seconds, 0.01)) + 1))
        print(f"input: {zero_bytes + 6} bytes, parse-only pass {seconds:.2f} s")

        piped, _ = run_piped(program, workdir, args)
        with open(os.path.join(workdir, "out.dat"), "rb") as f:
            piped_output = f.read()
        status, shown, stderr = run_on_terminal(program, workdir, args)
        with open(os.path.join(workdir, "out.dat"), "rb") as f:
            terminal_output = f.read()

    check(piped.returncode == 0 and status == 0, f"both runs end with 0 ({piped.returncode}, {status})")
    check(piped.stderr == b"" and stderr == b"", "nothing on standard error")
    check(terminal_output == piped_output, "the same output file from both runs")
    check(b"\x08" not in piped.stdout and not INDICATOR.search(piped.stdout),
          "into a pipe nothing of the indicator is printed")

    parsing = shown.find(b"Parsing in.csv ...")
    unclosed = shown.find(b"*** Warning: Quote has not been terminated")
    creating = shown.find(b"Creating out.dat ...")
    created = shown.find(b"Records Created")
    in_order = 0 <= parsing < unclosed < creating < created
    check(in_order, "the run's texts stand in their order on the terminal")
    if in_order:
        check(INDICATOR.search(shown[parsing:unclosed]) is not None,
              "the indicator shows in the measuring pass, before the closing warning")
        check(INDICATOR.search(shown[creating:created]) is not None,
              "the indicator shows in the writing pass")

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
