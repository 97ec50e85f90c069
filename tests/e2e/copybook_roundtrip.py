#!/usr/bin/env python3
"""Round trip of the copybook of --write-copybook: written by one run, held to by the next.

Each case converts its input with --write-copybook (with a separator, a header record, a layout
CSV or a copybook to hold to), then converts the same input again with --layout on the written
copybook: without -s and without the first layout, since the copybook now places every byte,
and with --header where the first run had it. The two outputs must be the same byte for byte.

Then the check is shown to catch a copybook that loses what the output needs: the written
copybook without its FILLER items, and with each number picture made PIC X of its length, must
each give another output (or be refused).

Under Wine (--launcher) the program is the Windows build. Exit status 0: all cases passed; 1: a
case failed.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

TIMEOUT_SECONDS = 60

HELD_COPYBOOK = (
    b"      * A receiver's record: FILLER before, between and after the fields.\n"
    b"       01  FEED-RECORD.\n"
    b"           05  FILLER            PIC XX       VALUE \"HD\".\n"
    b"           05  CUST-ID           PIC X(4).\n"
    b"           05  FILLER            PIC X(3)     VALUE \"a\"\"b\".\n"
    b"           05  CUST-NAME         PIC X(6)     JUSTIFIED RIGHT.\n"
    b"           05  FILLER            PIC 9(2).\n"
    b"           05  PRICE             PIC S9(3)V99 SIGN LEADING SEPARATE.\n"
    b"           05  DELTA             PIC S99      SIGN TRAILING SEPARATE.\n"
    b"           05  QTY               PIC S9(3)    SIGN LEADING.\n"
    b"           05  FILLER            PIC X(2)     VALUE X\"0D09\".\n"
    b"           05  LINE-ITEM OCCURS 2 TIMES.\n"
    b"               10  CODE-X        PIC X(2).\n"
    b"               10  FILLER        PIC X        VALUE \";\".\n"
    b"               10  AMT           PIC 9(3)V9.\n"
    b"           05  FILLER            PIC X(200)   VALUE ALL SPACES.\n"
)

# A FILLER of more bytes than one literal holds, quotes among them (free form: no column 72).
LONG_FILLER_COPYBOOK = (
    b"01 LONG-RECORD.\n"
    b"  05 NAME PIC X(3).\n"
    b"  05 FILLER PIC X(170) VALUE \"" + b"x\"\"" * 56 + b"xy\".\n"
    b"  05 AMOUNT PIC 9(4)V99.\n"
)

PICTURE_LAYOUT = (
    b"column,start,length,align,picture\r\n"
    b"id,0,4,right,\r\n"
    b"name,5,5,,X(5)\r\n"
    b"unit price,11,8,,S9(5)V99 sign trailing separate\r\n"
    b"qty,20,3,,9(3)\r\n"
)

EMBEDDED_LAYOUT = (
    b"column,start,length,picture\r\n"
    b"id,0,3,\r\n"
    b"amount,3,5,S9(3)V99\r\n"
)

LONG_NAME = "a_very_long_column_name_of_forty_bytes_xx"

# title, input bytes, files to write, arguments of the first run only, arguments of both runs
CASES = [
    ("a printable separator and header names made COBOL words",
     f"id,unit price,2nd,select,{LONG_NAME}\r\n1,ab,x,y,z\r\n22,c,zz,w,\r\n".encode(), {},
     ["-s", " | "], ["--header"]),
    ("a separator of a TAB, in hexadecimal", b"a,bb,ccc\r\ndddd,e,ff\r\n", {}, ["-s", "\t"], []),
    ("a separator holding a quote", b"a,bb\r\nccc,d\r\n", {}, ["-s", '"|"'], []),
    ("a layout CSV with pictures and a right-aligned column",
     b"id,name,unit price,qty\r\n7,ab,12.5,3\r\n815,cdefg,-0.25,42\r\n",
     {"given.layout": PICTURE_LAYOUT}, ["-s", "|", "--layout", "given.layout"], ["--header"]),
    ("a copybook with FILLER before, between and after, OCCURS and signed pictures",
     b"A1,Ann,12.5,-3,-7,x,1.5,yz,99.9\r\nB22,Bo,-0.25,7,12,,0,q,\r\n",
     {"feed.cpy": HELD_COPYBOOK}, ["--layout", "feed.cpy"], []),
    ("a copybook with a FILLER longer than a literal", b"ab,12.5\r\nc,0\r\n",
     {"long.cpy": LONG_FILLER_COPYBOOK}, ["--layout", "long.cpy"], []),
    ("a signed number written in the ascii embedded-sign style",
     b"x,-1.25\r\ny,3\r\nzz,-0.5\r\n", {"given.layout": EMBEDDED_LAYOUT},
     ["--layout", "given.layout"], ["--embedded-sign", "ascii"]),
]


def picture_length(picture):
    """The bytes of a display picture with its SIGN words (S9(3)V99 SIGN LEADING SEPARATE)."""
    words = picture.upper().split()
    digits = re.sub(r"(.)\((\d+)\)", lambda m: m.group(1) * int(m.group(2)), words[0])
    return sum(1 for c in digits if c in "9X") + (1 if "SEPARATE" in words else 0)


def copybook_items(text):
    """The copybook's lines cut into its items: the lines before the first 05 item, then each 05
    item with the lines that go on from it."""
    items = [[]]
    for line in text.split("\n"):
        if re.match(r" {11}05  ", line):
            items.append([])
        items[-1].append(line)
    return ["\n".join(lines) for lines in items]


def without_fillers(text):
    items = copybook_items(text)
    kept = [items[0]] + [item for item in items[1:] if not item.startswith("           05  FILLER ")]
    return "\n".join(kept) if len(kept) < len(items) else None


def with_text_pictures(text):
    items = copybook_items(text)
    changed = False
    for i, item in enumerate(items[1:], 1):
        joined = re.sub(r"\n\s+", " ", item)  # a clause wrapped onto the next line
        match = re.match(r" {11}05  (\S+)\s+PIC\s+([^X]\S*(?:\s+[A-Z]+)*)\.\s*$", joined)
        if match and match.group(1) != "FILLER":
            items[i] = f"           05  {match.group(1)} PIC X({picture_length(match.group(2))})."
            if item.endswith("\n"):
                items[i] += "\n"
            changed = True
    return "\n".join(items) if changed else None


def check_case(case, launcher, program):
    title, data, files, first_only, both = case
    root = tempfile.mkdtemp(prefix="kolvo-copybook-")
    problems = []

    def read(name):
        with open(os.path.join(root, name), "rb") as f:
            return f.read()

    def convert(output, arguments):
        result = subprocess.run(launcher + [program, "in.csv", output, "-k", "-w"] + arguments,
                                cwd=root, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=TIMEOUT_SECONDS)
        return result.returncode, (result.stdout + result.stderr).decode("latin-1")

    try:
        with open(os.path.join(root, "in.csv"), "wb") as f:
            f.write(data)
        for name, content in files.items():
            with open(os.path.join(root, name), "wb") as f:
                f.write(content)
        status, console = convert("first.dat", first_only + both + ["--write-copybook", "rt.cpy"])
        if status != 0:
            return [f"the first run: status {status}, console {console[-600:]!r}"]
        status, console = convert("second.dat", both + ["--layout", "rt.cpy"])
        if status != 0:
            return [f"held to the written copybook: status {status}, console {console[-600:]!r}",
                    read("rt.cpy").decode("latin-1")]
        if read("first.dat") != read("second.dat"):
            problems.append(f"held to the written copybook the output is {read('second.dat')!r}, "
                            f"not {read('first.dat')!r}")
        # The comparison above would see a copybook that lost its FILLER or a picture.
        written = read("rt.cpy").decode("latin-1")
        for what, changed in (("without its FILLER items", without_fillers(written)),
                              ("with its number pictures as PIC X", with_text_pictures(written))):
            if changed is None:
                continue
            with open(os.path.join(root, "changed.cpy"), "w", newline="", encoding="latin-1") as f:
                f.write(changed)
            status, _ = convert("third.dat", both + ["--layout", "changed.cpy"])
            if status == 0 and read("third.dat") == read("first.dat"):
                problems.append(f"the written copybook {what} gives the same output:\n{changed}")
        return problems
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the Kolvo executable to run")
    parser.add_argument("--launcher", default="", help="command that runs the program (Wine)")
    options = parser.parse_args()
    launcher = shlex.split(options.launcher)
    if launcher and os.path.exists(launcher[0]):
        launcher[0] = os.path.abspath(launcher[0])  # the cases run in directories of their own
    program = os.path.abspath(options.program)
    failed = 0
    for case in CASES:
        try:
            problems = check_case(case, launcher, program)
        except subprocess.TimeoutExpired as error:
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
