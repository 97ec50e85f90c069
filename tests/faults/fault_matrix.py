#!/usr/bin/env python3
"""Runs the built program against real faults of a POSIX system.

Each case runs in a fresh temporary directory with no controlling terminal (questions are then
answered No at once) and checks the console text, the exit status, that the input is byte for
byte unchanged and that no other entry of the directory changed than the case allows.

  failed writes      RLIMIT_FSIZE at every offset of a small output, at many offsets of one with
                     separators and long fills, and at random offsets of a large one on one to
                     four processors, into a file and into standard output; a pipe whose reader
                     stops after some bytes: the output must be exactly the complete output's
                     first bytes, the report must count the records wholly in them and give their
                     size, and "Write Failed" must be printed once, with status 13
  output paths       the input itself, a hard link of it, a symbolic link to it, a read-only
                     file and a link to one, a file the user may not write (as nobody when run
                     as root), a FIFO, a symbolic link to a FIFO or a device, a directory, a
                     directory that holds the input, one whose entry is a directory
  inputs             unreadable (mode 000, as the user nobody when run as root), a FIFO
  output modes       the input's read and write permissions less the umask
  descriptors        0 to 2 closed with no /dev/null to fill them (a private mount namespace)
  /dev/stdout        named as the output, a link to a pipe or to a redirected file, and
                     /dev/stdin on a redirected input (a private /dev on tmpfs)
  standard streams   "-" on a file of the run, closed streams, links into /proc/self/fd and
                     /dev/fd, outputs that a standard stream is redirected to

Exit status 0: every case passed (skipped ones are named); 1: a case failed.
"""

import argparse
import fcntl
import os
import pwd
import random
import re
import resource
import shutil
import stat
import subprocess
import sys
import tempfile
import threading

TIME_LINE = re.compile(rb"Time Taken        : [^\n]*\n\n?\Z")
EFBIG = 27
EPIPE = 32

FAILURES = []
SKIPPED = []


def snapshot(directory):
    """Every entry below the directory: kind, bytes or link target, mode."""
    entries = {}
    for base, dirs, files in os.walk(directory):
        for name in dirs + files:
            path = os.path.join(base, name)
            rel = os.path.relpath(path, directory)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                entries[rel] = ("link", os.readlink(path))
            elif stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    entries[rel] = ("file", f.read(), info.st_ino, stat.S_IMODE(info.st_mode))
            elif stat.S_ISDIR(info.st_mode):
                entries[rel] = ("dir",)
            elif stat.S_ISFIFO(info.st_mode):
                entries[rel] = ("fifo",)
            else:
                entries[rel] = ("other",)
    return entries


def run(program, args, cwd, limit=None, user=None, umask=None, stdout_path=None, cpus=None):
    """(status, console, standard error). With stdout_path standard output goes to that file and
    the console is taken from standard error, as a run with "-" as its output prints it; cpus: the
    processors it may run on."""
    def start():
        if cpus is not None:
            os.sched_setaffinity(0, cpus)
        if umask is not None:
            os.umask(umask)
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        if user is not None:
            os.setgid(user.pw_gid)
            os.setgroups([])
            os.setuid(user.pw_uid)

    if stdout_path is not None:
        with open(stdout_path, "wb") as out:
            done = subprocess.run([program] + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.PIPE, timeout=60, start_new_session=True,
                                  preexec_fn=start)
        return done.returncode, done.stderr, b""
    done = subprocess.run([program] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                          start_new_session=True, preexec_fn=start)
    return done.returncode, done.stdout, done.stderr


def no_time(console):
    return TIME_LINE.sub(b"Time Taken        : <time>\n", console)


def report(name, problems):
    if problems:
        FAILURES.append(name)
        print(f"FAIL {name}")
        for problem in problems:
            print(f"     {problem}")
    else:
        print(f"ok   {name}")


def compare(name, status, console, stderr, want_status, want_console, before, after,
            changed=(), input_name="in.csv", input_bytes=None):
    """Checks one run; `changed` maps entry -> expected entry (None: missing) for the entries
    that may differ."""
    problems = []
    if status != want_status:
        problems.append(f"status {status}, expected {want_status}")
    if want_console is not None and no_time(console) != want_console:
        problems.append(f"console\n       got {no_time(console)!r}\n  expected {want_console!r}")
    if stderr:
        problems.append(f"standard error: {stderr[:300]!r}")
    if input_bytes is not None:
        entry = after.get(input_name)
        if entry is None or entry[0] != "file" or entry[1] != input_bytes:
            problems.append("the input changed")
    changed = dict(changed)
    for path in sorted(set(before) | set(after)):
        if path in changed:
            want = changed[path]
            got = after.get(path)
            if want is None and got is not None:
                problems.append(f"{path} should be missing, is {got[0]}")
            elif want is not None and (got is None or got[:len(want)] != want):
                problems.append(f"{path}: {got!r:.200} expected {want!r:.200}")
        elif before.get(path) != after.get(path):
            problems.append(f"{path} changed: {before.get(path)!r:.120} -> {after.get(path)!r:.120}")
    report(name, problems)


# ---------------------------------------------------------------------------------------------
# Failed writes: the output holds exactly the complete output up to where the write failed.

def parse_simple(data):
    """Records of a comma-separated input without quotes, escapes or comments."""
    return [line.split(b",") for line in data.split(b"\r\n") if line]


def widths_of(records):
    return [max(len(r[i]) for r in records if i < len(r))
            for i in range(max(len(r) for r in records))]


def padded(records, widths, separator):
    """The complete output, and the offset where each record ends."""
    out = bytearray()
    ends = []
    for record in records:
        out.extend(separator.join(field.ljust(widths[i]) for i, field in enumerate(record)))
        out.extend(b"\r\n")
        ends.append(len(out))
    return bytes(out), ends


def byte_count(n):
    return f"{n:,}".encode()


def measured_text(input_name, records, widths):
    return (b"\nParsing " + input_name.encode() + b" ..." +
            b"\nNumber of Records : %d\n" % len(records) +
            b"Number of Fields  : %d  (" % len(records[0]) +
            b", ".join(b"%d" % w for w in widths) + b")\n")


def check_prefix(name, status, console, stderr, got, complete, ends, measured, shown, error,
                 want_size=None, before=None, after=None, changed_path=None, input_bytes=None):
    """The prefix rule. got: the bytes the output received; complete: the output of a run with
    room; ends: where its records end; error: the failed write's; want_size: the size the output
    must have (None: the size the program reports, at least len(got), as a pipe's reader may have
    taken less than went into the pipe)."""
    problems = []
    if got != complete[:len(got)]:
        problems.append("the output is not a prefix of the complete output")
    match = re.search(rb"Records Created   : ([0-9,]+)\nFile Size         : ([0-9,]+) bytes\n",
                      console)
    if match is None:
        problems.append(f"no final report in {console[-300:]!r}")
        report(name, problems)
        return
    size = int(match.group(2).replace(b",", b""))
    if want_size is not None and size != want_size:
        problems.append(f"File Size {size}, expected {want_size}")
    if want_size is not None and len(got) != want_size:
        problems.append(f"{len(got)} bytes in the output, expected {want_size}")
    if size < len(got) or size > len(complete):
        problems.append(f"File Size {size} for {len(got)} bytes received")
    whole = size == len(complete)
    records = sum(1 for end in ends if end <= size)
    want_console = (measured + b"\nCreating " + shown + b" ..." +
                    (b"" if whole else b"\n*** Write Failed: Error %d\n" % error) +
                    b"\nRecords Created   : %d\n" % records +
                    b"File Size         : " + byte_count(size) + b" bytes\n" +
                    b"Time Taken        : <time>\n")
    if no_time(console) != want_console:
        problems.append(f"console\n       got {no_time(console)[-400:]!r}\n"
                        f"  expected {want_console[-400:]!r}")
    if status != (0 if whole else 13):
        problems.append(f"status {status}, expected {0 if whole else 13}")
    if stderr:
        problems.append(f"standard error: {stderr[:300]!r}")
    if before is not None:
        for path in sorted(set(before) | set(after)):
            if path == changed_path:
                continue
            if path == "in.csv" and after.get(path, (None, None))[1] != input_bytes:
                problems.append("the input changed")
            elif before.get(path) != after.get(path):
                problems.append(f"{path} changed")
    report(name, problems)


def cpu_sets():
    """One to four of the processors this process may use."""
    if not hasattr(os, "sched_getaffinity"):
        return [None]
    cpus = sorted(os.sched_getaffinity(0))
    return [set(cpus[:n]) for n in range(1, min(4, len(cpus)) + 1)]


def limited_run(program, directory, data, args, limit, to_stdout, cpus):
    """(status, console, stderr, output bytes, before, after) of one run under a file-size limit,
    into out.dat or into standard output redirected to out.dat."""
    with open(os.path.join(directory, "in.csv"), "wb") as f:
        f.write(data)
    out_path = os.path.join(directory, "out.dat")
    if os.path.exists(out_path):
        os.remove(out_path)
    stdout_path = None
    if to_stdout:
        stdout_path = out_path
        open(stdout_path, "wb").close()
    before = snapshot(directory)
    before.pop("out.dat", None)
    status, console, stderr = run(program, ["in.csv", "-" if to_stdout else "out.dat"] + args,
                                  directory, limit=limit, stdout_path=stdout_path, cpus=cpus)
    after = snapshot(directory)
    with open(out_path, "rb") as f:
        got = f.read()
    return status, console, stderr, got, before, after


def pipe_run(program, directory, data, args, take, cpus):
    """(status, console, stderr, bytes the reader took) of a run into a pipe whose reader stops
    after take bytes and closes its end."""
    with open(os.path.join(directory, "in.csv"), "wb") as f:
        f.write(data)

    def start():
        if cpus is not None:
            os.sched_setaffinity(0, cpus)

    child = subprocess.Popen([program, "in.csv", "-"] + args, cwd=directory,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True, preexec_fn=start)
    # A small pipe, so that the writes meet the reader's end soon after it stops.
    try:
        fcntl.fcntl(child.stdout.fileno(), 1031, 4096)  # F_SETPIPE_SZ
    except OSError:
        pass
    got = bytearray()
    while len(got) < take:
        chunk = child.stdout.read1(take - len(got))
        if not chunk:
            break
        got.extend(chunk)
    child.stdout.close()
    console = child.stderr.read()
    status = child.wait(timeout=120)
    return status, console, b"", bytes(got)


SMALL_LIMIT_INPUT = b"abcdefgh,x\r\na,xxxx\r\n"
LIMIT_INPUT = (b"x,yy,zzzz\r\n" + b"w" * 1500 + b",y,\r\n" + b",,zz\r\n" + b"last,,\r\n")


def large_limit_input():
    rng = random.Random(33)
    lines = []
    for i in range(200000):
        lines.append(b"%d,%s,%s\r\n" % (i, b"v" * rng.randrange(0, 40), b"q" * rng.randrange(0, 9)))
    return b"".join(lines)


def limit_cases(program):
    with tempfile.TemporaryDirectory(prefix="kolvo-faults-") as directory:
        # The small output at every limit, into a file and into standard output, on one to four
        # processors; the output with separators and fills longer than a pad block at and next
        # to every place where a field, a fill or a record end begins.
        tables = [(SMALL_LIMIT_INPUT, b"", None, cpu_sets()), (LIMIT_INPUT, b"", [], [None]),
                  (LIMIT_INPUT, b" - ", [], [None])]
        for data, separator, places, cpu_choices in tables:
            records = parse_simple(data)
            widths = widths_of(records)
            complete, ends = padded(records, widths, separator)
            if places is None:
                limits = range(0, len(complete) + 2)
            else:
                starts = {0}
                offset = 0
                for record in records:
                    for i, field in enumerate(record):
                        offset += len(separator) if i > 0 else 0
                        starts.add(offset)
                        offset += len(field)
                        starts.add(offset)
                        offset += widths[i] - len(field)
                        starts.add(offset)
                    offset += 2
                    starts.add(offset - 1)
                    starts.add(offset)
                limits = sorted({p + d for p in starts for d in (-1, 0, 1) if p + d >= 0} |
                                {len(complete) + 1})
            args = ["-k"] + (["-s" + separator.decode()] if separator else [])
            measured = measured_text("in.csv", records, widths)
            for cpus in cpu_choices:
                on = f", {len(cpus)} processors" if cpus is not None else ""
                for to_stdout in (False, True):
                    shown = b"standard output" if to_stdout else b"out.dat"
                    for limit in limits:
                        status, console, stderr, got, before, after = limited_run(
                            program, directory, data, args, limit, to_stdout, cpus)
                        where = " to standard output" if to_stdout else ""
                        check_prefix(f"file-size limit {limit}{where} (separator {separator!r})"
                                     f"{on}", status, console, stderr, got, complete, ends,
                                     measured, shown, EFBIG, min(limit, len(complete)), before,
                                     after, "out.dat", data)
        # With --atomic over an old output: a run that fails leaves the old output as it was and
        # nothing else behind (its console as without --atomic); one that ends with 0 puts the
        # complete output in its place.
        records = parse_simple(SMALL_LIMIT_INPUT)
        widths = widths_of(records)
        complete, ends = padded(records, widths, b"")
        measured = measured_text("in.csv", records, widths)
        for limit in range(0, len(complete) + 2):
            with open(os.path.join(directory, "in.csv"), "wb") as f:
                f.write(SMALL_LIMIT_INPUT)
            with open(os.path.join(directory, "out.dat"), "wb") as f:
                f.write(b"old\r\n")
            before = snapshot(directory)
            status, console, stderr = run(program, ["in.csv", "out.dat", "-k", "-w", "--atomic"],
                                          directory, limit=limit)
            after = snapshot(directory)
            whole = limit >= len(complete)
            written = complete if whole else b"old\r\n"
            want_console = (measured + b"\nCreating out.dat ..." +
                            (b"" if whole else b"\n*** Write Failed: Error %d\n" % EFBIG) +
                            b"\nRecords Created   : %d\n" % (len(records) if whole else
                                                              sum(1 for end in ends if end <= limit)) +
                            b"File Size         : " +
                            byte_count(len(complete) if whole else limit) + b" bytes\n" +
                            b"Time Taken        : <time>\n")
            compare(f"file-size limit {limit} with --atomic over an old output", status, console,
                    stderr, 0 if whole else 13, want_console, before, after,
                    changed={"out.dat": ("file", written)} if whole else {},
                    input_bytes=SMALL_LIMIT_INPUT)
        # A large output, which the helpers and the block writer share, at random limits; and a
        # pipe whose reader stops after some bytes.
        data = large_limit_input()
        records = parse_simple(data)
        widths = widths_of(records)
        complete, ends = padded(records, widths, b"")
        measured = measured_text("in.csv", records, widths)
        rng = random.Random(3)
        for cpus in cpu_sets():
            on = f", {len(cpus)} processors" if cpus is not None else ""
            for to_stdout in (False, True):
                shown = b"standard output" if to_stdout else b"out.dat"
                for limit in sorted(rng.randrange(len(complete)) for _ in range(4)):
                    status, console, stderr, got, before, after = limited_run(
                        program, directory, data, ["-k"], limit, to_stdout, cpus)
                    where = " to standard output" if to_stdout else ""
                    check_prefix(f"large output, file-size limit {limit}{where}{on}", status,
                                 console, stderr, got, complete, ends, measured, shown, EFBIG,
                                 limit, before, after, "out.dat", data)
            for take in sorted(rng.randrange(len(complete) - 200000) for _ in range(2)):
                status, console, stderr, got = pipe_run(program, directory, data, ["-k"], take,
                                                        cpus)
                check_prefix(f"large output into a pipe whose reader stops after {take} bytes"
                             f"{on}", status, console, stderr, got, complete, ends, measured,
                             b"standard output", EPIPE)


# ---------------------------------------------------------------------------------------------
# Output paths and inputs.

SMALL = b"a,bb\r\nccc,d\r\n"
SMALL_OUT = b"a  bb\r\ncccd \r\n"
SMALL_RECORDS = parse_simple(SMALL)


def converted(input_name, output_name):
    return (measured_text(input_name, SMALL_RECORDS, [3, 2]) +
            b"\nCreating " + output_name.encode() + b" ..." +
            b"\nRecords Created   : 2\nFile Size         : 14 bytes\nTime Taken        : <time>\n")


def path_case(program, name, setup, args, status, console, changed):
    directory = tempfile.mkdtemp(prefix="kolvo-faults-")
    try:
        with open(os.path.join(directory, "in.csv"), "wb") as f:
            f.write(SMALL)
        setup(directory)
        before = snapshot(directory)
        got = run(program, args, directory)
        after = snapshot(directory)
        compare(name, *got, status, console, before, after, changed=changed, input_bytes=SMALL)
    finally:
        shutil.rmtree(directory)


def make_read_only(path):
    with open(path, "wb") as f:
        f.write(b"old\r\n")
    os.chmod(path, 0o444)


def output_path_cases(program):
    here = lambda d, p: os.path.join(d, p)
    path_case(program, "output is the input", lambda d: None, ["in.csv", "in.csv", "-k", "-w"],
              3, b"Could not delete in.csv: Error 16\n", {})
    path_case(program, "output is the input, asked: No at once", lambda d: None,
              ["in.csv", "in.csv", "-k"], 2,
              b"in.csv already exists, do you want to overwrite it (y/n)? "
              b"(no console: answered No)\n", {})
    path_case(program, "output is a hard link of the input",
              lambda d: os.link(here(d, "in.csv"), here(d, "link.csv")),
              ["in.csv", "link.csv", "-k", "-w"], 3, b"Could not delete link.csv: Error 16\n", {})
    path_case(program, "output is a symbolic link to the input: the link is replaced",
              lambda d: os.symlink("in.csv", here(d, "sym.csv")),
              ["in.csv", "sym.csv", "-k", "-w"], 0, converted("in.csv", "sym.csv"),
              {"sym.csv": ("file", SMALL_OUT)})
    path_case(program, "output is read-only (mode 444): refused, as on Windows",
              lambda d: make_read_only(here(d, "out.txt")), ["in.csv", "out.txt", "-k", "-w"], 3,
              b"Could not delete out.txt: Error 13\n", {})
    path_case(program, "output is a symbolic link to a read-only file: the link is replaced",
              lambda d: (make_read_only(here(d, "kept.txt")), os.symlink("kept.txt",
                                                                          here(d, "sym.txt"))),
              ["in.csv", "sym.txt", "-k", "-w"], 0, converted("in.csv", "sym.txt"),
              {"sym.txt": ("file", SMALL_OUT)})
    path_case(program, "output is a FIFO", lambda d: os.mkfifo(here(d, "pipe")),
              ["in.csv", "pipe", "-k", "-w"], 3, b"Could not delete pipe: Error 1\n", {})
    path_case(program, "output is a symbolic link to a FIFO: the link stays",
              lambda d: (os.mkfifo(here(d, "pipe")), os.symlink("pipe", here(d, "sym"))),
              ["in.csv", "sym", "-k", "-w"], 3, b"Could not delete sym: Error 1\n", {})
    path_case(program, "output is a symbolic link to /dev/null: the link stays",
              lambda d: os.symlink("/dev/null", here(d, "null")),
              ["in.csv", "null", "-k", "-w"], 3, b"Could not delete null: Error 1\n", {})
    path_case(program, "layout to write is a symbolic link to a FIFO: both files stay",
              lambda d: (os.mkfifo(here(d, "pipe")), os.symlink("pipe", here(d, "sym")),
                         open(here(d, "out.dat"), "wb").write(b"old\r\n")),
              ["in.csv", "out.dat", "-k", "-w", "--write-layout", "sym"], 3,
              b"Could not delete sym: Error 1\n", {})
    path_case(program, "output is a directory: the file of the input's name is made there",
              lambda d: os.mkdir(here(d, "out")), ["in.csv", "out", "-k", "-w"], 0,
              converted("in.csv", "out/in.csv"), {"out/in.csv": ("file", SMALL_OUT)})
    path_case(program, "output is the directory that holds the input", lambda d: None,
              ["in.csv", ".", "-k", "-w"], 3, b"Could not delete ./in.csv: Error 16\n", {})
    path_case(program, "output is a directory whose entry of the input's name is a directory",
              lambda d: os.makedirs(here(d, "out/in.csv")), ["in.csv", "out", "-k", "-w"], 3,
              b"Could not delete out/in.csv: Error 21\n", {})


def output_modes(program):
    """The output takes the input's read and write permissions, less the umask: a private input
    gives a private output; execute bits are never given."""
    rows = [  # (input mode, umask, output mode)
        (0o600, 0o022, 0o600),
        (0o644, 0o022, 0o644),
        (0o644, 0o077, 0o600),
        (0o666, 0o022, 0o644),
        (0o640, 0o002, 0o640),
        (0o755, 0o022, 0o644),
        (0o400, 0o022, 0o400),
    ]
    for input_mode, mask, output_mode in rows:
        name = f"output mode: input {input_mode:o}, umask {mask:03o} -> {output_mode:o}"
        directory = tempfile.mkdtemp(prefix="kolvo-faults-")
        try:
            path = os.path.join(directory, "in.csv")
            with open(path, "wb") as f:
                f.write(SMALL)
            os.chmod(path, input_mode)
            before = snapshot(directory)
            got = run(program, ["in.csv", "out.dat", "-k"], directory, umask=mask)
            after = snapshot(directory)
            out = after.get("out.dat")
            compare(name, *got, 0, converted("in.csv", "out.dat"), before, after,
                    changed={"out.dat": ("file", SMALL_OUT)}, input_bytes=SMALL)
            if out is not None and out[0] == "file" and out[3] != output_mode:
                FAILURES.append(name)
                print(f"FAIL {name}: the output's mode is {out[3]:o}")
        finally:
            os.chmod(os.path.join(directory, "in.csv"), 0o600)
            shutil.rmtree(directory)


def closed_descriptors(program):
    """Standard descriptors closed at the start and no /dev/null to put in their place (an empty
    /dev in a private mount namespace): the program ends with status 1 before it opens anything,
    so that no console text can land in a file it opens."""
    probe = subprocess.run(["unshare", "-rm", "sh", "-c", "mount -t tmpfs none /dev"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    if probe.returncode != 0:
        SKIPPED.append("closed standard descriptors without /dev/null: no private mount "
                       f"namespace here (unshare -rm: {probe.stderr.strip()[:100]!r})")
        return
    rows = [  # (name, redirections of the shell that starts the program, status, stderr holds)
        ("0, 1 and 2 closed", "<&- >&- 2>&-", 1, b""),
        ("1 closed, standard error open", "<in.csv >&-", 1,
         b"kolvo: standard descriptor 1 is closed and /dev/null cannot be opened in its place"),
        ("0 closed, 1 and 2 open", "<&-", 1, b"standard descriptor 0 is closed"),
    ]
    for name, redirections, want_status, want_stderr in rows:
        name = f"closed descriptors without /dev/null: {name}"
        directory = tempfile.mkdtemp(prefix="kolvo-faults-")
        try:
            with open(os.path.join(directory, "in.csv"), "wb") as f:
                f.write(SMALL)
            before = snapshot(directory)
            script = (f"mount -t tmpfs none /dev && exec '{program}' in.csv out.dat -k -w "
                      f"{redirections}")
            done = subprocess.run(["unshare", "-rm", "sh", "-c", script], cwd=directory,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            after = snapshot(directory)
            problems = []
            if done.returncode != want_status:
                problems.append(f"status {done.returncode}, expected {want_status}")
            if want_stderr not in done.stderr or (not want_stderr and done.stderr):
                problems.append(f"standard error {done.stderr!r:.200}")
            if done.stdout:
                problems.append(f"standard output {done.stdout!r:.200}")
            if after != before:
                problems.append(f"the directory changed: {after!r:.300}")
            report(name, problems)
        finally:
            shutil.rmtree(directory)


def dev_stdout_link(program):
    """/dev/stdout or /dev/stdin, a link to the descriptor's entry, named as the output with -w:
    refused whatever the stream is (a pipe, or a regular file it is redirected to), the link left
    in place. Run in a private mount namespace with a /dev of its own on tmpfs, so that the real
    /dev is never at stake; a redirected standard output goes to a file there, shown afterwards."""
    rows = [  # (name, link, its target, redirection)
        ("output is /dev/stdout (a link to a pipe): the link stays", "stdout", "/proc/self/fd/1",
         ""),
        ("output is /dev/stdin, standard input redirected from the input: the link stays",
         "stdin", "/proc/self/fd/0", "< in.csv"),
        ("output is /dev/stdout, standard output redirected to a file: the link stays", "stdout",
         "/proc/self/fd/1", "> /dev/captured"),
    ]
    if shutil.which("unshare") is None:
        SKIPPED.append("/dev/stdout and /dev/stdin as the output: no unshare here")
        return
    probe = subprocess.run(["unshare", "-rm", "sh", "-c", "mount -t tmpfs none /dev"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    if probe.returncode != 0:
        SKIPPED.append("/dev/stdout and /dev/stdin as the output: no private mount namespace "
                       f"here (unshare -rm: {probe.stderr.strip()[:100]!r})")
        return
    for name, link, target, redirection in rows:
        directory = tempfile.mkdtemp(prefix="kolvo-faults-")
        try:
            with open(os.path.join(directory, "in.csv"), "wb") as f:
                f.write(SMALL)
            before = snapshot(directory)
            # The program's standard output is the pipe to this test, or a file on the private
            # /dev; the shell shows that file and then reports.
            script = (f"mount -t tmpfs none /dev && ln -s {target} /dev/{link} && "
                      f"'{program}' in.csv /dev/{link} -k -w {redirection}; status=$?; "
                      "if [ -f /dev/captured ]; then cat /dev/captured; fi; "
                      f"echo \"status $status link $(readlink /dev/{link})\" >&2")
            done = subprocess.run(["unshare", "-rm", "sh", "-c", script], cwd=directory,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            after = snapshot(directory)
            problems = []
            if done.stdout != f"Could not delete /dev/{link}: Error 1\n".encode():
                problems.append(f"standard output {done.stdout!r:.200}")
            if done.stderr != f"status 3 link {target}\n".encode():
                problems.append(f"shell saw {done.stderr!r:.200}")
            if after != before:
                problems.append(f"the directory changed: {after!r:.300}")
            report(name, problems)
        finally:
            shutil.rmtree(directory)


LAYOUT_TWO = b"column,start,length\r\na,0,3\r\nb,3,2\r\n"


def stream_case(program, name, setup, command, status, streams, changed):
    """One run through the shell, whose redirections give the program its standard streams:
    `command` holds {program}; `streams` maps "stdout"/"stderr" to what each must show exactly
    (a file's bytes are checked through `changed`)."""
    directory = tempfile.mkdtemp(prefix="kolvo-faults-")
    try:
        with open(os.path.join(directory, "in.csv"), "wb") as f:
            f.write(SMALL)
        setup(directory)
        before = snapshot(directory)
        done = subprocess.run(["sh", "-c", command.format(program=f"'{program}'")],
                              cwd=directory, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=60, start_new_session=True)
        after = snapshot(directory)
        problems = []
        if done.returncode != status:
            problems.append(f"status {done.returncode}, expected {status}")
        for stream, got in (("stdout", done.stdout), ("stderr", done.stderr)):
            want = streams.get(stream, b"")
            if no_time(got) != want:
                problems.append(f"{stream}\n       got {no_time(got)!r:.300}\n  expected {want!r:.300}")
        changed = dict(changed)
        for path in sorted(set(before) | set(after)):
            if path in changed:
                want = changed[path]
                got = after.get(path)
                if (got is None) != (want is None) or (want is not None and got[:len(want)] != want):
                    problems.append(f"{path}: {got!r:.200} expected {want!r:.200}")
            elif before.get(path) != after.get(path):
                problems.append(f"{path} changed: {before.get(path)!r:.120} -> "
                                f"{after.get(path)!r:.120}")
        report(name, problems)
    finally:
        shutil.rmtree(directory)


def standard_stream_cases(program):
    """Standard streams that are files of the run, links into the descriptor table, and closed
    streams: refused before anything is read or deleted, or the run goes on without its text."""
    here = lambda d, p: os.path.join(d, p)
    write = lambda d, p, b: open(here(d, p), "wb").write(b)
    nothing = lambda d: None
    measured = measured_text("in.csv", SMALL_RECORDS, [3, 2])
    to_stdout = (measured + b"\nCreating standard output ..." +
                 b"\nRecords Created   : 2\nFile Size         : 14 bytes\n"
                 b"Time Taken        : <time>\n")
    is_input = b"\nCould not create standard output: it is the input file\n"
    rows = [  # (name, setup, shell command, status, streams, changed entries)
        ("- appended to the input", nothing, "{program} in.csv - -k >> in.csv", 7,
         {"stderr": is_input}, {}),
        ("- read and written on the input", nothing, "{program} in.csv - -k 1<> in.csv", 7,
         {"stderr": is_input}, {}),
        ("- appended to the input through a link", lambda d: os.symlink("in.csv", here(d, "l")),
         "{program} in.csv - -k >> l", 7, {"stderr": is_input}, {}),
        ("- and - on one file", nothing, "{program} - - -k < in.csv >> in.csv", 7,
         {"stderr": is_input}, {}),
        ("- appended to the layout held to", lambda d: write(d, "agreed.layout", LAYOUT_TWO),
         "{program} in.csv - -k --layout agreed.layout >> agreed.layout", 7,
         {"stderr": b"\nCould not create standard output: it is the layout file\n"}, {}),
        ("- appended to the layout to write", lambda d: write(d, "new.layout", b"old\r\n"),
         "{program} in.csv - -k -w --write-layout new.layout >> new.layout", 7,
         {"stderr": b"\nCould not create new.layout: it is the output file\n"}, {}),
        ("- appended to the copybook to write", lambda d: write(d, "new.cpy", b"old\r\n"),
         "{program} in.csv - -k -w --write-copybook new.cpy >> new.cpy", 7,
         {"stderr": b"\nCould not create new.cpy: it is the output file\n"}, {}),
        ("- to a file of its own", nothing, "{program} in.csv - -k > captured.dat", 0,
         {"stderr": to_stdout}, {"captured.dat": ("file", SMALL_OUT)}),
        ("- with standard output closed", lambda d: write(d, "old.layout", b"old\r\n"),
         "{program} in.csv - -k -w --write-layout old.layout >&-", 7,
         {"stderr": b"\nCould not create standard output: Error 9\n"}, {}),
        ("- as the input with standard input closed", lambda d: write(d, "cs.dat", b"old\r\n"),
         "{program} - cs.dat -k -w <&-", 1,
         {"stdout": banner(program) + b"Cannot open standard input: Error 9\n\n"}, {}),
        ("--version with standard output closed: its text reaches nobody", nothing,
         "{program} --version >&-", 1, {}, {}),
        ("--help with standard output closed", nothing, "{program} --help >&-", 1, {}, {}),
        ("- as the output with standard error closed: no console text", nothing,
         "{program} in.csv - -k > captured.dat 2>&-", 0, {},
         {"captured.dat": ("file", SMALL_OUT)}),
        ("a link to /proc/self/fd/1 as the output, standard output a file: the link stays",
         lambda d: os.symlink("/proc/self/fd/1", here(d, "mystdout")),
         "{program} in.csv mystdout -k -w > captured.txt", 3, {},
         {"captured.txt": ("file", b"Could not delete mystdout: Error 1\n")}),
        ("a link to /dev/fd/0 as the output, standard input a file: the link stays",
         lambda d: os.symlink("/dev/fd/0", here(d, "mystdin")),
         "{program} in.csv mystdin -k -w < in.csv", 3,
         {"stdout": b"Could not delete mystdin: Error 1\n"}, {}),
        ("a link to a link to /proc/self/fd/2 as the layout to write: both stay",
         lambda d: (os.symlink("/proc/self/fd/2", here(d, "err")),
                    os.symlink("err", here(d, "errlink")), write(d, "out.dat", b"old\r\n"),
                    write(d, "errors.txt", b"")),
         "{program} in.csv out.dat -k -w --write-layout errlink 2> errors.txt", 3,
         {"stdout": b"Could not delete errlink: Error 1\n"}, {}),
        ("the output is the file standard output is appended to", 
         lambda d: write(d, "out.dat", b"old\r\n"),
         "{program} in.csv out.dat -k -w >> out.dat", 3, {},
         {"out.dat": ("file", b"old\r\nCould not delete out.dat: Error 16\n")}),
        ("the layout to write is the file standard error goes to",
         lambda d: write(d, "new.layout", b"old\r\n"),
         "{program} in.csv out.dat -k -w --write-layout new.layout 2>> new.layout", 3,
         {"stdout": b"Could not delete new.layout: Error 16\n"}, {}),
        ("the copybook to write is the file standard error goes to",
         lambda d: write(d, "new.cpy", b"old\r\n"),
         "{program} in.csv out.dat -k -w --write-copybook new.cpy 2>> new.cpy", 3,
         {"stdout": b"Could not delete new.cpy: Error 16\n"}, {}),
    ]
    for name, setup, command, status, streams, changed in rows:
        stream_case(program, f"standard streams: {name}", setup, command, status, streams,
                    changed)


def banner(program):
    """The banner, as the usage text begins with it."""
    usage = subprocess.run([program], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           timeout=60).stdout
    return usage[:usage.index(b"Usage:")]


def unreadable_input(program):
    name = "unreadable input (mode 000)"
    user = None
    if os.geteuid() == 0:
        try:
            user = pwd.getpwnam("nobody")
        except KeyError:
            SKIPPED.append(f"{name}: running as root and there is no user nobody")
            return
    directory = tempfile.mkdtemp(prefix="kolvo-faults-")
    try:
        os.chmod(directory, 0o777)
        path = os.path.join(directory, "in.csv")
        with open(path, "wb") as f:
            f.write(SMALL)
        os.chmod(path, 0)
        before = snapshot(directory)
        try:
            got = run(program, ["in.csv", "out.dat", "-k"], directory, user=user)
        except (PermissionError, subprocess.SubprocessError) as error:
            SKIPPED.append(f"{name}: cannot run the program as nobody ({error})")
            return
        if got[0] == 126 or b"Permission denied" in got[2]:
            SKIPPED.append(f"{name}: the user nobody cannot run the program from here")
            return
        after = snapshot(directory)
        compare(name, *got, 1, banner(program) + b"Cannot open in.csv: Error 13\n\n", before, after,
                input_bytes=SMALL)
    finally:
        shutil.rmtree(directory)


def unwritable_output(program):
    """An old output with write bits that this user may not write (root's 644 file, the program
    run as nobody in a directory that anyone may change) is refused like a read-only one."""
    name = "output that the user may not write (root's mode 644, run as nobody)"
    if os.geteuid() != 0:
        SKIPPED.append(f"{name}: needs root to make a file of another user")
        return
    try:
        user = pwd.getpwnam("nobody")
    except KeyError:
        SKIPPED.append(f"{name}: there is no user nobody")
        return
    directory = tempfile.mkdtemp(prefix="kolvo-faults-")
    try:
        os.chmod(directory, 0o777)
        with open(os.path.join(directory, "in.csv"), "wb") as f:
            f.write(SMALL)
        with open(os.path.join(directory, "out.txt"), "wb") as f:
            f.write(b"old\r\n")
        os.chmod(os.path.join(directory, "out.txt"), 0o644)
        before = snapshot(directory)
        try:
            got = run(program, ["in.csv", "out.txt", "-k", "-w"], directory, user=user)
        except (PermissionError, subprocess.SubprocessError) as error:
            SKIPPED.append(f"{name}: cannot run the program as nobody ({error})")
            return
        if got[0] == 126 or b"Permission denied" in got[2]:
            SKIPPED.append(f"{name}: the user nobody cannot run the program from here")
            return
        after = snapshot(directory)
        compare(name, *got, 3, b"Could not delete out.txt: Error 13\n", before, after,
                input_bytes=SMALL)
    finally:
        shutil.rmtree(directory)


def fifo_input(program):
    """A FIFO input with a writer: the measuring pass reads what the writer sends and copies it,
    and the writing pass reads the copy."""
    directory = tempfile.mkdtemp(prefix="kolvo-faults-")
    try:
        path = os.path.join(directory, "in.csv")
        os.mkfifo(path)

        def writer():
            with open(path, "wb") as f:
                f.write(SMALL)

        thread = threading.Thread(target=writer, daemon=True)
        thread.start()
        before = snapshot(directory)
        got = run(program, ["in.csv", "out.dat", "-k", "-w"], directory)
        thread.join(5)
        after = snapshot(directory)
        compare("input is a FIFO with a writer", *got, 0, converted("in.csv", "out.dat"), before,
                after, changed={"out.dat": ("file", SMALL_OUT), "in.csv": ("fifo",)})
    finally:
        shutil.rmtree(directory)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    options = parser.parse_args()
    if os.name != "posix":
        print("skipped: POSIX only")
        return 77
    program = os.path.abspath(options.program)
    limit_cases(program)
    output_path_cases(program)
    output_modes(program)
    closed_descriptors(program)
    dev_stdout_link(program)
    standard_stream_cases(program)
    unreadable_input(program)
    unwritable_output(program)
    fifo_input(program)
    for reason in SKIPPED:
        print(f"skip {reason}")
    print(f"{len(FAILURES)} failed" if FAILURES else "all passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
