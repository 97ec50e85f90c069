#!/usr/bin/env python3
"""A signal that ends the program leaves its terminal as it found it.

The program runs on a pseudo-terminal that is its controlling terminal. A signal that ends a process
by default (SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, a real-time one) is sent
while the measuring pass waits for input (the input is a FIFO whose writer stays open), while the
field-count question waits for a key and while the replace question waits for a key. Each case
checks that the program ended by that signal, that the terminal's mode is the same as before the
start, and that the input and the directory are unchanged.

The redirected cases run the program with standard output to a file and no terminal, and end it
by a signal in the measuring pass, after a warning that no flush has written yet: the file must
hold every text printed before the signal, exactly.

The atomic cases run with --atomic over an old output and an old layout to write, and end the
program by a signal in the writing pass, while the new files exist under names of their own: the
old files must be as they were and nothing else left in the directory.

Exit status 0: all cases passed; 1: a case failed; 77: no pseudo-terminal can be opened here.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import shutil

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import terminal  # noqa: E402  (tests/terminal.py)

SKIP = 77
TIMEOUT = 10.0

# (name, input bytes or None for a FIFO, arguments, text to wait for, files made beforehand)
SETUPS = [
    ("in the measuring pass", None, ["in.csv", "out.dat", "-k", "-w"], b"Parsing in.csv ...", {}),
    ("at the field-count question", b"a,b\r\nc\r\n", ["in.csv", "out.dat", "-k", "-w"],
     b"Do you want to continue (y/n/a)? ", {}),
    ("at the replace question", b"a,b\r\n", ["in.csv", "out.dat", "-k"],
     b"out.dat already exists, do you want to overwrite it (y/n)? ", {"out.dat": b"old\r\n"}),
]


# Signals whose default action ends the process (with no core file, which would change the
# directory): each must find the terminal restored, and end the program as it would by default.
ENDING_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGUSR2,
                  signal.SIGALRM, signal.SIGVTALRM, signal.SIGRTMIN + 2)


def signal_name(sig):
    try:
        return signal.Signals(sig).name
    except ValueError:
        return f"SIGRTMIN+{sig - signal.SIGRTMIN}"


def snapshot(directory):
    entries = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                entries[name] = f.read()
        else:
            entries[name] = os.lstat(path).st_mode
    return entries


def run_case(program, setup, sig):
    name, data, args, wait_text, files = setup
    directory = tempfile.mkdtemp(prefix="kolvo-signal-")
    problems = []
    writer_done = threading.Event()
    try:
        path = os.path.join(directory, "in.csv")
        if data is None:
            os.mkfifo(path)

            def writer():
                # One record, then the FIFO stays open until the case is over.
                with open(path, "wb", buffering=0) as f:
                    f.write(b"a,b\r\n")
                    writer_done.wait(TIMEOUT * 2)

            threading.Thread(target=writer, daemon=True).start()
        else:
            with open(path, "wb") as f:
                f.write(data)
        for file_name, content in files.items():
            with open(os.path.join(directory, file_name), "wb") as f:
                f.write(content)
        before = snapshot(directory)

        with terminal.Terminal([program] + args, directory, timeout=2 * TIMEOUT) as term:
            if not term.wait_for(wait_text, timeout=TIMEOUT):
                problems.append(f"{wait_text!r} did not show; seen {bytes(term.seen)!r}")
            term.wait_quiet()  # the program is now waiting (for input or a key)
            term.kill(sig)
            if not term.wait_exit():
                problems.append("the program did not end: killed")
            elif term.status != -sig:
                problems.append(f"status {term.status}, expected the signal {-sig}")
            mode_after = term.mode()
            if mode_after != term.mode_before:
                problems.append(f"terminal mode changed: {term.mode_before} -> {mode_after}")
        writer_done.set()
        after = snapshot(directory)
        if after != before:
            problems.append(f"the directory changed: {before!r:.200} -> {after!r:.200}")
    finally:
        writer_done.set()
        shutil.rmtree(directory)
    return f"{signal_name(sig)} {name}", problems


# The record with an open quote is warned about as soon as its line ends; the pass then waits on
# the FIFO for more.
REDIRECTED_TEXT = (b"\nParsing in.csv ...\n*** Warning: Quote has not been terminated on Line 1\n")
REDIRECTED_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGUSR1)


def run_redirected_case(program, sig):
    """Standard output to a file: the text printed before the signal is in the file."""
    directory = tempfile.mkdtemp(prefix="kolvo-signal-")
    problems = []
    writer_done = threading.Event()
    try:
        path = os.path.join(directory, "in.csv")
        os.mkfifo(path)

        def writer():
            with open(path, "wb", buffering=0) as f:
                f.write(b'"a,b\r\n')
                writer_done.wait(TIMEOUT * 2)

        threading.Thread(target=writer, daemon=True).start()
        log = os.path.join(directory, "console.txt")
        with open(log, "wb") as out:
            child = subprocess.Popen([program, "in.csv", "out.dat", "-k", "-w"], cwd=directory,
                                     stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        # The warning is printed once the record's line ended; the program then waits on the FIFO.
        deadline = time.monotonic() + TIMEOUT
        while os.path.getsize(log) < len(b"\nParsing in.csv ...") and time.monotonic() < deadline:
            time.sleep(0.02)
        time.sleep(0.3)
        child.send_signal(sig)
        try:
            status = child.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
            status = None
            problems.append("the program did not end: killed")
        if status is not None and status != -sig:
            problems.append(f"status {status}, expected the signal {-sig}")
        with open(log, "rb") as f:
            text = f.read()
        if text != REDIRECTED_TEXT:
            problems.append(f"the redirected console holds {text!r}, expected {REDIRECTED_TEXT!r}")
    finally:
        writer_done.set()
        shutil.rmtree(directory)
    return f"{signal_name(sig)} with standard output redirected to a file", problems


# Signals that end the program in the writing pass under --atomic; each must leave the old output
# and layout as they were and no file of the run's own behind.
ATOMIC_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGALRM,
                  signal.SIGRTMIN + 2)
ATOMIC_INPUT = b"abc,defgh,ijklmnop,q\r\n" * 3000000


def run_atomic_case(program, sig):
    """The signal lands in the writing pass: the program is stopped as soon as it says it creates
    the output (on one processor, with a large input, long before it is done), the new files are
    seen under their own names, and the signal is delivered as it is continued."""
    directory = tempfile.mkdtemp(prefix="kolvo-signal-")
    problems = []
    try:
        with open(os.path.join(directory, "in.csv"), "wb") as f:
            f.write(ATOMIC_INPUT)
        for name in ("out.dat", "lay.csv"):
            with open(os.path.join(directory, name), "wb") as f:
                f.write(b"old " + name.encode())
        before = snapshot(directory)
        child = subprocess.Popen(
            [program, "in.csv", "out.dat", "-k", "-w", "--atomic", "--write-layout", "lay.csv"],
            cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, start_new_session=True,
            preexec_fn=lambda: os.sched_setaffinity(0, {min(os.sched_getaffinity(0))}))
        seen = b""
        while b"Creating out.dat ..." not in seen:
            piece = child.stdout.read1(4096)
            if not piece:
                break
            seen += piece
        child.send_signal(signal.SIGSTOP)
        own = sorted(n for n in os.listdir(directory) if ".kolvo-" in n)
        if len(own) != 2:
            problems.append(f"expected the output and the layout under names of their own, "
                            f"found {own} (console {seen!r:.200})")
        child.send_signal(sig)
        child.send_signal(signal.SIGCONT)
        child.stdout.read()
        try:
            status = child.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
            status = None
            problems.append("the program did not end: killed")
        if status is not None and status != -sig:
            problems.append(f"status {status}, expected the signal {-sig}")
        after = snapshot(directory)
        if after != before:
            changed = sorted(n for n in set(before) | set(after) if before.get(n) != after.get(n))
            problems.append(f"the directory changed: {changed}")
    finally:
        shutil.rmtree(directory)
    return f"{signal_name(sig)} in the writing pass with --atomic", problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    program = os.path.abspath(parser.parse_args().program)
    usable, error = terminal.available()
    if not usable:
        print(f"skipped: no pseudo-terminal ({error})")
        return SKIP
    failed = 0
    for sig in REDIRECTED_SIGNALS:
        name, problems = run_redirected_case(program, sig)
        print(("FAIL " if problems else "ok   ") + name)
        for problem in problems:
            print(f"     {problem}")
        failed += bool(problems)
    for sig in ATOMIC_SIGNALS:
        name, problems = run_atomic_case(program, sig)
        print(("FAIL " if problems else "ok   ") + name)
        for problem in problems:
            print(f"     {problem}")
        failed += bool(problems)
    for setup in SETUPS:
        for sig in ENDING_SIGNALS:
            name, problems = run_case(program, setup, sig)
            print(("FAIL " if problems else "ok   ") + name)
            for problem in problems:
                print(f"     {problem}")
            failed += bool(problems)
    print(f"{failed} failed" if failed else "all passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
