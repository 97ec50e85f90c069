#!/usr/bin/env python3
"""Round trip of record layouts through a real consumer of fixed-width files.

For the bundled examples and a table of inputs, each case converts its input with --write-layout,
then has csvkit's `in2csv -f fixed -s LAYOUT OUTPUT` read the output back: every record must give
its fields again (in2csv strips the fill, so the values are compared stripped, and a record with
fewer fields gives empty values for the rest). The case then converts the input again held to
that layout (--layout): the layout it writes must be the same byte for byte, and so must the
output, or, where records had fewer fields, it must read back the same with every record as long
as the layout.

One case is a generated spreadsheet export (doubled quotes, cells over lines) converted with
--csv --field-breaks space: in2csv must read back the export's values, each line break a space.

Some cases hold the first conversion to a layout of their own (right-aligned, zero-filled
columns), read a header record (--header: in2csv gives the names of the layout it wrote) or
choose another record end. Zero-filled values come back with their zeros, which the check strips
(the sign stays first). With --record-end none there are no lines for in2csv: the output cut every
record length must give the records.

The program runs on a pseudo-terminal so that a field-count question can be answered All; under
Wine (--launcher) the program is the Windows build and in2csv still the host's.

Exit status 0: all cases passed; 1: a case failed; 77: in2csv is not installed (the cases are
skipped, with a notice).
"""

import argparse
import csv
import io
import os
import random
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import terminal  # noqa: E402  (tests/terminal.py)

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


def spreadsheet_export():
    """An export as a spreadsheet writes it (RFC 4180): a header row, quotes inside fields doubled,
    cells with line breaks (Alt-Enter gives LF, some tools CR LF or CR) quoted, rows ending in
    CR LF. Returns its bytes and the values of its records, each line break a space, as
    --field-breaks space writes them."""
    chooser = random.Random(4180)
    words = ["alpha", "beta", 'say "hi"', "a, b", '"quoted"', "x", "", "line one\nline two",
             "first\r\nsecond", "cr\ronly", 'both "q"\nand a break', "two\n\nbreaks"]
    rows = [["id", "name", "note", "amount"]]
    for i in range(300):
        rows.append([str(i), chooser.choice(words), chooser.choice(words),
                     f"{chooser.randint(-9999, 9999) / 100:.2f}"])
    text = io.StringIO(newline="")
    csv.writer(text, lineterminator="\r\n").writerows(rows)

    def spaced(value):
        return value.replace("\r\n", " ").replace("\n", " ").replace("\r", " ")

    return text.getvalue().encode("latin-1"), [[spaced(v) for v in row] for row in rows[1:]]


EXPORT, EXPORT_VALUES = spreadsheet_export()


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
    ("right-aligned zero-filled amounts, a header and LF ends", "feed.csv",
     b"id,name,amount\r\n1,ab,-37.00\r\n22,c,5.5\r\n333,,+10.25\r\n",
     ["-k", "--header", "--record-end", "lf", "-s", " "],
     [["1", "ab", "-37.00"], ["22", "c", "5.5"], ["333", "", "+10.25"]],
     {"layout": b"column,start,length,align,fill\r\nid,0,4,right,0\r\nname,5,4,,\r\n"
                b"amount,10,9,right,0\r\n",
      "names": ["id", "name", "amount"]}),
    ("the names of a header record", "in.csv", b"id,city\r\n7,Oslo\r\n12,Rome\r\n",
     ["-k", "--header", "-s|"], [["7", "Oslo"], ["12", "Rome"]], {"names": ["id", "city"]}),
    ("a spreadsheet's export with a byte-order mark", "in.csv",
     b"\xef\xbb\xbfid,name\r\n1,ab\r\n22,c\r\n", ["-k", "--header"], [["1", "ab"], ["22", "c"]],
     {"names": ["id", "name"]}),
    ("right-aligned fills of another byte, fewer fields completed", "in.csv",
     b"a,bb,ccc\r\nd\r\n", ["-k", "--record-end=lf"], [["a", "bb", "ccc"], ["d", "", ""]],
     {"layout": b"column,start,length,align,fill\r\nx,0,3,right,*\r\ny,3,2,left,_\r\n"
                b"z,5,4,right,\r\n",
      "fills": "*_ "}),
    ("a spreadsheet's export with doubled quotes and cells over lines, each line break a space",
     "export.csv", EXPORT, ["-k", "--header", "--csv", "--field-breaks", "space", "-s", "|"],
     EXPORT_VALUES, {"names": ["id", "name", "note", "amount"]}),
    ("no record end: the records follow each other", "in.csv", b"a,bb\r\nccc,d\r\n-5,\r\n",
     ["-k", "--record-end", "none", "-s", "|"], [["a", "bb"], ["ccc", "d"], ["-5", ""]],
     {"layout": b"column,start,length,align,fill\r\nx,0,3,right,0\r\ny,4,2,,\r\n",
      "record_end": "none"}),
]


def strip_fill(value, fill):
    """A value as the check compares it: without its fill, a zero fill taken from after the sign."""
    value = value.strip(" " + fill) if fill != "0" else value.strip()
    if fill == "0" and value:
        sign = value[0] if value[0] in "+-" else ""
        value = sign + (value[len(sign):].lstrip("0") or "")
    return value


def layout_fills(layout):
    """The fill byte of each column of a layout file, a space where it names none."""
    rows = read_csv(layout.decode("latin-1"))
    header = rows[0]
    at = header.index("fill") if "fill" in header else None
    return [(row[at] if at is not None and row[at] else " ") for row in rows[1:]]


def fixed_records(output, layout):
    """The output cut every record length (no record end), each record cut into its columns."""
    rows = read_csv(layout.decode("latin-1"))[1:]
    columns = [(int(row[1]), int(row[2])) for row in rows]
    length = columns[-1][0] + columns[-1][1]
    text = output.decode("latin-1")
    if len(text) % length != 0:
        raise RuntimeError(f"{len(text)} bytes are no whole number of {length}-byte records")
    return [[text[r + start:r + start + width] for start, width in columns]
            for r in range(0, len(text), length)]


def run_program(command, cwd):
    """Runs the command on a new terminal, answering a field-count question with All. Returns the
    exit status (None when it did not end in time) and the terminal's text."""
    with terminal.Terminal(command, cwd, timeout=TIMEOUT_SECONDS) as term:
        answered = 0
        # The question's last space may reach the terminal as a cursor move (Wine's console): the
        # key goes once the question stands and the terminal has been quiet a moment.
        while term.wait_quiet():
            if term.seen.count(b"(y/n/a)?") > answered:
                term.send(b"a")
                answered += 1
        term.wait_exit()
        return term.status, bytes(term.seen)


def in2csv_rows(in2csv, layout, output):
    result = subprocess.run([in2csv, "-I", "-e", "latin1", "-f", "fixed", "-s", layout, output],
                            capture_output=True, timeout=TIMEOUT_SECONDS)
    if result.returncode != 0:
        raise RuntimeError(f"in2csv failed: {result.stderr.decode(errors='replace')}")
    return list(csv.reader(io.StringIO(result.stdout.decode("latin-1"), newline="")))


def check_case(case, launcher, program, in2csv):
    title, name, data, arguments, records = case[:5]
    extras = case[5] if len(case) > 5 else {}
    root = tempfile.mkdtemp(prefix="kolvo-layout-")
    problems = []

    def read(file):
        with open(os.path.join(root, file), "rb") as f:
            return f.read()

    def rows_of(layout, output):
        if extras.get("record_end") == "none":
            return [["names"]] + fixed_records(read(output), read(layout))
        return in2csv_rows(in2csv, os.path.join(root, layout), os.path.join(root, output))

    try:
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
        first_extra = []
        if "layout" in extras:
            with open(os.path.join(root, "given.layout"), "wb") as f:
                f.write(extras["layout"])
            first_extra = ["--layout", "given.layout"]

        def convert(output, extra):
            status, console = run_program(launcher + [program, name, output] + arguments + extra,
                                          root)
            if status != 0:
                problems.append(f"{output}: exit status {status}, terminal {console[-400:]!r}")
            return status == 0

        if not convert("first.dat", first_extra + ["--write-layout", "first.layout"]):
            return problems
        if "layout" in extras and read("first.layout") != extras["layout"]:
            problems.append(f"first.layout is {read('first.layout')!r}, not the layout held to")
        fills = layout_fills(read("first.layout"))

        def stripped(rows):
            return [[strip_fill(value, fills[i]) for i, value in enumerate(row)] for row in rows]

        rows = rows_of("first.layout", "first.dat")
        names = rows[0]
        if "names" in extras and names != extras["names"]:
            problems.append(f"in2csv gave the names {names!r}, expected {extras['names']!r}")
        width = len(fills)
        want = [[value.strip() for value in record] + [""] * (width - len(record))
                for record in records]
        if stripped(rows[1:]) != want:
            problems.append(f"the output gave {rows[1:]!r}, expected {want!r}")
        if extras.get("record_end") != "none":
            ends = {"lf": b"\n"}.get(next((a.split("=")[-1] for a in arguments
                                           if a.startswith("--record-end=")), None), None)
            if "--record-end" in arguments:
                ends = {"lf": b"\n"}.get(arguments[arguments.index("--record-end") + 1])
            ends = ends or b"\r\n"
            lines = read("first.dat").split(b"\n")
            if lines[-1] != b"" or any(line.endswith(b"\r") != (ends == b"\r\n")
                                       for line in lines[:-1]):
                problems.append(f"first.dat does not end every record with {ends!r}")

        if not convert("second.dat", ["--layout", "first.layout", "--write-layout",
                                      "second.layout"]):
            return problems
        if read("first.layout") != read("second.layout"):
            problems.append("second.layout differs from first.layout")
        # Held to a layout, a record of fewer fields is completed to the layout's columns: the
        # output may then differ, but reads back the same, every record as long as the layout.
        if read("first.dat") != read("second.dat"):
            if stripped(rows_of("second.layout", "second.dat")[1:]) != want:
                problems.append("second.dat does not read back as first.dat")
            lengths = {len(line) for line in read("second.dat").splitlines()}
            if len(lengths) != 1:
                problems.append(f"the records of second.dat have the lengths {sorted(lengths)}")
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
