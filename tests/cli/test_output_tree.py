"""The output tree of --recursive against another user of the output directory who races the run:
each directory the run makes is swapped for a link to a directory elsewhere the moment it
appears, and none of the run's files may land there. The watcher is on the Linux side, whichever
host the binary is."""
import ctypes
import ctypes.util
import os
import select
import struct
import threading
import unittest

import kelp
import test_converter
from hostile import sanitizer_report
from kelp import BANNER, MSG_CANNOT_CREATE, MSG_CANNOT_WRITE
from pictures import dgt, palette_entries

IN_CREATE = 0x100
IN_ISDIR = 0x40000000
IN_CLOEXEC = 0o2000000
AT_FDCWD = -100
RENAME_EXCHANGE = 2

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
SHIM = os.environ.get("KELP_SHIM", "")


class Swapper(threading.Thread):
    """Watches a directory with inotify; when a directory named `name` appears in it (or, with
    `after_first`, when the first entry appears in that directory), puts a link to `elsewhere`
    in its place at once (renameat2 with RENAME_EXCHANGE), the directory made moving to
    `moved_to`, as a user who may write in the output directory can."""

    def __init__(self, watched, name, elsewhere, moved_to, after_first=False):
        super().__init__(daemon=True)
        self.watched, self.name, self.elsewhere, self.moved_to = watched, name, elsewhere, moved_to
        self.after_first = after_first
        self.inner = None  # the watch on the directory made, when the swap waits for its first entry
        self.swapped = False
        self.stop = threading.Event()
        self.fd = libc.inotify_init1(IN_CLOEXEC)
        if self.fd < 0:
            raise unittest.SkipTest("inotify: %s" % os.strerror(ctypes.get_errno()))
        if libc.inotify_add_watch(self.fd, os.fsencode(watched), IN_CREATE) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")

    def run(self):
        try:
            while not self.stop.is_set() and not self.swapped:
                if not select.select([self.fd], [], [], 0.1)[0]:
                    continue
                data = os.read(self.fd, 65536)
                at = 0
                while at < len(data) and not self.swapped:
                    watch, mask, _, length = struct.unpack_from("iIII", data, at)
                    name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
                    at += 16 + length
                    if not mask & IN_CREATE:
                        continue
                    if self.inner is not None and watch == self.inner:
                        self.swap()
                    elif mask & IN_ISDIR and name == self.name and self.inner is None:
                        if not self.after_first:
                            self.swap()
                            continue
                        made = os.fsencode(os.path.join(self.watched, self.name))
                        self.inner = libc.inotify_add_watch(self.fd, made, IN_CREATE)
                        if os.listdir(made):  # an entry came before the watch
                            self.swap()
        finally:
            os.close(self.fd)

    def swap(self):
        os.symlink(self.elsewhere, self.moved_to)
        if libc.renameat2(AT_FDCWD, os.fsencode(os.path.join(self.watched, self.name)),
                          AT_FDCWD, os.fsencode(self.moved_to), RENAME_EXCHANGE) != 0:
            raise OSError(ctypes.get_errno(), "renameat2")
        self.swapped = True


class SwappedOutputDirectories(kelp.ScratchTest):
    COUNT = 200

    def test_a_directory_swapped_for_a_link_as_it_is_made(self):
        self.check_swapped(after_first=False)

    def test_a_directory_swapped_for_a_link_after_its_first_file(self):
        self.check_swapped(after_first=True)

    def check_swapped(self, after_first):
        # The run keeps writing into the directory it made and holds, wherever it has been moved
        # to; a swap before it was opened and checked ends the run with the cannot-create
        # message. Under wine a swap after that ends it with the cannot-write message: wine
        # names a file relative to a directory handle by the directory's path. Either way the
        # other directory is left as it was, its file of a BMP name included, and whatever was
        # written is in the directory the run made.
        pal = palette_entries(seed=9)
        bodies = {}
        for i in range(self.COUNT):
            bodies["P%03d" % i] = bytes((i * 5 + k) % 256 for k in range(16))
            self.write("in/SUB/P%03d.DGT" % i, dgt(4, 4, pixel_bytes=bodies["P%03d" % i], palette=pal))
        out, elsewhere = self.path("out"), self.path("elsewhere")
        os.mkdir(out)
        os.mkdir(elsewhere)
        with open(os.path.join(elsewhere, "P000.bmp"), "wb") as f:
            f.write(b"someone else's")
        moved_to = os.path.join(out, "moved")
        swapper = Swapper(out, "SUB", elsewhere, moved_to, after_first)
        swapper.start()
        try:
            stdout, err, status = kelp.run_full(["--recursive", "-c", "in", "out"], self.dir, timeout=120)
        finally:
            swapper.stop.set()
            swapper.join(10)
        self.assertTrue(swapper.swapped, "the directory was never made")
        self.assertEqual(os.listdir(elsewhere), ["P000.bmp"])
        with open(os.path.join(elsewhere, "P000.bmp"), "rb") as f:
            self.assertEqual(f.read(), b"someone else's")
        self.assertEqual(os.readlink(os.path.join(out, "SUB")), elsewhere)
        self.assertEqual(sorted(os.listdir(out)), ["SUB", "moved"])
        written = sorted(n for n in os.listdir(moved_to) if not n.endswith(".tmp"))
        for name in written:
            with open(os.path.join(moved_to, name), "rb") as f:
                self.assertEqual(f.read(), test_converter.expected_bmp(4, 4, pal, bodies[name[:4]]), name)
        for name in written[::40]:
            kelp.open_with_pil(os.path.join(moved_to, name))
        if after_first and not kelp.WINDOWS:
            self.assertEqual(status, 0, err[-2000:])
        if status == 0:
            names = ["P%03d.DGT" % i for i in range(self.COUNT)]
            self.assertEqual(stdout, BANNER + "".join(n + "\n" for n in names).encode() + b"\n")
            self.assertEqual(sorted(os.listdir(moved_to)), sorted("P%03d.bmp" % i for i in range(self.COUNT)))
        else:
            self.assertEqual(status, 1, err[-2000:])
            messages = (MSG_CANNOT_CREATE, MSG_CANNOT_WRITE) if kelp.WINDOWS else (MSG_CANNOT_CREATE,)
            self.assertTrue(stdout.endswith(messages), stdout[-200:])
            self.assertIn(("out" + kelp.SEP + "SUB").encode(), kelp.diagnostics_text(err))

    @unittest.skipUnless(os.path.isfile(SHIM), "the preloaded test library is not built")
    @kelp.linux_only("a preloaded shim")
    def test_a_directory_swapped_for_a_link_before_it_is_opened(self):
        # The swap falls between the making of the directory and its opening, the moment no
        # watcher can be sure to hit: the run ends with the cannot-create message, having
        # written nothing anywhere.
        self.write("in/SUB/P.DGT", dgt(4, 4, palette=palette_entries(seed=2)))
        out, elsewhere = self.path("out"), self.path("elsewhere")
        os.mkdir(out)
        os.mkdir(elsewhere)
        log = self.path("shim.log")
        env = kelp.host_env({"LD_PRELOAD": SHIM, "KELP_SHIM_LOG": log, "KELP_SHIM_SWAP_MADE": "SUB",
                             "KELP_SHIM_SWAP_MADE_TO": elsewhere,
                             "ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=0"})
        stdout, err, status = kelp.run_full(["--recursive", "-c", "in", "out"], self.dir, env=env)
        with open(log) as f:
            notes = f.read().split("\n")[:-1]
        self.assertEqual([n.split(" ")[0] for n in notes], ["swapped-made"])
        self.assertTrue(notes[0].endswith("SUB"), notes)
        self.assertEqual(status, 1, err[-2000:])
        self.assertEqual(sanitizer_report(err), [])
        self.assertTrue(stdout.endswith(MSG_CANNOT_CREATE), stdout[-200:])
        self.assertEqual(kelp.diagnostics_text(err).split(b"\n")[0],
                         b"kelpview: cannot create 'out/SUB': too many symbolic links")
        self.assertEqual(os.listdir(elsewhere), [])
        self.assertEqual(os.listdir(os.path.join(out, "SUB.moved")), [])


if __name__ == "__main__":
    unittest.main()
