"""Drives a program on a pseudo-terminal, for the tests that type keys or read the screen.

One place for what every such test needs: the program started on a new pseudo-terminal that is its
controlling terminal (window size, environment, working directory, a hook for a test that builds
its own job-control shell or standard input in the child), the terminal's text read as it comes,
waits (until the terminal is quiet, until a text shows, until the program ends) bounded by
deadlines, keys typed whole or in timed chunks, the terminal's mode, the screen the text leaves,
and a clean close that never leaves a process behind.

The scripts import it from the folder above their own (`sys.path` is set at their top), so they
run the same from CTest and by hand, natively and under Wine.
"""

import os
import re
import select
import signal
import struct
import termios
import fcntl
import time
import traceback

# How long the terminal must stay silent before the program counts as waiting (for a key, for
# input). Long enough for Wine's console, which redraws the question's end a moment after it, and
# for a loaded machine; a test with a reason for another interval passes its own.
QUIET_SECONDS = 1.0
TIMEOUT_SECONDS = 60.0  # the default limit on a whole run
KEY_GAP_SECONDS = 0.15  # between the chunks of a split send: a lone ESC stands alone
POLL_SECONDS = 0.05


def available():
    """Whether a pseudo-terminal can be opened here (the tests skip, status 77, where not)."""
    try:
        master, slave = os.openpty()
    except OSError as error:
        return False, str(error)
    os.close(master)
    os.close(slave)
    return True, ""


class Terminal:
    """The program on a new pseudo-terminal. The test keeps the slave side open, so the terminal's
    mode can be read at any time (also after the program ended) and no read ends early with EIO.

    argv[0] is looked up in PATH unless it holds a slash. size: (rows, columns), or None for the
    size the system gives a new pseudo-terminal. env: the environment, or None for this one.
    separate_stderr: standard error goes to a pipe (`stderr`) instead of the terminal.
    child_setup(argv, cwd): runs in the child once the terminal is its controlling terminal and
    its standard descriptors, before the change of directory and the exec; it may end the child
    itself (a shell of the test's own)."""

    def __init__(self, argv, cwd=None, env=None, size=None, separate_stderr=False,
                 child_setup=None, timeout=TIMEOUT_SECONDS, quiet=QUIET_SECONDS):
        self.quiet = quiet
        self.deadline = time.monotonic() + timeout
        self.seen = bytearray()
        self.stderr = bytearray()
        self.status = None
        self.killed = False
        self.master, self.slave = os.openpty()
        if size is not None:
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], size[1], 0, 0))
        self.rows = size[0] if size is not None else None
        self.mode_before = termios.tcgetattr(self.slave)
        self._error_read, error_write = os.pipe() if separate_stderr else (None, None)
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.close(self.master)
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                if error_write is not None:
                    os.dup2(error_write, 2)
                if child_setup:
                    child_setup(argv, cwd)
                if cwd is not None:
                    os.chdir(cwd)
                if env is None:
                    os.execvp(argv[0], argv)
                os.execvpe(argv[0], argv, env)
            except BaseException:
                traceback.print_exc()
            finally:
                os._exit(127)
        if error_write is not None:
            os.close(error_write)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _until(self, timeout):
        if timeout is None:
            return self.deadline
        return time.monotonic() + timeout

    def read(self, wait=POLL_SECONDS):
        """Takes what the terminal (and the standard error pipe) holds, waiting up to wait seconds
        for it. Whether terminal text came."""
        sources = [self.master] + ([self._error_read] if self._error_read is not None else [])
        ready, _, _ = select.select(sources, [], [], wait)
        got = False
        for fd in ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # EIO: no writer left on the terminal
                continue
            if fd == self.master:
                self.seen += chunk
                got = got or bool(chunk)
            elif chunk:
                self.stderr += chunk
            else:
                os.close(self._error_read)
                self._error_read = None
        return got

    def ended(self):
        """Whether the program ended (its status is then in `status`)."""
        if self.status is None and not self.killed:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = os.waitstatus_to_exitcode(status)
        return self.status is not None or self.killed

    def wait_quiet(self, quiet=None, timeout=None):
        """Reads until the terminal has been silent for quiet seconds (the instance's interval by
        default). True once it was; False when the program ended or the deadline came first."""
        quiet = self.quiet if quiet is None else quiet
        deadline = self._until(timeout)
        last = time.monotonic()
        while True:
            if self.ended():
                return False
            now = time.monotonic()
            if now - last >= quiet:
                return True
            if now > deadline:
                return False
            if self.read(min(POLL_SECONDS, quiet)):
                last = time.monotonic()

    def wait_for(self, text, timeout=None):
        """Reads until text shows on the terminal; False when the program ended or the deadline
        came without it."""
        deadline = self._until(timeout)
        while text not in self.seen:
            if time.monotonic() > deadline or self.ended():
                self.read(0.1)
                return text in self.seen
            self.read()
        return True

    def wait_for_key_mode(self, timeout=5.0):
        """Waits (a bounded time) until the program took the terminal out of line mode: a key typed
        before that would be echoed by the terminal itself."""
        deadline = time.monotonic() + timeout
        while self.mode()[3] & termios.ICANON and time.monotonic() < deadline:
            time.sleep(0.01)

    def send(self, *chunks, gap=None):
        """Types the chunks one after another. With gap, each chunk goes gap seconds after the one
        before it (the first gap seconds from now), so that a terminal link's split reads are
        shown; the terminal is read meanwhile."""
        for chunk in chunks:
            if gap is not None:
                until = time.monotonic() + gap
                while (left := until - time.monotonic()) > 0:
                    self.read(min(POLL_SECONDS, left))
            os.write(self.master, chunk)

    def kill(self, sig):
        """Sends sig to the program, unless it ended (its process id may then be another's)."""
        if not self.ended():
            os.kill(self.pid, sig)

    def wait_exit(self, timeout=None):
        """Reads until the program ends, then what it left on the terminal. At the deadline it is
        killed: False."""
        deadline = self._until(timeout)
        while not self.ended():
            if time.monotonic() > deadline:
                self._kill_and_reap()
                return False
            self.read()
        while self.read(0.1):
            pass
        while self._error_read is not None and time.monotonic() < deadline:
            self.read(0.1)
        return True

    def mode(self):
        """The terminal's mode now (termios.tcgetattr)."""
        return termios.tcgetattr(self.slave)

    def text(self):
        """The terminal's text so far, with the terminal's CR LF line ends read as LF."""
        return bytes(self.seen).replace(b"\r\n", b"\n")

    def screen(self):
        return screen_of(self.seen, self.rows)

    def _kill_and_reap(self):
        if not self.ended():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.killed = True

    def close(self):
        """Kills the program if it still runs, and closes every descriptor of the terminal."""
        self._kill_and_reap()
        for fd in (self.master, self.slave, self._error_read):
            if fd is not None:
                os.close(fd)
        self.master = self.slave = self._error_read = None


CSI = re.compile(rb"\x1b\[([0-9;?]*)([@-~])")


def screen_of(data, rows=None):
    """What a terminal shows after data: LF starts the next line, CR goes to the first column, BS
    one column left (never past the first); of the control sequences the cursor moves (up, down,
    forward, back, to a column, to a place on a screen of rows lines) and the erases of a line or
    of the rest of the screen apply, the others (colours, the cursor shown or hidden) change
    nothing. Blanks at a line's end look like nothing."""
    lines = [bytearray()]
    row = column = top = 0
    at = 0
    while at < len(data):
        byte = data[at]
        if byte == 0x1B:
            sequence = CSI.match(data, at)
            if sequence is None:
                at += 2  # an escape sequence of one byte more: no cursor move
                continue
            at = sequence.end()
            parameters, final = sequence.group(1), sequence.group(2)
            if parameters.startswith(b"?"):
                continue
            numbers = [int(n) if n else 0 for n in parameters.split(b";")] if parameters else []
            count = max(1, numbers[0]) if numbers else 1
            if final == b"A":
                row = max(top, row - count)
            elif final == b"B":
                row += count
            elif final == b"C":
                column += count
            elif final == b"D":
                column = max(0, column - count)
            elif final == b"G":
                column = count - 1
            elif final in (b"H", b"f"):
                row = top + count - 1
                column = max(1, numbers[1] if len(numbers) > 1 else 1) - 1
            elif final in (b"K", b"J"):
                while len(lines) <= row:
                    lines.append(bytearray())
                mode = numbers[0] if numbers else 0
                line = lines[row]
                if mode == 0:  # from the cursor on
                    del line[column:]
                    if final == b"J":
                        del lines[row + 1 :]
                elif mode == 1:  # up to the cursor
                    line[: column + 1] = b" " * min(column + 1, len(line))
                elif final == b"K":  # the whole line
                    line.clear()
                else:  # the whole screen
                    del lines[top + 1 :]
                    lines[top].clear()
            while len(lines) <= row:
                lines.append(bytearray())
            continue
        at += 1
        if byte == 0x0A:
            row += 1
            column = 0
            if len(lines) <= row:
                lines.append(bytearray())
            if rows and row - top >= rows:
                top = row - rows + 1
        elif byte == 0x0D:
            column = 0
        elif byte == 0x08:
            column = max(0, column - 1)
        else:
            line = lines[row]
            if len(line) <= column:
                line.extend(b" " * (column + 1 - len(line)))
            line[column] = byte
            column += 1
    return b"\n".join(bytes(line).rstrip(b" ") for line in lines)
