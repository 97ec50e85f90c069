#!/usr/bin/env python3
"""Answers the program's questions with keys typed on a terminal, under Wine.

Wine gives a program started on a terminal a console that reads that terminal, so this is the
one place where the real key path (the console, not standard input) is exercised: keys that
answer nothing are passed over, a cursor key is ignored, and the accepted key decides the run.
Each case runs in a fresh directory; it passes on its exit status and the files it leaves.

usage: console_keys.py --launcher WRAPPER --program kolvo.exe
"""

import argparse
import os
import pty
import select
import shlex
import shutil
import sys
import tempfile
import time

UP = b"\x1b[A"  # the terminal's cursor-up sequence; the console makes it a key with no character
PLANTED = b"made by another program"


def plant(cwd, name):
    """Another program makes a file at the output path while the question waits."""
    with open(os.path.join(cwd, name), "wb") as f:
        f.write(PLANTED)


CASES = [
    # title, arguments, keys typed one after another, status, output file afterwards, and what
    # happens just before the first key is typed
    ("a cursor key and a letter that answers nothing, then n keeps the output",
     ["in.csv", "out.txt", "-k"], [UP, b"x", b"a", b"n"], 2, b"old", None),
    ("Y replaces the output", ["in.csv", "out.txt", "-k"], [b"Y"], 0,
     b"a b \r\nccdd\r\n", None),
    ("All answers the field-count question for the rest of the run",
     ["odd.csv", "new.txt", "-k"], [b"a"], 0, b"ab\r\nc\r\nd\r\n", None),
    ("a file made at the output path during the question stays as it is: status 7",
     ["one.csv", "race.txt", "-k"], [b"y"], 7, PLANTED, lambda cwd: plant(cwd, "race.txt")),
]
FILES = {"in.csv": b"a,b\r\ncc,dd\r\n", "odd.csv": b"a,b\r\nc\r\nd\r\n",
         "one.csv": b"a,b\r\nc\r\n", "out.txt": b"old"}
TIMEOUT_SECONDS = 60


def run(launcher, program, args, keys, cwd, before_keys=None):
    """Runs the program on a new terminal, typing each key once the terminal has been quiet."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execvp(launcher[0], launcher + [program] + args)
    output = bytearray()
    deadline = time.monotonic() + TIMEOUT_SECONDS
    pending = list(keys)
    quiet_since = time.monotonic()
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                data = os.read(fd, 4096)
            except OSError:
                break  # the program ended and closed the terminal
            if not data:
                break
            output += data
            quiet_since = time.monotonic()
        elif pending and b"?" in output and time.monotonic() - quiet_since > 1.0:
            if before_keys is not None and len(pending) == len(keys):
                before_keys(cwd)
            os.write(fd, pending.pop(0))
            quiet_since = time.monotonic()
    else:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        return None, bytes(output)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), bytes(output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", required=True, help="command that runs the program")
    parser.add_argument("--program", required=True)
    options = parser.parse_args()
    launcher = shlex.split(options.launcher)
    program = os.path.abspath(options.program)

    failed = 0
    for title, args, keys, want_status, want_output, before_keys in CASES:
        root = tempfile.mkdtemp(prefix="kolvo-keys-")
        try:
            for name, data in FILES.items():
                with open(os.path.join(root, name), "wb") as f:
                    f.write(data)
            status, console = run(launcher, program, args, keys, root, before_keys)
            with open(os.path.join(root, args[1]), "rb") as f:
                output = f.read()
            problems = []
            if status != want_status:
                problems.append(f"exit status: expected {want_status}, got {status}")
            if output != want_output:
                problems.append(f"{args[1]}: expected {want_output!r}, got {output!r}")
            if problems:
                failed += 1
                print(f"FAIL {title}")
                for problem in problems:
                    print("    " + problem)
                print(f"    terminal: {console[-600:]!r}")
            else:
                print(f"ok   {title}")
        finally:
            shutil.rmtree(root, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
