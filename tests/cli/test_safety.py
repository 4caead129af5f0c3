"""A picture set from elsewhere on a shared host, converted by the real binary: output that never
goes through a link and never leaves a file cut short, found names that are only names, a DGT
header that cannot fill the disk, standard descriptors closed at the start, a file swapped for a
pipe between the search and the open, listings kept without inotify, absolute paths, and the exit
status of every way a run ends. Some cases preload tests/cli/shims/kelpshim.c to stand in for the
host (a racing process, a spent inotify limit, a file system without unnamed files, a kill at a
given write)."""
import hashlib
import os
import re
import resource
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import time
import unittest

import hostile
import kelp
import test_converter
import test_hostile
import test_interrupts
import test_sheets
from kelp import (BANNER, MSG_CANNOT_CREATE, MSG_CANNOT_WRITE, MSG_INTERRUPTED, MSG_MISSING,
                  MSG_NO_OUTPUT_DIR, MSG_UNSUPPORTED)
from pictures import dgt, palette_entries, pixels, spp

SHIM = os.environ.get("KELP_SHIM", "")
needs_shim = unittest.skipUnless(os.path.isfile(SHIM), "the preloaded test library is not built")

# The ways a BMP file gets its name: an unnamed file linked into place; where the file system
# has no unnamed files, a temporary name renamed over it; and where an unnamed file cannot be
# linked (no /proc), the first one copied into a temporary name and the rest written there.
ROADS = {"unnamed file": {}, "temporary name": {"KELP_SHIM_NO_TMPFILE": "1"},
         "unlinkable": {"KELP_SHIM_NO_LINK": "1"}}


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def listing(directory):
    return sorted(os.listdir(directory))


def file_size_limit(limit):
    """A preexec function: writes past limit bytes fail (EFBIG; the signal ignored)."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


class SafetyTest(test_hostile.HostileTest):

    def shim_env(self, **switches):
        """A converter environment with the test library preloaded and its switches set; the
        library notes what it did in self.shim_log."""
        if not hasattr(self, "logs"):
            self.logs = tempfile.mkdtemp(prefix="kelp-shim-")
            self.addCleanup(shutil.rmtree, self.logs, True)
        self.shim_log = os.path.join(self.logs, "%d.log" % len(os.listdir(self.logs)))
        asan = os.environ.get("ASAN_OPTIONS", "")
        env = {"LD_PRELOAD": SHIM, "KELP_SHIM_LOG": self.shim_log,
               # a sanitizer build's runtime otherwise insists on coming first
               "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}
        env.update(switches)
        return kelp.host_env(env)

    def shim_notes(self):
        try:
            with open(self.shim_log) as f:
                return f.read().split("\n")[:-1]
        except FileNotFoundError:
            return []

    def road_env(self, road):
        """The environment of a road; the default one needs no preloaded library."""
        if not ROADS[road]:
            return None
        if not os.path.isfile(SHIM):
            self.skipTest("the preloaded test library is not built")
        return self.shim_env(**ROADS[road])

    def check_road(self, road):
        """The road asked for was taken."""
        if "KELP_SHIM_NO_TMPFILE" in ROADS[road]:
            self.assertIn("tmpfile-refused ", self.shim_notes())
        if "KELP_SHIM_NO_LINK" in ROADS[road]:
            self.assertTrue(any(n.startswith("link-refused ") for n in self.shim_notes()))

    def run_checked(self, args, cwd, status, env=None, preexec_fn=None, timeout=60):
        """One run that must end with the status given and no sanitizer report; returns its
        standard output. For runs whose inputs change under them, where kelpview() does not
        fit."""
        out, err, got = kelp.run_full(args, cwd, env=env, preexec_fn=preexec_fn, timeout=timeout)
        self.assertEqual(got, status, err[-2000:])
        self.assertEqual(hostile.sanitizer_report(err), [], err[-4000:].decode("latin-1"))
        return out


@kelp.linux_only("symbolic links, FIFOs and sockets")
class OutputNames(SafetyTest):
    """Whatever has the BMP file's name is replaced by the new regular file, as a rename
    replaces it: nothing is written through it and nothing is made outside the directory."""

    def setUp(self):
        super().setUp()
        self.palette = palette_entries(seed=1)
        self.write("in/PIC.DGT", dgt(6, 4, seed=1, palette=self.palette))
        self.victim = self.write("victim/kelp.pth", b"import os; os.system('echo pwned')\n")
        os.mkfifo(self.path("victim", "pipe"))

    def place(self, out, kind, name):
        """Puts a thing of the given kind at out/name."""
        at = os.path.join(out, name)
        if kind == "link":
            os.symlink("../victim/kelp.pth", at)
        elif kind == "absolute link":
            os.symlink(self.victim, at)
        elif kind == "link to a link":
            os.symlink(self.victim, os.path.join(out, "hop"))
            os.symlink("hop", at)
        elif kind == "dangling link":
            os.symlink("../victim/made.pth", at)
        elif kind == "link to a directory":
            os.symlink("../victim", at)
        elif kind == "link loop":
            os.symlink(name, at)
        elif kind == "link to a pipe":
            os.symlink("../victim/pipe", at)
        elif kind == "link to a full device":
            os.symlink("/dev/full", at)
        elif kind == "hard link":
            os.link(self.victim, at)
        elif kind == "named pipe":
            os.mkfifo(at)
        elif kind == "socket":
            server = socket.socket(socket.AF_UNIX)
            self.addCleanup(server.close)
            server.bind(at)
        elif kind == "device node":
            try:
                os.mknod(at, stat.S_IFCHR | 0o666, os.makedev(1, 3))
            except PermissionError:
                self.skipTest("no device node can be made here")
        elif kind == "read-only older file":
            with open(at, "wb") as f:
                f.write(b"old")
            os.chmod(at, 0o444)
        else:
            raise ValueError(kind)

    def test_what_has_the_name_is_replaced(self):
        # thing at the output name, the name it has (the new file takes it)
        cases = [(kind, "PIC.bmp") for kind in (
            "link", "absolute link", "link to a link", "dangling link", "link to a directory",
            "link loop", "link to a pipe", "link to a full device", "hard link", "named pipe",
            "socket", "device node", "read-only older file")]
        cases += [("link", "pic.BMP"), ("link", "PIC.BMP"), ("dangling link", "pic.bmp"),
                  ("named pipe", "Pic.Bmp")]
        victim_sum = digest(self.victim)
        for road in ROADS:
            for kind, name in cases:
                with self.subTest(road=road, kind=kind, name=name):
                    env = self.road_env(road)
                    out = self.path("out-%s-%s-%s" % (road, kind, name)).replace(" ", "_")
                    os.mkdir(out)
                    self.place(out, kind, name)
                    top = listing(self.dir)
                    extra = ["hop"] if kind == "link to a link" else []
                    stdout = self.run_checked(["-c", "*.DGT", out], self.path("in"), 0, env=env,
                                              timeout=30)
                    self.assertEqual(stdout, BANNER + b"PIC.DGT\n\n")
                    self.check_road(road)
                    self.assertEqual(listing(out), sorted([name] + extra))
                    self.assertTrue(stat.S_ISREG(os.lstat(os.path.join(out, name)).st_mode))
                    self.check_bmp(os.path.join(out, name), 6, 4, pixels(6, 4, 1), self.palette)
                    self.assertEqual(digest(self.victim), victim_sum)
                    self.assertEqual(listing(self.path("victim")), ["kelp.pth", "pipe"])
                    self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("victim", "pipe")).st_mode))
                    self.assertEqual(listing(self.dir), top)
                    self.assertEqual(listing(self.path("in")), ["PIC.DGT"])

    def test_a_set_unpacked_with_a_planted_link_and_converted_in_place(self):
        # The archive held PIC.DGT and PIC.bmp -> the victim; it is converted where it lies.
        os.symlink("../victim/kelp.pth", self.path("in", "PIC.bmp"))
        victim_sum = digest(self.victim)
        stdout = self.kelpview(["-c", "*.*"], cwd=self.path("in"))
        self.assertEqual(stdout, BANNER + b"PIC.DGT\nPIC.bmp\t" + MSG_UNSUPPORTED + b"\n\n")
        self.assertEqual(digest(self.victim), victim_sum)
        self.assertEqual(listing(self.path("victim")), ["kelp.pth", "pipe"])
        self.assertTrue(stat.S_ISREG(os.lstat(self.path("in", "PIC.bmp")).st_mode))
        self.check_bmp(self.path("in", "PIC.bmp"), 6, 4, pixels(6, 4, 1), self.palette)

    def test_a_directory_with_the_name_is_refused(self):
        for road in ROADS:
            for name in ("PIC.bmp", "pic.BMP"):
                with self.subTest(road=road, name=name):
                    env = self.road_env(road)
                    out = self.path("out-%s-%s" % (road, name)).replace(" ", "_")
                    os.makedirs(os.path.join(out, name, "inside"))
                    stdout = self.run_checked(["-c", "*.DGT", out], self.path("in"), 1, env=env)
                    self.assertEqual(stdout, BANNER + b"PIC.DGT" + MSG_CANNOT_CREATE)
                    self.assertEqual(listing(out), [name])
                    self.assertEqual(listing(os.path.join(out, name)), ["inside"])


@kelp.linux_only("a preloaded shim and POSIX signals")
class WholeFiles(SafetyTest):
    """A failed write or a kill never leaves a file cut short under a BMP name, never destroys
    the complete BMP file that had the name before, and leaves no temporary file behind."""

    def test_a_failed_write_keeps_the_older_file(self):
        old = test_converter.expected_bmp(8, 8, palette_entries(seed=2), pixels(8, 8, 2))
        self.write("in/A.DGT", dgt(320, 240, seed=3))
        small = hostile.mount_tmpfs(self, self.path("small"), "size=64k")
        # how the write fails, the output directory, the preexec function
        failures = [("file size limit", self.path("limited"), file_size_limit(40000)),
                    ("full disk", small, None)]
        for road in ROADS:
            for label, out, preexec in failures:
                for name in ("A.bmp", "a.BMP"):
                    with self.subTest(road=road, failure=label, older=name):
                        env = self.road_env(road)
                        os.makedirs(out, exist_ok=True)
                        for stale in os.listdir(out):
                            os.remove(os.path.join(out, stale))
                        with open(os.path.join(out, name), "wb") as f:
                            f.write(old)
                        stdout = self.run_checked(["-c", "*.DGT", out], self.path("in"), 1,
                                                  env=env, preexec_fn=preexec)
                        self.assertEqual(stdout, BANNER + b"A.DGT" + MSG_CANNOT_WRITE)
                        if road != "unlinkable":  # the write fails before any link is tried
                            self.check_road(road)
                        self.assertEqual(listing(out), [name])
                        with open(os.path.join(out, name), "rb") as f:
                            self.assertEqual(f.read(), old)
                        kelp.open_with_pil(os.path.join(out, name))

    def batch(self, count, side_of):
        """count pictures P00.DGT... in in/, each of side side_of(i); returns {BMP name: the
        file the converter must write}."""
        expected = {}
        for i in range(count):
            side = side_of(i)
            pal = palette_entries(seed=i)
            self.write("in/P%02d.DGT" % i, dgt(side, side, seed=i, palette=pal))
            expected["P%02d.bmp" % i] = test_converter.expected_bmp(side, side, pal,
                                                                    pixels(side, side, i))
        return expected

    def older_files(self, out, names):
        """Complete BMP files of other pictures under some of the names (every third, some in
        another letter case); returns {name as it lies: its bytes}."""
        older = {}
        for i, name in enumerate(names):
            if i % 3 == 1:
                stored = name if i % 2 else name.lower().replace(".bmp", ".BMP")
                older[stored] = test_converter.expected_bmp(5, 3, palette_entries(seed=50 + i),
                                                            pixels(5, 3, 50 + i))
                with open(os.path.join(out, stored), "wb") as f:
                    f.write(older[stored])
        return older

    def check_after_kill(self, out, expected, older, final=False):
        """Every file in out is a complete BMP: the new one of its name, or the older one that
        had the name; nothing else is there. With final, every new one is there."""
        by_key = {name.lower(): name for name in expected}
        # A run killed between linking a whole file under its temporary name and renaming it over
        # an older one leaves that name behind (README): at most one, holding a whole new BMP.
        temporaries = [n for n in listing(out) if re.fullmatch(r"\.kelpview-\d+-\d+\.tmp", n)]
        self.assertLessEqual(len(temporaries), 0 if final else 1, temporaries)
        for name in temporaries:
            with open(os.path.join(out, name), "rb") as f:
                self.assertIn(f.read(), list(expected.values()), "%s is no whole BMP" % name)
        for name in listing(out):
            if name in temporaries:
                continue
            self.assertIn(name.lower(), by_key, "a file that is no BMP of the batch: %r" % name)
            with open(os.path.join(out, name), "rb") as f:
                data = f.read()
            new = expected[by_key[name.lower()]]
            if data != new:
                self.assertFalse(final, "%s is not the new picture" % name)
                self.assertEqual(data, older.get(name), "%s is cut short or mixed" % name)
        for name in older:
            self.assertIn(name, listing(out), "the older %s was removed" % name)
        if final:
            self.assertEqual(sorted(n.lower() for n in listing(out)),
                             sorted(n.lower() for n in expected))
            for name in listing(out):
                kelp.open_with_pil(os.path.join(out, name))

    @needs_shim
    def test_killed_at_every_step_of_a_batch(self):
        # Large and small pictures in turn, every third name held by an older file. The run is
        # killed before its first, second, ... step of writing a file (each write, each link
        # of a file into place), until one run ends by itself: killed inside files as well as
        # between them.
        expected = self.batch(12, lambda i: 200 if i % 2 == 0 else 9)
        kills = 0
        for at in range(1, 1000):
            out = self.path("out-%d" % at)
            os.mkdir(out)
            older = self.older_files(out, sorted(expected))
            env = self.shim_env(KELP_SHIM_KILL_AT=str(at))
            _, err, status = kelp.run_full(["-c", "*.DGT", out], self.path("in"), env=env)
            self.assertIn(status, (-signal.SIGKILL, 0), err[-2000:])
            with self.subTest(killed_before_step=at):
                self.check_after_kill(out, expected, older, final=status == 0)
            if status == 0:
                break
            kills += 1
            self.assertIn("killed %d" % at, self.shim_notes())
            shutil.rmtree(out)
        else:
            self.fail("no run of the batch ended by itself")
        self.assertGreaterEqual(kills, 12 * 2)  # a write and a link at least for each file

    @needs_shim
    def test_killed_between_the_link_and_the_rename(self):
        # Over an older file, the new one is linked under a temporary name and renamed over
        # it: killed between the two, the older file is still complete under its name and the
        # new one whole under the hidden temporary name (the one moment a kill leaves a file
        # behind: no host call puts a file without a name over another).
        expected = self.batch(1, lambda i: 30)
        out = self.path("out")
        os.mkdir(out)
        older = test_converter.expected_bmp(5, 3, palette_entries(seed=7), pixels(5, 3, 7))
        for road in ROADS:
            with self.subTest(road=road):
                for stale in os.listdir(out):
                    os.remove(os.path.join(out, stale))
                with open(os.path.join(out, "P00.bmp"), "wb") as f:
                    f.write(older)
                env = self.shim_env(KELP_SHIM_KILL_AT_RENAME="1", **ROADS[road])
                _, err, status = kelp.run_full(["-c", "*.DGT", out], self.path("in"), env=env)
                self.assertEqual(status, -signal.SIGKILL, err[-2000:])
                with open(os.path.join(out, "P00.bmp"), "rb") as f:
                    self.assertEqual(f.read(), older)
                for name in listing(out):
                    if name != "P00.bmp":
                        self.assertTrue(name.startswith(".") and name.endswith(".tmp"), name)
                        with open(os.path.join(out, name), "rb") as f:
                            self.assertEqual(f.read(), expected["P00.bmp"])

    def test_killed_from_outside_during_a_large_batch(self):
        # SIGKILL sent at many points of a long batch, each once a given number of BMP files
        # is there; every second directory holds older files under some of the names.
        count = 300
        expected = self.batch(count, lambda i: 64 if i % 5 else 150)
        points = [1, 2, 5, 20, 60, 110, 170, 230, 290]
        for n, point in enumerate(points):
            with self.subTest(killed_at=point):
                out = self.path("out-%d" % point)
                os.mkdir(out)
                older = self.older_files(out, sorted(expected)) if n % 2 else {}
                proc = subprocess.Popen([kelp.KELPVIEW, "-c", "*.DGT", out], cwd=self.path("in"),
                                        env=kelp.host_env(), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
                deadline = time.monotonic() + 120
                new_names = {name.lower() for name in expected}
                while proc.poll() is None and time.monotonic() < deadline:
                    made = sum(1 for name in os.listdir(out)
                               if name.lower() in new_names and name not in older)
                    if made >= point:
                        break
                proc.kill()
                status = proc.wait()
                self.check_after_kill(out, expected, older, final=status == 0)
                shutil.rmtree(out)


@kelp.linux_only("names holding \\, : and control bytes")
class FoundNames(SafetyTest):
    """A found name that DOS could never list is passed over: it is never parsed as a path and
    never printed."""

    def test_names_that_could_steer_the_path_or_the_terminal(self):
        work = os.fsencode(self.path("work"))
        source = os.path.join(work, b"in")
        os.makedirs(source)
        os.makedirs(os.path.join(work, b"out"))
        # Files that a found name parsed as a path would reach, outside the searched directory.
        outside = spp(seed=8)
        for where in (work, os.path.join(work, b"M")):
            os.makedirs(where, exist_ok=True)
            with open(os.path.join(where, b"OUTSIDE.SPP"), "wb") as f:
                f.write(outside)
        absolute = b"A:" + work.replace(b"/", b"\\") + b"\\OUTSIDE.SPP"
        odd = [b"..\\OUTSIDE.SPP", absolute, b"M\\OUTSIDE.SPP", b"M\\NOPE.DGT", b"C:X.DGT",
               b"\x1b]0;PWN\x07.DGT", b"x\x1b[2J\x1b[H.DGT", b"\x1b[8m.DGT", b"\x1b[>q.DGT",
               b"TAB\t.DGT", b"LINE\n.DGT", b"CR\r.DGT", b"BELL\x07.DGT", b"\x01.DGT",
               b"DEL\x7f.DGT", b"ESC\x1b.SPR"]
        pal = palette_entries(seed=4)
        # name: (width, seed); two of them hold 0x5C as the trail byte of a Shift-JIS character
        ordinary = {b"A.DGT": (3, 1), b"Z.DGT": (4, 2), b"\x83\x5c.DGT": (5, 3),
                    b"\x95\x5c\x8e\xa6.DGT": (2, 4), b"S.SPP": (192, 5)}
        for name in odd:
            with open(os.path.join(source, name), "wb") as f:
                f.write(dgt(7, 7, seed=9))
        for name, (width, seed) in ordinary.items():
            with open(os.path.join(source, name), "wb") as f:
                f.write(spp(seed=seed) if name.endswith(b".SPP") else
                        dgt(width, 2, seed=seed, palette=pal))
        # Under a UTF-8 locale the two Shift-JIS names hold a backslash: they are passed over.
        for pattern, sjis in ((b"*.*", False), (b"*.DGT", False), (b"*.DG?", False), (b"*.*", True)):
            with self.subTest(pattern=pattern, shift_jis_locale=sjis):
                out = os.path.join(work, b"out")
                for stale in os.listdir(out):
                    os.remove(os.path.join(out, stale))
                stdout = self.kelpview(["-c", pattern, out], cwd=source,
                                       env=kelp.shift_jis_env() if sjis else None)
                names = sorted(n for n in ordinary if (pattern == b"*.*" or n.endswith(b".DGT"))
                               and (sjis or b"\x5c" not in n))
                banner = BANNER.decode().encode("cp932") if sjis else BANNER
                self.assertEqual(stdout, banner + b"".join(n + b"\n" for n in names) + b"\n")
                self.assertEqual(listing(out), sorted(n[:-4] + b".bmp" for n in names))
                for name in names:
                    width, seed = ordinary[name]
                    height = 128 if name.endswith(b".SPP") else 2
                    self.check_bmp(os.path.join(out, name[:-4] + b".bmp"), width, height,
                                   pixels(width, height, seed),
                                   palette_entries(seed=seed) if height == 128 else pal)
                self.assertEqual(listing(work), [b"M", b"OUTSIDE.SPP", b"in", b"out"])

    @unittest.skipIf(kelp.WINDOWS, "a Shift-JIS locale of a POSIX host")
    def test_a_name_in_a_diagnostic_under_a_shift_jis_locale(self):
        # The name's Shift-JIS bytes are the locale's characters: the diagnostic shows them as
        # such, encoded with the rest of its line, not as question marks.
        name = "画像".encode("cp932")
        os.mkdir(os.path.join(os.fsencode(self.dir), name))
        out, err, status = kelp.run_full([name + b"/NONE.DGT"], self.dir, env=kelp.shift_jis_env())
        self.assertEqual(status, 1, err)
        self.assertIn("「画像/NONE.DGT」に合うファイルはありません".encode("cp932"),
                      kelp.diagnostics_text(err))

    def test_an_odd_name_asked_for_by_itself_is_not_found(self):
        for name in (b"\x1b[2J.DGT", b"..\\OUTSIDE.DGT", b"A\x01.DGT", b"C:X.DGT"):
            with self.subTest(name=name):
                work = os.path.join(os.fsencode(self.dir), b"w%d" % len(os.listdir(self.dir)))
                os.makedirs(work)
                with open(os.path.join(work, name), "wb") as f:
                    f.write(dgt(2, 2))
                stdout = self.kelpview(["-c", name], cwd=work, status=1)
                self.assertEqual(stdout, BANNER + b"\n")
                self.assertEqual(listing(work), [name])


class LyingHeaders(SafetyTest):

    def test_a_dgt_larger_than_its_file(self):
        pal = palette_entries(seed=5)
        bound = 1 << 20
        # name, file bytes, None when skipped without a word, else (width, height, pixels, palette)
        cases = {"BOMB%d.DGT" % i: (b"PP\x7f\xff\x7f\xff", None) for i in range(5)}
        cases.update({
            "BOMBPAL.DGT": (b"PP\x7f\xff\x7f\xff" + pal, None),
            # 1024 x 1025 pixels, 1 MiB and 1 byte beyond the file; then exactly 1 MiB beyond
            "OVER.DGT": (dgt(1024, 1025, pixel_bytes=pixels(1024, 1, 1)[:1023], palette=pal), None),
            "ATBOUND.DGT": (dgt(1024, 1025, pixel_bytes=pixels(1024, 1, 1), palette=pal),
                            (1024, 1025, pixels(1024, 1, 1), pal)),
            # a genuine picture missing its last 40 rows, and one of six bytes alone
            "CUT.DGT": (dgt(640, 480, pixel_bytes=pixels(640, 440, 2), palette=pal),
                        (640, 480, pixels(640, 440, 2), pal)),
            "HEADER.DGT": (b"PP\x02\x80\x01\xe0", (640, 480, b"", b"")),
            "ZZ.DGT": (dgt(4, 3, seed=6, palette=pal), (4, 3, pixels(4, 3, 6), pal)),
        })
        self.assertEqual(518 + 1024 * 1025 - len(cases["ATBOUND.DGT"][0]), bound)
        for name, (data, _) in cases.items():
            self.write(os.path.join("in", name), data)
        os.mkdir(self.path("out"))
        stdout = self.kelpview(["-c", "*.DGT", self.path("out")], cwd=self.path("in"))
        self.assertEqual(stdout, BANNER + b"".join(n.encode() + b"\n" for n in sorted(cases))
                         + b"\n")
        written = {n[:-4] + ".bmp": e for n, (_, e) in cases.items() if e}
        self.assertEqual(listing(self.path("out")), sorted(written))
        for name, (width, height, pixel_bytes, palette) in written.items():
            with self.subTest(bmp=name):
                self.check_bmp(self.path("out", name), width, height, pixel_bytes, palette)
        total = sum(os.path.getsize(self.path("out", n)) for n in written)
        self.assertLess(total, 3 * bound)


@kelp.linux_only("descriptors closed at exec")
class StandardDescriptors(SafetyTest):
    """Started with some of descriptors 0, 1 and 2 closed: no file the run opens gets one of them
    (the test library notes every open that does), so nothing printed lands in a picture."""

    def test_closed_at_the_start(self):
        pal = palette_entries(seed=3)
        self.write("in/A.DGT", dgt(24, 6, seed=3, palette=pal))
        self.write("in/B.SPP", spp(seed=3))
        datas, palettes = self.write_sheet_set("in", [("RNK_SP", "rnk_sp")])
        expected = {"A.bmp": test_converter.expected_bmp(24, 6, pal, pixels(24, 6, 3)),
                    "B.bmp": test_converter.expected_bmp(192, 128, pal, pixels(192, 128, 3))}
        for closed in ((0,), (1,), (2,), (0, 1), (1, 2), (0, 2), (0, 1, 2)):
            for ending in ("whole batch", "missing palette"):
                with self.subTest(closed=closed, ending=ending):
                    out = self.path("out-%s-%s" % ("".join(map(str, closed)), ending[0]))
                    os.mkdir(out)
                    if ending == "missing palette":
                        os.rename(self.path("in", "RNK_SP.PAL"), self.path("RNK_SP.PAL"))
                    env = self.shim_env(KELP_SHIM_NOTE_LOW="1") if os.path.isfile(SHIM) else None
                    try:
                        stdout = self.run_checked(
                            ["-c", "*.*", out], self.path("in"), 0 if ending[0] == "w" else 1,
                            env=env, preexec_fn=lambda: [os.close(fd) for fd in closed])
                    finally:
                        if ending == "missing palette":
                            os.rename(self.path("RNK_SP.PAL"), self.path("in", "RNK_SP.PAL"))
                    if env:
                        self.assertEqual([n for n in self.shim_notes()
                                          if n != "low-descriptor /dev/null"], [])
                    if 1 not in closed:
                        self.assertEqual(stdout, BANNER + b"A.DGT\nB.SPP\n" + (
                            b"RNK_SP.PAL" + MSG_UNSUPPORTED + b"\nRNK_SP.SPR\n\n"
                            if ending[0] == "w" else b"RNK_SP.SPR" + MSG_MISSING))
                    for name, data in expected.items():
                        with open(os.path.join(out, name), "rb") as f:
                            self.assertEqual(f.read(), data, name)
                        kelp.open_with_pil(os.path.join(out, name))
                    if ending[0] == "w":
                        names = self.check_sheet(out, "RNK_SP", "rnk_sp", datas["RNK_SP"],
                                                 palettes)
                        self.assertEqual(listing(out), sorted(set(expected) | set(names)))
                    else:
                        self.assertEqual(listing(out), sorted(expected))


@needs_shim
@kelp.linux_only("a preloaded shim, FIFOs and devices")
class SwappedInputs(SafetyTest):
    """A file swapped for something else between the search and the open counts as missing and
    is never waited on."""

    def test_swapped_for_a_pipe_or_a_device(self):
        pal = palette_entries(seed=2)
        sheet = test_sheets.sheet_data("RNK_SP", "rnk_sp")
        stem = test_sheets.sheet_data("SATCHT1", "satcht1")
        files = {"A.DGT": dgt(4, 4, seed=1, palette=pal), "B.DGT": dgt(4, 4, seed=2, palette=pal),
                 "C.SPP": spp(seed=2), "RNK_SP.SPR": sheet, "RNK_SP.PAL": pal,
                 "SATCHT1.SPR": stem, "SATCHT.PAL": pal}
        # the file swapped, the output up to the message, the BMP files written before it
        cases = [
            ("A.DGT", b"A.DGT", []),
            ("B.DGT", b"A.DGT\nB.DGT", ["A.bmp"]),
            ("C.SPP", b"A.DGT\nB.DGT\nC.SPP", ["A.bmp", "B.bmp"]),
            ("RNK_SP.SPR", b"A.DGT\nB.DGT\nC.SPP\nRNK_SP.PAL" + MSG_UNSUPPORTED + b"\nRNK_SP.SPR",
             ["A.bmp", "B.bmp", "C.bmp"]),
            ("RNK_SP.PAL", b"A.DGT\nB.DGT\nC.SPP\nRNK_SP.PAL" + MSG_UNSUPPORTED + b"\nRNK_SP.SPR",
             ["A.bmp", "B.bmp", "C.bmp"]),
            ("SATCHT.PAL", None, None),
        ]
        for kind in ("fifo", "device-link", "directory"):
            for swapped, before, written in cases:
                with self.subTest(kind=kind, swapped=swapped):
                    work = self.path("%s-%s" % (kind, swapped))
                    for name, data in files.items():
                        self.write(os.path.join(work, "in", name), data)
                    out = os.path.join(work, "out")
                    os.mkdir(out)
                    env = self.shim_env(KELP_SHIM_SWAP=swapped, KELP_SHIM_SWAP_TO=kind)
                    stdout = self.run_checked(["-c", "*.*", out], os.path.join(work, "in"), 1,
                                              env=env, timeout=20)
                    self.assertTrue(any(note.startswith("swapped ") and
                                        note.split("/")[-1] == "swapped " + swapped or
                                        note.endswith("/" + swapped) for note in self.shim_notes()),
                                    self.shim_notes())
                    if before is None:  # the stem palette: every file before the sheet is done
                        self.assertTrue(stdout.endswith(b"SATCHT1.SPR" + MSG_MISSING), stdout)
                        self.assertNotIn(b"\x07", stdout)
                        continue
                    self.assertEqual(stdout, BANNER + before + MSG_MISSING)
                    self.assertEqual(listing(out), written)
                    for name in written:
                        kelp.open_with_pil(os.path.join(out, name))


@needs_shim
@kelp.linux_only("a preloaded shim and inotify")
class WithoutInotify(SafetyTest):
    """Where inotify cannot be had, a large batch is converted as with it: every file, each
    name written over the one in another case that was there or that the run wrote itself."""

    COUNT = 2500

    def check_inotify_road(self, switches):
        """inotify was refused when the road asks for that and the binary uses it at all (a
        build without inotify keeps its listings itself on both roads)."""
        with open(kelp.KELPVIEW, "rb") as f:
            uses_inotify = b"inotify_init" in f.read()
        refused = any(note.startswith("inotify-refused ") for note in self.shim_notes())
        self.assertEqual(refused, bool(switches) and uses_inotify)

    def test_a_large_batch(self):
        pal = palette_entries(seed=6)
        sources = {}
        for i in range(self.COUNT):
            body = bytes((i + k * 7) % 256 for k in range(16))
            self.write("in/P%04d.DGT" % i, dgt(4, 4, pixel_bytes=body, palette=pal))
            sources["P%04d" % i] = body
        # Two inputs whose BMP names differ in case only: the second written replaces the first.
        self.write("in/case.dgt", dgt(3, 3, seed=1, palette=pal))
        self.write("in/CASE.DGT", dgt(2, 2, seed=2, palette=pal))
        for road, switches in (("inotify", {}), ("inotify refused", {"KELP_SHIM_NO_INOTIFY": "1"})):
            with self.subTest(road=road):
                out = self.path("out-" + road.replace(" ", "-"))
                os.mkdir(out)
                older = ["p%04d.BMP" % i for i in range(0, self.COUNT, 97)]
                for name in older:
                    with open(os.path.join(out, name), "wb") as f:
                        f.write(b"old")
                env = self.shim_env(**switches)
                stdout = self.run_checked(["-c", "*.DGT", out], self.path("in"), 0, env=env,
                                          timeout=300)
                self.check_inotify_road(switches)
                names = ["CASE.DGT"] + ["P%04d.DGT" % i for i in range(self.COUNT)] + ["case.dgt"]
                self.assertEqual(stdout, BANNER + "".join(n + "\n" for n in sorted(names))
                                 .encode() + b"\n")
                stored = {name.lower(): name for name in older}
                expected = sorted([stored.get("p%04d.bmp" % i, "P%04d.bmp" % i)
                                   for i in range(self.COUNT)] + ["CASE.bmp"])
                self.assertEqual(listing(out), expected)
                for i, name in enumerate(expected):
                    if name == "CASE.bmp":
                        with open(os.path.join(out, name), "rb") as f:
                            self.assertEqual(f.read(), test_converter.expected_bmp(
                                3, 3, pal, pixels(3, 3, 1)))
                        continue
                    with open(os.path.join(out, name), "rb") as f:
                        self.assertEqual(f.read(), test_converter.expected_bmp(
                            4, 4, pal, sources[name[:5].upper()]), name)
                for name in expected[::250]:
                    kelp.open_with_pil(os.path.join(out, name))

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_each_directory_is_listed_once(self):
        # Nobody else changes the directories during the run, so each is read once (once more
        # at most), however many files the batch writes: kept listings, not a fresh read of
        # the output directory for every file.
        count = 400
        for i in range(count):
            self.write("in/P%04d.DGT" % i, dgt(2, 2, seed=i % 200))
        for road, switches in (("inotify", {}), ("inotify refused", {"KELP_SHIM_NO_INOTIFY": "1"})):
            with self.subTest(road=road):
                out = self.path("out-" + road.replace(" ", "-"))
                os.mkdir(out)
                trace = self.path("trace-" + road.replace(" ", "-"))
                env = self.shim_env(**switches)
                env["ASAN_OPTIONS"] += ":detect_leaks=0"  # the leak check cannot run traced
                # Only kelpview gets the library, not the tracer.
                preloaded = ["%s=%s" % (k, env.pop(k)) for k in list(env) if k == "LD_PRELOAD"
                             or k.startswith("KELP_SHIM_")]
                prefix = [shutil.which("strace"), "-f", "-qq", "-e", "trace=openat", "-o", trace,
                          "env"] + preloaded
                out_text, err, status = kelp.run_full(["-c", "*.DGT", out], self.path("in"),
                                                      env=env, prefix=prefix, timeout=300)
                self.assertEqual(status, 0, err[-2000:])
                self.assertEqual(len(os.listdir(out)), count)
                self.check_inotify_road(switches)
                with open(trace, encoding="latin-1") as f:
                    listed = [line.split('"')[1] for line in f if "O_DIRECTORY" in line
                              and '"' in line and "= -1" not in line]
                for directory in (out, self.path("in")):
                    reads = [p for p in listed
                             if os.path.normpath(os.path.join(self.path("in"), p)) == directory]
                    self.assertLessEqual(len(reads), 2, (directory, len(reads)))


class AbsolutePaths(SafetyTest):

    def test_the_first_argument_is_an_option_only_when_short(self):
        pal = palette_entries(seed=3)
        self.write("in/PIC.DGT", dgt(5, 5, seed=3, palette=pal))
        datas, palettes = self.write_sheet_set("in", [("RNK_SP", "rnk_sp")])
        source, usage = self.path("in"), BANNER + test_converter.USAGE
        # arguments, the output, the status, where the BMP files land (relative to the scratch
        # directory, the current directory of every run), the files written there
        cases = [
            ([source + "/PIC.DGT"], BANNER + b"PIC.DGT\n\n", 0, ".", ["PIC.bmp"]),
            ([source + "/*.DGT", self.path("o1")], BANNER + b"PIC.DGT\n\n", 0, "o1", ["PIC.bmp"]),
            (["-c", source + "/*.SPR", self.path("o2")], BANNER + b"RNK_SP.SPR\n\n", 0, "o2",
             None),
            (["/c", source + "/PIC.DGT", self.path("o3")], BANNER + b"PIC.DGT\n\n", 0, "o3",
             ["PIC.bmp"]),
            (["/K", source + "/PIC.DGT", self.path("o4")], BANNER + b"PIC.DGT\n\n", 0, "o4",
             ["PIC.bmp"]),
            (["/k"], BANNER + b"\n", 2, None, None),
            (["/q", source + "/PIC.DGT"], usage, 2, None, None),
            (["//", source + "/PIC.DGT"], usage, 2, None, None),
            (["/in"], BANNER + b"\n", 1, None, None),  # a path at the root, which has no in
            (["/" + "x" * 200 + "/*.DGT"], BANNER + b"\n", 1, None, None),
        ]
        for args, expected, status, where, bmps in cases:
            with self.subTest(args=args):
                for n in range(1, 5):
                    os.makedirs(self.path("o%d" % n), exist_ok=True)
                top = listing(self.dir)
                stdout = self.kelpview(args, status=status)
                self.assertEqual(stdout, expected)
                if where is None:
                    self.assertEqual(listing(self.dir), top)
                    continue
                target = self.path(where)
                if bmps is None:
                    self.check_sheet(target, "RNK_SP", "rnk_sp", datas["RNK_SP"], palettes)
                else:
                    self.assertEqual([n for n in listing(target) if n.endswith(".bmp")], bmps)
                    self.check_bmp(os.path.join(target, "PIC.bmp"), 5, 5, pixels(5, 5, 3), pal)
                for name in listing(target):
                    if name.endswith(".bmp"):
                        os.remove(os.path.join(target, name))


class ExitStatus(SafetyTest):

    def test_every_end(self):
        pal = palette_entries(seed=1)
        self.write("PIC.DGT", dgt(4, 4, seed=1, palette=pal))
        self.write("BIG.DGT", dgt(64, 64, seed=1, palette=pal))
        self.write("A.TXT", b"text")
        self.write("NOPP.DGT", b"XX\0\1\0\1")
        self.write("NEG.DGT", b"PP\x80\x04\0\x04" + bytes(600))
        self.write("FLAT.DGT", b"PP\0\x04\0\0" + bytes(512))
        self.write("sheet/RNK_SP.SPR", test_sheets.sheet_data("RNK_SP", "rnk_sp"))
        os.makedirs(self.path("TAKEN", "PIC.bmp"))
        os.mkdir(self.path("OUT"))
        usage = BANNER + test_converter.USAGE
        help_text = b"Usage: kelpview [--help | --version]"
        version = b"kelpview " + kelp.VERSION.encode() + b"\n"
        linux = not kelp.WINDOWS
        sep = kelp.SEP  # between the parts of a path on the host
        # label, arguments, output (or the start of it), status, preexec function, and the
        # diagnostic on standard error in English and in Japanese (None: not looked at). The
        # host's reasons are looked at on Linux only.
        cases = [
            ("no argument", [], usage, 2, None, None, None),
            ("unknown option", ["-x", "PIC.DGT"], usage, 2, None,
             "'-x' is no option", "「-x」というオプションはありません"),
            ("unknown option alone", ["-q"], usage, 2, None, None, None),
            ("unknown long option", ["--frobnicate", "PIC.DGT"], usage, 2, None,
             "unknown option '--frobnicate'", "「--frobnicate」というオプションはありません"),
            ("--help with a file", ["--help", "PIC.DGT"], help_text, 0, None, None, None),
            ("lone --help", ["--help"], help_text, 0, None, None, None),
            ("--version", ["--version"], version, 0, None, None, None),
            ("option alone", ["-c"], BANNER + b"\n", 2, None,
             "no file name follows '-c'", "「-c」の後にファイル名がありません"),
            ("a picture converted", ["-c", "PIC.DGT", "OUT"], BANNER + b"PIC.DGT\n\n", 0, None,
             "1 file looked at: 1 picture, 1 BMP file written",
             "1 個のファイルを調べました: 画像 1 個, 書いた BMP ファイル 1 個"),
            ("unsupported files only", ["-c", "*.TXT"], BANNER + b"A.TXT\t" + MSG_UNSUPPORTED
             + b"\n\n", 0, None, "1 file looked at: 0 pictures, 0 BMP files written; no picture: "
             "0 palettes and 1 other file",
             "1 個のファイルを調べました: 画像 0 個, 書いた BMP ファイル 0 個; 画像でないもの: パレット 0 個, その他 1 個"),
            ("no picture in the file", ["-c", "NOPP.DGT"], BANNER + b"NOPP.DGT\n\n", 0, None,
             "'NOPP.DGT' is skipped: it is no DGT picture", "「NOPP.DGT」は DGT 画像ではありません"),
            ("a negative size", ["-c", "NEG.DGT", "OUT"], BANNER + b"NEG.DGT\n\n", 0, None,
             "'NEG.DGT' is skipped: its width or height field has the top bit set",
             "「NEG.DGT」は飛ばします: 幅か高さの最上位ビットが立っています"),
            ("a frame without pixels as PNG", ["--png", "-c", "FLAT.DGT", "OUT"],
             BANNER + b"FLAT.DGT\n\n", 0, None,
             "'OUT%sFLAT.png' is not written: a frame of 4x0 has no pixels" % sep,
             "「OUT%sFLAT.png」は書きません: 大きさ 4x0 の画素のないフレームは PNG にできません" % sep),
            ("no file matched", ["-c", "NONE.DGT"], BANNER + b"\n", 1, None,
             "no file matches 'NONE.DGT'", "「NONE.DGT」に合うファイルはありません"),
            ("no such directory", ["-c", "nodir/*.DGT"], BANNER + b"\n", 1, None,
             "no file matches 'nodir/*.DGT': 'nodir' does not exist",
             "「nodir/*.DGT」に合うファイルはありません: 「nodir」がありません"),
            ("a directory as the file", ["-c", "sheet", "OUT"], BANNER + b"\n", 1, None,
             "'sheet' is a directory: give a file name or a pattern",
             "「sheet」はディレクトリです"),
            ("a second option as the file", ["-c", "-b"], BANNER + b"\n", 1, None,
             "'-b' was taken as the file name: only one option can be given",
             "「-b」はファイル名として扱われました"),
            ("no output directory", ["-c", "PIC.DGT", "MISSING"], BANNER + MSG_NO_OUTPUT_DIR, 1,
             None, "the output directory 'MISSING' was not found",
             "出力先ディレクトリ「MISSING」が見つかりません"),
            ("an option as the output directory", ["PIC.DGT", "-c"], BANNER + MSG_NO_OUTPUT_DIR, 1,
             None, "'-c' was taken as the output directory", "「-c」は出力先ディレクトリとして扱われました"),
            ("the shell expanded the pattern", ["-c", "PIC.DGT", "BIG.DGT", "OUT"],
             BANNER + b"PIC.DGT" + MSG_CANNOT_CREATE, 1, None,
             "the output directory 'BIG.DGT' is a file: the shell probably expanded the pattern",
             "出力先ディレクトリ「BIG.DGT」はファイルです"),
            ("cannot create", ["-c", "PIC.DGT", "TAKEN"], BANNER + b"PIC.DGT" + MSG_CANNOT_CREATE,
             1, None, "cannot create 'TAKEN%sPIC.bmp'" % sep + (": a directory has that name" if linux else ""),
             "「TAKEN%sPIC.bmp」を作れません" % sep),
            ("no such drive", ["-c", "PIC.DGT", "1:"], BANNER + b"PIC.DGT" + MSG_CANNOT_CREATE,
             1, None, "cannot create '1:PIC.bmp': there is no drive 1:",
             "「1:PIC.bmp」を作れません: ドライブ 1: はありません"),
            ("cannot write", ["-c", "BIG.DGT", "OUT"], BANNER + b"BIG.DGT" + MSG_CANNOT_WRITE, 1,
             file_size_limit(3000), "cannot write 'OUT%sBIG.bmp'" % sep, "「OUT%sBIG.bmp」に書き込めません" % sep),
            ("required file missing", ["-c", "sheet/*.SPR", "OUT"],
             BANNER + b"RNK_SP.SPR" + MSG_MISSING, 1, None,
             "'sheet/RNK_SP.SPR' needs 'sheet/RNK_SP.pal', which cannot be opened" +
             (": no such file or directory" if linux else ""),
             "「sheet/RNK_SP.SPR」に必要な「sheet/RNK_SP.pal」を開けません"),
        ]
        japanese = kelp.diagnostics_in_japanese()
        for label, args, expected, status, preexec, english, in_japanese in cases:
            # Under wine a size limit would reach a wine server the run may have to start.
            if preexec and kelp.WINDOWS:
                continue
            with self.subTest(label):
                out, err, got = kelp.run_full(args, self.dir, preexec_fn=preexec)
                if expected.startswith(BANNER):
                    self.assertEqual((out, got), (expected, status), err[-2000:])
                else:
                    self.assertEqual((out[:len(expected)], got), (expected, status), err[-2000:])
                diagnostic = in_japanese if japanese else english
                if diagnostic is not None:
                    self.assertIn(("kelpview: " + diagnostic).encode(), kelp.diagnostics_text(err))
        # The same mistakes in the other language, on Linux where the locale chooses it.
        if kelp.WINDOWS:
            return
        env = kelp.host_env({"LC_ALL": "ja_JP.UTF-8"})
        for label, args, expected, status, preexec, english, in_japanese in cases:
            if in_japanese is None:
                continue
            with self.subTest(label, language="ja"):
                out, err, got = kelp.run_full(args, self.dir, env=env, preexec_fn=preexec)
                self.assertEqual(got, status)
                self.assertIn(("kelpview: " + in_japanese).encode(), err)

    @kelp.linux_only("a pseudo-terminal")
    def test_escape_typed_at_the_terminal(self):
        # ESC typed during a batch ends it after the current file: the run's own normal end.
        for i in range(3000):
            self.write("in/P%04d.DGT" % i, dgt(16, 16, seed=i % 200))
        os.mkdir(self.path("out"))
        run = test_interrupts.Run(["-c", self.path("in", "*.DGT"), self.path("out")], self.dir,
                                  kelp.host_env())
        self.addCleanup(run.close)
        run.wait_until(lambda: os.path.exists(self.path("out", "P0001.bmp")), "BMP files")
        run.type(test_interrupts.ESC)
        self.assertEqual(run.finish(), 0, bytes(run.errors[-2000:]))
        self.assertTrue(bytes(run.output).endswith(MSG_INTERRUPTED), bytes(run.output[-200:]))
        self.assertLess(len(os.listdir(self.path("out"))), 3000)


if __name__ == "__main__":
    unittest.main()
