"""Key input through a real controlling terminal: a pseudo-terminal whose session runs kelpview
as a job, the way a shell does, in the foreground or in the background."""
import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import termios
import time
import unittest

import kelp
import pictures

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "viewer"))
import test_window  # noqa: E402  (the Xvfb display and the window's environment)

ESC = b"\x1b"
BEL = b"\x07"
WIDTH, HEIGHT = 160, 120
BMP_SIZE = 1078 + WIDTH * HEIGHT


class Job:
    """kelpview started by a small shell on a fresh pseudo-terminal. The shell is the session
    leader with the terminal as its controlling terminal; kelpview runs in a process group of its
    own, made the terminal's foreground or left in the background, and writes to the terminal
    (output post-processing off, so the bytes arrive as written). The shell reports kelpview's
    process id, each stop and continue, and its end through a pipe."""

    def __init__(self, args, cwd, foreground=True, stdin=None, stdout=None, key_mode=False,
                 env=None):
        self.master, slave = kelp.open_terminal()
        attributes = termios.tcgetattr(slave)
        self.sane = termios.tcgetattr(slave)
        if key_mode:  # as another kelpview in the same terminal leaves it while it runs
            attributes[3] = (attributes[3] & ~(termios.ICANON | termios.ECHO)) | termios.ISIG
            attributes[6][termios.VMIN] = 1
            attributes[6][termios.VTIME] = 0
            termios.tcsetattr(slave, termios.TCSANOW, attributes)
        # Taken before the job starts: once it runs, it may have set its own mode already.
        self.before = termios.tcgetattr(slave)
        self.out_r = self.master
        self.info_r, info_w = os.pipe()
        self.output = b""
        self.events = []
        self.status = None
        self.shell = os.fork()
        if self.shell == 0:
            try:
                os.close(self.master)
                os.close(self.info_r)
                self._shell(args, cwd, foreground, slave, stdin, stdout, info_w,
                            env or kelp.host_env())
            finally:
                os._exit(127)
        self.slave = slave  # kept open so the terminal outlives the job for the last look
        os.close(info_w)
        self.pid = int(self._next_event(10).decode())

    @staticmethod
    def _shell(args, cwd, foreground, slave, stdin, stdout, info_w, env):
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # the shell hands the terminal over
        pid = os.fork()
        if pid == 0:
            os.setpgid(0, 0)
            if foreground:
                os.tcsetpgrp(slave, os.getpid())
            signal.signal(signal.SIGTTOU, signal.SIG_DFL)
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # as a shell starts its jobs
            os.dup2(stdin if stdin is not None else slave, 0)
            os.dup2(stdout if stdout is not None else slave, 1)
            os.dup2(slave, 2)
            os.chdir(cwd)
            os.execve(kelp.KELPVIEW, [kelp.KELPVIEW] + list(args), env)
        try:
            os.setpgid(pid, pid)  # as a shell does, from both sides, whichever runs first
        except PermissionError:
            pass  # the job has already made its group and run the program
        if foreground:
            os.tcsetpgrp(slave, pid)
        os.write(info_w, b"%d\n" % pid)
        while True:
            _, status = os.waitpid(pid, os.WUNTRACED | os.WCONTINUED)
            if os.WIFSTOPPED(status):
                os.write(info_w, b"stopped\n")
            elif os.WIFCONTINUED(status):
                os.write(info_w, b"continued\n")
            else:
                os.write(info_w, b"end %d\n" % os.waitstatus_to_exitcode(status))
                os._exit(0)

    def program_output(self):
        """What the job wrote without the diagnostics' lines: its standard error is this terminal
        too, and each diagnostic is a whole line of its own."""
        return re.sub(rb"(?m)^kelpview: [^\n]*\n", b"", self.output)

    def _pump(self, timeout):
        """Reads what is there within timeout seconds; false when nothing came."""
        fds = [fd for fd in (self.out_r, self.info_r) if fd is not None]
        if not fds:
            return False
        ready, _, _ = select.select(fds, [], [], timeout)
        for fd in ready:
            if fd == self.out_r:
                self.output += os.read(fd, 65536)
            else:
                data = os.read(fd, 65536)
                if data:
                    self._info = getattr(self, "_info", b"") + data
                else:
                    os.close(self.info_r)
                    self.info_r = None
        while b"\n" in getattr(self, "_info", b""):
            line, self._info = self._info.split(b"\n", 1)
            self.events.append(line)
            if line.startswith(b"end "):
                self.status = int(line[4:])
        return bool(ready)

    def _next_event(self, timeout):
        deadline = time.monotonic() + timeout
        seen = len(self.events)
        while len(self.events) == seen:
            left = deadline - time.monotonic()
            if left <= 0 or (not self._pump(left) and self.info_r is None):
                raise AssertionError("the shell reported nothing; output so far: %r" % self.output)
        return self.events[seen]

    def wait_for_output(self, count, timeout=30):
        """Waits until `count` lines were written (or the job ended)."""
        deadline = time.monotonic() + timeout
        while self.output.count(b"\n") < count and self.status is None:
            if time.monotonic() > deadline or b"stopped" in self.events:
                self.kill()
                raise AssertionError("no output within %ss: %r, %r" % (timeout, self.events, self.output))
            self._pump(0.2)

    def wait_event(self, name, timeout=30):
        deadline = time.monotonic() + timeout
        while name not in self.events:
            if time.monotonic() > deadline:
                raise AssertionError("no %r within %ss: %r" % (name, timeout, self.events))
            self._pump(0.2)

    def wait_for_bells(self, count, after="", timeout=30):
        """Waits until the count-th key wait has begun (each rings the bell first)."""
        deadline = time.monotonic() + timeout
        while self.output.count(BEL) < count:
            if self.status is not None or time.monotonic() > deadline:
                self.kill()
                raise AssertionError("key wait %d not reached %s: %r, %r"
                                     % (count, after, self.events, self.output[-200:]))
            self._pump(0.05)

    def stop(self):
        """Stops kelpview where it is (it cannot catch this stop), so that what is typed now
        waits in the terminal's input queue."""
        os.kill(self.pid, signal.SIGSTOP)
        self.wait_event(b"stopped")
        self.events.remove(b"stopped")

    def type(self, data):
        os.write(self.master, data)

    def attributes(self):
        return termios.tcgetattr(self.master)

    def finish(self, timeout=120):
        """Waits for the end; returns kelpview's exit status (negative: the signal it died of)."""
        deadline = time.monotonic() + timeout
        while self.status is None:
            if time.monotonic() > deadline:
                self.kill()
                raise AssertionError("the job did not end: %r, %r" % (self.events, self.output[-200:]))
            if b"stopped" in self.events:
                self.kill()
                raise AssertionError("kelpview was stopped: %r" % self.events)
            self._pump(0.2)
        os.waitpid(self.shell, 0)
        while self._pump(0.1):  # what the job wrote before its end
            pass
        self.restored = self.attributes()
        self.unread = self._unread_input()
        os.close(self.master)
        os.close(self.slave)
        return self.status

    def _unread_input(self):
        """What is left in the terminal's input queue for the shell to read next."""
        attributes = termios.tcgetattr(self.slave)
        attributes[3] &= ~termios.ICANON
        attributes[6][termios.VMIN] = 0
        attributes[6][termios.VTIME] = 0
        termios.tcsetattr(self.slave, termios.TCSANOW, attributes)
        return os.read(self.slave, 65536)

    def kill(self):
        """Ends the job and its shell (only these two processes of the test's own)."""
        for pid in (self.pid, self.shell):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


@kelp.linux_only("pseudo-terminals and signals")
class KeysFromTheTerminal(kelp.ScratchTest):

    COUNT = 400

    def setUp(self):
        super().setUp()
        self.sources = {}
        for i in range(self.COUNT):
            name = "P%03d.DGT" % i
            pixel_bytes = pictures.pixels(WIDTH, HEIGHT, seed=i)
            self.write(name, pictures.dgt(WIDTH, HEIGHT, pixel_bytes=pixel_bytes))
            self.sources["P%03d.bmp" % i] = pixel_bytes
        os.mkdir(self.path("out"))

    def written(self):
        return sorted(os.listdir(self.path("out")))

    def check_complete(self, names):
        """Every BMP written has its full size and the pixels of its picture."""
        for name in names:
            full = self.path("out", name)
            self.assertEqual(os.path.getsize(full), BMP_SIZE, name)
            size, pixel_list, _ = kelp.open_with_pil(full)
            self.assertEqual(size, (WIDTH, HEIGHT))
            self.assertEqual(bytes(pixel_list), self.sources[name], name)

    def batch_lines(self, count):
        return b"".join(b"P%03d.DGT\n" % i for i in range(count))

    def test_escape_ends_a_long_batch_after_a_complete_file(self):
        job = Job(["-c", "*.DGT", "out"], self.dir)
        before = job.before
        job.wait_for_output(4)  # the banner, its empty line and two files
        during = job.attributes()
        job.type(ESC)
        status = job.finish()
        self.assertEqual(status, 0)
        self.assertEqual(during[3] & (termios.ECHO | termios.ICANON), 0, "echo and lines off")
        self.assertTrue(during[3] & termios.ISIG, "the interrupt keys keep working")

        written = self.written()
        self.assertGreater(len(written), 0)
        self.assertLess(len(written), self.COUNT)
        self.check_complete(written)
        done = len(written)
        self.assertEqual(job.program_output(), kelp.BANNER + self.batch_lines(done - 1)
                         + b"P%03d.DGT" % (done - 1) + kelp.MSG_INTERRUPTED)
        self.assertEqual(job.restored, before)

    def test_keys_and_answers_typed_during_a_batch_do_not_stop_it(self):
        # Held after two files, so that all of it arrives during the batch: a terminal's
        # answers (as a printed name that queries the terminal brings), cursor and function
        # keys, Alt+letter. None is [ESC]: every file is converted.
        typed = (b"\x1b[>0;10;1c\x1bP>|XTerm(388)\x1b\\\x1b]11;rgb:0000/0000/0000\x1b\\"
                 b"\x1b[A\x1bOP\x1b[15~\x1bx\x1bS")
        job = Job(["-c", "*.DGT", "out"], self.dir)
        job.wait_for_output(4)
        job.stop()
        job.type(typed)
        os.kill(job.pid, signal.SIGCONT)
        self.assertEqual(job.finish(), 0)
        self.assertEqual(job.program_output(), kelp.BANNER + self.batch_lines(self.COUNT) + b"\n")
        self.assertEqual(len(self.written()), self.COUNT)
        self.assertEqual(job.restored, job.before)

    def test_terminal_is_put_back_on_signals(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=sig.name):
                job = Job(["-c", "*.DGT", "out"], self.dir)
                before = job.before
                job.wait_for_output(4)
                self.assertEqual(job.attributes()[3] & termios.ECHO, 0)
                os.kill(job.pid, sig)
                status = job.finish()
                self.assertEqual(status, -sig)
                self.assertEqual(job.restored, before)

    def test_terminal_is_put_back_when_the_output_pipe_closes(self):
        # kelpview -c *.DGT out | head: the reader is gone when the output is flushed.
        read_end, write_end = os.pipe()
        os.close(read_end)
        job = Job(["-c", "*.DGT", "out"], self.dir, stdout=write_end)
        os.close(write_end)
        before = job.before
        status = job.finish()
        self.assertEqual(status, -signal.SIGPIPE)
        self.assertEqual(job.restored, before)

    def test_a_run_beside_another_puts_back_what_the_terminal_was(self):
        # Another run had set the key mode when this one started, and puts the terminal back
        # while this one still runs: this run must not restore the other's mode at its end.
        job = Job(["-c", "*.DGT", "out"], self.dir, key_mode=True)
        job.wait_for_output(3)
        termios.tcsetattr(job.slave, termios.TCSANOW, job.sane)
        job.wait_for_output(job.output.count(b"\n") + 3)
        job.type(ESC)
        self.assertEqual(job.finish(), 0)
        self.assertEqual(job.restored, job.sane)

    def test_stop_and_continue(self):
        job = Job(["-c", "*.DGT", "out"], self.dir)
        before = job.before
        job.wait_for_output(4)
        os.kill(job.pid, signal.SIGTSTP)
        job.wait_event(b"stopped")
        self.assertEqual(job.attributes(), before, "put back while stopped")
        job.events.remove(b"stopped")
        os.kill(job.pid, signal.SIGCONT)
        job.wait_event(b"continued")
        seen = job.output.count(b"\n")
        job.wait_for_output(seen + 2)  # converts on after the continue
        self.assertEqual(job.attributes()[3] & termios.ECHO, 0, "the mode is back")
        job.type(ESC)
        self.assertEqual(job.finish(), 0)
        self.assertTrue(job.program_output().endswith(kelp.MSG_INTERRUPTED))
        self.assertEqual(job.restored, before)

    def test_a_background_job_is_never_stopped_and_reads_no_keys(self):
        job = Job(["-c", "*.DGT", "out"], self.dir, foreground=False)
        before = job.before
        job.wait_for_output(3)
        job.type(ESC)  # the foreground's key, not the job's
        self.assertEqual(job.finish(), 0)
        self.assertEqual(job.restored, before)
        self.assertEqual(len(self.written()), self.COUNT)
        echo = b"^["  # the terminal, still in its own mode, echoes the key
        self.assertEqual(job.program_output().replace(echo, b""),
                         kelp.BANNER + self.batch_lines(self.COUNT) + b"\n")

    def test_a_piped_standard_input_is_never_read(self):
        keys = ESC * 8 + b"sS\n"
        for terminal in (True, False):
            with self.subTest(controlling_terminal=terminal):
                for name in os.listdir(self.path("out")):
                    os.remove(self.path("out", name))
                read_end, write_end = os.pipe()
                os.write(write_end, keys)
                if terminal:
                    job = Job(["-c", "*.DGT", "out"], self.dir, stdin=read_end)
                    status, output = job.finish(), job.program_output()
                else:
                    output, _, status = kelp.run_full(["-c", "*.DGT", "out"], self.dir,
                                                      stdin=read_end, timeout=120)
                os.set_blocking(read_end, False)
                left = os.read(read_end, 100)
                os.close(read_end)
                os.close(write_end)
                self.assertEqual(status, 0)
                self.assertEqual(left, keys, "every byte is still in the pipe")
                self.assertEqual(len(self.written()), self.COUNT)
                self.assertEqual(output, kelp.BANNER + self.batch_lines(self.COUNT) + b"\n")


PAUSE = None  # in a list of writes: longer than a key's bytes may take to arrive

# Keys typed at the terminal during a key wait, each a list of writes; every one goes on to the
# next file. The cut ones arrive in two reads; the answers give no key, so a key follows them.
KEYS_THAT_GO_ON = [
    ("cursor up", [b"\x1b[A"]),
    ("cursor left, application mode", [b"\x1bOD"]),
    ("Ctrl+Right", [b"\x1b[1;5C"]),
    ("Home", [b"\x1b[H"]),
    ("End", [b"\x1b[F"]),
    ("Home, VT220", [b"\x1b[1~"]),
    ("End, VT220", [b"\x1b[4~"]),
    ("Insert", [b"\x1b[2~"]),
    ("Delete", [b"\x1b[3~"]),
    ("Page Up", [b"\x1b[5~"]),
    ("Page Down", [b"\x1b[6~"]),
    ("Shift+Insert, rxvt", [b"\x1b[2$"]),
    ("F1", [b"\x1bOP"]),
    ("F4, ending in S", [b"\x1bOS"]),
    ("F5", [b"\x1b[15~"]),
    ("F12", [b"\x1b[24~"]),
    ("Shift+F3", [b"\x1b[1;2R"]),
    ("F1, Linux console", [b"\x1b[[A"]),
    ("F5, Linux console", [b"\x1b[[E"]),
    ("keypad 0, application mode", [b"\x1bOp"]),
    ("keypad Enter, application mode", [b"\x1bOM"]),
    ("Alt+x", [b"\x1bx"]),
    ("Alt+s", [b"\x1bs"]),
    ("Alt+S", [b"\x1bS"]),
    ("Alt+Up", [b"\x1b\x1b[A"]),
    ("a UTF-8 character", ["é".encode()]),
    ("ESC cut from the rest of its key", [b"\x1b", b"[B"]),
    ("a key cut in its parameters", [b"\x1b[1;", b"5D"]),
    ("device attributes answer, then a key", [b"\x1b[>0;10;1c", PAUSE, b"x"]),
    ("colour answer (OSC ... ST), then a key", [b"\x1b]11;rgb:0000/0000/0000\x1b\\", PAUSE, b"x"]),
    ("colour answer with BEL, cut, then a key",
     [b"\x1b]11;rgb:0000/", b"0000/0000\x07", PAUSE, b"x"]),
    ("cursor position report, then a key", [b"\x1b[24;80R", PAUSE, b"x"]),
]


@unittest.skipUnless(all(shutil.which(tool) for tool in ("Xvfb", "xdotool")),
                     "Xvfb or xdotool missing: no window, so no key wait")
@kelp.linux_only("pseudo-terminals and the SDL2 window")
class KeysDuringAKeyWait(test_window.OnDisplay, kelp.ScratchTest):
    skip_reason = "converter-only build: no window, so no key wait"

    def setUp(self):
        super().setUp()
        self.count = len(KEYS_THAT_GO_ON) + 2
        for i in range(self.count):
            self.write("K%03d.DGT" % i, pictures.dgt(8, 8, seed=i))
        os.mkdir(self.path("out"))

    def start(self, pattern):
        env = test_window.window_env({"DISPLAY": self.display.name})
        job = Job([pattern, "out"], self.dir, env=env)
        self.addCleanup(job.kill)
        return job

    def test_every_key_goes_on_and_only_a_lone_escape_ends(self):
        job = self.start("K*.DGT")
        before = job.before
        previous = "at the start"
        for wait, (label, writes) in enumerate(KEYS_THAT_GO_ON, start=1):
            job.wait_for_bells(wait, after=previous)
            previous = "after " + label
            for data in writes:
                if data is PAUSE:
                    time.sleep(0.3)
                else:
                    job.type(data)
                    time.sleep(0.005)  # the next part comes in a read of its own
        last = len(KEYS_THAT_GO_ON)
        job.wait_for_bells(last + 1, after=previous)
        job.type(ESC)
        self.assertEqual(job.finish(), 0)
        # Each key went on by one file (a key taken for two, or an answer taken for a key,
        # would show a file more), none saved, and the lone ESC ended the run.
        shown = b"".join(b"K%03d.DGT" % i + BEL + b"\n" for i in range(last))
        self.assertEqual(job.program_output(), kelp.BANNER + shown + b"K%03d.DGT" % last + BEL
                         + kelp.MSG_INTERRUPTED)
        self.assertEqual(os.listdir(self.path("out")), [])
        self.assertEqual(job.restored, before)
        self.assertEqual(job.unread, b"")

    def test_keys_typed_and_not_read_are_not_left_for_the_shell(self):
        # Typed while kelpview is held at its last key wait: it reads part of it (the first key
        # ends the wait), the rest waits in the terminal when the run ends.
        typed = b"x" * 600 + b"\n"
        cases = [
            ("normal end", None, 0, b"K000.DGT" + BEL + b"\n\n"),
            ("SIGTERM", signal.SIGTERM, -signal.SIGTERM, b"K000.DGT" + BEL),
            ("SIGHUP", signal.SIGHUP, -signal.SIGHUP, b"K000.DGT" + BEL),
        ]
        for label, sig, expected_status, ending in cases:
            with self.subTest(label):
                job = self.start("K000.DGT")
                job.wait_for_bells(1)
                job.stop()
                job.type(typed)
                if sig is not None:
                    os.kill(job.pid, sig)
                os.kill(job.pid, signal.SIGCONT)
                self.assertEqual(job.finish(), expected_status)
                self.assertTrue(job.program_output().endswith(ending), job.output)
                self.assertEqual(job.restored, job.before)
                self.assertEqual(job.unread, b"")


@kelp.linux_only("Linux locales")
class HostLocale(kelp.ScratchTest):
    """The messages follow the locale the program is started in."""

    def test_a_shift_jis_locale_gets_cp932_and_others_utf8(self):
        if shutil.which("localedef") is None:
            self.skipTest("localedef is not installed")
        locales = self.path("locales")
        os.mkdir(locales)
        # localedef may warn with a non-zero status and still build the locale.
        subprocess.run(["localedef", "-f", "SHIFT_JIS", "-i", "ja_JP", "--no-warnings=ascii",
                        os.path.join(locales, "ja_JP.SJIS")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(os.path.isdir(os.path.join(locales, "ja_JP.SJIS")), "no locale was built")
        self.write("A.TXT", b"text")
        banner = kelp.BANNER.decode()
        unsupported = "A.TXT\t\t未対応のフォーマットです.\n\n"
        for lc_all, encoding in (("ja_JP.SJIS", "cp932"), ("C.UTF-8", "utf-8"), ("C", "utf-8"),
                                 ("POSIX", "utf-8")):
            with self.subTest(locale=lc_all):
                env = kelp.host_env({"LC_ALL": lc_all, "LOCPATH": locales})
                out, status = kelp.run(["-c", "A.TXT"], self.dir, env=env)
                self.assertEqual(status, 0)
                self.assertEqual(out, (banner + unsupported).encode(encoding))


if __name__ == "__main__":
    unittest.main()
