#!/usr/bin/env python3
"""Widths in characters read back by receivers that decode UTF-8 and count characters.

For a table of inputs with accented letters, letters beyond Latin-1, combining marks and quoted
fields, each case converts its input with --widths chars --write-layout and has csvkit's
`in2csv -f fixed -s LAYOUT OUTPUT` (without `-e latin1`) read the output back: every record must
give its fields again, stripped of the fill. Where pandas is installed, `read_fwf` with the
layout's columns as widths and encoding="utf-8" must give them too: in this interpreter, or in the
system's python3 where only that one has pandas (Debian's python3-pandas beside another python3 on
the PATH); without it anywhere, that reader is skipped with a notice. The same input converted in bytes (the default) must not read back, so
that the check can tell the two apart.

Under Wine (--launcher) the program is the Windows build and the readers are the host's.

Exit status 0: all cases passed; 1: a case failed; 77: in2csv is not installed.
"""

import argparse
import csv
import io
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

CASES = [
    ("accented letters", "id,name,city\r\n1,Zoë,Kraków\r\n22,Łukasz,Zürich\r\n333,Ann,Oslo\r\n"),
    ("combining marks count as characters",
     "word,n\r\nZoe\u0301,1\r\nre\u0301sume\u0301,22\r\nplain,3\r\n"),
    ("letters of three bytes and quoted fields",
     'what,price\r\n"€ and ¥",12\r\n"Straße, 3",4\r\n日本語,5\r\n'),
]


def read_csv(text):
    return [row for row in csv.reader(io.StringIO(text, newline="")) if row]


def layout_rows(path):
    with open(path, encoding="utf-8", newline="") as f:
        rows = read_csv(f.read())
    return [(name, int(start), int(length)) for name, start, length in rows[1:]]


def convert(command, directory, text, widths):
    source = os.path.join(directory, "in.csv")
    output = os.path.join(directory, "out.dat")
    layout = os.path.join(directory, "out.layout")
    for path in (output, layout):
        if os.path.exists(path):
            os.remove(path)
    with open(source, "wb") as f:
        f.write(text.encode("utf-8"))
    result = subprocess.run(command + ["in.csv", "out.dat", "-k", "-w", "--widths", widths,
                                       "--write-layout", "out.layout"],
                            cwd=directory, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=60)
    if result.returncode != 0:
        raise RuntimeError(f"status {result.returncode}: {result.stdout.decode(errors='replace')}")
    return output, layout


def in2csv_fields(output, layout):
    result = subprocess.run(["in2csv", "-f", "fixed", "-s", layout, output],
                            capture_output=True, timeout=120)
    if result.returncode != 0:
        return None
    rows = read_csv(result.stdout.decode("utf-8"))
    return [[value.strip() for value in row] for row in rows[1:]]


# The reading done by pandas, run in an interpreter that has it: the output's path, the widths and
# the columns taken as arguments, the fields as JSON on standard output.
PANDAS_READER = """
import json, sys, pandas
output, widths, taken = sys.argv[1], json.loads(sys.argv[2]), json.loads(sys.argv[3])
frame = pandas.read_fwf(output, widths=widths, header=None, encoding="utf-8", dtype=str,
                        keep_default_na=False)
print(json.dumps([[str(row[i]).strip() for i in taken] for row in frame.itertuples(index=False)]))
"""


def pandas_interpreter():
    """A Python with pandas: this one, else the system's python3; None without one."""
    candidates = [sys.executable, "/usr/bin/python3", shutil.which("python3")]
    for candidate in dict.fromkeys(c for c in candidates if c and os.path.exists(c)):
        probe = subprocess.run([candidate, "-c", "import pandas"], capture_output=True,
                               timeout=120)
        if probe.returncode == 0:
            return candidate
    return None


def pandas_fields(interpreter, output, layout):
    # The layout's columns as consecutive widths: the bytes between two columns (a separator) are
    # a width of their own, read and then left out.
    widths = []
    taken = []
    end = 0
    for _, start, length in layout_rows(layout):
        if start > end:
            widths.append(start - end)
        taken.append(len(widths))
        widths.append(length)
        end = start + length
    result = subprocess.run([interpreter, "-c", PANDAS_READER, output, json.dumps(widths),
                             json.dumps(taken)], capture_output=True, timeout=120)
    if result.returncode != 0:
        return None
    return json.loads(result.stdout.decode("utf-8"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--launcher", default="")
    options = parser.parse_args()
    if shutil.which("in2csv") is None:
        print("characters_roundtrip: in2csv (csvkit) is not installed: skipped")
        return SKIP
    readers = [("in2csv", in2csv_fields)]
    interpreter = pandas_interpreter()
    if interpreter is None:
        print("characters_roundtrip: pandas is not installed: read_fwf skipped")
    else:
        readers.append(("pandas", lambda output, layout: pandas_fields(interpreter, output, layout)))
    command = shlex.split(options.launcher) + [os.path.abspath(options.program)]
    failures = 0
    for title, text in CASES:
        expected = [[v.strip() for v in row] for row in read_csv(text)]
        with tempfile.TemporaryDirectory(prefix="kolvo-chars-") as directory:
            output, layout = convert(command, directory, text, "chars")
            for name, read in readers:
                got = read(output, layout)
                if got != expected:
                    failures += 1
                    print(f"FAIL {title}: {name} read {got}, expected {expected}")
                else:
                    print(f"ok   {title}: {name}")
            output, layout = convert(command, directory, text, "bytes")
            if in2csv_fields(output, layout) == expected:
                failures += 1
                print(f"FAIL {title}: in bytes in2csv reads it back too, so the case shows nothing")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
