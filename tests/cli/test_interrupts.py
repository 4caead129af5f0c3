"""Interrupts on the real binary: SIGINT and SIGTERM, sent or typed as Ctrl-C at the terminal,
during a long batch and during a key wait in a window. The run dies of the signal (only [ESC] is
the program's own interrupted end), leaves the terminal as it found it and nothing running
behind it, prints no sanitizer report, and every BMP file but the one in progress is complete."""
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import termios
import threading
import time
import unittest

import hostile
import kelp
from pictures import dgt, palette_entries

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "viewer"))
import test_window  # noqa: E402  (the Xvfb display, the window's environment and its search)

CTRL_C = b"\x03"
ESC = b"\x1b"
BEL = b"\x07"


def session_members(session):
    """Process ids of every process still in the given session."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == session:
            members.append(int(entry))
    return members


class Run:
    """kelpview in a session of its own. With a terminal, a fresh pseudo-terminal is its
    controlling terminal (kelpview is the session leader, in the foreground) and its standard
    input and output; without, it is detached and writes to a pipe. Standard error is collected
    apart, for the sanitizers' reports."""

    def __init__(self, args, cwd, env, terminal=True, ignore_sigint=False):
        self.output = bytearray()
        self.errors = bytearray()
        self.master = self.slave = None
        if terminal:
            self.master, self.slave = kelp.open_terminal()
            self.before = termios.tcgetattr(self.slave)

        def child_setup():
            if terminal:
                import fcntl
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if ignore_sigint:
                signal.signal(signal.SIGINT, signal.SIG_IGN)  # as nohup or a script's job

        self.proc = subprocess.Popen(
            [kelp.KELPVIEW] + list(args), cwd=cwd, env=env,
            stdin=self.slave if terminal else subprocess.DEVNULL,
            stdout=self.slave if terminal else subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True, preexec_fn=child_setup)
        self.done = threading.Event()
        self.readers = [threading.Thread(target=self._drain, args=(self.proc.stderr.fileno(),
                                                                   self.errors), daemon=True)]
        source = self.master if terminal else self.proc.stdout.fileno()
        self.readers.append(threading.Thread(target=self._drain, args=(source, self.output),
                                             daemon=True))
        for reader in self.readers:
            reader.start()

    def _drain(self, fd, into):
        while True:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if not ready:
                if self.done.is_set():
                    return
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            into += chunk

    def wait_until(self, condition, what, timeout=60):
        deadline = time.monotonic() + timeout
        while not condition():
            if self.proc.poll() is not None:
                raise AssertionError("the run ended before %s: %r" % (what, bytes(self.output)))
            if time.monotonic() > deadline:
                raise AssertionError("no %s within %ss: %r" % (what, timeout, bytes(self.output)))
            time.sleep(0.001)

    def type(self, data):
        os.write(self.master, data)

    def mode(self):
        return termios.tcgetattr(self.master)

    def finish(self, timeout=60):
        """Waits for the end; returns the exit status (negative: the signal it died of)."""
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("the run did not end: %r" % bytes(self.output[-200:]))
        self.done.set()
        for reader in self.readers:
            reader.join(10)
        if self.master is not None:
            self.after = termios.tcgetattr(self.master)
        return status

    def kill(self):
        """Ends this run's own session only."""
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()

    def close(self):
        self.kill()
        self.done.set()
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        for stream in (self.proc.stdout, self.proc.stderr):
            if stream:
                stream.close()


class InterruptTest(kelp.ScratchTest):

    def start(self, args, env=None, **options):
        run = Run(args, self.dir, env or kelp.host_env(), **options)
        self.addCleanup(run.close)
        return run

    def check_clean_end(self, run, status, expected_status):
        self.assertEqual(status, expected_status, bytes(run.errors[-2000:]))
        self.assertEqual(hostile.sanitizer_report(bytes(run.errors)), [], bytes(run.errors[-4000:]))
        self.assertEqual(session_members(run.proc.pid), [], "a process of the run is left")
        if run.master is not None:
            self.assertEqual(run.after, run.before, "the terminal was not put back")


@kelp.linux_only("POSIX signals")
class Batch(InterruptTest):

    COUNT = 6000
    SIDE = 16

    def setUp(self):
        super().setUp()
        self.palette = palette_entries(seed=3)
        base = random.Random(11).randbytes(self.COUNT + self.SIDE * self.SIDE)
        self.sources = {}
        os.mkdir(self.path("in"))
        for i in range(self.COUNT):
            body = base[i:i + self.SIDE * self.SIDE]
            with open(self.path("in", "P%04d.DGT" % i), "wb") as f:
                f.write(dgt(self.SIDE, self.SIDE, pixel_bytes=body, palette=self.palette))
            self.sources["P%04d.bmp" % i] = body
        self.out = self.path("out")

    def run_batch(self, label, **options):
        if os.path.isdir(self.out):
            shutil.rmtree(self.out)
        os.mkdir(self.out)
        run = self.start(["-c", self.path("in", "*.DGT"), self.out], **options)
        # Converting: the second BMP file is there.
        run.wait_until(lambda: os.path.exists(os.path.join(self.out, "P0001.bmp")),
                       "BMP files (%s)" % label)
        if run.master is not None:
            during = run.mode()
            self.assertEqual(during[3] & termios.ECHO, 0, "no echo while the batch runs")
            self.assertTrue(during[3] & termios.ISIG, "Ctrl-C still interrupts")
        return run

    def check_written(self, complete_all=False):
        """Every BMP but the last in name order is complete and shows its picture; returns how
        many there are."""
        written = sorted(os.listdir(self.out))
        self.assertEqual(written, ["P%04d.bmp" % i for i in range(len(written))])
        full = 1078 + self.SIDE * self.SIDE
        last = len(written) if complete_all else len(written) - 1
        for name in written[:last]:
            self.assertEqual(os.path.getsize(os.path.join(self.out, name)), full, name)
        for name in written[:last:max(1, last // 50)]:  # PIL on a spread of them
            size, pixel_list, _ = kelp.open_with_pil(os.path.join(self.out, name))
            self.assertEqual((size, bytes(pixel_list)), ((self.SIDE, self.SIDE),
                                                         self.sources[name]), name)
        return len(written)

    def test_signals_end_the_batch_and_leave_nothing_behind(self):
        # label, how the signal comes, with a terminal or detached
        cases = [
            ("Ctrl-C typed", lambda run: run.type(CTRL_C), signal.SIGINT, True),
            ("SIGTERM sent", lambda run: os.kill(run.proc.pid, signal.SIGTERM), signal.SIGTERM,
             True),
            ("SIGINT, no terminal", lambda run: os.kill(run.proc.pid, signal.SIGINT),
             signal.SIGINT, False),
            ("SIGTERM, no terminal", lambda run: os.kill(run.proc.pid, signal.SIGTERM),
             signal.SIGTERM, False),
        ]
        for label, interrupt, sig, terminal in cases:
            with self.subTest(label):
                run = self.run_batch(label, terminal=terminal)
                interrupt(run)
                self.check_clean_end(run, run.finish(), -sig)
                written = self.check_written()
                self.assertLess(written, self.COUNT, "the batch had ended before the signal")
                self.assertTrue(bytes(run.output).startswith(kelp.BANNER) or not terminal)
                self.assertNotIn(kelp.MSG_INTERRUPTED, bytes(run.output))

    def test_an_ignored_interrupt_stays_ignored(self):
        # Started with SIGINT ignored, the run keeps it so: a typed Ctrl-C changes nothing,
        # the batch ends normally and the terminal is put back.
        run = self.run_batch("ignored", ignore_sigint=True)
        run.type(CTRL_C)
        self.check_clean_end(run, run.finish(timeout=300), 0)
        self.assertEqual(self.check_written(complete_all=True), self.COUNT)
        # The terminal itself throws away output still queued when Ctrl-C is typed, so lines
        # written just before it may be missing; the run goes on to its normal end.
        # The banner's own line was written long before; what follows it may already be gone.
        output = bytes(run.output)
        self.assertTrue(output.startswith(kelp.BANNER.split(b"\n")[0] + b"\n"), output[:200])
        self.assertTrue(output.endswith(b"P%04d.DGT\n\n" % (self.COUNT - 1)), output[-200:])


@unittest.skipUnless(all(shutil.which(tool) for tool in ("Xvfb", "xdotool")),
                     "Xvfb or xdotool missing: no window, so no key wait")
@kelp.linux_only("POSIX signals and the SDL2 window")
class KeyWait(test_window.OnDisplay, InterruptTest):
    skip_reason = "converter-only build: no window, so no key wait"

    def test_interrupts_during_a_key_wait(self):
        self.write("PIC.DGT", dgt(64, 48, seed=2))
        self.write("NEXT.DGT", dgt(8, 8, seed=3))
        os.mkdir(self.path("OUT"))
        env = test_window.window_env({"DISPLAY": self.display.name})
        # label, what comes during the wait, the exit status, the output's end
        cases = [
            ("SIGINT sent", lambda run: os.kill(run.proc.pid, signal.SIGINT), -signal.SIGINT,
             BEL),
            ("SIGTERM sent", lambda run: os.kill(run.proc.pid, signal.SIGTERM), -signal.SIGTERM,
             BEL),
            ("Ctrl-C typed", lambda run: run.type(CTRL_C), -signal.SIGINT, BEL),
            ("ESC typed", lambda run: run.type(ESC), 0, b"NEXT.DGT" + BEL + kelp.MSG_INTERRUPTED),
        ]
        for label, interrupt, expected_status, ending in cases:
            with self.subTest(label):
                run = self.start(["*.DGT", "OUT"], env=env)
                run.wait_until(lambda: BEL in run.output, "key wait")
                self.assertEqual(bytes(run.output), kelp.BANNER + b"NEXT.DGT" + BEL)
                self.assertEqual(run.mode()[3] & (termios.ECHO | termios.ICANON), 0)
                interrupt(run)
                self.check_clean_end(run, run.finish(), expected_status)
                self.assertTrue(bytes(run.output).endswith(ending), bytes(run.output))
                self.assertEqual(os.listdir(self.path("OUT")), [])
                self.assertEqual(test_window.visible_windows(self.display.name, settle=5), [])


if __name__ == "__main__":
    unittest.main()
