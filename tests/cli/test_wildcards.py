"""The search's wildcards on the real binary, as DOS's directory search matches them: name and
extension each on its own, split at the last dot; `?` takes one character or none where the
field has ended; `*` takes the rest of its field and what follows it there counts for nothing.
The same names lying loose and on a disk image made with mkfs.fat and mcopy are found alike;
names only a host can hold (long ones, several dots) follow the same rules."""
import os
import shutil
import sys
import unittest

import kelp
from kelp import BANNER, MSG_UNSUPPORTED
from pictures import dgt, palette_entries, pixels

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from disk_images import TOOLS, hdi_of_files  # noqa: E402

# DOS-valid names, in byte order (the order the search lists loose files, and the order they are
# copied onto the image, so its directory lists them so too). Each holds a DGT picture of its own
# width, whatever its extension: only those named .DGT are converted, the rest are listed as
# unsupported.
NAMES = ["A.DGT", "AB.DGT", "AXC.DGT", "NAME", "NAME.X", "NODOT", "X.DG"]

# (pattern, the names it finds)
CASES = [
    ("A?.DGT", ["A.DGT", "AB.DGT"]),                 # `?` takes nothing where the name has ended
    ("A*B.DGT", ["A.DGT", "AB.DGT", "AXC.DGT"]),     # read as A*.DGT
    ("*", ["NAME", "NODOT"]),                        # only names without an extension
    ("*.", ["NAME", "NODOT"]),
    ("*.*", NAMES),
    ("*.DG?", ["A.DGT", "AB.DGT", "AXC.DGT", "X.DG"]),
    ("NAME.*", ["NAME", "NAME.X"]),
    ("?.*", ["A.DGT", "X.DG"]),
    ("a??.dgt", ["A.DGT", "AB.DGT", "AXC.DGT"]),     # letters in either case
    ("A?C.DGT", ["AXC.DGT"]),                        # `?` never skips a character for the C
    ("axc.dgt", ["AXC.DGT"]),                        # no wildcard: the name itself, in any case
    ("A.DG", []),
    ("*.DGTX", []),
    ("Z*.*", []),
]


def picture(index):
    """The DGT picture of the file at this place: a width of its own, so each BMP shows its source."""
    return dgt(index + 1, 2, seed=index)


def line(name):
    """The line the batch prints for a file of this name (all hold DGT pictures)."""
    if name.upper().endswith(".DGT"):
        return name.encode() + b"\n"
    return name.encode() + b"\t" + MSG_UNSUPPORTED + b"\n"


class Wildcards(kelp.ScratchTest):
    def search(self, where, pattern, expected, names, shown=None):
        """Converts where\\pattern into a fresh directory: the lines printed, the exit status and
        every BMP written (by its picture, not only its name) are those of the expected files."""
        out = "out%d" % len(os.listdir(self.dir))
        os.mkdir(self.path(out))
        stdout, status = kelp.run(["-c", where + "\\" + pattern, out], self.dir)
        shown = shown or {}
        printed = b"".join(shown.get(name, line(name)) for name in expected)
        self.assertEqual((stdout, status), (BANNER + printed + b"\n", 0 if expected else 1))
        pictures = [name for name in expected if name.upper().endswith(".DGT")]
        written = sorted(os.listdir(self.path(out)))
        self.assertEqual(len(written), len(pictures), written)
        widths = set()
        for bmp in written:
            size, _, _ = kelp.open_with_pil(self.path(out, bmp))
            widths.add(size[0])
            index = size[0] - 1
            self.check_bmp(self.path(out, bmp), index + 1, 2, pixels(index + 1, 2, index),
                           palette_entries(seed=index))
        self.assertEqual(widths, {names.index(name) + 1 for name in pictures})

    def make_loose(self, names):
        for index, name in enumerate(names):
            self.write(os.path.join("LOOSE", name), picture(index))

    def test_loose_files(self):
        self.make_loose(NAMES)
        for pattern, expected in CASES:
            with self.subTest(pattern):
                self.search("LOOSE", pattern, expected, NAMES)

    @unittest.skipUnless(TOOLS, "dosfstools and mtools are needed (scripts/install-deps)")
    def test_the_same_names_on_a_disk_image(self):
        self.make_loose(NAMES)
        files = [self.path("LOOSE", name) for name in NAMES]
        places = [("ROOT.HDI", None, "ROOT.HDI"), ("SUB.HDI", "DATA", "sub.hdi\\data")]
        for image, directory, _ in places:
            with open(self.path(image), "wb") as f:
                f.write(hdi_of_files(files, directory=directory))
        shutil.rmtree(self.path("LOOSE"))  # only the images hold them now
        for _, _, where in places:
            for pattern, expected in CASES:
                with self.subTest(where=where, pattern=pattern):
                    self.search(where, pattern, expected, NAMES)

    def test_long_names_follow_the_same_rules(self):
        # Names DOS could not hold: no field is cut to 8.3, and the extension follows the last
        # dot. The batch prints (and names its BMP files by) the first eight columns of the name
        # and four of the extension.
        names = [".PROFILE", "A.B.DGT", "A_LONG_NAME.DGT", "PICTURE.DGTX"]
        self.make_loose(names)
        shown = {"A_LONG_NAME.DGT": b"A_LONG_N.DGT\n", ".PROFILE": b".PRO\t" + MSG_UNSUPPORTED + b"\n"}
        cases = [
            ("*.DGT", ["A.B.DGT", "A_LONG_NAME.DGT"]),
            ("A?B.*", ["A.B.DGT"]),                        # the first dot is in the name field
            ("A.*", []),
            ("*", []),                                     # ".PROFILE" has an extension
            ("*.PROFILE", [".PROFILE"]),
        ]
        for pattern, expected in cases:
            with self.subTest(pattern):
                self.search("LOOSE", pattern, expected, names, shown)


if __name__ == "__main__":
    unittest.main()
