"""The input cache seen from the real binary's system calls: a picture is read from disk once, in
pieces of at most 16384 bytes, right after it is opened, and its own stream is never read or
positioned; palettes and BMP files go through their streams and are never held. A BMP file is
written through a descriptor of its own, opened with no name in the output directory and linked
under its name once complete."""
import os
import re
import shutil
import unittest

import kelp
from pictures import dgt, pixels, spp

STRACE = shutil.which("strace")
PIECE = 16384

CALL = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+)")
PATH_ARG = re.compile(r'^(AT_FDCWD|-?\d+), "((?:[^"\\]|\\.)*)"(.*)$')
QUOTED = r'"((?:[^"\\]|\\.)*)"'
LINK_ARGS = re.compile(r'^(AT_FDCWD|\d+), ' + QUOTED + r', (AT_FDCWD|\d+), ' + QUOTED)
RENAME_ARGS = re.compile(r'^' + QUOTED + r', ' + QUOTED)
RENAMEAT_ARGS = re.compile(r'^(AT_FDCWD|\d+), ' + QUOTED + r', (AT_FDCWD|\d+), ' + QUOTED)


def trace(args, cwd):
    """Runs kelpview under strace; returns (stdout, status, [(call, fd, path, request, result)]).
    A descriptor linked under a name, directly or by a temporary name renamed over it, gives a
    ("link", fd, final path, None, 0) event. A name relative to a directory the run holds open
    is taken in that directory. The leak check of a sanitizer build cannot run under a tracer,
    so it is off here."""
    log = os.path.join(cwd, "strace.log")
    stdout, _, status = kelp.run_full(
        args, cwd, env=kelp.host_env({"ASAN_OPTIONS": "detect_leaks=0"}),
        prefix=[STRACE, "-f", "-qq", "-s", "0", "-o", log,
                "-e", "trace=open,openat,read,pread64,readv,preadv,lseek,close,linkat,rename,renameat,renameat2"],
        timeout=120)
    events = []
    open_fds = {}
    directories = {}  # a directory's descriptor: its path
    linked_names = {}  # a temporary name: the descriptor linked under it

    def at(directory, name):
        base = cwd if directory == "AT_FDCWD" else directories.get(int(directory), cwd)
        return os.path.normpath(os.path.join(base, name))

    with open(log, encoding="latin-1") as f:
        lines = f.read().splitlines()
    os.remove(log)
    for line in lines:
        m = CALL.match(line)
        if not m:
            continue
        call, args_text, result = m.group(2), m.group(3), int(m.group(4))
        if call in ("linkat", "rename", "renameat", "renameat2"):
            if result != 0:
                continue
            if call == "linkat":
                lm = LINK_ARGS.match(args_text)
                source = lm.group(2)
                fd = int(lm.group(1)) if source == "" else \
                    int(source[len("/proc/self/fd/"):]) if source.startswith("/proc/self/fd/") \
                    else None
                target = at(lm.group(3), lm.group(4))
            elif call == "rename":
                rm = RENAME_ARGS.match(args_text)
                fd = linked_names.pop(at("AT_FDCWD", rm.group(1)), None)
                target = at("AT_FDCWD", rm.group(2))
            else:
                rm = RENAMEAT_ARGS.match(args_text)
                fd = linked_names.pop(at(rm.group(1), rm.group(2)), None)
                target = at(rm.group(3), rm.group(4))
            if fd is not None:
                linked_names[target] = fd
                events.append(("link", fd, target, None, 0))
            continue
        if call in ("open", "openat"):
            pm = PATH_ARG.match(args_text) if call == "openat" else \
                re.match(r'^(AT_FDCWD)?"((?:[^"\\]|\\.)*)"(.*)$', args_text)
            if not pm or result < 0:
                continue
            path = at(pm.group(1) or "AT_FDCWD", pm.group(2))
            if "O_DIRECTORY" in pm.group(3):
                directories[result] = path
                continue
            open_fds[result] = path
            events.append(("open", result, path, pm.group(3), result))
            continue
        fd = int(args_text.split(",")[0])
        if call == "close":
            directories.pop(fd, None)
        if fd not in open_fds:
            continue
        path = open_fds[fd]
        request = int(args_text.rsplit(",", 1)[1]) if call.startswith(("read", "pread")) else None
        if call == "close":
            del open_fds[fd]
        events.append((call, fd, path, request, result))
    return stdout, status, events


def opens_of(events, path):
    return [i for i, e in enumerate(events) if e[0] == "open" and e[2] == path]


def copy_run(events, at):
    """The reads that follow the open at index `at` up to its close, or None when anything else
    touches that descriptor in between or another call comes first."""
    fd = events[at][1]
    reads = []
    for e in events[at + 1:]:
        if e[1] != fd or e[0] not in ("read", "close"):
            return None
        if e[0] == "close":
            return reads
        reads.append((e[3], e[4]))
    return None


@unittest.skipUnless(STRACE, "strace is not installed (scripts/install-deps installs it)")
@kelp.linux_only("strace of the program's own calls")
class HeldPictures(kelp.ScratchTest):

    def setUp(self):
        super().setUp()
        samples = self.path("samples")
        kelp.make_samples(samples)
        os.makedirs(self.path("in"))
        os.makedirs(self.path("out"))
        # A sheet with its palette file, and one read at fixed offsets.
        for name in ("SATCHA0.SPR", "SATCHA.PAL", "SDACHA0.SPR", "SDACHA0.PAL"):
            shutil.copy(os.path.join(samples, name), self.path("in", name))
        self.big = pixels(640, 400, seed=3)
        self.write("in/BIG.DGT", dgt(640, 400, seed=3))        # 15 whole pieces and a part
        self.write("in/PAGE.DGT", dgt(2, 7933, seed=4))          # exactly one piece
        self.write("in/SCENE.SPP", spp(seed=5))

    def test_pictures_are_copied_once_and_served_from_memory(self):
        out, status, events = trace(["-c", self.path("in", "*.*"), self.path("out")], self.dir)
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith(kelp.BANNER), out)

        for name in ("BIG.DGT", "PAGE.DGT", "SCENE.SPP", "SATCHA0.SPR", "SDACHA0.SPR"):
            with self.subTest(picture=name):
                path = self.path("in", name)
                size = os.path.getsize(path)
                opens = opens_of(events, path)
                # One open for the copy into expanded memory, one for the stream it returns.
                self.assertEqual(len(opens), 2, events)
                reads = copy_run(events, opens[0])
                self.assertIsNotNone(reads, "the copy is not one run of reads after the open")
                self.assertTrue(all(request <= PIECE for request, _ in reads), reads)
                self.assertEqual(sum(got for _, got in reads), size)
                self.assertEqual(len(reads), -(-size // PIECE))
                self.assertEqual(events[opens[0] + len(reads) + 2][:3], events[opens[1]][:3])
                # The stream of the held file is opened and closed, never read or positioned.
                stream = events[opens[1]][1]
                after = [e for e in events[opens[1] + 1:] if e[1] == stream]
                self.assertEqual(after[0][0], "close", after[:3])
                self.assertEqual([e for e in events if e[2] == path and e[0] == "lseek"], [])

        for name in ("SATCHA.PAL", "SDACHA0.PAL"):
            with self.subTest(palette=name):
                path = self.path("in", name)
                opens = opens_of(events, path)
                self.assertEqual(len(opens), 1)
                reads = [e for e in events if e[2] == path and e[0] == "read"]
                self.assertGreater(len(reads), 0)  # read through its own stream
                self.assertEqual(sum(e[4] for e in reads), os.path.getsize(path))

        written = sorted(os.listdir(self.path("out")))
        self.assertIn("BIG.bmp", written)
        for name in written:
            with self.subTest(bmp=name):
                path = self.path("out", name)
                # Never opened by its name; written through a descriptor opened for writing
                # with no name in the output directory, linked under the name once.
                self.assertEqual(opens_of(events, path), [])
                links = [i for i, e in enumerate(events) if e[0] == "link" and e[2] == path]
                self.assertEqual(len(links), 1, [e for e in events if e[0] == "link"])
                fd = events[links[0]][1]
                opened = max(i for i in range(links[0]) if events[i][0] == "open" and
                             events[i][1] == fd)
                self.assertEqual(events[opened][2], self.path("out"))
                # Opened to be written (and read back only where it could not be linked).
                self.assertRegex(events[opened][3], "O_WRONLY|O_RDWR")
                self.assertIn("O_TMPFILE", events[opened][3])
                life = [e[0] for e in events[opened + 1:links[0]] if e[1] == fd]
                self.assertNotIn("close", life)  # the descriptor written is the one linked
                self.assertNotIn("read", life)
                size, _, _ = kelp.open_with_pil(path)
                self.assertGreater(size[0] * size[1], 0)

        # What was served from expanded memory is the picture itself, rows in their places.
        size, got, _ = kelp.open_with_pil(self.path("out", "BIG.bmp"))
        self.assertEqual(size, (640, 400))
        self.assertEqual(bytes(got), self.big)


if __name__ == "__main__":
    unittest.main()
