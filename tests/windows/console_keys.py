#!/usr/bin/env python3
"""Answers the program's questions with keys typed on a terminal, under Wine.

Wine gives a program started on a terminal a console that reads that terminal, so this is the
one place where the real key path (the console, not standard input) is exercised: keys that
answer nothing are passed over, a cursor key is ignored, the accepted key decides the run, and
Ctrl-C, at a question or during a pass, ends it with the status of an interrupted run.
Each case runs in a fresh directory; it passes on its exit status and the files it leaves.

usage: console_keys.py --launcher WRAPPER --program kolvo.exe
"""

import argparse
import os
import shlex
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import terminal  # noqa: E402  (tests/terminal.py)

UP = b"\x1b[A"  # the terminal's cursor-up sequence; the console makes it a key with no character
PLANTED = b"made by another program"


def plant(cwd, name):
    """Another program makes a file at the output path while the question waits."""
    with open(os.path.join(cwd, name), "wb") as f:
        f.write(PLANTED)


def fifo_with_open_writer(cwd):
    """An input that never ends: a FIFO whose writer stays open, so the first pass waits."""
    path = os.path.join(cwd, "endless.csv")
    os.mkfifo(path)
    writer = os.open(path, os.O_RDWR)
    os.write(writer, b"a,b\r\n")
    return lambda: os.close(writer)


CTRL_C = b"\x03"  # the terminal's Ctrl-C; the console hands it to the program as Ctrl-C
INTERRUPTED = 130  # the status Kolvo gives itself on Ctrl-C and Ctrl-Break

CASES = [
    # title, arguments, keys typed one after another once the text is shown, that text, status,
    # output file afterwards (None: there is none), what happens just before the first key is
    # typed, and what is made before the run (it returns what undoes it)
    ("a cursor key and a letter that answers nothing, then n keeps the output",
     ["in.csv", "out.txt", "-k"], [UP, b"x", b"a", b"n"], b"?", 2, b"old", None, None),
    ("Y replaces the output", ["in.csv", "out.txt", "-k"], [b"Y"], b"?", 0,
     b"a b \r\nccdd\r\n", None, None),
    ("All answers the field-count question for the rest of the run",
     ["odd.csv", "new.txt", "-k"], [b"a"], b"?", 0, b"ab\r\nc\r\nd\r\n", None, None),
    ("a file made at the output path during the question stays as it is: status 7",
     ["one.csv", "race.txt", "-k"], [b"y"], b"?", 7, PLANTED, lambda cwd: plant(cwd, "race.txt"),
     None),
    ("Ctrl-C at the replace question ends the run as interrupted, the output kept",
     ["in.csv", "out.txt", "-k"], [CTRL_C], b"?", INTERRUPTED, b"old", None, None),
    ("Ctrl-C at the field-count question ends the run as interrupted, no output made",
     ["odd.csv", "new.txt", "-k"], [CTRL_C], b"?", INTERRUPTED, None, None, None),
    ("Ctrl-C during the first pass ends the run as interrupted",
     ["endless.csv", "new.txt", "-k"], [CTRL_C], b"Parsing", INTERRUPTED, None, None,
     fifo_with_open_writer),
]
FILES = {"in.csv": b"a,b\r\ncc,dd\r\n", "odd.csv": b"a,b\r\nc\r\nd\r\n",
         "one.csv": b"a,b\r\nc\r\n", "out.txt": b"old"}
TIMEOUT_SECONDS = 60


def run(launcher, program, args, keys, shown, cwd, before_keys=None):
    """Runs the program on a new terminal, typing each key once the terminal has been quiet."""
    with terminal.Terminal(launcher + [program] + args, cwd, timeout=TIMEOUT_SECONDS) as term:
        if term.wait_for(shown):
            for number, key in enumerate(keys):
                if not term.wait_quiet():
                    break
                if before_keys is not None and number == 0:
                    before_keys(cwd)
                term.send(key)
        term.wait_exit()
        return term.status, bytes(term.seen)


ATOMIC_INPUT = b"abc,defgh,ijklmnop,q\r\n" * 6000000


def atomic_interrupt_case(launcher, program):
    """Ctrl-C during the writing pass under --atomic: the old output and layout stay as they were
    and the new ones, under names of their own until then, are gone. On one processor and with a
    large input the pass is still writing when Ctrl-C is typed as soon as it says so."""
    title = "Ctrl-C during the writing pass under --atomic keeps the old output and layout"
    root = tempfile.mkdtemp(prefix="kolvo-keys-")
    problems = []
    try:
        with open(os.path.join(root, "big.csv"), "wb") as f:
            f.write(ATOMIC_INPUT)
        old = {"out.txt": b"old", "lay.csv": b"old layout"}
        for name, data in old.items():
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
        command = (["taskset", "-c", "0"] if shutil.which("taskset") else []) + launcher + [
            program, "big.csv", "out.txt", "-k", "-w", "--atomic", "--write-layout", "lay.csv"]
        with terminal.Terminal(command, root, timeout=TIMEOUT_SECONDS) as term:
            if not term.wait_for(b"Creating"):
                problems.append("the writing pass did not begin")
            own = [n for n in os.listdir(root) if ".kolvo-" in n]
            term.send(CTRL_C)
            term.wait_exit()
            if len(own) != 2:
                problems.append(f"expected the new output and layout under their own names, "
                                f"found {own}")
            if term.status != INTERRUPTED:
                problems.append(f"exit status: expected {INTERRUPTED}, got {term.status}")
            console = bytes(term.seen)
        for name, data in old.items():
            with open(os.path.join(root, name), "rb") as f:
                if f.read() != data:
                    problems.append(f"{name} changed")
        left = sorted(set(os.listdir(root)) - set(old) - {"big.csv"})
        if left:
            problems.append(f"left behind: {left}")
        if problems:
            print(f"FAIL {title}")
            for problem in problems:
                print("    " + problem)
            print(f"    terminal: {console[-600:]!r}")
        else:
            print(f"ok   {title}")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return bool(problems)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", required=True, help="command that runs the program")
    parser.add_argument("--program", required=True)
    options = parser.parse_args()
    launcher = shlex.split(options.launcher)
    if launcher and os.path.exists(launcher[0]):
        launcher[0] = os.path.abspath(launcher[0])  # the cases run in directories of their own
    program = os.path.abspath(options.program)

    failed = 0
    for title, args, keys, shown, want_status, want_output, before_keys, before_run in CASES:
        root = tempfile.mkdtemp(prefix="kolvo-keys-")
        undo = None
        try:
            for name, data in FILES.items():
                with open(os.path.join(root, name), "wb") as f:
                    f.write(data)
            if before_run is not None:
                undo = before_run(root)
            status, console = run(launcher, program, args, keys, shown, root, before_keys)
            output = None
            if os.path.exists(os.path.join(root, args[1])):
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
            if undo is not None:
                undo()
            shutil.rmtree(root, ignore_errors=True)
    failed += atomic_interrupt_case(launcher, program)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
