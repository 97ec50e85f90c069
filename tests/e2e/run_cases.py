#!/usr/bin/env python3
"""Runs the built Kolvo program as a user would, once per case, and checks what it leaves behind.

Each case runs in a fresh temporary directory as the current directory, with standard input from
/dev/null and no controlling terminal, so that a question is answered by the program's no-console
rule. A case passes when the console text (standard output, with the time value replaced), the exit
status and every file in the directory afterwards are exactly as the case says, and nothing was
written to standard error.

The case format is described in tests/e2e/README.md. Standard library only.
"""

import argparse
import difflib
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile

try:
    import resource  # POSIX only: the file-size limit of a case
except ImportError:
    resource = None

PLATFORMS = ("posix", "windows")
TIME_LINE = re.compile(rb"Time Taken        : (?:\d+ ms\n|\d+\.\d\ds\n|\d+s\n\n|\d+m \d+s\n)")
TIME_PLACEHOLDER = b"Time Taken        : <time>\n"
RUN_TIMEOUT_SECONDS = 30
AFTER_WORDS = ("missing", "unchanged", "dir", "fifo")


class CaseFileError(Exception):
    pass


# ----------------------------------------------------------------------------------------------
# Reading case files


def parse_items(text, where):
    """Splits a content value into (kind, value, platform) items, kind being bytes, ref, path or
    word; platform is None here and set by a tagged content line."""
    items = []
    i = 0
    while i < len(text):
        c = text[i]
        if c in " \t":
            i += 1
        elif c == '"':
            data, i = parse_literal(text, i + 1, where)
            m = re.compile(r"\s*\*\s*(\d+)").match(text, i)
            if m:
                data *= int(m.group(1))
                i = m.end()
            items.append(("bytes", data, None))
        elif c == "@":
            m = re.compile(r"@([A-Za-z0-9_-]+)").match(text, i)
            if not m:
                raise CaseFileError(f"{where}: bad reference")
            items.append(("ref", m.group(1), None))
            i = m.end()
        elif c == "<":
            end = text.find(">", i)
            if end < 0:
                raise CaseFileError(f"{where}: unclosed <path>")
            items.append(("path", text[i + 1:end], None))
            i = end + 1
        else:
            m = re.compile(r"[A-Za-z]+").match(text, i)
            if not m:
                raise CaseFileError(f"{where}: unexpected {text[i:]!r}")
            items.append(("word", m.group(0), None))
            i = m.end()
    return items


ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0", "\\": b"\\", '"': b'"'}


def parse_literal(text, i, where):
    """Reads a double-quoted byte literal starting after its opening quote."""
    out = bytearray()
    while True:
        if i >= len(text):
            raise CaseFileError(f"{where}: unclosed literal")
        c = text[i]
        if c == '"':
            return bytes(out), i + 1
        if c == "\\":
            e = text[i + 1:i + 2]
            if e == "x":
                try:
                    out.append(int(text[i + 2:i + 4], 16))
                except ValueError:
                    raise CaseFileError(f"{where}: bad \\x escape") from None
                i += 4
                continue
            if e not in ESCAPES:
                raise CaseFileError(f"{where}: unknown escape \\{e}")
            out += ESCAPES[e]
            i += 2
            continue
        out += c.encode("latin-1")
        i += 1


class CaseFile:
    """The cases and text definitions of one file, with the platform variants still in place."""

    def __init__(self, path, texts=None):
        self.path = path
        self.texts = texts if texts is not None else {}
        self.cases = []
        self._read(path)

    def _read(self, path):
        with open(path, encoding="latin-1") as f:
            lines = f.read().splitlines()
        current = None  # the directive collecting continuation lines
        case = None
        for number, line in enumerate(lines, 1):
            where = f"{path}:{number}"
            stripped = line.strip()
            if not stripped or stripped.startswith("#"):
                continue
            tag = None
            m = re.match(r"\[(\w+)\]\s*", stripped)
            if m:
                tag = m.group(1)
                if tag not in PLATFORMS:
                    raise CaseFileError(f"{where}: unknown platform [{tag}]")
                stripped = stripped[m.end():]
            if stripped[:1] in ('"', "@", "<"):
                # A content line continues the directive above; a tag limits it to one platform.
                if current is None:
                    raise CaseFileError(f"{where}: content outside a directive")
                current["items"] += [(k, v, tag) for k, v, _ in parse_items(stripped, where)]
                continue
            head, colon, rest = stripped.partition(":")
            if not colon:
                raise CaseFileError(f"{where}: expected 'key: value'")
            key, _, operand = head.strip().partition(" ")
            operand = operand.strip()
            rest = rest.strip()
            directive = {"key": key, "tag": tag, "where": where, "value": rest, "items": []}
            if operand:
                words = shlex.split(operand)
                if len(words) != 1:
                    raise CaseFileError(f"{where}: expected one name before ':'")
                directive["name"] = words[0]
            current = None
            if key == "use":
                included = os.path.join(os.path.dirname(path), rest)
                self.texts.update(CaseFile(included, self.texts).texts)
            elif key == "text":
                directive["items"] = parse_items(rest, where)
                self.texts[directive.get("name")] = directive
                current = directive
            elif key == "case":
                case = {"title": rest, "where": where, "directives": []}
                self.cases.append(case)
            elif case is None:
                raise CaseFileError(f"{where}: '{key}' before the first case")
            elif key in ("file", "after", "console"):
                directive["items"] = parse_items(rest, where)
                case["directives"].append(directive)
                current = directive
            elif key in ("args", "status", "platforms", "mkdir", "fifo", "link",
                         "file-size-limit", "stdout"):
                case["directives"].append(directive)
            else:
                raise CaseFileError(f"{where}: unknown key '{key}'")

    def content(self, items, where, platform, depth=0):
        """The bytes of a content value on the given platform."""
        out = bytearray()
        for kind, value, tag in items:
            if tag not in (None, platform):
                continue
            if kind == "bytes":
                out += value
            elif kind == "ref":
                if value not in self.texts or depth > 20:
                    raise CaseFileError(f"{where}: unknown text @{value}")
                text = self.texts[value]
                out += self.content(text["items"], text["where"], platform, depth + 1)
            elif kind == "path":
                with open(os.path.join(os.path.dirname(self.path), value), "rb") as f:
                    out += f.read()
            else:
                raise CaseFileError(f"{where}: '{value}' is no content here")
        return bytes(out)


class Case:
    """One case resolved for one platform."""

    def __init__(self, case_file, raw, platform):
        self.title = raw["title"]
        self.where = raw["where"]
        self.platforms = PLATFORMS
        self.args = []
        self.status = None
        self.console = None
        self.file_size_limit = None
        self.stdout_full = False  # standard output to a full device: the console is lost
        self.setup = []  # ("mkdir"|"file"|"link"|"fifo", name, data)
        self.after = {}  # name -> ("file", bytes) | ("missing",) | ("unchanged",) | ("fifo",) | ...
        chosen = {}
        # A directive tagged with the platform replaces the untagged one of the same key and name.
        for d in raw["directives"]:
            if d["tag"] not in (None, platform):
                continue
            slot = (d["key"], d.get("name"), d["value"] if d["key"] in ("mkdir", "fifo") else "")
            if d["tag"] is None and slot in chosen and chosen[slot]["tag"] is not None:
                continue
            chosen[slot] = d
        for d in chosen.values():
            key, where = d["key"], d["where"]
            words = [v for k, v, _ in d["items"] if k == "word"]
            if words and key != "after":
                raise CaseFileError(f"{where}: '{words[0]}' is no content")
            content = None if words else case_file.content(d["items"], where, platform)
            if key == "platforms":
                self.platforms = tuple(d["value"].split())
            elif key == "args":
                self.args = shlex.split(d["value"])
            elif key == "status":
                self.status = int(d["value"])
            elif key == "file-size-limit":
                self.file_size_limit = int(d["value"])
            elif key == "stdout":
                if d["value"] != "full":
                    raise CaseFileError(f"{where}: stdout takes only 'full'")
                self.stdout_full = True
            elif key == "console":
                self.console = content
            elif key == "mkdir":
                self.setup += [("mkdir", name, None) for name in shlex.split(d["value"])]
            elif key == "fifo":
                self.setup += [("fifo", name, None) for name in shlex.split(d["value"])]
            elif key == "link":
                self.setup.append(("link", d["name"], d["value"]))
            elif key == "file":
                self.setup.append(("file", d["name"], content))
            elif key == "after":
                if not words:
                    self.after[d["name"]] = ("file", content)
                elif len(d["items"]) == 1 and words[0] in AFTER_WORDS:
                    self.after[d["name"]] = (words[0],)
                else:
                    raise CaseFileError(f"{where}: expected content or one of "
                                        + ", ".join(AFTER_WORDS))
        if self.status is None or self.console is None:
            raise CaseFileError(f"{self.where}: a case needs a status and a console text")
        order = {"mkdir": 0, "file": 1, "link": 2, "fifo": 3}
        self.setup.sort(key=lambda step: order[step[0]])


# ----------------------------------------------------------------------------------------------
# Running a case


def snapshot(root):
    """Every entry below root: relative path -> ("dir",) | ("file", bytes) | ("fifo",) | ..."""
    tree = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            mode = os.lstat(full).st_mode
            if stat.S_ISLNK(mode):
                tree[rel] = ("link", os.readlink(full))
            elif stat.S_ISDIR(mode):
                tree[rel] = ("dir",)
            elif stat.S_ISREG(mode):
                with open(full, "rb") as f:
                    tree[rel] = ("file", f.read())
            elif stat.S_ISFIFO(mode):
                tree[rel] = ("fifo",)
            else:
                tree[rel] = ("other",)
    return tree


def set_up(case, root):
    for kind, name, data in case.setup:
        path = os.path.join(root, name)
        parent = os.path.dirname(path)
        if kind != "mkdir":
            os.makedirs(parent, exist_ok=True)
        if kind == "mkdir":
            os.makedirs(path, exist_ok=True)
        elif kind == "file":
            with open(path, "wb") as f:
                f.write(data)
        elif kind == "link":
            os.link(os.path.join(root, data), path)
        elif kind == "fifo":
            os.mkfifo(path)


def expected_tree(before, after):
    tree = dict(before)
    for name, want in after.items():
        if want[0] == "missing":
            tree.pop(name, None)
        elif want[0] == "unchanged":
            if name not in before:
                raise CaseFileError(f"'{name}' cannot stay unchanged: it is not there before")
        else:
            tree[name] = want
    return tree


def describe(entry):
    if entry is None:
        return "nothing"
    if entry[0] == "file":
        data = entry[1]
        shown = data if len(data) <= 200 else data[:120] + b" ... " + data[-40:]
        return f"a file of {len(data)} bytes: {shown!r}"
    if entry[0] == "link":
        return f"a symbolic link to {entry[1]!r}"
    return f"a {entry[0]}"


def compare_trees(want, got):
    problems = []
    for name in sorted(set(want) | set(got)):
        w, g = want.get(name), got.get(name)
        if w == g:
            continue
        problem = f"{name}: expected {describe(w)}\n    got {describe(g)}"
        if w and g and w[0] == g[0] == "file":
            a, b = w[1], g[1]
            first = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]),
                         min(len(a), len(b)))
            problem += (f"\n    first difference at byte {first}: expected "
                        f"{a[first:first + 16]!r}, got {b[first:first + 16]!r}")
        problems.append(problem)
    return problems


def console_diff(want, got):
    a = [repr(line) for line in want.splitlines(keepends=True)]
    b = [repr(line) for line in got.splitlines(keepends=True)]
    return "\n".join(difflib.unified_diff(a, b, "expected", "actual", lineterm=""))


def devnull_is_device():
    try:
        return stat.S_ISCHR(os.stat(os.devnull).st_mode)
    except OSError:
        return False


def run_case(case, options):
    """Returns a list of problems; empty when the case passed."""
    root = tempfile.mkdtemp(prefix="kolvo-e2e-")
    try:
        set_up(case, root)
        before = snapshot(root)
        # {dir} stands for the case's directory as an absolute path, in the arguments and in
        # the console text, so that cases can name files absolutely.
        # The case files are read as Latin-1, so an argument's characters are its bytes as
        # written (UTF-8 in the file stays UTF-8 on the command line).
        command = options.launcher + [options.program] + [
            a.replace("{dir}", root).encode("latin-1") for a in case.args]
        want_console = case.console.replace(b"{dir}", os.fsencode(root))
        limit = case.file_size_limit
        if limit is not None and resource is None:
            return ["a file-size limit needs a POSIX host"]
        if case.stdout_full and not os.path.exists("/dev/full"):
            return ["standard output to a full device needs /dev/full"]

        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        # Standard input is /dev/null; should the machine's /dev/null be no device (another
        # process broke it), an empty pipe gives the same end of input.
        null_input = os.name != "posix" or devnull_is_device()
        full = open("/dev/full", "wb") if case.stdout_full else None
        try:
            result = subprocess.run(command, cwd=root,
                                    stdin=subprocess.DEVNULL if null_input else None,
                                    input=None if null_input else b"",
                                    stdout=full if full else subprocess.PIPE,
                                    stderr=subprocess.PIPE,
                                    start_new_session=True, timeout=RUN_TIMEOUT_SECONDS,
                                    preexec_fn=limit_file_size if limit is not None else None)
        except subprocess.TimeoutExpired:
            return [f"no exit within {RUN_TIMEOUT_SECONDS} s (waiting for a key or a FIFO?)"]
        finally:
            if full:
                full.close()
        problems = []
        stdout = result.stdout or b""
        if options.platform == "windows":
            # A Windows console program's text for a file or a pipe ends its lines with CR LF:
            # every LF comes with a CR before it, which taken off again gives the text printed.
            if stdout.count(b"\n") != stdout.count(b"\r\n"):
                problems.append("a line end on the console without its CR")
            stdout = stdout.replace(b"\r\n", b"\n")
        console = TIME_LINE.sub(TIME_PLACEHOLDER, stdout)
        if result.returncode != case.status:
            problems.append(f"exit status: expected {case.status}, got {result.returncode}")
        if console != want_console:
            problems.append("console text differs:\n" + console_diff(want_console, console))
        if result.stderr and not options.ignore_stderr:
            problems.append(f"standard error is not empty: {result.stderr[:500]!r}")
        problems += compare_trees(expected_tree(before, case.after), snapshot(root))
        if problems:
            place = f"kept in {root}" if options.keep else "run with --keep to keep its directory"
            problems.insert(0, "command: " + shlex.join(os.fsdecode(a) for a in command) + f"\n    ({place})")
        return problems
    finally:
        if not options.keep:
            shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the Kolvo executable to run")
    parser.add_argument("--launcher", default="",
                        help="command that runs the program, e.g. wine (split like a shell)")
    parser.add_argument("--platform", choices=PLATFORMS, default="posix",
                        help="which variant of the expectations applies")
    parser.add_argument("--filter", default="", help="run only cases whose title contains this")
    parser.add_argument("--keep", action="store_true", help="keep the cases' directories")
    parser.add_argument("--ignore-stderr", action="store_true",
                        help="do not require standard error to stay empty (a launcher's noise)")
    parser.add_argument("case_files", nargs="+")
    options = parser.parse_args()
    options.program = os.path.abspath(options.program)
    options.launcher = shlex.split(options.launcher)

    failed = passed = skipped = 0
    for path in options.case_files:
        try:
            case_file = CaseFile(path)
            cases = [Case(case_file, raw, options.platform) for raw in case_file.cases]
        except (CaseFileError, OSError, ValueError) as error:
            print(f"FAIL {path}: {error}")
            failed += 1
            continue
        for case in cases:
            if options.filter not in case.title:
                continue
            if options.platform not in case.platforms:
                skipped += 1
                continue
            try:
                problems = run_case(case, options)
            except (CaseFileError, OSError) as error:
                problems = [str(error)]
            if problems:
                failed += 1
                print(f"FAIL {case.title} ({case.where})")
                for problem in problems:
                    print("    " + problem.replace("\n", "\n    "))
            else:
                passed += 1
                print(f"ok   {case.title}")
    print(f"{passed} passed, {failed} failed, {skipped} skipped ({options.platform})")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
