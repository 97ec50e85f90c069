#!/usr/bin/env python3
"""Runs the built Kolvo program in pipelines, as a user types them in a shell.

Every case runs `bash -c` with a command line such as `cat in.csv | kolvo - out.dat -k` in a fresh
directory, and holds what it leaves against the same conversion between named files: the output
byte for byte, the console byte for byte (with the input or output named "standard input" or
"standard output"), the exit status, and which stream the console went to. Then the failures:
the temporary copy's directory missing, read-only or full (a small tmpfs in a private mount
namespace; skipped where none can be had), a reader that goes away early, and a large piped input
whose peak resident memory must stay that of a small file input.

With --platform windows (a Windows build under --launcher wine) only the cases that a Windows
console would see run: a pipe into the program and out of it.

Exit status 0: every case passed (skipped ones are named); 1: a case failed.
"""

import argparse
import os
import re
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile

TIME_LINE = re.compile(rb"Time Taken        : [^\n]*\n(\r?\n)?")
FAILURES = []
SKIPPED = []

INPUT = b"a,bb\r\nccc,d\r\n" + b"".join(b"%d,%s\r\n" % (i, b"x" * (i % 7)) for i in range(50))


def no_time(console):
    return TIME_LINE.sub(b"Time Taken        : <time>\n", console.replace(b"\r\n", b"\n"))


def check(name, problems):
    if problems:
        FAILURES.append(name)
        print(f"FAIL {name}")
        for problem in problems:
            print(f"     {problem}")
    else:
        print(f"ok   {name}")


class Runner:
    def __init__(self, program, launcher, windows):
        self.program = program
        self.launcher = launcher
        self.windows = windows

    def kolvo(self):
        """The program as the shell line names it."""
        words = shlex.split(self.launcher) + [self.program] if self.launcher else [self.program]
        return " ".join(shlex.quote(w) for w in words)

    def shell(self, line, directory, env=None, stdin=subprocess.DEVNULL, timeout=120):
        """Runs the shell line with `kolvo` standing for the program; (status, stdout, stderr).
        The status is bash's own: that of the pipeline's last command unless the line says more."""
        script = f"kolvo() {{ {self.kolvo()} \"$@\"; }}\n{line}\n"
        full_env = dict(os.environ)
        full_env.update(env or {})
        done = subprocess.run(["bash", "-c", script], cwd=directory, stdin=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env,
                              timeout=timeout, start_new_session=True)
        return done.returncode, done.stdout, done.stderr


def fresh():
    directory = tempfile.mkdtemp(prefix="kolvo-pipes-")
    with open(os.path.join(directory, "in.csv"), "wb") as f:
        f.write(INPUT)
    return directory


def read(directory, name):
    path = os.path.join(directory, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def entries(directory):
    return sorted(os.listdir(directory))


def reference(runner):
    """The conversion between named files: (output, console)."""
    directory = fresh()
    try:
        status, out, err = runner.shell("kolvo in.csv out.dat -k", directory)
        assert status == 0 and not err.strip(b"\r\n") or runner.windows, (status, err)
        return read(directory, "out.dat"), no_time(out)
    finally:
        shutil.rmtree(directory)


def pipeline_cases(runner, output, console):
    as_stdin = console.replace(b"Parsing in.csv ...", b"Parsing standard input ...")
    to_stdout = console.replace(b"Creating out.dat ...", b"Creating standard output ...")
    both = as_stdin.replace(b"Creating out.dat ...", b"Creating standard output ...")
    # (name, shell line, console on stdout, console on stderr, output file or None: the output is
    # what the line's own redirection leaves in o.dat, platforms)
    rows = [
        ("a pipe as the input", "cat in.csv | kolvo - out.dat -k", as_stdin, b"", "out.dat",
         ("posix", "windows")),
        ("a redirected file as the input", "kolvo - out.dat -k < in.csv", console.replace(
            b"Parsing in.csv ...", b"Parsing standard input ..."), b"", "out.dat",
         ("posix", "windows")),
        ("standard output as the output", "kolvo in.csv - -k > o.dat", b"", to_stdout, "o.dat",
         ("posix", "windows")),
        ("standard output through a pipe", "kolvo in.csv - -k | cat > o.dat", b"", to_stdout,
         "o.dat", ("posix", "windows")),
        ("both ends piped", "cat in.csv | kolvo - - -k | cat > o.dat", b"", both, "o.dat",
         ("posix", "windows")),
        ("a FIFO as the input", "mkfifo f.csv; cat in.csv > f.csv & kolvo f.csv out.dat -k; "
         "s=$?; wait; rm f.csv; exit $s", console.replace(b"in.csv", b"f.csv"), b"", "out.dat",
         ("posix",)),
        ("/dev/stdin as the input", "cat in.csv | kolvo /dev/stdin out.dat -k",
         console.replace(b"Parsing in.csv", b"Parsing /dev/stdin"), b"", "out.dat", ("posix",)),
        ("a process substitution as the input", "kolvo <(cat in.csv) out.dat -k", None, b"",
         "out.dat", ("posix",)),
        ("standard input after a first line read by the shell",
         "{ head -c 6 >/dev/null; kolvo - out.dat -k; } < in.csv", None, b"", "skip6",
         ("posix",)),
    ]
    platform = "windows" if runner.windows else "posix"
    for name, line, want_out, want_err, result, platforms in rows:
        if platform not in platforms:
            continue
        directory = fresh()
        try:
            status, out, err = runner.shell(line, directory)
            problems = []
            if status != 0:
                problems.append(f"status {status}")
            if want_out is not None and no_time(out) != want_out:
                problems.append(f"stdout {no_time(out)!r}\n  expected {want_out!r}")
            if want_out is None and b"Records Created   : " not in out:
                problems.append(f"stdout {out!r}")
            if not runner.windows and no_time(err) != want_err:
                problems.append(f"stderr {no_time(err)!r}\n  expected {want_err!r}")
            if runner.windows and want_err and no_time(err)[-len(want_err):] != want_err:
                problems.append(f"stderr {no_time(err)!r}\n  expected {want_err!r}")
            if result == "skip6":
                # The bytes before the position standard input was left at are not read again.
                status2, out2, _ = runner.shell("tail -c +7 in.csv > rest.csv; "
                                                "kolvo rest.csv want.dat -k", directory)
                if read(directory, "out.dat") != read(directory, "want.dat"):
                    problems.append("output is not that of the bytes after the shell's read")
            elif read(directory, result) != output:
                problems.append(f"{result}: {read(directory, result)!r:.200}")
            leftover = [e for e in entries(directory)
                        if e not in ("in.csv", "out.dat", "o.dat", "rest.csv", "want.dat")]
            if leftover:
                problems.append(f"left behind: {leftover}")
            check(name, problems)
        finally:
            shutil.rmtree(directory)


def command_line_cases(runner):
    """The lone "-" where it cannot stand."""
    rows = [
        ("standard input into a directory target", "mkdir d; cat in.csv | kolvo - d -k", 1,
         b"Standard input has no name for a file in the directory d: name the output file\n"),
        ("the layout to standard output", "kolvo in.csv out.dat -k --write-layout -", 1,
         b"A file name, not standard output (-), is needed for --write-layout\n"),
        ("the layout from standard input", "kolvo in.csv out.dat -k --layout - < in.csv", 1,
         b"A file name, not standard input (-), is needed for --layout\n"),
        # The console is on standard error from the lone "-" on, and standard output stays empty.
        ("standard output as the output of --atomic", "kolvo in.csv - -k --atomic", 1,
         b"A file name, not standard output (-), is needed as FileOut for --atomic\n"),
    ]
    if not runner.windows:
        # Standard input redirected from the output's own file: that is the open input, which is
        # never deleted.
        rows.append(("the file on standard input as the output",
                     "kolvo - in.csv -k -w < in.csv", 3, b"Could not delete in.csv: Error 16\n"))
    for name, line, want_status, want_text in rows:
        directory = fresh()
        try:
            status, out, err = runner.shell(line, directory)
            problems = []
            if status != want_status:
                problems.append(f"status {status}")
            console = err if "kolvo in.csv - " in line else out
            if want_text not in console.replace(b"\r\n", b"\n"):
                problems.append(f"console {console!r}")
            if console is err and out:
                problems.append(f"stdout {out!r}")
            if read(directory, "in.csv") != INPUT:
                problems.append("the input changed")
            if "out.dat" in entries(directory) or (os.path.isdir(os.path.join(directory, "d"))
                                                   and os.listdir(os.path.join(directory, "d"))):
                problems.append("a file was created")
            check(name, problems)
        finally:
            shutil.rmtree(directory)


def reader_goes_away(runner, big_lines):
    """`kolvo big.csv - -k | head -c 100`: a write failure like a full disk, status 13, never a
    signal and never a hang; what the reader got is the start of the output."""
    directory = fresh()
    try:
        with open(os.path.join(directory, "big.csv"), "wb") as f:
            for i in range(big_lines):
                f.write(b"%d,%s,%s\r\n" % (i, b"y" * (i % 13), b"z" * (i % 5)))
        runner.shell("kolvo big.csv want.dat -k > /dev/null", directory)
        want = read(directory, "want.dat")
        status, out, err = runner.shell(
            "kolvo big.csv - -k 2> console.txt | head -c 100 > got.dat; "
            "echo ${PIPESTATUS[0]}", directory, timeout=60)
        problems = []
        got_status = out.strip()
        if got_status != b"13":
            problems.append(f"status {got_status!r} (a signal shows as 128 and more)")
        console = read(directory, "console.txt") or b""
        if not runner.windows and b"\n*** Write Failed: Error 32\n" not in console:
            problems.append(f"console {console[-300:]!r}")
        if b"*** Write Failed: Error " not in console:
            problems.append(f"console {console[-300:]!r}")
        if read(directory, "got.dat") != want[:100]:
            problems.append("the reader did not get the start of the output")
        check("a reader that goes away early", problems)
    finally:
        shutil.rmtree(directory)


def copy_directory_fails(runner):
    """The copy's directory missing or read-only: a message naming it and the error, status 12,
    nothing created."""
    directory = fresh()
    try:
        status, out, err = runner.shell("cat in.csv | kolvo - out.dat -k", directory,
                                        env={"TMPDIR": os.path.join(directory, "none")})
        problems = []
        if status != 12:
            problems.append(f"status {status}")
        text = ("Cannot make a temporary copy of standard input in %s/none: Error 2\n" %
                directory).encode()
        if out != text:
            problems.append(f"stdout {out!r}\n  expected {text!r}")
        if entries(directory) != ["in.csv"]:
            problems.append(f"entries {entries(directory)}")
        check("the copy's directory is missing", problems)
    finally:
        shutil.rmtree(directory)


def in_namespace(runner, name, mount_options, line, want_status, want_texts, want_entries):
    """Runs the line with TMPDIR on a tmpfs of its own, in a private mount namespace."""
    directory = fresh()
    try:
        mount_point = os.path.join(directory, "tmp")
        os.mkdir(mount_point)
        outer = (f"mount -t tmpfs -o {mount_options} none {shlex.quote(mount_point)} || exit 99\n"
                 f"export TMPDIR={shlex.quote(mount_point)}\n{line}")
        unshare = ["unshare", "-m"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
        probe = subprocess.run(unshare + ["mount", "-t", "tmpfs", "none", mount_point],
                               capture_output=True)
        if probe.returncode != 0:
            SKIPPED.append(f"{name}: no private mount namespace with a tmpfs here")
            return
        script = f"kolvo() {{ {runner.kolvo()} \"$@\"; }}\n{outer}\n"
        done = subprocess.run(unshare + ["bash", "-c", script], cwd=directory,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        problems = []
        if done.returncode != want_status:
            problems.append(f"status {done.returncode}: {done.stdout[-300:]!r} {done.stderr!r}")
        for text in want_texts:
            if text.replace(b"{tmp}", mount_point.encode()) not in done.stdout:
                problems.append(f"stdout {done.stdout[-400:]!r}\n  lacks {text!r}")
        # The failure's message is the last text: nothing of a record the copy cut follows it.
        if not done.stdout.endswith(want_texts[-1].replace(b"{tmp}", mount_point.encode())):
            problems.append(f"stdout {done.stdout[-400:]!r}\n  does not end with the failure")
        if entries(directory) != want_entries:
            problems.append(f"entries {entries(directory)}")
        check(name, problems)
    finally:
        shutil.rmtree(directory)


def copy_directory_full_or_read_only(runner):
    in_namespace(runner, "the copy's directory is full", "size=64k",
                 "head -c 2000000 /dev/zero | tr '\\0' 'x' | sed 's/x\\{40\\}/&\\n/g' | "
                 "kolvo - out.dat -k",
                 12, [b"\nParsing standard input ...",
                      b"\n*** Cannot write the copy of standard input in {tmp}: Error 28\n"],
                 ["in.csv", "tmp"])
    # Lines of one quoted field of 4094 bytes: where the copy stops, a field is almost always open.
    in_namespace(runner, "the copy's directory fills inside a quoted field", "size=64k",
                 "head -c 2000000 /dev/zero | tr '\\0' 'x' | sed 's/x\\{4094\\}/\"&\"\\n/g' | "
                 "kolvo - out.dat -k",
                 12, [b"\nParsing standard input ...",
                      b"\n*** Cannot write the copy of standard input in {tmp}: Error 28\n"],
                 ["in.csv", "tmp"])
    in_namespace(runner, "the copy's directory is read-only", "ro",
                 "cat in.csv | kolvo - out.dat -k", 12,
                 [b"Cannot make a temporary copy of standard input in {tmp}: Error 30\n"],
                 ["in.csv", "tmp"])


def peak_memory(runner, megabytes):
    """A piped input of many megabytes, generated on the fly, and piped output: the peak resident
    set stays that of a file input of 20 MB."""
    if not os.access("/usr/bin/time", os.X_OK):
        SKIPPED.append("peak memory: no /usr/bin/time (GNU time)")
        return
    directory = fresh()
    try:
        generator = os.path.join(directory, "gen.py")
        with open(generator, "w") as f:
            f.write("import sys\n"
                    "block = b''.join(b'%d,%s,%s\\r\\n' % (i, b'q' * (i % 17), b'r' * (i % 3))"
                    " for i in range(20000))\n"
                    "for _ in range(int(sys.argv[1]) * 1024 * 1024 // len(block)):\n"
                    "    sys.stdout.buffer.write(block)\n")

        # The program's own peak, as GNU time measures it.
        def peak(line, name):
            runner.shell(line.replace("PEAK", f"/usr/bin/time -f '%M %x' -o {name}"), directory,
                         env={"TMPDIR": directory}, timeout=600)
            fields = (read(directory, name) or b"0 -1").split()
            return int(fields[-2]), int(fields[-1])

        # The file input is large enough to fill every buffer of the writing pass.
        runner.shell("python3 gen.py 20 > file.csv", directory)
        small_kb, small_status = peak(f"PEAK {runner.kolvo()} file.csv - -k | wc -c > /dev/null",
                                      "small.txt")
        big_kb, big_status = peak(
            f"python3 gen.py {megabytes} | PEAK {runner.kolvo()} - - -k | wc -c > count.txt", "big.txt")
        problems = []
        if small_status != 0 or big_status != 0:
            problems.append(f"statuses {small_status} {big_status}")
        # A copy held in memory, or any buffer that grows with the input, would show in megabytes.
        if big_kb > small_kb + 1024:
            problems.append(f"peak resident set {big_kb} KiB against {small_kb} KiB")
        count = int((read(directory, "count.txt") or b"0").strip() or 0)
        if count < megabytes * 1024 * 1024:
            problems.append(f"output of {count} bytes")
        print(f"     peak resident set {big_kb} KiB (pipeline), {small_kb} KiB (file)")
        check(f"a piped input of {megabytes} MB keeps the memory of a file input", problems)
    finally:
        shutil.rmtree(directory)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--launcher", default="")
    parser.add_argument("--platform", choices=("posix", "windows"), default="posix")
    parser.add_argument("--megabytes", type=int, default=300)
    parser.add_argument("--sanitized", action="store_true",
                        help="the program runs under sanitizers, whose memory is no measure")
    options = parser.parse_args()
    if shutil.which("bash") is None:
        print("skipped: no bash")
        return 77
    runner = Runner(os.path.abspath(options.program), options.launcher,
                    options.platform == "windows")
    output, console = reference(runner)
    pipeline_cases(runner, output, console)
    command_line_cases(runner)
    reader_goes_away(runner, 200000)
    if not runner.windows:
        copy_directory_fails(runner)
        copy_directory_full_or_read_only(runner)
        if options.sanitized:
            SKIPPED.append("peak memory: a sanitized build's memory is the sanitizers'")
        else:
            peak_memory(runner, options.megabytes)
    for reason in SKIPPED:
        print(f"skip {reason}")
    print(f"{len(FAILURES)} failed" if FAILURES else "all passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
