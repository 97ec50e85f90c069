#!/usr/bin/env python3
"""Answers Kolvo's questions with keys typed on a pseudo-terminal.

Every case runs the built program in a fresh directory, on a pseudo-terminal that is its
controlling terminal, waits for the question, types the keys and then checks the echo after the
question, the exit status, the output file and that the terminal's mode is the same afterwards.
The race cases change the output's place from here while a question waits (the question holds
the gap open, so nothing depends on timing), then answer, and check every file named.
The cases without a terminal run the program in a session of its own with pipes only.

Exit status 0: all cases passed; 1: a case failed; 77: no pseudo-terminal can be opened here.
"""

import argparse
import dataclasses
import os
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import terminal  # noqa: E402  (tests/terminal.py)

SKIP = 77
TIMEOUT = 10.0  # seconds for the question to show and for the program to end
KEY_GAP = terminal.KEY_GAP_SECONDS  # seconds between key chunks, so that a lone ESC stands alone

OLD_OUTPUT = b"old output\r\n"

# The two questions, each with its input and command line.
OVERWRITE = (
    b"a,b\r\n",
    ["in.csv", "out.txt", "-k"],
    b"out.txt already exists, do you want to overwrite it (y/n)? ",
)
CONTINUE = (
    b"a,b\r\nc\r\nd\r\n",
    ["in.csv", "out.txt", "-k", "-w"],
    b"Do you want to continue (y/n/a)? ",
)

# The layout that --write-layout is to write exists already: the same question as for an existing
# output. The run is parse-only, so the second file name (the file the case looks at) takes no
# part but as the layout.
LAYOUT = (
    b"a,b\r\n",
    ["in.csv", "out.txt", "-k", "-p", "--write-layout", "out.txt"],
    b"out.txt already exists, do you want to overwrite it (y/n)? ",
)

# An existing output and an existing layout to write: the output's question, then the layout's.
BOTH = (
    b"a,b\r\n",
    ["in.csv", "out.txt", "-k", "--write-layout", "lay.csv"],
    b"lay.csv already exists, do you want to overwrite it (y/n)? ",
)
OLD_LAYOUT = b"column,start,length\r\nx,0,1\r\n"
# The same for the copybook that --write-copybook is to write, parse-only.
COPYBOOK = (
    b"a,b\r\n",
    ["in.csv", "out.txt", "-k", "-p", "--write-copybook", "out.txt"],
    b"out.txt already exists, do you want to overwrite it (y/n)? ",
)

# The gaps that a question holds open, for the races below: the field-count question comes after
# the old output was deleted (-w) and before the new one is created; the replace question comes
# after the existence check and before the deletion.
RACE_CONTINUE = (b"a,b\r\nc\r\n", ["in.csv", "out.txt", "-k", "-w"], CONTINUE[2])
RACE_CONTINUE_SUB = (b"a,b\r\nc\r\n", ["in.csv", "sub/out.txt", "-k", "-w"], CONTINUE[2])
RACE_OVERWRITE_SUB = (
    b"a,b\r\n",
    ["in.csv", "sub/out.txt", "-k"],
    b"sub/out.txt already exists, do you want to overwrite it (y/n)? ",
)
CONVERTED = b"ab\r\nc\r\n"  # RACE_CONTINUE's input written out
# Held to a layout, the field-count question of a record with fewer fields than its columns.
RACE_LAYOUT = (
    b"ab,c\r\nd\r\n",
    ["in.csv", "out.txt", "-k", "-w", "--layout", "agreed.layout"],
    CONTINUE[2],
)
AGREED_LAYOUT = b"column,start,length\r\na,0,2\r\nb,2,1\r\n"
REWRITTEN = b"ab,c\r\nabc,d\r\n"  # its second record over the layout's first column
# The same on an input large enough for the helper threads of both passes: the record over the
# layout comes 1000 records before the end.
LARGE_RECORDS = 400000
RACE_LAYOUT_LARGE = (b"ab,c\r\n" * LARGE_RECORDS + b"d\r\n",) + RACE_LAYOUT[1:]
REWRITTEN_LARGE = (
    b"ab,c\r\n" * (LARGE_RECORDS - 1000) + b"abc,d\r\n" + b"ab,c\r\n" * 999 + b"d\r\n"
)
OTHER = b"another file\r\n"
NOT_OURS = b"not ours\r\n"


def in_dir(cwd, name):
    return os.path.join(cwd, name)


def swap_parent(cwd):
    """sub, the output's directory, moves away and a link to elsewhere takes its name."""
    os.rename(in_dir(cwd, "sub"), in_dir(cwd, "sub.moved"))
    os.symlink("elsewhere", in_dir(cwd, "sub"))


def rewrite_input(cwd, data):
    """The input rewritten in place: the run's open handle reads the new bytes."""
    with open(in_dir(cwd, "in.csv"), "r+b") as f:
        f.truncate(0)
        f.write(data)


def replace_with_input_link(cwd):
    os.unlink(in_dir(cwd, "out.txt"))
    os.link(in_dir(cwd, "in.csv"), in_dir(cwd, "out.txt"))


@dataclasses.dataclass(frozen=True)
class Case:
    name: str
    setup: tuple  # OVERWRITE or CONTINUE
    keys: tuple = ()  # chunks typed once the question shows, KEY_GAP apart
    ahead: bytes = b""  # typed right after the start, before the question is printed
    echo: bytes = b""  # what the program prints after the question, up to its line end
    status: int = 0  # exit status, or minus the signal that ended the program
    output: str = "new"  # the output file afterwards: "new", "old" or "missing"
    send: int = 0  # a signal sent to the program after the keys
    terminal: bool = True  # False: no controlling terminal, pipes only
    race: object = None  # race(cwd): what another process does while the question waits
    files: tuple = ()  # (name, bytes) made before the run, besides the input and the old output
    after: tuple = ()  # (name, bytes | "missing" | "fifo" | ("link", target)) after the run
    message: bytes = b""  # a text the console must hold
    input_after: bytes = None  # the input afterwards, where the race rewrote it


CASES = [
    Case("y answers Yes", OVERWRITE, keys=(b"y",), echo=b"y"),
    Case("Y answers Yes and is echoed as typed", OVERWRITE, keys=(b"Y",), echo=b"Y"),
    Case("n answers No", OVERWRITE, keys=(b"n",), echo=b"n", status=2, output="old"),
    Case("N answers No", OVERWRITE, keys=(b"N",), echo=b"N", status=2, output="old"),
    Case(
        "keys that answer nothing are dropped without echo",
        OVERWRITE,
        keys=(b"\r", b"\x1b", b" ", b"7", b"q", b"a", b"\x1b[A", b"\x1b[15~", b"\x1bOP", b"y"),
        echo=b"y",
    ),
    Case("a key typed before the question answers it", OVERWRITE, ahead=b"y", echo=b"y"),
    Case(
        "Ctrl-C at the question ends the program by SIGINT",
        OVERWRITE,
        keys=(b"\x03",),
        status=-signal.SIGINT,
        output="old",
    ),
    Case(
        "SIGTERM at the question ends the program",
        OVERWRITE,
        send=signal.SIGTERM,
        status=-signal.SIGTERM,
        output="old",
    ),
    Case("y replaces an existing layout", LAYOUT, keys=(b"y",), echo=b"y"),
    # Both questions come before anything is deleted: y to the output's, n to the layout's keeps
    # both files.
    Case(
        "y to the output, n to the layout: both files kept",
        BOTH,
        ahead=b"y",
        keys=(b"n",),
        echo=b"n",
        status=2,
        output="old",
        files=(("lay.csv", OLD_LAYOUT),),
        after=(("lay.csv", OLD_LAYOUT),),
    ),
    Case("n keeps an existing layout", LAYOUT, keys=(b"n",), echo=b"n", status=2, output="old"),
    Case("y replaces an existing copybook", COPYBOOK, keys=(b"y",), echo=b"y"),
    Case("n keeps an existing copybook", COPYBOOK, keys=(b"n",), echo=b"n", status=2,
         output="old"),
    Case("a answers All: one question only", CONTINUE, keys=(b"a",), echo=b"a"),
    Case(
        "a cursor key never answers All",
        CONTINUE,
        keys=(b"\x1b[A", b"\x1bOA", b"n"),
        echo=b"n",
        status=11,
        output="missing",
    ),
    Case(
        "Alt keys (ESC and a byte at once) answer nothing: then y",
        RACE_CONTINUE,
        keys=(b"\x1bn\x1by\x1ba", b"\x1bN", b"\x1bA", b"\x1b\x1b", b"y"),
        echo=b"y",
    ),
    Case(
        "Alt keys (ESC and a byte at once) answer nothing: then n",
        RACE_CONTINUE,
        keys=(b"\x1by\x1bn\x1ba", b"\x1bY", b"n"),
        echo=b"n",
        status=11,
        output="missing",
    ),
    Case("a lone ESC answers nothing", CONTINUE, keys=(b"\x1b", b"a"), echo=b"a"),
    # A slow link splits a cursor key's sequence: the rest arrives KEY_GAP after the ESC, within
    # the 500 ms that a sequence is given, and answers nothing.
    Case(
        "ESC, a pause, then [A: one cursor key, not All",
        CONTINUE,
        keys=(b"\x1b", b"[A", b"n"),
        echo=b"n",
        status=11,
        output="missing",
    ),
    Case(
        "ESC, O and A, each after a pause: one function key, not All",
        CONTINUE,
        keys=(b"\x1b", b"O", b"A", b"n"),
        echo=b"n",
        status=11,
        output="missing",
    ),
    Case(
        "a sequence split inside its parameters answers nothing",
        CONTINUE,
        keys=(b"\x1b[1;", b"5A", b"\x1b[", b"1", b"~", b"n"),
        echo=b"n",
        status=11,
        output="missing",
    ),
    Case(
        "SIGUSR1 at the question ends the program with the terminal restored",
        OVERWRITE,
        send=signal.SIGUSR1,
        status=-signal.SIGUSR1,
        output="old",
    ),
    Case(
        "SIGUSR2 at the question ends the program with the terminal restored",
        CONTINUE,
        send=signal.SIGUSR2,
        status=-signal.SIGUSR2,
        output="missing",
    ),
    Case(
        "SIGALRM at the question ends the program with the terminal restored",
        OVERWRITE,
        send=signal.SIGALRM,
        status=-signal.SIGALRM,
        output="old",
    ),
    # Races: another process changes the output's place while the question waits. The output is
    # only ever created anew, in the directory that was checked; nothing else is touched.
    Case(
        "race: a hard link of the input made at the output path",
        RACE_CONTINUE,
        race=lambda cwd: os.link(in_dir(cwd, "in.csv"), in_dir(cwd, "out.txt")),
        keys=(b"y",),
        echo=b"y",
        status=7,
        output=None,
        after=(("out.txt", RACE_CONTINUE[0]),),
        message=b"\nCould not create out.txt: Error 17\n",
    ),
    Case(
        "race: a hard link of another file made at the output path",
        RACE_CONTINUE,
        files=(("other.txt", OTHER),),
        race=lambda cwd: os.link(in_dir(cwd, "other.txt"), in_dir(cwd, "out.txt")),
        keys=(b"y",),
        echo=b"y",
        status=7,
        output=None,
        after=(("other.txt", OTHER), ("out.txt", OTHER)),
        message=b"\nCould not create out.txt: Error 17\n",
    ),
    Case(
        "race: a regular file made at the output path",
        RACE_CONTINUE,
        race=lambda cwd: open(in_dir(cwd, "out.txt"), "wb").write(NOT_OURS),
        keys=(b"y",),
        echo=b"y",
        status=7,
        output=None,
        after=(("out.txt", NOT_OURS),),
        message=b"\nCould not create out.txt: Error 17\n",
    ),
    Case(
        "race: a FIFO made at the output path",
        RACE_CONTINUE,
        race=lambda cwd: os.mkfifo(in_dir(cwd, "out.txt")),
        keys=(b"y",),
        echo=b"y",
        status=7,
        output=None,
        after=(("out.txt", "fifo"),),
        message=b"\nCould not create out.txt: Error 17\n",
    ),
    Case(
        "race: a symbolic link to another file made at the output path",
        RACE_CONTINUE,
        files=(("other.txt", OTHER),),
        race=lambda cwd: os.symlink("other.txt", in_dir(cwd, "out.txt")),
        keys=(b"y",),
        echo=b"y",
        status=7,
        output=None,
        after=(("other.txt", OTHER), ("out.txt", ("link", "other.txt"))),
        message=b"\nCould not create out.txt: Error 17\n",
    ),
    Case(
        "race: a dangling symbolic link made at the output path",
        RACE_CONTINUE,
        race=lambda cwd: os.symlink("target.txt", in_dir(cwd, "out.txt")),
        keys=(b"y",),
        echo=b"y",
        status=7,
        output=None,
        after=(("target.txt", "missing"), ("out.txt", ("link", "target.txt"))),
        message=b"\nCould not create out.txt: Error 17\n",
    ),
    Case(
        "race: the output's directory swapped for a link after the check",
        RACE_CONTINUE_SUB,
        files=(("elsewhere/out.txt", NOT_OURS),),
        race=swap_parent,
        keys=(b"y",),
        echo=b"y",
        output=None,
        after=(
            ("elsewhere/out.txt", NOT_OURS),
            ("sub.moved/out.txt", CONVERTED),
            ("sub", ("link", "elsewhere")),
        ),
    ),
    Case(
        "race: nothing happens at the output path",
        RACE_CONTINUE,
        race=lambda cwd: None,
        keys=(b"y",),
        echo=b"y",
        output=None,
        after=(("out.txt", CONVERTED),),
    ),
    Case(
        "race: the input rewritten at the question, held to a layout: no record over the layout",
        RACE_LAYOUT,
        files=(("agreed.layout", AGREED_LAYOUT),),
        race=lambda cwd: rewrite_input(cwd, REWRITTEN),
        keys=(b"a",),
        echo=b"a",
        status=13,
        output=None,
        input_after=REWRITTEN,
        after=(("out.txt", b"abc\r\n"), ("agreed.layout", AGREED_LAYOUT)),
        message=b"\n*** Error: Line 2 does not fit layout agreed.layout - the input changed after"
        b" it was measured\n",
    ),
    Case(
        "race: the same on an input for the helper threads: the records before it written",
        RACE_LAYOUT_LARGE,
        files=(("agreed.layout", AGREED_LAYOUT),),
        race=lambda cwd: rewrite_input(cwd, REWRITTEN_LARGE),
        keys=(b"a",),
        echo=b"a",
        status=13,
        output=None,
        input_after=REWRITTEN_LARGE,
        after=(("out.txt", b"abc\r\n" * (LARGE_RECORDS - 1000)),),
        message=b"\n*** Error: Line %d does not fit layout agreed.layout - the input changed"
        b" after it was measured\n" % (LARGE_RECORDS - 999),
    ),
    Case(
        "race: the old output swapped for a hard link of the input at the replace question",
        OVERWRITE,
        race=replace_with_input_link,
        keys=(b"y",),
        echo=b"y",
        status=3,
        output=None,
        after=(("out.txt", OVERWRITE[0]),),
        message=b"Could not delete out.txt: Error 16\n",
    ),
    Case(
        "race: the output's directory swapped for a link at the replace question",
        RACE_OVERWRITE_SUB,
        files=(("elsewhere/out.txt", NOT_OURS),),
        race=swap_parent,
        keys=(b"y",),
        echo=b"y",
        output=None,
        after=(
            ("elsewhere/out.txt", NOT_OURS),
            ("sub.moved/out.txt", b"ab\r\n"),
            ("sub", ("link", "elsewhere")),
        ),
    ),
    Case(
        "no terminal: the overwrite question answers No at once",
        OVERWRITE,
        status=2,
        output="old",
        terminal=False,
    ),
    Case(
        "no terminal: the field-count question answers No at once",
        CONTINUE,
        status=11,
        output="missing",
        terminal=False,
    ),
]


def run_on_terminal(program, cwd, case):
    """Returns (status, console text, problems)."""
    _, args, question = case.setup
    problems = []
    with terminal.Terminal([program] + args, cwd) as term:
        if case.ahead:
            term.send(case.ahead)
        if not term.wait_for(question, timeout=TIMEOUT):
            problems.append("the question did not show before the wait (or at all)")
        else:
            if case.keys or case.send:
                term.wait_for_key_mode()
            if case.race:
                case.race(cwd)
            term.send(*case.keys, gap=KEY_GAP)
            if case.send:
                time.sleep(KEY_GAP)
                term.kill(case.send)
        if not term.wait_exit(timeout=TIMEOUT):
            problems.append("the program did not end: killed")
        mode_after = term.mode()
        if mode_after != term.mode_before:
            problems.append(f"terminal mode changed: {term.mode_before} -> {mode_after}")
        return term.status, term.text(), problems


def run_without_terminal(program, cwd, case):
    _, args, _ = case.setup
    try:
        # Keys typed on standard input are no answer: they must be neither taken nor waited for.
        done = subprocess.run(
            [program] + args,
            cwd=cwd,
            input=b"y\ny\na\n",
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            start_new_session=True,
            timeout=TIMEOUT,
        )
    except subprocess.TimeoutExpired as expired:
        return None, expired.output or b"", ["waited for a key with no terminal"]
    return done.returncode, done.stdout, []


def job_control_shell(argv, cwd, report):
    """The child side of check_stop_and_continue: a session leader that runs the program in a
    process group of its own in the foreground, as a shell does, so that Ctrl-Z stops it. It
    writes to report the terminal's ICANON while the program is stopped, after it was
    continued, and the program's exit status."""
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # to take the terminal back, as a shell does
    os.chdir(cwd)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.execv(argv[0], argv)
    os.setpgid(pid, pid)
    os.tcsetpgrp(0, pid)
    _, status = os.waitpid(pid, os.WUNTRACED)
    if not os.WIFSTOPPED(status):
        os.write(report, b"not stopped\n")
        os._exit(0)
    canonical = termios.tcgetattr(0)[3] & termios.ICANON
    os.write(report, f"stopped: ICANON {bool(canonical)}\n".encode())
    os.tcsetpgrp(0, os.getpgrp())
    time.sleep(KEY_GAP)
    os.tcsetpgrp(0, pid)
    os.kill(-pid, signal.SIGCONT)
    time.sleep(KEY_GAP)
    canonical = termios.tcgetattr(0)[3] & termios.ICANON
    os.write(report, f"continued: ICANON {bool(canonical)}\n".encode())
    _, status = os.waitpid(pid, 0)
    os.write(report, f"status {os.waitstatus_to_exitcode(status)}\n".encode())
    os._exit(0)


STOP_CASE = "Ctrl-Z at the question stops the program with the terminal restored"


def job_shell(argv, cwd, report, background):
    """The child side of check_job_control: a session leader that runs the program in a process
    group of its own, as a shell does. background: the program starts in the background with
    SIGTTOU ignored, and is brought to the foreground once it stopped. Otherwise it starts in the
    foreground, and once it waits for a key in key mode the shell stops it with SIGSTOP, puts the
    terminal's first mode back (as a shell does when a job stops), and continues it in the
    foreground. Writes to report what it saw: how the program stopped and the terminal's ICANON
    then, ICANON after the continue, and the exit status."""
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # to take the terminal back, as a shell does
    first_mode = termios.tcgetattr(0)
    os.chdir(cwd)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        if not background:
            signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.execv(argv[0], argv)
    os.setpgid(pid, pid)
    if not background:
        os.tcsetpgrp(0, pid)
        deadline = time.monotonic() + TIMEOUT
        while termios.tcgetattr(0)[3] & termios.ICANON and time.monotonic() < deadline:
            time.sleep(0.01)
        os.kill(pid, signal.SIGSTOP)
    _, status = os.waitpid(pid, os.WUNTRACED)
    if not os.WIFSTOPPED(status):
        os.write(report, f"not stopped: status {os.waitstatus_to_exitcode(status)}\n".encode())
        os._exit(0)
    canonical = bool(termios.tcgetattr(0)[3] & termios.ICANON)
    name = signal.Signals(os.WSTOPSIG(status)).name
    os.write(report, f"stopped by {name}: ICANON {canonical}\n".encode())
    if not background:
        termios.tcsetattr(0, termios.TCSANOW, first_mode)
        os.tcsetpgrp(0, os.getpgrp())
        time.sleep(KEY_GAP)
    os.tcsetpgrp(0, pid)
    os.kill(-pid, signal.SIGCONT)
    time.sleep(3 * KEY_GAP)
    canonical = bool(termios.tcgetattr(0)[3] & termios.ICANON)
    os.write(report, f"continued: ICANON {canonical}\n".encode())
    _, status = os.waitpid(pid, 0)
    os.write(report, f"status {os.waitstatus_to_exitcode(status)}\n".encode())
    os._exit(0)


BACKGROUND_CASE = ("started in the background (SIGTTOU ignored): stops at the question with the "
                   "terminal untouched, then asks in key mode in the foreground")
SIGSTOP_CASE = "SIGSTOP at the question, then continued: key mode again, the first mode at the end"


def job_control_outcome(term, report_read, expected, question):
    """After "y" to the question under a job-control shell: the program ended, the shell's report
    of its stops and continues, the line after the question, and the terminal's mode as before."""
    problems = []
    if not term.wait_exit(timeout=TIMEOUT):
        problems.append("the program did not end: killed")
    report = b""
    while chunk := os.read(report_read, 4096):
        report += chunk
    if report != expected:
        problems.append(f"shell saw {report!r}, expected {expected!r}")
    console = term.text()
    after = console[console.find(question) + len(question) :]
    if not after.startswith(b"y\n\nParsing"):
        problems.append(f"after the question {after[:40]!r}")
    if term.mode() != term.mode_before:
        problems.append("terminal mode changed")
    return problems


def check_job_control(program, background):
    problems = []
    # A SIGSTOP cannot be caught: the key mode stands while stopped, until the shell changes it.
    stop = "SIGTTIN: ICANON True" if background else "SIGSTOP: ICANON False"
    expected = f"stopped by {stop}\ncontinued: ICANON False\nstatus 0\n".encode()
    with tempfile.TemporaryDirectory(prefix="kolvo-keys-") as cwd:
        data, args, question = OVERWRITE
        with open(os.path.join(cwd, "in.csv"), "wb") as f:
            f.write(data)
        with open(os.path.join(cwd, "out.txt"), "wb") as f:
            f.write(OLD_OUTPUT)
        report_read, report_write = os.pipe()
        shell = lambda argv, cwd: job_shell(argv, cwd, report_write, background)
        term = terminal.Terminal([program] + args, cwd, child_setup=shell)
        os.close(report_write)
        try:
            if not term.wait_for(question, timeout=TIMEOUT):
                problems.append("the question did not show")
            # Key mode only once the program is continued in the foreground.
            time.sleep(2 * KEY_GAP)
            term.wait_for_key_mode()
            time.sleep(4 * KEY_GAP)
            term.send(b"y")
            problems += job_control_outcome(term, report_read, expected, question)
        finally:
            os.close(report_read)
            term.close()
    return problems


def check_stop_and_continue(program):
    """Ctrl-Z at the question stops the program with the terminal in its own mode; continued,
    it reads the key without Enter and without echo again."""
    problems = []
    expected = b"stopped: ICANON True\ncontinued: ICANON False\nstatus 0\n"
    with tempfile.TemporaryDirectory(prefix="kolvo-keys-") as cwd:
        data, args, question = OVERWRITE
        with open(os.path.join(cwd, "in.csv"), "wb") as f:
            f.write(data)
        with open(os.path.join(cwd, "out.txt"), "wb") as f:
            f.write(OLD_OUTPUT)
        report_read, report_write = os.pipe()
        shell = lambda argv, cwd: job_control_shell(argv, cwd, report_write)
        term = terminal.Terminal([program] + args, cwd, child_setup=shell)
        os.close(report_write)
        try:
            if not term.wait_for(question, timeout=TIMEOUT):
                problems.append("the question did not show")
            term.wait_for_key_mode()
            term.send(b"\x1a")
            time.sleep(3 * KEY_GAP)
            term.send(b"y")
            problems += job_control_outcome(term, report_read, expected, question)
        finally:
            os.close(report_read)
            term.close()
    return problems


PIPED_CASE = "the field-count question on the terminal while the input is a pipe"
TERMINAL_INPUT_CASE = "standard input on the terminal is refused"


def piped_input(argv, cwd):
    """The child side of check_piped_input: standard input becomes a pipe that a process of its
    own fills, while the terminal stays the controlling one and takes the console text."""
    read_end, write_end = os.pipe()
    if os.fork() == 0:
        os.close(read_end)
        os.write(write_end, CONTINUE[0])
        os._exit(0)
    os.close(write_end)
    os.dup2(read_end, 0)
    os.close(read_end)


def check_piped_input(program):
    """`producer | kolvo - out.txt -k` on a terminal: the question reads the terminal, never the
    pipe, and the writing pass reads the copy of what the pipe gave."""
    problems = []
    question = CONTINUE[2]
    with tempfile.TemporaryDirectory(prefix="kolvo-keys-") as cwd:
        term = terminal.Terminal([program, "-", "out.txt", "-k"], cwd, child_setup=piped_input)
        try:
            if not term.wait_for(question, timeout=TIMEOUT):
                problems.append("the question did not show")
            term.wait_for_key_mode()
            time.sleep(KEY_GAP)
            term.send(b"a")
            if not term.wait_exit(timeout=TIMEOUT):
                problems.append("the program did not end: killed")
            console = term.text()
            if term.status != 0:
                problems.append(f"status {term.status}")
            if not console.startswith(b"\nParsing standard input ..."):
                problems.append(f"console {console[:60]!r}")
            after = console[console.find(question) + len(question) :]
            if console.count(question) != 1 or not after.startswith(b"a\n"):
                problems.append(f"after the question {after[:40]!r}")
            if entry(os.path.join(cwd, "out.txt")) != b"ab\r\nc\r\nd\r\n":
                problems.append(f"out.txt: {entry(os.path.join(cwd, 'out.txt'))!r}")
            if term.mode() != term.mode_before:
                problems.append("terminal mode changed")
            if problems:
                problems.append(f"console: {console!r}")
        finally:
            term.close()
    return problems


def check_terminal_input(program):
    """`kolvo - out.txt -k` typed with nothing piped in: the terminal would be both the input and
    the answers, so the run is refused before anything is read or made."""
    problems = []
    with tempfile.TemporaryDirectory(prefix="kolvo-keys-") as cwd:
        term = terminal.Terminal([program, "-", "out.txt", "-k"], cwd)
        try:
            if not term.wait_exit(timeout=TIMEOUT):
                problems.append("the program waited: killed")
            console = term.text()
            if term.status != 1:
                problems.append(f"status {term.status}")
            text = (b"Cannot read standard input: it is a terminal, which also answers the "
                    b"questions; pipe or redirect the input, or name a file\n\n")
            if not console.endswith(text):
                problems.append(f"console {console!r}")
            if os.listdir(cwd):
                problems.append(f"left {os.listdir(cwd)}")
            if term.mode() != term.mode_before:
                problems.append("terminal mode changed")
        finally:
            term.close()
    return problems


def entry(path):
    """What stands at path, in the terms of Case.after."""
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        return "missing"
    if stat.S_ISLNK(info.st_mode):
        return ("link", os.readlink(path))
    if stat.S_ISFIFO(info.st_mode):
        return "fifo"
    if stat.S_ISDIR(info.st_mode):
        return "dir"
    with open(path, "rb") as f:
        return f.read()


def make_file(cwd, name, data):
    path = os.path.join(cwd, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def check(program, case):
    problems = []
    with tempfile.TemporaryDirectory(prefix="kolvo-keys-") as cwd:
        data, args, question = case.setup
        make_file(cwd, "in.csv", data)
        out_path = os.path.join(cwd, args[1])
        make_file(cwd, args[1], OLD_OUTPUT)
        for name, content in case.files:
            make_file(cwd, name, content)

        run = run_on_terminal if case.terminal else run_without_terminal
        status, console, problems = run(program, cwd, case)

        if status != case.status:
            problems.append(f"status {status}, expected {case.status}")
        if console.count(question) != 1:
            problems.append(f"the question was asked {console.count(question)} times, not once")
        elif case.terminal:
            after = console[console.index(question) + len(question) :]
            expected = case.echo + b"\n" if case.echo else b""
            if not after.startswith(expected) or (not case.echo and after):
                problems.append(f"after the question {after[:40]!r}, expected {expected!r}")

        if case.output is not None:
            if not os.path.exists(out_path):
                output = "missing"
            else:
                with open(out_path, "rb") as f:
                    output = "old" if f.read() == OLD_OUTPUT else "new"
            if output != case.output:
                problems.append(f"output file {output}, expected {case.output}")
        if entry(os.path.join(cwd, "in.csv")) != (case.input_after or data):
            problems.append("the input changed")
        for name, expected in case.after:
            got = entry(os.path.join(cwd, name))
            if got != expected:
                problems.append(f"{name}: {got!r:.80}, expected {expected!r:.80}")
        if case.message and case.message not in console:
            problems.append(f"no {case.message!r} on the console")
        if problems:
            problems.append(f"console: {console!r}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the built kolvo program")
    parser.add_argument("--case", help="run only the cases whose name holds this text")
    options = parser.parse_args()
    program = os.path.abspath(options.program)

    usable, error = terminal.available()
    if not usable:
        print(f"skipped: no pseudo-terminal ({error})")
        return SKIP

    checks = [(case.name, lambda case=case: check(program, case)) for case in CASES]
    checks.append((STOP_CASE, lambda: check_stop_and_continue(program)))
    checks.append((PIPED_CASE, lambda: check_piped_input(program)))
    checks.append((TERMINAL_INPUT_CASE, lambda: check_terminal_input(program)))
    checks.append((BACKGROUND_CASE, lambda: check_job_control(program, True)))
    checks.append((SIGSTOP_CASE, lambda: check_job_control(program, False)))
    failed = 0
    for name, run in checks:
        if options.case and options.case not in name:
            continue
        problems = run()
        print(f"{'FAIL' if problems else 'ok  '} {name}")
        for problem in problems:
            print(f"     {problem}")
        failed += bool(problems)
    print(f"{failed} failed" if failed else "all passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
