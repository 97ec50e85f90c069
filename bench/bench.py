#!/usr/bin/env python3
"""Kolvo's benchmark: builds a release Kolvo and the benchmark's helpers, writes reproducible
inputs, and runs Kolvo side by side with an I/O floor and the tools a user would pick instead.

Run it through bench/run.sh; bench/README.md explains the options and the table.
"""

import argparse
import datetime
import functools
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
from dataclasses import dataclass, field

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "bench")

# Shape name -> (file extension, delimiter, Kolvo's delimiter option).
SHAPES = {
    "orders": ("csv", ",", "-k"),
    "wide": ("csv", ",", "-k"),
    "text": ("tsv", "\t", "-t"),
    "stray": ("csv", ",", "-k"),
}
SIZE_NAMES = {"10": 10, "20": 20, "100": 100, "1000": 1000, "1g": 1000, "1gb": 1000}
MB = 1_000_000
WORK = None  # the work directory; every program runs in it (set by main)
MEMORY_LIMIT_KB = 0  # a run whose resident set grows beyond this is killed (set by main)

# Program -> Debian package that brings it.
PEER_PACKAGES = {"column": "bsdextrautils", "mlr": "miller", "csvlook": "csvkit"}
CSVLOOK_MAX_MB = 10  # csvlook takes minutes beyond this


def size_label(mb):
    return "1 GB" if mb == 1000 else f"{mb} MB"


def log(text):
    print(text, file=sys.stderr, flush=True)


def parse_arguments():
    parser = argparse.ArgumentParser(
        prog="bench/run.sh",
        description="Kolvo benchmark: Kolvo against an I/O floor, column, Miller and csvlook.",
    )
    parser.add_argument("--sizes", default="100",
                        help="comma-separated input sizes in MB: 10, 100, 1000 (or 1g); default 100")
    parser.add_argument("--1g", dest="one_gb", action="store_true",
                        help="add the 1 GB inputs to --sizes")
    parser.add_argument("--shapes", default="orders,wide,text",
                        help="comma-separated shapes: orders, wide, text, stray; "
                        "default orders, wide, text")
    parser.add_argument("--runs", type=int, default=5,
                        help="runs of Kolvo and of the floor per input; default 5")
    parser.add_argument("--peer-runs", type=int, default=3,
                        help="runs of each peer per input; default 3")
    parser.add_argument("--budget", type=float, default=45.0,
                        help="seconds per program and input after which no further run starts "
                             "(at least one run is made); default 45")
    parser.add_argument("--timeout", type=float, default=120.0,
                        help="seconds after which a peer's run is killed; default 120")
    parser.add_argument("--kolvo-timeout", type=float, default=900.0,
                        help="seconds after which a run of Kolvo or the floor is killed; default 900")
    parser.add_argument("--memory-limit", type=float,
                        help="GiB of resident memory after which a run is killed; default half of "
                             "the memory available at the start")
    parser.add_argument("--seed", type=int, default=1, help="generator seed; default 1")
    parser.add_argument("--kolvo", help="use this Kolvo binary instead of building build/release/kolvo")
    parser.add_argument("--no-build", action="store_true",
                        help="do not configure and build the release Kolvo")
    parser.add_argument("--no-peers", action="store_true", help="run only Kolvo and the floor")
    parser.add_argument("--layout", action="store_true",
                        help="also time Kolvo held to the input's layout (--layout), full and -p")
    parser.add_argument("--format", action="store_true",
                        help="also time the record format: --record-end lf, and a layout of "
                             "right-aligned zero-filled columns")
    parser.add_argument("--pipes", action="store_true",
                        help="also time Kolvo in pipelines: the input through a pipe (copied to a "
                             "temporary file in the work directory), the output through a pipe, "
                             "and cp of the input as the cost of writing it once more")
    parser.add_argument("--no-install", action="store_true",
                        help="do not apt-get install missing peers; their rows say so")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench"),
                        help="work directory for helpers, inputs and outputs; default build/bench")
    parser.add_argument("--markdown", help="write the table here; default WORK/results.md")
    parser.add_argument("--clean", action="store_true",
                        help="delete the generated inputs at the end (they are kept for reuse)")
    arguments = parser.parse_args()

    sizes = []
    for name in arguments.sizes.lower().split(","):
        if name.strip() not in SIZE_NAMES:
            parser.error(f"unknown size {name!r}: use 10, 20, 100 or 1000")
        sizes.append(SIZE_NAMES[name.strip()])
    if arguments.one_gb:
        sizes.append(1000)
    arguments.sizes = sorted(set(sizes))
    shapes = [name.strip() for name in arguments.shapes.split(",")]
    for name in shapes:
        if name not in SHAPES:
            parser.error(f"unknown shape {name!r}: use orders, wide or text")
    arguments.shapes = list(dict.fromkeys(shapes))
    if arguments.runs < 1 or arguments.peer_runs < 1:
        parser.error("--runs and --peer-runs must be at least 1")
    arguments.work = os.path.abspath(arguments.work)
    if arguments.memory_limit is None:
        arguments.memory_limit = available_memory_kb() * 0.5 / 1024 / 1024
    if arguments.markdown is None:
        arguments.markdown = os.path.join(arguments.work, "results.md")
    return arguments


def available_memory_kb():
    try:
        with open("/proc/meminfo") as file:
            for line in file:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return 8 * 1024 * 1024


# ---- building -----------------------------------------------------------------------------------

def build_kolvo():
    log("== building release Kolvo")
    for command in (["cmake", "--preset", "release"],
                    ["cmake", "--build", "--preset", "release", "--target", "kolvo"]):
        result = subprocess.run(command, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
        if result.returncode != 0:
            sys.stderr.write(result.stdout)
            sys.exit(f"bench: {' '.join(command)} failed")
    return os.path.join(ROOT, "build", "release", "kolvo")


def build_helpers(work):
    """Compiles gen, floor and launch into WORK/bin when their source is newer."""
    binaries = os.path.join(work, "bin")
    os.makedirs(binaries, exist_ok=True)
    compiler = os.environ.get("CXX", "c++")
    paths = {}
    for name in ("gen", "floor", "launch"):
        source = os.path.join(BENCH, name + ".cpp")
        target = os.path.join(binaries, name)
        if not os.path.exists(target) or os.path.getmtime(target) < os.path.getmtime(source):
            log(f"== compiling bench/{name}.cpp")
            subprocess.run([compiler, "-O2", "-std=c++20", "-Wall", "-Wextra", "-Werror", source,
                            "-o", target], check=True)
        paths[name] = target
    return paths


def install_peers(allowed):
    """Makes column, mlr and csvlook available; returns the set of peers that are there."""
    missing = [program for program in PEER_PACKAGES if shutil.which(program) is None]
    if missing and allowed:
        packages = sorted({PEER_PACKAGES[program] for program in missing})
        if os.geteuid() != 0:
            log(f"bench: not root, cannot install {' '.join(packages)}")
        else:
            log(f"== apt-get install -y {' '.join(packages)}")
            quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
            if subprocess.run(["apt-get", "install", "-y", *packages], **quiet).returncode != 0:
                subprocess.run(["apt-get", "update"], **quiet)
                subprocess.run(["apt-get", "install", "-y", *packages], **quiet)
    return {program for program in PEER_PACKAGES if shutil.which(program) is not None}


# ---- inputs -------------------------------------------------------------------------------------

def read_meta(path):
    meta = {}
    with open(path) as file:
        for line in file:
            key, _, value = line.rstrip("\n").partition("=")
            meta[key] = value
    meta["records"] = int(meta["records"])
    meta["fields"] = int(meta["fields"])
    meta["bytes"] = int(meta["bytes"])
    meta["output_size"] = int(meta["output_size"])
    meta["widths"] = [int(width) for width in meta["widths"].split(",")]
    return meta


@functools.cache
def generator_hash():
    with open(os.path.join(BENCH, "gen.cpp"), "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()[:16]


def make_input(helpers, work, shape, mb, seed):
    """Writes the input once and reuses it while gen.cpp and the arguments are unchanged: the
    .meta file records the hash of the generator's source."""
    data = os.path.join(work, "data")
    os.makedirs(data, exist_ok=True)
    stem = os.path.join(data, f"{shape}-{mb}MB-seed{seed}")
    input_path = f"{stem}.{SHAPES[shape][0]}"
    meta_path = f"{stem}.meta"
    source = generator_hash()
    if os.path.exists(input_path) and os.path.exists(meta_path):
        meta = read_meta(meta_path)
        if meta.get("source") == source and os.path.getsize(input_path) == meta["bytes"]:
            return input_path, meta_path, meta
    log(f"== generating {shape} {size_label(mb)}")
    subprocess.run([helpers["gen"], "write", shape, str(mb * MB), str(seed), input_path, meta_path],
                   check=True)
    with open(meta_path, "a") as file:
        file.write(f"source={source}\n")
    return input_path, meta_path, read_meta(meta_path)


# ---- running ------------------------------------------------------------------------------------

@dataclass
class Run:
    wall: float  # seconds
    rss_kb: int
    status: int
    timed_out: bool
    memory_out: bool


@dataclass
class Row:
    shape: str
    mb: int
    program: str
    runs: list = field(default_factory=list)
    note: str = ""      # "timeout", "exit 3", "not installed", ...
    check: str = ""     # "ok", "FAIL ..." or "" when nothing is checked
    input_bytes: int = 0
    ratio_floor: float = None
    ratio_write: float = None
    ratio_kolvo: float = None

    def good_runs(self):
        return [run for run in self.runs
                if not run.timed_out and not run.memory_out and run.status == 0]

    def median(self):
        good = self.good_runs()
        if not good or self.note:
            return None
        return statistics.median(run.wall for run in good)

    def peak_rss_mb(self):
        if not self.runs:
            return None
        return max(run.rss_kb for run in self.runs) / 1024


def launch(helpers, argv, timeout, stdout_path, stderr_path, pipes=()):
    """pipes: launch's --pipe-in FILE and --pipe-out options, as a list."""
    result = subprocess.run([helpers["launch"], *pipes, str(int(timeout * 1000)),
                             str(MEMORY_LIMIT_KB), stdout_path, stderr_path, *argv],
                            stdout=subprocess.PIPE, text=True, check=True, cwd=WORK,
                            env=dict(os.environ, TMPDIR=WORK))
    values = dict(item.split("=") for item in result.stdout.split())
    return Run(int(values["wall_ns"]) / 1e9, int(values["maxrss_kb"]), int(values["status"]),
               values["timeout"] == "1", values["memout"] == "1")


def remove(path):
    if os.path.exists(path):
        os.remove(path)


def measure(helpers, row, argv, runs, budget, timeout, output_path, stdout_path, after_first=None,
            pipes=(), stderr_path=None):
    """Runs argv in the work directory up to runs times, stopping once budget seconds were spent;
    the output file is removed before every run so that each one creates it anew."""
    spent = 0.0
    for number in range(1, runs + 1):
        remove(output_path)
        run = launch(helpers, argv, timeout, stdout_path, stderr_path or stdout_path + ".err",
                     pipes)
        row.runs.append(run)
        if run.memory_out:
            row.note = "memory limit"
            log(f"   {row.program:<16} run {number}/{runs}  killed above "
                f"{MEMORY_LIMIT_KB / 1024 / 1024:.1f} GiB resident")
            break
        if run.timed_out:
            row.note = "timeout"
            log(f"   {row.program:<16} run {number}/{runs}  timeout after {timeout:.0f} s")
            break
        log(f"   {row.program:<16} run {number}/{runs}  {run.wall:8.2f} s  "
            f"{run.rss_kb / 1024:8.1f} MB" + ("" if run.status == 0 else f"  exit {run.status}"))
        if run.status != 0:
            row.note = f"exit {run.status}"
            break
        if number == 1 and after_first is not None:
            after_first()
        spent += run.wall
        if spent >= budget:
            break
    remove(output_path)


def check_report(stdout_path, meta, full):
    """Checks the counts and widths that Kolvo prints against the generator's."""
    with open(stdout_path, "rb") as file:
        text = file.read().decode("latin-1")
    records = re.search(r"Number of Records : (\d+)", text)
    fields = re.search(r"Number of Fields  : (\d+)  \(([^)]*)\)", text)
    if not records or not fields:
        return "FAIL: no measurement report"
    if int(records.group(1)) != meta["records"]:
        return f"FAIL: {records.group(1)} records measured, {meta['records']} expected"
    widths = [int(width) for width in fields.group(2).split(",")] if fields.group(2) else []
    if int(fields.group(1)) != meta["fields"] or widths != meta["widths"]:
        return "FAIL: field count or widths differ from the generator's"
    if full:
        created = re.search(r"Records Created   : (\d+)", text)
        if not created or int(created.group(1)) != meta["records"]:
            return "FAIL: records created missing or wrong"
    return "ok"


def check_output(helpers, shape, mb, seed, meta_path, meta, output_path, end="crlf",
                 align="left"):
    size = os.path.getsize(output_path) if os.path.exists(output_path) else -1
    # The meta's size counts CR LF after every record.
    expected = meta["output_size"] - meta["records"] * (2 - {"crlf": 2, "lf": 1, "none": 0}[end])
    if size != expected:
        return f"FAIL: output {size} bytes, {expected} expected"
    result = subprocess.run([helpers["gen"], "check", shape, str(mb * MB), str(seed), meta_path,
                             output_path, end, align], stdout=subprocess.PIPE, text=True)
    if result.returncode != 0:
        log(result.stdout)
        return "FAIL: " + result.stdout.splitlines()[0].removeprefix("check: ")
    return "ok"


def peer_command(program, shape, input_path):
    delimiter = SHAPES[shape][1]
    tab = delimiter == "\t"
    if program == "column":
        return ["column", "-t", "-s", delimiter, input_path]
    if program == "mlr":
        if tab:
            return ["mlr", "--itsv", "--implicit-tsv-header", "--headerless-tsv-output", "--opprint",
                    "cat", input_path]
        return ["mlr", "--icsv", "--implicit-csv-header", "--headerless-csv-output", "--opprint",
                "cat", input_path]
    return ["csvlook", "-H", *(["-t"] if tab else []), input_path]


def bench_input(arguments, helpers, kolvo, peers, shape, mb):
    input_path, meta_path, meta = make_input(helpers, arguments.work, shape, mb, arguments.seed)
    log(f"== {shape} {size_label(mb)}: {meta['bytes']:,} bytes, {meta['records']:,} records, "
        f"{meta['fields']} fields, expected output {meta['output_size']:,} bytes")
    scratch = os.path.join(arguments.work, "out")
    os.makedirs(scratch, exist_ok=True)
    output_path = os.path.join(scratch, f"{shape}-{mb}.out")
    stdout_path = os.path.join(scratch, f"{shape}-{mb}.stdout")
    delimiter_option = SHAPES[shape][2]
    # The programs get paths relative to the work directory: Kolvo takes an argument that begins
    # with "/" for an option, as it does on Windows.
    input_arg = os.path.relpath(input_path, arguments.work)
    output_arg = os.path.relpath(output_path, arguments.work)
    rows = []

    def new_row(program):
        row = Row(shape, mb, program, input_bytes=meta["bytes"])
        rows.append(row)
        return row

    floor = new_row("floor")
    measure(helpers, floor, [helpers["floor"], input_arg, output_arg, str(meta["output_size"])],
            arguments.runs, arguments.budget, arguments.kolvo_timeout, output_path, stdout_path)
    floor_write = new_row("floor write-once")
    measure(helpers, floor_write,
            [helpers["floor"], "-w", output_arg, str(meta["output_size"])], arguments.runs,
            arguments.budget, arguments.kolvo_timeout, output_path, stdout_path)
    floor_once = new_row("floor read-once")
    measure(helpers, floor_once, [helpers["floor"], "-p", input_arg], arguments.runs,
            arguments.budget, arguments.kolvo_timeout, output_path, stdout_path)

    full = new_row("kolvo")

    def check_full():
        full.check = check_output(helpers, shape, mb, arguments.seed, meta_path, meta, output_path)
        if full.check == "ok":
            full.check = check_report(stdout_path, meta, True)

    measure(helpers, full, [kolvo, input_arg, output_arg, delimiter_option, "-w"], arguments.runs,
            arguments.budget, arguments.kolvo_timeout, output_path, stdout_path, check_full)

    parse = new_row("kolvo -p")
    measure(helpers, parse, [kolvo, input_arg, "-p", delimiter_option], arguments.runs,
            arguments.budget, arguments.kolvo_timeout, output_path, stdout_path,
            lambda: setattr(parse, "check", check_report(stdout_path, meta, False)))

    if arguments.layout:
        # The layout of the input's own widths: the run held to it must give the same output and
        # report, and should take the same time.
        layout_path = os.path.join(scratch, f"{shape}-{mb}.layout")
        with open(layout_path, "w", newline="") as file:
            file.write("column,start,length\r\n")
            start = 0
            for number, width in enumerate(meta["widths"], 1):
                file.write(f"field{number},{start},{width}\r\n")
                start += width
        layout_arg = os.path.relpath(layout_path, arguments.work)
        held = new_row("kolvo --layout")

        def check_held():
            held.check = check_output(helpers, shape, mb, arguments.seed, meta_path, meta,
                                      output_path)
            if held.check == "ok":
                held.check = check_report(stdout_path, meta, True)

        measure(helpers, held,
                [kolvo, input_arg, output_arg, delimiter_option, "-w", "--layout", layout_arg],
                arguments.runs, arguments.budget, arguments.kolvo_timeout, output_path,
                stdout_path, check_held)
        held_parse = new_row("kolvo -p --layout")
        measure(helpers, held_parse,
                [kolvo, input_arg, "-p", delimiter_option, "--layout", layout_arg], arguments.runs,
                arguments.budget, arguments.kolvo_timeout, output_path, stdout_path,
                lambda: setattr(held_parse, "check", check_report(stdout_path, meta, False)))
        remove(layout_path)

    if arguments.format:
        # The record format: LF record ends, and every column right-aligned and zero-filled (a
        # layout of the input's own widths), each checked byte for byte.
        lf = new_row("kolvo --record-end lf")

        def check_lf():
            lf.check = check_output(helpers, shape, mb, arguments.seed, meta_path, meta,
                                    output_path, "lf")
            if lf.check == "ok":
                lf.check = check_report(stdout_path, meta, True)

        measure(helpers, lf,
                [kolvo, input_arg, output_arg, delimiter_option, "-w", "--record-end", "lf"],
                arguments.runs, arguments.budget, arguments.kolvo_timeout, output_path,
                stdout_path, check_lf)
        zeros_path = os.path.join(scratch, f"{shape}-{mb}-zeros.layout")
        with open(zeros_path, "w", newline="") as file:
            file.write("column,start,length,align,fill\r\n")
            start = 0
            for number, width in enumerate(meta["widths"], 1):
                file.write(f"field{number},{start},{width},right,0\r\n")
                start += width
        zeros = new_row("kolvo --layout right0")

        def check_zeros():
            zeros.check = check_output(helpers, shape, mb, arguments.seed, meta_path, meta,
                                       output_path, "crlf", "right0")
            if zeros.check == "ok":
                zeros.check = check_report(stdout_path, meta, True)

        measure(helpers, zeros,
                [kolvo, input_arg, output_arg, delimiter_option, "-w", "--layout",
                 os.path.relpath(zeros_path, arguments.work)],
                arguments.runs, arguments.budget, arguments.kolvo_timeout, output_path,
                stdout_path, check_zeros)
        remove(zeros_path)

    if arguments.pipes:
        # The same conversion in a pipeline: `cat IN | kolvo - OUT` copies the input to a
        # temporary file in the work directory while it measures; `kolvo IN - | cat > OUT` writes
        # to a pipe, the console going to standard error. cp gives the cost of writing the input
        # once more, which the copy should not much exceed.
        copy_path = os.path.join(scratch, f"{shape}-{mb}.copy")
        copied = new_row("cp input")
        measure(helpers, copied, ["cp", input_arg, os.path.relpath(copy_path, arguments.work)],
                arguments.runs, arguments.budget, arguments.kolvo_timeout, copy_path, stdout_path)
        piped_in = new_row("kolvo pipe in")

        def check_piped(row):
            row.check = check_output(helpers, shape, mb, arguments.seed, meta_path, meta,
                                     output_path)
            if row.check == "ok":
                row.check = check_report(stdout_path, meta, True)

        measure(helpers, piped_in, [kolvo, "-", output_arg, delimiter_option, "-w"],
                arguments.runs, arguments.budget, arguments.kolvo_timeout, output_path,
                stdout_path, lambda: check_piped(piped_in), pipes=["--pipe-in", input_arg])
        # Parse-only from the pipe needs no copy: with the two rows above it shows what the copy
        # itself costs, apart from the measuring pass that a pipe leaves to one thread.
        piped_parse = new_row("kolvo pipe in -p")
        measure(helpers, piped_parse, [kolvo, "-", "-p", delimiter_option], arguments.runs,
                arguments.budget, arguments.kolvo_timeout, output_path, stdout_path,
                lambda: setattr(piped_parse, "check", check_report(stdout_path, meta, False)),
                pipes=["--pipe-in", input_arg])
        piped_out = new_row("kolvo pipe out")
        measure(helpers, piped_out, [kolvo, input_arg, "-", delimiter_option], arguments.runs,
                arguments.budget, arguments.kolvo_timeout, output_path, output_arg,
                lambda: check_piped(piped_out), pipes=["--pipe-out"], stderr_path=stdout_path)

    if not arguments.no_peers:
        for program in PEER_PACKAGES:
            if program == "csvlook" and mb > CSVLOOK_MAX_MB:
                continue
            row = new_row(program)
            if program not in peers:
                row.note = "not installed"
                continue
            measure(helpers, row, peer_command(program, shape, input_arg), arguments.peer_runs,
                    arguments.budget, arguments.timeout, output_path, output_path)
            remove(output_path + ".err")

    for row in rows:
        reference = {"kolvo": floor, "kolvo -p": floor_once, "kolvo --layout": floor,
                     "kolvo -p --layout": floor_once, "kolvo --record-end lf": floor,
                     "kolvo --layout right0": floor, "kolvo pipe in": floor,
                     "kolvo pipe in -p": floor_once, "kolvo pipe out": floor}.get(row.program)
        if reference is not None and row.median() and reference.median():
            row.ratio_floor = row.median() / reference.median()
        if row.program in ("kolvo", "kolvo --layout") and row.median() and floor_write.median():
            row.ratio_write = row.median() / floor_write.median()
        if not row.program.startswith(("floor", "kolvo")) and row.median() and full.median():
            row.ratio_kolvo = row.median() / full.median()
    return rows


# ---- the table ----------------------------------------------------------------------------------

HEADER = ["shape", "size", "program", "runs", "median s", "min–max s", "input MB/s", "× floor",
          "× write", "× kolvo", "peak RSS MB", "check"]


def table_cells(row, timeout):
    median = row.median()
    good = row.good_runs()
    if row.note == "timeout":
        time_cell = f"timeout (>{timeout:.0f} s)"
    elif row.note == "memory limit":
        time_cell = f"memory (>{MEMORY_LIMIT_KB / 1024 / 1024:.1f} GiB)"
    elif row.note:
        time_cell = row.note
    else:
        time_cell = f"{median:.3f}"
    spread = f"{min(r.wall for r in good):.3f}–{max(r.wall for r in good):.3f}" \
        if len(good) > 1 and not row.note else ""
    rss = row.peak_rss_mb()
    return [
        row.shape,
        size_label(row.mb),
        row.program,
        str(len(row.runs)) if row.runs else "",
        time_cell,
        spread,
        f"{row.input_bytes / MB / median:.1f}" if median else "",
        f"{row.ratio_floor:.1f}" if row.ratio_floor else "",
        f"{row.ratio_write:.1f}" if row.ratio_write else "",
        f"{row.ratio_kolvo:.2f}" if row.ratio_kolvo else "",
        f"{rss:.1f}" if rss is not None else "",
        row.check,
    ]


def render(rows, arguments, markdown):
    cells = [table_cells(row, arguments.kolvo_timeout if row.program.startswith(("floor", "kolvo"))
                         else arguments.timeout) for row in rows]
    if markdown:
        right = {3, 4, 6, 7, 8, 9, 10}
        lines = ["| " + " | ".join(HEADER) + " |",
                 "|" + "|".join("---:" if i in right else "---" for i in range(len(HEADER))) + "|"]
        lines += ["| " + " | ".join(row) + " |" for row in cells]
        return "\n".join(lines) + "\n"
    widths = [max(len(HEADER[i]), *(len(row[i]) for row in cells)) for i in range(len(HEADER))]
    lines = ["  ".join(HEADER[i].ljust(widths[i]) for i in range(len(HEADER))).rstrip()]
    previous = None
    for row, line in zip(rows, cells):
        if previous is not None and (row.shape, row.mb) != previous:
            lines.append("")
        previous = (row.shape, row.mb)
        lines.append("  ".join(line[i].ljust(widths[i]) for i in range(len(HEADER))).rstrip())
    return "\n".join(lines) + "\n"


def kolvo_identity(path):
    with open(path, "rb") as file:
        digest = hashlib.sha256(file.read()).hexdigest()[:12]
    built = datetime.datetime.fromtimestamp(os.path.getmtime(path))
    return f"{os.path.relpath(path, ROOT)}, built {built:%Y-%m-%d %H:%M}, sha256 {digest}"


def first_line(command):
    try:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return result.stdout.strip().splitlines()[0]
    except (OSError, IndexError):
        return "not available"


def machine_description(peers):
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as file:
            for line in file:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = ""
    try:
        with open("/proc/meminfo") as file:
            kb = int(file.readline().split()[1])
            memory = f", {kb / 1024 / 1024:.0f} GiB RAM"
    except (OSError, ValueError, IndexError):
        pass
    lines = [f"- machine: {os.cpu_count()} cores (nproc), {cpu}{memory}, {os.uname().sysname} "
             f"{os.uname().release}"]
    versions = {"column": ["column", "--version"], "mlr": ["mlr", "--version"],
                "csvlook": ["csvlook", "--version"]}
    tools = [first_line(versions[program]) for program in PEER_PACKAGES if program in peers]
    if tools:
        lines.append("- peers: " + "; ".join(tools))
    return "\n".join(lines)


def main():
    global WORK, MEMORY_LIMIT_KB
    arguments = parse_arguments()
    os.makedirs(arguments.work, exist_ok=True)
    WORK = arguments.work
    MEMORY_LIMIT_KB = int(arguments.memory_limit * 1024 * 1024)
    started = datetime.datetime.now()
    if arguments.kolvo:
        kolvo = os.path.abspath(arguments.kolvo)
    elif arguments.no_build:
        kolvo = os.path.join(ROOT, "build", "release", "kolvo")
    else:
        kolvo = build_kolvo()
    if not os.access(kolvo, os.X_OK):
        sys.exit(f"bench: no Kolvo binary at {kolvo}")
    helpers = build_helpers(arguments.work)
    kolvo_label = kolvo_identity(kolvo)
    # Time a copy, so that a rebuild of build/release while the benchmark runs changes nothing.
    copy = os.path.join(arguments.work, "bin", "kolvo")
    shutil.copy2(kolvo, copy)
    kolvo = copy
    peers = set() if arguments.no_peers else install_peers(not arguments.no_install)

    rows = []
    for mb in arguments.sizes:
        for shape in arguments.shapes:
            rows += bench_input(arguments, helpers, kolvo, peers, shape, mb)
    if arguments.clean:
        shutil.rmtree(os.path.join(arguments.work, "data"), ignore_errors=True)

    elapsed = datetime.datetime.now() - started
    command = "bench/run.sh " + " ".join(sys.argv[1:])
    text = render(rows, arguments, markdown=False)
    print()
    print(text, end="")
    print(f"\n{len(rows)} rows in {elapsed.total_seconds():.0f} s; table written to "
          f"{arguments.markdown}")
    with open(arguments.markdown, "w") as file:
        file.write(f"Command: `{command.strip()}`\n\n")
        file.write(f"- date: {started:%Y-%m-%d %H:%M}\n")
        file.write(f"- kolvo: {kolvo_label}\n")
        file.write(machine_description(peers) + "\n")
        file.write(f"- runs: up to {arguments.runs} (Kolvo, floor) and {arguments.peer_runs} "
                   f"(peers), {arguments.budget:.0f} s budget per program and input, "
                   f"timeout {arguments.timeout:.0f} s (peers), memory limit "
                   f"{arguments.memory_limit:.1f} GiB; "
                   f"seed {arguments.seed}; page cache warm\n\n")
        file.write(render(rows, arguments, markdown=True))
    failed = [row for row in rows if row.check.startswith("FAIL") or
              (row.program.startswith("kolvo") and row.note)]
    if failed:
        print("bench: Kolvo failed a check or a run:", ", ".join(
            f"{row.shape} {size_label(row.mb)} {row.program}: {row.check or row.note}"
            for row in failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
