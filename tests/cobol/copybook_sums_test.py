#!/usr/bin/env python3
"""The written copybook as the receiver uses it: Kolvo converts a feed of amounts held to a layout
with number pictures (copybook_feed.layout, a separator between the columns) and writes the
copybook of its output with --write-copybook; GnuCOBOL compiles sums_copybook.cob, whose record
is nothing but that copybook (COPY "feed.cpy"), and the program's sums of the feed must be the
input's, exactly. A copybook that puts an item at another place than the output has it, leaves
out a separator's FILLER or gives a number another picture reads other sums, or does not compile.

The feeds are receiver_sums_test.py's: the committed receiver_feed.csv and the generated one,
whose sums it takes from the CSV's text as integers.

Usage: copybook_sums_test.py PROGRAM SOURCE-DIRECTORY WORK-DIRECTORY; 77 (skipped) without cobc.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from receiver_sums_test import expected_sums, generated_feed  # noqa: E402


def main():
    program, source, work = (os.path.abspath(a) for a in sys.argv[1:4])
    if shutil.which("cobc") is None:
        print("cobc (GnuCOBOL) is not installed: the written copybook is not compiled "
              "(apt-get install gnucobol3)")
        return 77
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    shutil.copy(os.path.join(source, "copybook_feed.layout"), work)
    with open(os.path.join(source, "receiver_feed.csv"), "rb") as f:
        committed = f.read()
    feeds = [("committed", committed), ("generated", generated_feed(5000, 35))]
    failures = 0
    for name, data in feeds:
        with open(os.path.join(work, "feed.csv"), "wb") as f:
            f.write(data)
        for old in ("feed.cpy", "sums"):
            if os.path.exists(os.path.join(work, old)):
                os.remove(os.path.join(work, old))
        run = subprocess.run(
            [program, "feed.csv", "feed.dat", "-k", "-s|", "-w", "--layout",
             "copybook_feed.layout", "--record-end", "lf", "--write-copybook", "feed.cpy"],
            cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if run.returncode != 0:
            print("%s feed: status %d\n%s" % (name, run.returncode,
                                             run.stdout.decode(errors="replace")))
            failures += 1
            continue
        # Kolvo's default embedded signs are the zoned decimal ones of EBCDIC.
        compiled = subprocess.run(
            ["cobc", "-x", "-fsign=EBCDIC", "-I", ".", "-o", "sums",
             os.path.join(source, "sums_copybook.cob")],
            cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if compiled.returncode != 0:
            print("%s feed: the copybook does not compile\n%s\n%s" % (
                name, compiled.stdout.decode(errors="replace"),
                open(os.path.join(work, "feed.cpy")).read()))
            failures += 1
            continue
        read = subprocess.run(["./sums"], cwd=work, stdout=subprocess.PIPE,
                              check=True).stdout.decode()
        expected = expected_sums(data.decode("utf-8"))
        if read != expected:
            print("%s feed: the receiver's sums\n%s\nthe input's\n%s\ncopybook:\n%s" % (
                name, read, expected, open(os.path.join(work, "feed.cpy")).read()))
            failures += 1
        else:
            print("%s feed: %s" % (name, read.splitlines()[0]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
