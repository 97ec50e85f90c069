#!/usr/bin/env python3
"""Runs Kolvo under Wine beside another program that holds its files or serves its input.

The other program (other_program.cpp) holds the old output open as indexers and virus scanners
do, with or without delete sharing, or serves a named pipe as the input and then disconnects it.
Each case runs in a fresh directory; it passes on Kolvo's console text and exit status and on the
files in the directory once the other program has let go: nothing of the run may be left behind.

usage: other_programs.py --launcher WRAPPER --program kolvo.exe --other other_program.exe
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

CSV = b"a,b\r\ncc,d\r\n"
OUTPUT = b"a b\r\nccd\r\n"
LAYOUT = b"column,start,length\r\nfield1,0,2\r\nfield2,2,1\r\n"
PARSED = ["", "Parsing {input} ...", "Number of Records : 2", "Number of Fields  : 2  (2, 1)"]
WRITTEN = PARSED + ["", "Creating out.txt ...", "Records Created   : 2",
                    "File Size         : 10 bytes", "Time Taken        : <time>", ""]
CHECKED = PARSED + ["Time Taken        : <time>", ""]

CASES = [
    # title, files before, the other program's arguments ({pipe} is a pipe name of the case's
    # own), Kolvo's arguments, console lines ({input} is the input as named), status, files after
    ("an output held open with delete sharing is replaced, its path free for the new one",
     {"in.csv": CSV, "out.txt": b"old"}, ["hold-shared", "out.txt"],
     ["in.csv", "out.txt", "-k", "-w"], WRITTEN, 0, {"in.csv": CSV, "out.txt": OUTPUT}),
    ("a layout to write held open with delete sharing is replaced the same way",
     {"in.csv": CSV, "lay.csv": b"old"}, ["hold-shared", "lay.csv"],
     ["in.csv", "out.txt", "-k", "-w", "--write-layout=lay.csv"], WRITTEN, 0,
     {"in.csv": CSV, "out.txt": OUTPUT, "lay.csv": LAYOUT}),
    ("an output held open without delete sharing is refused before anything changes",
     {"in.csv": CSV, "out.txt": b"old"}, ["hold", "out.txt"],
     ["in.csv", "out.txt", "-k", "-w"], ["Could not delete out.txt: Error 32", ""], 3,
     {"in.csv": CSV, "out.txt": b"old"}),
    ("an input held open by a program that shares it with no one cannot be opened",
     {"in.csv": CSV, "out.txt": b"old"}, ["hold-alone", "in.csv"],
     ["in.csv", "out.txt", "-k", "-w"], ["{banner}Cannot open in.csv: Error 32", "", ""], 1,
     {"in.csv": CSV, "out.txt": b"old"}),
    ("a named pipe whose server disconnects it has ended: no read error",
     {"in.csv": CSV}, ["pipe", "{pipe}", "in.csv", "disconnect"],
     ["\\\\.\\pipe\\{pipe}", "-k", "-p"], CHECKED, 0, {"in.csv": CSV}),
    # Not a disk file: never rewound, but copied while the first pass reads it, and the second
    # pass reads the copy.
    ("a named pipe as the input of a whole conversion is read once and copied",
     {"in.csv": CSV}, ["pipe", "{pipe}", "in.csv", "close"],
     ["\\\\.\\pipe\\{pipe}", "out.txt", "-k"], WRITTEN, 0, {"in.csv": CSV, "out.txt": OUTPUT}),
    ("a named pipe whose server closes its end has ended",
     {"in.csv": CSV}, ["pipe", "{pipe}", "in.csv", "close"],
     ["\\\\.\\pipe\\{pipe}", "-k", "-p"], CHECKED, 0, {"in.csv": CSV}),
]
TIMEOUT_SECONDS = 60


def files_in(root):
    found = {}
    for name in sorted(os.listdir(root)):
        with open(os.path.join(root, name), "rb") as f:
            found[name] = f.read()
    return found


def banner_of(launcher, program):
    """The banner, as the usage text begins with it."""
    usage = subprocess.run(launcher + [program], stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=TIMEOUT_SECONDS).stdout.decode(errors="replace")
    return usage[:usage.index("Usage:")]


def run_case(launcher, program, other, case, root, pipe, banner):
    title, files, other_args, args, console_lines, want_status, want_files = case
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    other_args = [a.replace("{pipe}", pipe) for a in other_args]
    args = [a.replace("{pipe}", pipe) for a in args]
    problems = []
    holder = subprocess.Popen(launcher + [other] + other_args, cwd=root, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        ready = holder.stdout.readline()
        if ready.strip() != b"ready":
            return [f"the other program did not start: {ready!r} {holder.stderr.read()!r}"]
        run = subprocess.run(launcher + [program] + args, cwd=root, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=TIMEOUT_SECONDS)
    finally:
        try:
            holder.communicate(b"\n", timeout=TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            holder.kill()
            holder.communicate()
            problems.append("the other program did not end")
    if holder.returncode != 0:
        problems.append(f"the other program failed: {holder.stderr.decode(errors='replace')}")
    console = re.sub(rb"Time Taken        : [^\r\n]*", b"Time Taken        : <time>", run.stdout)
    want_console = "\r\n".join(console_lines).format(input=args[0], banner=banner).encode()
    if console != want_console:
        problems.append(f"console: expected {want_console!r}\n    got {console!r}")
    if run.returncode != want_status:
        problems.append(f"exit status: expected {want_status}, got {run.returncode}")
    left = files_in(root)
    if left != want_files:
        problems.append(f"files afterwards: expected {want_files!r}\n    got {left!r}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", required=True, help="command that runs a Windows program")
    parser.add_argument("--program", required=True)
    parser.add_argument("--other", required=True, help="the helper, other_program.exe")
    options = parser.parse_args()
    launcher = shlex.split(options.launcher)
    program = os.path.abspath(options.program)
    other = os.path.abspath(options.other)

    banner = banner_of(launcher, program)
    failed = 0
    for number, case in enumerate(CASES):
        root = tempfile.mkdtemp(prefix="kolvo-other-")
        try:
            problems = run_case(launcher, program, other, case, root,
                                f"kolvo-test-{os.getpid()}-{number}", banner)
        finally:
            shutil.rmtree(root, ignore_errors=True)
        if problems:
            failed += 1
            print(f"FAIL {case[0]}")
            for problem in problems:
                print("    " + problem)
        else:
            print(f"ok   {case[0]}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
