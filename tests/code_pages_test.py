#!/usr/bin/env python3
"""Checks the committed code page tables (src/output/code_page_tables.cpp) against the C library's
iconv: writes them anew with tools/generate_code_pages.py into a temporary directory and compares
the two files line by line. Where the C library is not the GNU C library, or its iconv lacks a
page, the test is skipped (status 77) with a note that says which: the committed file is then
what every build uses, unchecked on that machine.
  python3 tests/code_pages_test.py
"""
import difflib
import os
import subprocess
import sys
import tempfile

SKIPPED = 77
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GENERATOR = os.path.join(ROOT, "tools", "generate_code_pages.py")
COMMITTED = os.path.join(ROOT, "src", "output", "code_page_tables.cpp")


def main():
    with tempfile.TemporaryDirectory() as work:
        fresh_path = os.path.join(work, "code_page_tables.cpp")
        run = subprocess.run([sys.executable, GENERATOR, "--output", fresh_path],
                             capture_output=True, text=True)
        if run.returncode in (2, 3):
            print(f"SKIPPED: {run.stderr.strip()}; the committed tables are not checked here")
            return SKIPPED
        if run.returncode != 0:
            print(f"the generator failed with status {run.returncode}:\n{run.stdout}{run.stderr}")
            return 1
        with open(fresh_path, encoding="ascii") as fresh_file:
            fresh = fresh_file.read().splitlines()
    with open(COMMITTED, encoding="ascii") as committed_file:
        committed = committed_file.read().splitlines()
    if fresh == committed:
        print(f"the committed tables are iconv's: {run.stdout.strip()}")
        return 0
    difference = list(difflib.unified_diff(committed, fresh, "committed", "iconv", lineterm="",
                                           n=1))
    print("the committed tables differ from iconv's (run tools/generate_code_pages.py and review "
          "the change):")
    print("\n".join(difference[:60]))
    if len(difference) > 60:
        print(f"... {len(difference) - 60} more lines of difference")
    return 1


if __name__ == "__main__":
    sys.exit(main())
