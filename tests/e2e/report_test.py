#!/usr/bin/env python3
"""Reads the report of --report with Python's json module for every status a run can end with.

Each case runs the built program in a fresh directory (standard input from /dev/null or a pipe,
no console, so questions are answered No) with --report, loads the report it leaves with
json.loads and checks that it is one object with every documented key, of its type, and the
values the case names: the status and its cause, the names, the counts, the columns, the misfits.
A report of "-" is read from standard error, after the console text. A report that names another
file of the run is refused before anything is done, and no report is written; one that cannot be
written turns a status of 0 into 7 and leaves nothing behind.

With --platform windows (a Windows build under --launcher wine) the cases that need a POSIX
system (names with quotes and control bytes, a file-size limit, a missing directory for the copy,
a closed standard error) are left out.

Exit status 0: every case passed; 1: a case failed.
"""

import argparse
import json
import os
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile

FAILURES = []

KEYS = {
    "status": int, "cause": str, "input": str, "output": (str, type(None)),
    "layout": (str, type(None)), "layoutWritten": (str, type(None)),
    "copybookWritten": (str, type(None)), "recordsRead": int,
    "recordsWritten": int, "lines": int, "outputSize": (int, type(None)), "columns": list,
    "fieldsCut": int, "misfits": list, "misfitsNotListed": int, "milliseconds": int,
}
COLUMN_KEYS = {"name": str, "start": int, "length": int, "widest": (int, type(None))}
MISFIT_KEYS = {"line": int, "field": int, "cause": str}

TWO = b"a,bb\r\nccc,d\r\n"
TWO_COLUMNS = [{"name": "field1", "start": 0, "length": 3, "widest": 3},
               {"name": "field2", "start": 3, "length": 2, "widest": 2}]

# name, files before the run, arguments, how the run is started (limit: a file-size limit; pipe:
# standard input from a pipe with these bytes; env: extra environment), status, the values the
# report must hold, and where it is ("rep.json" or "-" for standard error).
CASES = [
    ("0: a complete run", {"in.csv": TWO}, ["in.csv", "out.dat", "-k"], {}, 0,
     {"cause": "converted", "input": "in.csv", "output": "out.dat", "recordsRead": 2,
      "recordsWritten": 2, "lines": 2, "outputSize": 14, "columns": TWO_COLUMNS, "misfits": [],
      "fieldsCut": 0, "layout": None, "layoutWritten": None,
      "copybookWritten": None}),
    ("0: parse-only, to standard error", {"in.csv": TWO}, ["-p", "in.csv", "-k"], {}, 0,
     {"cause": "checked", "output": None, "outputSize": None, "recordsWritten": 0}, "-"),
    ("0: names that need escapes", {"in \"q\"\\\t.csv": TWO},
     ["in \"q\"\\\t.csv", "out.dat", "-k"], {}, 0, {"input": "in \"q\"\\\t.csv"}),
    # UTF-8 on POSIX, the ANSI code page's byte on Windows: both read as the name.
    ("0: a name outside ASCII", {"in.csv": TWO}, ["in.csv", "caf\u00e9.dat", "-k"], {}, 0,
     {"output": "caf\u00e9.dat"}),
    ("1: the input is missing", {}, ["in.csv", "out.dat", "-k"], {}, 1,
     {"cause": "the input or the layout cannot be used", "recordsRead": 0, "columns": []}),
    ("2: the old output is kept without a console", {"in.csv": TWO, "out.dat": b"old"},
     ["in.csv", "out.dat", "-k"], {}, 2, {"columns": []}),
    ("3: the old layout to write is a directory", {"in.csv": TWO, "lay/x": b""},
     ["in.csv", "out.dat", "-k", "-w", "--write-layout", "lay"], {}, 3,
     {"cause": "an existing file cannot be deleted", "layoutWritten": "lay"}),
    ("7: the layout to write is the input", {"in.csv": TWO},
     ["in.csv", "out.dat", "-k", "--write-layout", "in.csv"], {}, 7,
     {"cause": "a file cannot be created", "layoutWritten": "in.csv"}),
    ("7: the copybook to write is the output", {"in.csv": TWO},
     ["in.csv", "out.dat", "-k", "--write-copybook", "out.dat"], {}, 7,
     {"cause": "a file cannot be created", "copybookWritten": "out.dat"}),
    ("11: a field count answered No", {"in.csv": b"a,b\r\nc\r\nd,e\r\n"},
     ["in.csv", "out.dat", "-k", "-w"], {}, 11,
     {"cause": "the first pass stopped", "recordsRead": 1, "outputSize": None,
      "misfits": [{"line": 2, "field": 0, "cause": "another field count, answered No"}]}),
    ("11: a field longer than its layout column",
     {"in.csv": b"ab,c\r\nabc,d\r\n",
      "agreed.layout": b"column,start,length\r\nid,0,2\r\nnm,2,1\r\n"},
     ["in.csv", "out.dat", "-k", "--layout", "agreed.layout"], {}, 11,
     {"layout": "agreed.layout",
      "columns": [{"name": "id", "start": 0, "length": 2, "widest": None},
                  {"name": "nm", "start": 2, "length": 1, "widest": None}],
      "misfits": [{"line": 2, "field": 1, "cause": "longer than its column"}]}),
    ("12: no room for the copy of standard input", {}, ["-", "out.dat", "-k"],
     {"pipe": TWO, "env": {"TMPDIR": "/nonexistent"}}, 12,
     {"cause": "the input cannot be read a second time", "input": "-"}),
    ("0: texts cut where the layout says so",
     {"in.csv": b"abcdef,x\r\nab,y\r\nabcd,z\r\n",
      "cut.layout": b"column,start,length,overflow\r\nname,0,3,truncate\r\ncode,3,1,\r\n"},
     ["in.csv", "out.dat", "-k", "--layout", "cut.layout"], {}, 0,
     {"fieldsCut": 2, "recordsWritten": 3, "misfits": []}),
    # The limit holds for the report too, which is shorter than the output's 2,300 bytes.
    ("13: a file-size limit", {"in.csv": b"aaaaaaaaaa,bbbbbbbbbb\r\n" * 100},
     ["in.csv", "out.dat", "-k"], {"limit": 1000}, 13,
     {"cause": "a write to the output failed", "recordsRead": 100, "recordsWritten": 45,
      "outputSize": 1000}),
]
# Windows takes no quote or control byte in a name, and its temporary directory is the prefix's.
POSIX_ONLY = ("0: names that need escapes", "12: no room for the copy of standard input",
              "13: a file-size limit")


def check(name, problems):
    if problems:
        FAILURES.append(name)
        print(f"FAIL {name}")
        for problem in problems:
            print(f"     {problem}")
    else:
        print(f"ok   {name}")


def typed(value, keys, where, problems):
    if not isinstance(value, dict):
        problems.append(f"{where} is no object: {value!r:.100}")
        return
    if set(value) != set(keys):
        problems.append(f"{where} keys {sorted(value)}, expected {sorted(keys)}")
    for key, kind in keys.items():
        if key in value and (not isinstance(value[key], kind) or isinstance(value[key], bool)):
            problems.append(f"{where}.{key} is {value[key]!r}, not {kind}")


def run(launcher, program, args, start, directory):
    def limit():
        if "limit" in start:
            resource.setrlimit(resource.RLIMIT_FSIZE, (start["limit"], start["limit"]))
    env = dict(os.environ)
    env.update(start.get("env", {}))
    done = subprocess.run(launcher + [program] + args, cwd=directory,
                          input=start.get("pipe", b""), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env, timeout=120, preexec_fn=limit)
    return done.returncode, done.stdout, done.stderr


def report_cases(launcher, program, windows):
    for case in CASES:
        name, files, args, start, status, want = case[:6]
        where = case[6] if len(case) > 6 else "rep.json"
        if windows and name in POSIX_ONLY:
            continue
        directory = tempfile.mkdtemp(prefix="kolvo-report-")
        problems = []
        try:
            for path, data in files.items():
                os.makedirs(os.path.dirname(os.path.join(directory, path)), exist_ok=True)
                with open(os.path.join(directory, path), "wb") as f:
                    f.write(data)
            got, out, err = run(launcher, program, args + ["--report", where], start, directory)
            if got != status:
                problems.append(f"status {got}, expected {status}: {out[-300:]!r}")
            if where == "-":
                # After whatever else went there (a launcher may talk on standard error too).
                at = err.rfind(b'{\n  "status"')
                text = err[at:] if at >= 0 else err
            else:
                path = os.path.join(directory, where)
                text = open(path, "rb").read() if os.path.exists(path) else b""
            try:
                report = json.loads(text.decode("utf-8"))
            except ValueError as error:
                problems.append(f"no JSON report ({error}): {text[:300]!r}")
                report = None
            if report is not None:
                typed(report, KEYS, "report", problems)
                for i, column in enumerate(report.get("columns", [])):
                    typed(column, COLUMN_KEYS, f"columns[{i}]", problems)
                for i, misfit in enumerate(report.get("misfits", [])):
                    typed(misfit, MISFIT_KEYS, f"misfits[{i}]", problems)
                want = dict(want, status=status)
                for key, value in want.items():
                    if report.get(key) != value:
                        problems.append(f"{key} is {report.get(key)!r}, expected {value!r}")
            left = [n for n in os.listdir(directory) if ".kolvo-" in n]
            if left:
                problems.append(f"left behind: {left}")
        finally:
            shutil.rmtree(directory)
        check(f"report of status {name}", problems)


def refused_cases(launcher, program):
    """A report that would take another file's place: 7 before anything, that file as it was."""
    rows = [("the input", ["in.csv", "out.dat", "-k", "--report", "in.csv"], "input"),
            ("the output", ["in.csv", "out.dat", "-k", "-w", "--report", "out.dat"], "output"),
            ("the layout read", ["in.csv", "out.dat", "-k", "--layout", "l.csv", "--report",
                                 "l.csv"], "layout"),
            ("the copybook to write", ["in.csv", "out.dat", "-k", "-w", "--write-copybook",
                                       "out.cpy", "--report", "out.cpy"], "copybook")]
    for name, args, what in rows:
        directory = tempfile.mkdtemp(prefix="kolvo-report-")
        problems = []
        try:
            before = {"in.csv": TWO, "out.dat": b"old",
                      "l.csv": b"column,start,length\r\nx,0,3\r\ny,3,2\r\n"}
            for path, data in before.items():
                with open(os.path.join(directory, path), "wb") as f:
                    f.write(data)
            got, out, _ = run(launcher, program, args, {}, directory)
            if got != 7:
                problems.append(f"status {got}, expected 7")
            shown = args[-1].encode()
            if b"Could not create " + shown + b": it is the " + what.encode() + b" file" not in out:
                problems.append(f"console {out!r}")
            for path, data in before.items():
                if open(os.path.join(directory, path), "rb").read() != data:
                    problems.append(f"{path} changed")
            if sorted(os.listdir(directory)) != sorted(before):
                problems.append(f"entries {sorted(os.listdir(directory))}")
        finally:
            shutil.rmtree(directory)
        check(f"a report named as {name} is refused", problems)


def unwritten_cases(launcher, program):
    """A report that cannot be had: a run that would end with 0 ends with 7, and nothing of the
    report is left (POSIX: a file-size limit that the output fits and the report does not,
    standard error closed)."""
    kolvo = " ".join(shlex.quote(w) for w in launcher + [program])
    rows = [("a report over the file-size limit", None, b"Could not write rep.json: Error 27"),
            ("standard error closed", f"{kolvo} in.csv out.dat -k --report - 2>&-",
             b"Could not write the report to standard error: Error 9")]
    for name, line, text in rows:
        directory = tempfile.mkdtemp(prefix="kolvo-report-")
        problems = []
        try:
            with open(os.path.join(directory, "in.csv"), "wb") as f:
                f.write(TWO)
            if line is None:
                status, out, _ = run(launcher, program,
                                     ["in.csv", "out.dat", "-k", "--report", "rep.json"],
                                     {"limit": 100}, directory)
            else:
                done = subprocess.run(["bash", "-c", line], cwd=directory,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, timeout=120)
                status, out = done.returncode, done.stdout
            if status != 7:
                problems.append(f"status {status}, expected 7")
            if text not in out:
                problems.append(f"console {out!r}")
            if sorted(os.listdir(directory)) != ["in.csv", "out.dat"]:
                problems.append(f"entries {sorted(os.listdir(directory))}")
        finally:
            shutil.rmtree(directory)
        check(name, problems)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--launcher", default="")
    parser.add_argument("--platform", choices=("posix", "windows"), default="posix")
    options = parser.parse_args()
    launcher = shlex.split(options.launcher)
    if launcher and os.path.exists(launcher[0]):
        launcher[0] = os.path.abspath(launcher[0])
    program = os.path.abspath(options.program)
    report_cases(launcher, program, options.platform == "windows")
    refused_cases(launcher, program)
    if options.platform == "posix" and shutil.which("bash"):
        unwritten_cases(launcher, program)
    print(f"{len(FAILURES)} failed" if FAILURES else "all passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
