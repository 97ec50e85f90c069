#!/usr/bin/env python3
"""The receiver's numbers: a COBOL program reads a feed Kolvo wrote with the record's own pictures
(receiver.layout) and sums every number column; the sums must be the input's, exactly.

GnuCOBOL compiles the program twice: with -fsign=EBCDIC, whose embedded signs are the zoned
decimal ones Kolvo writes under --embedded-sign ibm, and with its default, ASCII's, for
--embedded-sign ascii. Two feeds go through both: receiver_feed.csv (committed; the e2e case
pictures.cases converts the same file natively and under Wine into the committed .dat files, which
the conversions here must equal byte for byte) and a larger one generated here.

The bundled example orders go through the hand-written copybook examples/orders.cpy the same way:
Kolvo holds the run to the copybook (--layout), and orders_sums.cob COPYs that very copybook to
read the feed; its count and sums of QTY and TOTAL must be the CSV's.

A third reading takes the feed as a mainframe does: Kolvo writes it in EBCDIC (cp037, whose
embedded signs are the zoned decimal bytes C0-C9 and D0-D9; the euro sign of a note, which cp037
lacks, replaced), iconv converts it back to ISO-8859-1, and the -fsign=EBCDIC program sums it.

The sums are taken from the CSV's text as integers of the columns' smallest units and compared as
decimal text, never as floating-point numbers.

Usage: receiver_sums_test.py PROGRAM SOURCE-DIRECTORY WORK-DIRECTORY; 77 (skipped) without cobc.
"""
import csv
import io
import os
import random
import shutil
import subprocess
import sys

# The number columns in the feed's order (after order_id), with their decimals.
NUMBERS = [("amount", 2), ("qty", 0), ("discount", 2), ("balance", 2), ("adjustment", 2)]


def units(text, decimals):
    """The value of a number field in units of its last decimal: spaces around it, an optional
    sign, digits with at most one point; empty is zero."""
    text = text.strip()
    negative = text.startswith("-")
    if text[:1] in "+-" and text:
        text = text[1:]
    whole, _, fraction = text.partition(".")
    value = int(whole or "0") * 10**decimals + int((fraction + "0" * decimals)[:decimals] or "0")
    return -value if negative else value


def shown(value, decimals):
    """A sum as the program's edited picture -9(15).99 shows it."""
    sign = "-" if value < 0 else " "
    magnitude = abs(value)
    if decimals == 0:
        magnitude *= 100
    return "%s%015d.%02d" % (sign, magnitude // 100, magnitude % 100)


def expected_sums(csv_text):
    sums = [0] * len(NUMBERS)
    records = 0
    for line in csv_text.split("\r\n"):
        if not line:
            continue
        records += 1
        fields = line.split(",")
        for k, (_, decimals) in enumerate(NUMBERS):
            sums[k] += units(fields[1 + k], decimals)
    lines = ["records %09d" % records]
    for k, (name, decimals) in enumerate(NUMBERS):
        lines.append("%s %s" % (name, shown(sums[k], decimals)))
    return "\n".join(lines) + "\n"


def generated_feed(count, seed):
    """Records with every form a value takes: both signs, fewer decimals than the picture holds,
    spaces around, empty, -0, a + sign, each picture's largest values; notes longer than their
    column, some with a UTF-8 character where the cut falls."""
    rnd = random.Random(seed)

    def value(integer_digits, decimals, signed):
        forms = rnd.randrange(12)
        if forms == 0:
            return ""
        if forms == 1:
            return "9" * integer_digits + ("." + "9" * decimals if decimals else "")
        whole = str(rnd.randrange(10 ** rnd.randrange(1, integer_digits + 1)))
        text = whole
        if decimals and rnd.randrange(3):
            text += "." + str(rnd.randrange(10 ** decimals)).zfill(rnd.randrange(1, decimals + 1))[
                :decimals]
        if signed and rnd.randrange(2):
            text = "-" + text
        elif rnd.randrange(8) == 0:
            text = "+" + text
        if rnd.randrange(10) == 0:
            text = " " + text + " "
        return text

    notes = ["", "ok", "paid in full", "caf\u00e9 au lait", "r\u00e9sum\u00e9s", "1234567\u20ac"]
    lines = []
    for i in range(count):
        lines.append(",".join([
            "O%05d" % i,
            value(7, 2, True),
            value(5, 0, False),
            value(3, 2, True),
            "-0" if i % 97 == 0 else value(5, 2, True),
            value(5, 2, True),
            rnd.choice(notes),
        ]))
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def check_orders(program, source, work):
    """The example orders through examples/orders.cpy, read by a COBOL program that COPYs it.
    Returns the number of failures."""
    examples = os.path.join(source, os.pardir, os.pardir, "examples")
    subprocess.run(["cobc", "-x", "-I", examples, "-o", "orders_sums",
                    os.path.join(source, "orders_sums.cob")], cwd=work, check=True)
    run = subprocess.run(
        [program, os.path.join(examples, "orders.csv"), "orders.dat", "-k", "--header", "-w",
         "--layout", os.path.join(examples, "orders.cpy"), "--record-end", "lf"],
        cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if run.returncode != 0:
        print("orders: status %d\n%s" % (run.returncode, run.stdout.decode(errors="replace")))
        return 1
    with open(os.path.join(examples, "orders.csv"), newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(io.StringIO(f.read())))
    qty = sum(units(row["qty"], 0) for row in rows)
    total = sum(units(row["total"], 2) for row in rows)
    expected = "records %09d\nqty %s\ntotal %s\n" % (len(rows), shown(qty, 0), shown(total, 2))
    read = subprocess.run(["./orders_sums"], cwd=work, stdout=subprocess.PIPE,
                          check=True).stdout.decode()
    if read != expected:
        print("orders: the receiver's sums\n%s\nthe input's\n%s" % (read, expected))
        return 1
    print("orders through orders.cpy: %s" % read.splitlines()[0])
    return 0


def main():
    program, source, work = (os.path.abspath(a) for a in sys.argv[1:4])
    if shutil.which("cobc") is None:
        print("cobc (GnuCOBOL) is not installed: the receiver's sums are not checked "
              "(apt-get install gnucobol3)")
        return 77
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    shutil.copy(os.path.join(source, "receiver.layout"), work)
    with open(os.path.join(source, "receiver_feed.csv"), "rb") as f:
        committed = f.read()
    feeds = [("committed", committed), ("generated", generated_feed(5000, 34))]
    conventions = [("ibm", ["-fsign=EBCDIC"]), ("ascii", [])]
    for convention, flags in conventions:
        subprocess.run(["cobc", "-x"] + flags + ["-o", "sums_" + convention,
                                                 os.path.join(source, "sums_feed.cob")],
                       cwd=work, check=True)
    failures = 0
    for name, data in feeds:
        with open(os.path.join(work, "feed.csv"), "wb") as f:
            f.write(data)
        expected = expected_sums(data.decode("utf-8"))
        for convention, _ in conventions:
            run = subprocess.run(
                [program, "feed.csv", "feed.dat", "-k", "-w", "--layout", "receiver.layout",
                 "--record-end", "lf", "--embedded-sign", convention],
                cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if run.returncode != 0:
                print("%s feed, %s: status %d\n%s" % (name, convention, run.returncode,
                                                     run.stdout.decode(errors="replace")))
                failures += 1
                continue
            if name == "committed":
                with open(os.path.join(source, "receiver_%s.dat" % convention), "rb") as f:
                    if f.read() != open(os.path.join(work, "feed.dat"), "rb").read():
                        print("committed feed, %s: not receiver_%s.dat" % (convention, convention))
                        failures += 1
            read = subprocess.run(["./sums_" + convention], cwd=work, stdout=subprocess.PIPE,
                                  check=True).stdout.decode()
            if read != expected:
                print("%s feed, %s: the receiver's sums\n%s\nthe input's\n%s" %
                      (name, convention, read, expected))
                failures += 1
            else:
                print("%s feed, %s: %s" % (name, convention, read.splitlines()[0]))
    failures += check_orders(program, source, work)
    failures += read_in_ebcdic(program, work, feeds)
    return 1 if failures else 0


def read_in_ebcdic(program, work, feeds):
    """Each feed written in cp037, converted back with iconv and summed by the -fsign=EBCDIC
    program; the failures."""
    if shutil.which("iconv") is None:
        print("iconv is not installed: the cp037 feed is not read back")
        return 0
    failures = 0
    for name, data in feeds:
        with open(os.path.join(work, "feed.csv"), "wb") as f:
            f.write(data)
        run = subprocess.run(
            [program, "feed.csv", "feed.cp037", "-k", "-w", "--layout", "receiver.layout",
             "--record-end", "lf", "--output-encoding", "cp037", "--replace-unmappable", "?"],
            cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if run.returncode != 0:
            print("%s feed, cp037: status %d\n%s" % (name, run.returncode,
                                                    run.stdout.decode(errors="replace")))
            failures += 1
            continue
        with open(os.path.join(work, "feed.cp037"), "rb") as f:
            written = f.read()
        # EBCDIC through and through: its digits and LF 0x25, no ASCII digit or LF.
        if b"\n" in written or b"0" in written or b"\xf0" not in written:
            print("%s feed, cp037: the feed is not EBCDIC" % name)
            failures += 1
            continue
        with open(os.path.join(work, "feed.dat"), "wb") as f:
            subprocess.run(["iconv", "-f", "cp037", "-t", "ISO-8859-1", "feed.cp037"], cwd=work,
                           stdout=f, check=True)
        read = subprocess.run(["./sums_ibm"], cwd=work, stdout=subprocess.PIPE,
                              check=True).stdout.decode()
        expected = expected_sums(data.decode("utf-8"))
        if read != expected:
            print("%s feed, cp037: the receiver's sums\n%s\nthe input's\n%s" %
                  (name, read, expected))
            failures += 1
        else:
            print("%s feed, cp037: %s" % (name, read.splitlines()[0]))
    return failures


if __name__ == "__main__":
    sys.exit(main())
