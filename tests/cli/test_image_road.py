"""The batch over a disk image's directory and the output directories that are refused, on the
real binary. Files copied into a volume out of name order are listed and written in the order
the directory holds them, as DOS finds them; an output directory DOS could not find (a dot
directory, a name with two drive colons) ends the run with its message before any file is
written."""
import os
import shutil
import sys
import unittest

import kelp
from kelp import BANNER, MSG_NO_OUTPUT_DIR
from pictures import dgt, spp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from disk_images import TOOLS, hdi_of_files, mcopy, mdir_names, mkfs  # noqa: E402


@unittest.skipUnless(TOOLS, "dosfstools and mtools are needed (scripts/install-deps)")
class DirectoryOrder(kelp.ScratchTest):
    # Copied one by one in this order. M.SPP and M.DGT both make M.bmp: the one the directory
    # holds last is the one left, whatever the order of their names.
    COPIED = ["Z.DGT", "M.SPP", "A.DGT", "M.DGT"]

    def setUp(self):
        super().setUp()
        self.pictures = {"Z.DGT": dgt(6, 3, seed=1), "M.SPP": spp(seed=2),
                         "A.DGT": dgt(5, 4, seed=3), "M.DGT": dgt(7, 2, seed=4)}
        os.mkdir(self.path("loose"))
        for name, data in self.pictures.items():
            self.write(os.path.join("loose", name), data)

    def loose_bmp(self, name):
        """The BMP of one picture converted lying loose, alone."""
        alone = self.path("alone-" + name)
        os.makedirs(os.path.join(alone, "out"))
        shutil.copy(self.path("loose", name), alone)
        out, status = kelp.run(["-c", name, "out"], alone)
        self.assertEqual((out, status), (BANNER + name.encode() + b"\n\n", 0))
        (bmp,) = os.listdir(os.path.join(alone, "out"))
        with open(os.path.join(alone, "out", bmp), "rb") as f:
            return bmp, f.read()

    def floppy(self):
        volume = self.path("floppy.vol")
        mkfs(volume, ["-S", "1024", "-s", "1", "-f", "2", "-r", "192", "-F", "12", "-M", "0xFE",
                      "-g", "2/8", volume, "1232"])
        for name in self.COPIED:
            mcopy(volume, [self.path("loose", name)])
        self.assertEqual(mdir_names(volume), self.COPIED)
        with open(volume, "rb") as f:
            return f.read()

    def test_the_batch_lists_and_writes_in_directory_order(self):
        expected = {}
        for name in ("Z.DGT", "A.DGT", "M.DGT"):  # M.DGT's M.bmp stands over M.SPP's
            bmp, data = self.loose_bmp(name)
            expected[bmp] = data
        self.assertNotEqual(self.loose_bmp("M.SPP"), ("M.bmp", expected["M.bmp"]))
        images = [
            ("DISK.HDM", self.floppy()),
            ("GAME.HDI", hdi_of_files([self.path("loose", n) for n in self.COPIED])),
        ]
        for image, data in images:
            with self.subTest(image):
                with open(self.path(image), "wb") as f:
                    f.write(data)
                out = self.path("out-" + image)
                os.mkdir(out)
                stdout, status = kelp.run(["-c", image + "\\*.*", out], self.dir)
                self.assertEqual((stdout, status),
                                 (BANNER + b"".join(n.encode() + b"\n" for n in self.COPIED)
                                  + b"\n", 0))
                self.assertEqual(sorted(os.listdir(out)), sorted(expected))
                for bmp, data_ in expected.items():
                    with open(os.path.join(out, bmp), "rb") as f:
                        self.assertEqual(f.read(), data_, bmp)
                    kelp.open_with_pil(os.path.join(out, bmp))


class RefusedOutputDirectory(kelp.ScratchTest):

    def test_directories_dos_would_not_find(self):
        cases = [
            ("A:B:", "two drive colons"),
            ("A:B:\\", "two drive colons and a backslash"),
            ("A:B:/", "two drive colons and a slash"),
            ("AB:B:", "two drive colons behind a longer name"),
        ]
        if not kelp.WINDOWS:  # dot directories are the hidden ones
            cases += [
                (".hid", "a dot directory"),
                (".hid/", "a dot directory, a slash after it"),
                (".hid\\", "a dot directory, a backslash after it"),
                ("./.hid", "a dot directory behind ./"),
                ("A:.hid", "a dot directory behind a drive"),
            ]
        for n, (arg, what) in enumerate(cases):
            with self.subTest(what, arg=arg):
                here = "case-%d" % n
                self.write(os.path.join(here, "PIC.DGT"), dgt(4, 2))
                os.mkdir(self.path(here, ".hid"))
                out, status = kelp.run(["-c", "PIC.DGT", arg], self.path(here))
                self.assertEqual((out, status), (BANNER + MSG_NO_OUTPUT_DIR, 1))
                self.assertEqual(sorted(os.listdir(self.path(here))), [".hid", "PIC.DGT"])
                self.assertEqual(os.listdir(self.path(here, ".hid")), [])


if __name__ == "__main__":
    unittest.main()
