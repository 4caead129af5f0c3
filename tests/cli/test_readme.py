"""The README's quick start, run as written on the sample set and its disk image (as make demo
makes them): each command ends with status 0 and writes what its line says it writes."""
import os
import shlex
import subprocess
import sys
import unittest

from PIL import Image

import kelp

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools"))
from disk_images import TOOLS  # noqa: E402


def quick_start_blocks():
    """The indented command blocks of the README's quick start, each a list of lines."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## Quick start\n", 1)[1].split("\n## ", 1)[0]
    blocks, block = [], []
    for line in section.split("\n"):
        if line.startswith("    "):
            block.append(line[4:])
        elif line.strip() == "" and block:
            continue
        elif block:
            blocks.append(block)
            block = []
    if block:
        blocks.append(block)
    return blocks


@unittest.skipUnless(TOOLS, "dosfstools and mtools are needed (scripts/install-deps)")
class QuickStart(kelp.ScratchTest):
    def setUp(self):
        super().setUp()
        self.data = self.path("data")
        kelp.make_samples(self.data)
        names = sorted(os.listdir(self.data))
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "disk_images.py"), "GAME.HDI"]
                       + names, cwd=self.data, check=True, stdout=subprocess.DEVNULL)
        for directory in ("out", "new"):
            os.mkdir(os.path.join(self.data, directory))

    def files(self):
        """Every file below the data directory, by relative path, with its inode and size."""
        found = {}
        for top, _, names in os.walk(self.data):
            for name in names:
                full = os.path.join(top, name)
                st = os.stat(full)
                found[os.path.relpath(full, self.data).replace(os.sep, "/")] = (st.st_ino, st.st_size,
                                                                                 st.st_mtime_ns)
        return found

    def opens_as(self, name, kind):
        with Image.open(os.path.join(self.data, name)) as image:
            image.load()
            self.assertEqual((image.format, image.mode), (kind, "P"), name)

    def read(self, name):
        with open(os.path.join(self.data, name), "rb") as f:
            return f.read()

    def check(self, args, out, written):
        """What the quick start says the command writes, by its first word."""
        what = args[0]
        if what == "--list":
            self.assertEqual(written, set())
            for name in (b"PICTURE.DGT", b"SATCHA0.SPR", b"SCENE.SPP"):
                self.assertIn(name, out)
        elif what in ("-c", "--gallery", "--png"):
            outdir = args[-1]
            pictures = {n for n in written if n.startswith(outdir + "/") and not n.endswith(".html")}
            kind = "PNG" if what == "--png" else "BMP"
            self.assertTrue(pictures and all(n.endswith("." + kind.lower()) for n in pictures), written)
            self.assertIn(outdir + "/SATCHA00." + kind.lower(), pictures)
            for name in pictures:
                self.opens_as(name, kind)
            if what == "--gallery":
                self.assertIn(outdir + "/index.html", written)
                self.assertIn(b"SATCHA0.SPR", self.read(outdir + "/index.html"))
            if what != "--png":
                self.assertIn(outdir + "/PICTURE.bmp", pictures)
        elif what == "--pack":
            target = args[2]
            self.assertEqual(written, {target})
            # An unchanged picture packs back to the original's bytes.
            self.assertEqual(self.read(target), self.read("PICTURE.DGT"))
        elif what == "--replace":
            copy = args[args.index("--into") + 1]
            self.assertEqual(written, {copy})
            os.mkdir(self.path("check"))
            _, status = kelp.run(["-c", copy + "\\PICTURE.DGT", self.path("check")], cwd=self.data)
            self.assertEqual(status, 0)
            with open(self.path("check", "PICTURE.bmp"), "rb") as f:
                self.assertEqual(f.read(), self.read("out/PICTURE.bmp"))
        elif not what.startswith("-"):
            # The viewer, with no display: every frame converted into the current directory.
            self.assertIn("SATCHA00.bmp", written)
            self.assertIn("SATCHA0a.bmp", written)
        else:
            self.fail("the quick start shows %r, which this test has no check for" % args)

    def run_block(self, lines, split):
        commands = [split(line) for line in lines if line.startswith("kelpview ")]
        self.assertTrue(commands, lines)
        for words in commands:
            args = words[1:]
            with self.subTest(args=args):
                before = self.files()
                out, err, status = kelp.run_full(args, cwd=self.data)
                self.assertEqual(status, 0, err)
                after = self.files()
                written = {n for n, f in after.items() if before.get(n) != f}
                self.check(args, out, written)

    def test_shell_lines(self):
        blocks = quick_start_blocks()
        self.run_block(blocks[0], lambda line: shlex.split(line, comments=True))

    def test_windows_line(self):
        # cmd hands the words over as typed: no quotes, a backslash is a backslash.
        blocks = quick_start_blocks()
        self.assertEqual(len(blocks), 2, blocks)
        self.run_block(blocks[1], str.split)


if __name__ == "__main__":
    unittest.main()
