#!/usr/bin/env python3
"""Round trip of record layouts through a real consumer of fixed-width files.

For the bundled examples and a table of inputs, each case converts its input with --write-layout,
then has csvkit's `in2csv -f fixed -s LAYOUT OUTPUT` read the output back: every record must give
its fields again (in2csv strips the fill, so the values are compared stripped, and a record with
fewer fields gives empty values for the rest). The case then converts the input again held to
that layout (--layout): the output and the layout it writes must be the same byte for byte.

The program runs on a pseudo-terminal so that a field-count question can be answered All; under
Wine (--launcher) the program is the Windows build and in2csv still the host's.

Exit status 0: all cases passed; 1: a case failed; 77: in2csv is not installed (the cases are
skipped, with a notice).
"""

import argparse
import csv
import io
import os
import pty
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
TIMEOUT_SECONDS = 60
HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")


def split_plain(text, delimiter):
    return [line.split(delimiter) for line in text.split("\r\n") if line]


def read_csv(text, **dialect):
    return [row for row in csv.reader(io.StringIO(text, newline=""), **dialect) if row]


def read_example(name):
    with open(os.path.join(EXAMPLES, name), "rb") as f:
        return f.read()


def orders_fields(data):
    return read_csv(data.decode("latin-1"))


def readings_fields(data):
    lines = [line for line in data.decode("latin-1").splitlines() if line and not line.startswith("#")]
    return read_csv("\n".join(lines), delimiter="\t")


def parts_fields(data):
    return read_csv(data.decode("latin-1"), delimiter=";", escapechar="\\", quoting=csv.QUOTE_NONE)


# title, input name, input bytes, arguments after the file names, the fields of every record
CASES = [
    ("the orders example", "orders.csv", read_example("orders.csv"), ["-k", '-s | '],
     orders_fields(read_example("orders.csv"))),
    ("the TAB example with comment lines", "readings.tsv", read_example("readings.tsv"),
     ["-t", "-c#", "-s "], readings_fields(read_example("readings.tsv"))),
    ("the semicolon example with escapes", "parts.txt", read_example("parts.txt"),
     ["-d;", "-e\\", "-s | "], parts_fields(read_example("parts.txt"))),
    ("no separator", "in.csv", b"a,bb,ccc\r\ndddd,e,ff\r\n", ["-k"],
     [["a", "bb", "ccc"], ["dddd", "e", "ff"]]),
    ("a separator of 1 byte", "in.csv", b"a,bb,ccc\r\ndddd,e,ff\r\n", ["-k", "-s|"],
     [["a", "bb", "ccc"], ["dddd", "e", "ff"]]),
    ("a separator of 3 bytes", "in.csv", b"a,bb,ccc\r\ndddd,e,ff\r\n", ["-k", "-s | "],
     [["a", "bb", "ccc"], ["dddd", "e", "ff"]]),
    ("a column empty everywhere", "in.csv", b"a,,c\r\nbb,,dd\r\n", ["-k", "-s|"],
     [["a", "", "c"], ["bb", "", "dd"]]),
    ("an empty column without a separator", "in.csv", b"a,,c\r\nbb,,dd\r\n", ["-k"],
     [["a", "", "c"], ["bb", "", "dd"]]),
    # Doubled quotes inside a quoted field stay doubled (docs/input-format.md).
    ("quoted fields holding the delimiter", "in.csv",
     b'"x,y",plain,"a ""q"" b"\r\nz,"1,2,3",w\r\n', ["-k", "-s "],
     [["x,y", "plain", 'a ""q"" b'], ["z", "1,2,3", "w"]]),
    ("records with fewer fields", "in.csv", b"a,bb,ccc\r\nd\r\ne,f\r\ngggg,h,i\r\n",
     ["-k", "-s | "], [["a", "bb", "ccc"], ["d", "", ""], ["e", "f", ""], ["gggg", "h", "i"]]),
]


def run_program(command, cwd):
    """Runs the command on a new terminal, answering a field-count question with All. Returns the
    exit status (None when it did not end in time) and the terminal's text."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    output = bytearray()
    answered = 0
    deadline = time.monotonic() + TIMEOUT_SECONDS
    quiet_since = time.monotonic()
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                data = os.read(fd, 4096)
            except OSError:
                break  # the program ended and closed the terminal
            if not data:
                break
            output += data
            quiet_since = time.monotonic()
        # The question's last space may reach the terminal as a cursor move (Wine's console): the
        # key goes once the question stands and the terminal has been quiet a moment.
        elif output.count(b"(y/n/a)?") > answered and time.monotonic() - quiet_since > 0.3:
            os.write(fd, b"a")
            answered += 1
    else:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        os.close(fd)
        return None, bytes(output)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), bytes(output)


def in2csv_rows(in2csv, layout, output):
    result = subprocess.run([in2csv, "-I", "-e", "latin1", "-f", "fixed", "-s", layout, output],
                            capture_output=True, timeout=TIMEOUT_SECONDS)
    if result.returncode != 0:
        raise RuntimeError(f"in2csv failed: {result.stderr.decode(errors='replace')}")
    return list(csv.reader(io.StringIO(result.stdout.decode("latin-1"), newline="")))


def check_case(case, launcher, program, in2csv):
    title, name, data, arguments, records = case
    root = tempfile.mkdtemp(prefix="kolvo-layout-")
    problems = []
    try:
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)

        def convert(output, extra):
            status, console = run_program(launcher + [program, name, output] + arguments + extra,
                                          root)
            if status != 0:
                problems.append(f"{output}: exit status {status}, terminal {console[-400:]!r}")
            return status == 0

        if not convert("first.dat", ["--write-layout", "first.layout"]):
            return problems
        rows = in2csv_rows(in2csv, os.path.join(root, "first.layout"),
                           os.path.join(root, "first.dat"))
        names = rows[0]
        want = [[value.strip() for value in record] + [""] * (len(names) - len(record))
                for record in records]
        if rows[1:] != want:
            problems.append(f"in2csv gave {rows[1:]!r}, expected {want!r}")

        if not convert("second.dat", ["--layout", "first.layout", "--write-layout",
                                      "second.layout"]):
            return problems
        for first, second in (("first.dat", "second.dat"), ("first.layout", "second.layout")):
            with open(os.path.join(root, first), "rb") as a, open(os.path.join(root, second),
                                                                  "rb") as b:
                if a.read() != b.read():
                    problems.append(f"{second} differs from {first}")
        return problems
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the Kolvo executable to run")
    parser.add_argument("--launcher", default="", help="command that runs the program (Wine)")
    options = parser.parse_args()
    in2csv = shutil.which("in2csv")
    if in2csv is None:
        print("SKIP: in2csv (Debian package csvkit) is not installed; the layout round trip "
              "through it is not checked")
        return SKIP
    launcher = shlex.split(options.launcher)
    if launcher and os.path.exists(launcher[0]):
        launcher[0] = os.path.abspath(launcher[0])  # the cases run in directories of their own
    program = os.path.abspath(options.program)
    failed = 0
    for case in CASES:
        try:
            problems = check_case(case, launcher, program, in2csv)
        except (RuntimeError, subprocess.TimeoutExpired) as error:
            problems = [str(error)]
        if problems:
            failed += 1
            print(f"FAIL {case[0]}")
            for problem in problems:
                print("    " + problem)
        else:
            print(f"ok   {case[0]}")
    print(f"{len(CASES) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
