"""Paths through disk images on the real binary, with images the real tools made (mkfs.fat, mcopy
with its long names, mmd, mdel): images inside images (a D88 or FDI copied into an HDI, and so on
four deep), directories and files named by their long names, partitions by their number in the
table (a non-DOS entry among them), floppies with no BPB of every size, volumes of 4096-byte
sectors, and "." and ".." inside an image and back out of it. Every BMP must equal the one the
same file lying loose gives, and the lines printed the ones the loose files print."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import kelp
from kelp import BANNER, MSG_UNSUPPORTED

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from disk_images import (FLOPPIES, HEADS, PARTITION_START, SECTOR_SIZE, SECTORS, TOOLS,  # noqa: E402
                         VFAT_ENV, d88, fdi, fill_volume, floppy_of_tree, hard_disk,
                         hard_disk_entries, hard_disk_volume, hdi, hdi_of_tree, mdel, mkfs,
                         without_bpb)

# What the floppies hold, in name order (the order the search lists them in, loose or not).
FLOPPY_SET = ["MEDIUM.DGT", "PICTURE.DGT", "RNK_SP.PAL", "RNK_SP.SPR", "SCENE.SPP", "TINY.DGT"]


def bare_volume(kilobytes, tree, sector_size=512):
    """The bytes of a FAT volume with no partition table holding the tree (short names)."""
    with tempfile.TemporaryDirectory(prefix="kelp-bare-") as work:
        path = os.path.join(work, "volume")
        mkfs(path, ["-S", str(sector_size), path, str(kilobytes)])
        fill_volume(path, tree, vfat=False)
        with open(path, "rb") as f:
            return f.read()


@unittest.skipUnless(TOOLS, "dosfstools and mtools are needed (scripts/install-deps)")
class ImageTrees(kelp.ScratchTest):
    @classmethod
    def setUpClass(cls):
        cls.shared = tempfile.mkdtemp(prefix="kelp-image-trees-")
        cls.loose = os.path.join(cls.shared, "loose")
        kelp.make_samples(cls.loose)
        cls.data = {}
        for name in os.listdir(cls.loose):
            with open(os.path.join(cls.loose, name), "rb") as f:
                cls.data[name] = f.read()
        cls.references = {}
        cls.floppy = floppy_of_tree([(n, cls.data[n]) for n in FLOPPY_SET], "2HD", vfat=False)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shared, True)

    @classmethod
    def reference(cls, names, pattern="*.*"):
        """The lines printed and {bmp name: bytes} of converting the pattern over these files
        lying loose."""
        key = (tuple(sorted(names)), pattern)
        if key not in cls.references:
            source = tempfile.mkdtemp(prefix="loose-", dir=cls.shared)
            out = source + "-out"
            os.mkdir(out)
            for name in names:
                shutil.copy(os.path.join(cls.loose, name), source)
            stdout, status = kelp.run(["-c", pattern, out], source)
            assert status == 0, stdout
            cls.references[key] = (stdout[len(BANNER):-1], cls.bmps(out))
        return cls.references[key]

    @staticmethod
    def bmps(directory):
        files = {}
        for name in sorted(os.listdir(directory)):
            with open(os.path.join(directory, name), "rb") as f:
                files[name] = f.read()
            kelp.open_with_pil(os.path.join(directory, name))
        return files

    def convert(self, pattern, env=None):
        """Converts the pattern into a fresh output directory: (stdout, status, {bmp: bytes})."""
        out = tempfile.mkdtemp(prefix="out-", dir=self.dir)
        stdout, status = kelp.run(["-c", pattern, out], self.dir, env=env)
        return stdout, status, self.bmps(out)

    def assert_converts_as_loose(self, pattern, names, renamed=None, env=None, loose="*.*"):
        """The pattern prints the lines and writes the BMP files the loose pattern gives over the
        files lying loose (renamed maps a loose BMP's name to the one it has where the image
        holds the file under another short name)."""
        lines, files = self.reference(names, loose)
        stdout, status, got = self.convert(pattern, env)
        for old, new in (renamed or {}).items():
            lines = lines.replace(os.path.splitext(old)[0].encode(), os.path.splitext(new)[0].encode())
            files = {new if name == old else name: data for name, data in files.items()}
        self.assertEqual((stdout, status), (BANNER + lines + b"\n", 0), pattern)
        self.assertEqual(got, files, pattern)

    def assert_finds_nothing(self, pattern, says):
        out, err, status = kelp.run_full(["-c", pattern, self.dir], self.dir)
        self.assertEqual((out, status), (BANNER + b"\n", 1), pattern)
        if not kelp.diagnostics_in_japanese():
            self.assertIn(says.encode(), kelp.diagnostics_text(err), pattern)

    def test_an_image_inside_an_image_is_entered_as_a_directory(self):
        # D88 and FDI floppies, and a D88 file of two disks, copied into an HDI by mcopy.
        self.write("NEST.HDI", hdi_of_tree([
            ("DISKS", None),
            ("DISKS/FD.D88", d88(self.floppy)),
            ("DISKS/FD.FDI", fdi(self.floppy)),
            ("DISKS/TWO.D88", d88(self.floppy, b"FIRST") + d88(self.floppy, b"SECOND")),
            ("PICTURE.DGT", self.data["PICTURE.DGT"]),
        ], kilobytes=16384, vfat=False))
        for pattern in ("NEST.HDI\\DISKS\\FD.D88\\*.*", "nest.hdi/disks/fd.fdi/*.*",
                        "NEST.HDI\\DISKS\\TWO.D88\\2\\*.*", "NEST.HDI\\DISKS\\.\\TWO.D88\\1\\*.*"):
            with self.subTest(pattern):
                self.assert_converts_as_loose(pattern, FLOPPY_SET)
        self.assert_converts_as_loose("NEST.HDI\\DISKS\\TWO.D88\\2\\PICTURE.DGT", ["PICTURE.DGT"])
        # Inside the inner image, ".." leads back to the outer image's directory.
        self.assert_converts_as_loose("NEST.HDI\\DISKS\\FD.D88\\..\\..\\PICTURE.DGT", ["PICTURE.DGT"])
        # The inner image is read where the outer one holds it: nothing is written beside them.
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if not n.startswith("out-")),
                         ["NEST.HDI"])
        cases = [
            ("NEST.HDI\\DISKS\\TWO.D88\\*.*", "'NEST.HDI\\DISKS\\TWO.D88' holds disks 1, 2"),
            ("NEST.HDI\\DISKS\\TWO.D88\\3\\*.*", "there is no 'NEST.HDI\\DISKS\\TWO.D88\\3'"),
            ("NEST.HDI\\DISKS\\FD.D88\\NOPE\\*.*",
             "'NEST.HDI\\DISKS\\FD.D88\\NOPE' does not exist"),
            ("NEST.HDI\\DISKS\\FD.D88\\TINY.DGT\\*.*", "'NEST.HDI\\DISKS\\FD.D88\\TINY.DGT' is a "
             "file, neither a directory nor a disk image"),
        ]
        for pattern, says in cases:
            with self.subTest(pattern):
                self.assert_finds_nothing(pattern, says)

    def test_images_are_entered_four_deep_and_no_deeper(self):
        # NEST.HDI > DEEP.D88 > L3.IMG > L4.IMG > L5.IMG, each holding a picture of its own.
        l5 = bare_volume(64, [("SCENE.SPP", self.data["SCENE.SPP"])])
        l4 = bare_volume(200, [("L5.IMG", l5), ("TINY.DGT", self.data["TINY.DGT"])])
        l3 = bare_volume(400, [("L4.IMG", l4), ("MEDIUM.DGT", self.data["MEDIUM.DGT"])])
        deep = floppy_of_tree([("L3.IMG", l3)], "2HD", vfat=False)
        self.write("NEST.HDI", hdi_of_tree([("DEEP.D88", d88(deep))], vfat=False))
        self.assert_converts_as_loose("NEST.HDI\\DEEP.D88\\L3.IMG\\MEDIUM.DGT", ["MEDIUM.DGT"])
        self.assert_converts_as_loose("NEST.HDI\\DEEP.D88\\L3.IMG\\L4.IMG\\*.DGT", ["TINY.DGT"])
        # The fifth is a file like any other: named, it is looked at as one; nothing is in it.
        stdout, status, got = self.convert("NEST.HDI\\DEEP.D88\\L3.IMG\\L4.IMG\\L5.IMG")
        self.assertEqual((stdout, status, got), (BANNER + b"L5.IMG\t" + MSG_UNSUPPORTED + b"\n\n", 0, {}))
        self.assert_finds_nothing("NEST.HDI\\DEEP.D88\\L3.IMG\\L4.IMG\\L5.IMG\\*.*",
                                  "'NEST.HDI\\DEEP.D88\\L3.IMG\\L4.IMG\\L5.IMG' is a file")

    def test_long_names_name_directories_and_files_in_any_case(self):
        self.write("IMG.HDI", hdi_of_tree([
            ("Long Directory Name", None),
            ("Long Directory Name/Title Picture.dgt", self.data["PICTURE.DGT"]),
            ("Long Directory Name/tiny.dgt", self.data["TINY.DGT"]),
            ("画像ファイル.dgt", self.data["MEDIUM.DGT"]),
        ]))
        # Output names keep the short names: LONGDI~1\TITLEP~1.DGT makes TITLEP~1.bmp.
        both = ["PICTURE.DGT", "TINY.DGT"]
        for pattern, names in [
            ("IMG.HDI\\Long Directory Name\\*.*", both),
            ("img.hdi/LONG directory NAME/*.*", both),
            ("IMG.HDI\\LONGDI~1\\*.*", both),
            ("IMG.HDI\\Long Directory Name\\Title Picture.dgt", ["PICTURE.DGT"]),
            ("IMG.HDI\\Long Directory Name\\TITLE PICTURE.DGT", ["PICTURE.DGT"]),
            ("IMG.HDI\\Long Directory Name\\Title*.*", ["PICTURE.DGT"]),
            ("IMG.HDI\\Long Directory Name\\TITLEP~1.DGT", ["PICTURE.DGT"]),
        ]:
            with self.subTest(pattern):
                self.assert_converts_as_loose(pattern, names, {"PICTURE.bmp": "TITLEP~1.bmp"})
        # A long name in Japanese, typed in the locale's text: UTF-8 here, Shift-JIS under a
        # Shift-JIS locale. mtools gave it the short name "______.DGT".
        renamed = {"MEDIUM.bmp": "______.bmp"}
        self.assert_converts_as_loose("IMG.HDI\\画像ファイル.dgt", ["MEDIUM.DGT"], renamed)
        if not kelp.WINDOWS:
            env = kelp.shift_jis_env()
            lines, files = self.reference(["MEDIUM.DGT"])
            stdout, status = kelp.run(["-c", b"IMG.HDI\\" + "画像ファイル.dgt".encode("cp932"),
                                       self.dir], self.dir, env=env)
            self.assertEqual((stdout, status),
                             ((BANNER.decode() + "______.DGT\n\n").encode("cp932"), 0))
            with open(self.path("______.bmp"), "rb") as f:
                self.assertEqual(f.read(), files["MEDIUM.bmp"])
        self.assert_finds_nothing("IMG.HDI\\Long Directory\\*.*", "'IMG.HDI\\Long Directory' does not exist")

    def test_a_deleted_long_name_leaves_no_name_behind(self):
        # Files deleted between others leave their long-name entries marked deleted; a file copied
        # after them takes what it takes. The search lists what mdir lists, each found by its
        # long name.
        volume = self.path("volume")
        hard_disk_volume(volume, 8192)
        fill_volume(volume, [("First Long Name.dgt", self.data["TINY.DGT"]),
                             ("Gone With A Long Name.dgt", self.data["PICTURE.DGT"]),
                             ("Second Long Name.dgt", self.data["MEDIUM.DGT"])])
        mdel(volume, "Gone With A Long Name.dgt")
        fill_volume(volume, [("Third.dgt", self.data["TINY.DGT"])])
        listing = subprocess.run(["mdir", "-i", volume, "::/"], env=VFAT_ENV, check=True,
                                 stdout=subprocess.PIPE).stdout.decode()
        self.assertNotIn("Gone", listing)
        with open(volume, "rb") as f:
            self.write("IMG.HDI", hdi(hard_disk([(PARTITION_START, f.read())])))
        stdout, status, got = self.convert("IMG.HDI\\*.*")
        self.assertEqual(status, 0)
        printed = [line.decode() for line in stdout[len(BANNER):].split(b"\n") if line]
        shown = [line.split()[0] + ("." + line.split()[1] if not line.split()[1].isdigit() else "")
                 for line in listing.splitlines()[4:] if line[:1] not in ("", " ")]
        self.assertEqual(printed, [n.upper() for n in shown])
        self.assertEqual(len(got), 3)
        for long_name, picture in [("First Long Name.dgt", "TINY.DGT"),
                                   ("second long name.DGT", "MEDIUM.DGT"), ("third.dgt", "TINY.DGT")]:
            with self.subTest(long_name):
                stdout, status, files = self.convert("IMG.HDI\\" + long_name)
                self.assertEqual(status, 0, stdout)
                self.assertEqual(list(files.values()),
                                 [self.reference([picture])[1][picture[:-4] + ".bmp"]])
        self.assert_finds_nothing("IMG.HDI\\Gone With A Long Name.dgt", "no file matches")

    def test_partitions_are_named_by_their_number_in_the_table(self):
        # Entry 1 is no DOS volume (another system's bytes); entry 2 is.
        volume = self.path("hd.vol")
        hard_disk_volume(volume, 8192)
        fill_volume(volume, [(n, self.data[n]) for n in FLOPPY_SET], vfat=False)
        with open(volume, "rb") as f:
            data = f.read()
        other = bytes(range(256)) * 64
        second = PARTITION_START + len(other) // SECTOR_SIZE + HEADS * SECTORS
        self.write("MIXED.HDI", hdi(hard_disk_entries([(PARTITION_START, other, 0xE2),
                                                       (second, data, 0xA1)])))
        self.write("ONE.HDI", hdi(hard_disk([(PARTITION_START, data)])))
        self.write("FD.HDM", self.floppy)
        for pattern in ("MIXED.HDI\\2\\*.*", "MIXED.HDI\\*.*", "ONE.HDI\\1\\*.*", "ONE.HDI\\*.*",
                        "FD.HDM\\1\\*.*", "fd.hdm/1/../1/*.*"):
            with self.subTest(pattern):
                self.assert_converts_as_loose(pattern, FLOPPY_SET)
        self.assert_finds_nothing("MIXED.HDI\\1\\*.*",
                                  "the disk image 'MIXED.HDI\\1' holds no DOS volume")
        self.assert_finds_nothing("ONE.HDI\\2\\*.*", "'ONE.HDI\\2' does not exist")

    def test_floppies_without_a_bpb_are_read_by_their_media_byte_and_size(self):
        names = ["PICTURE.DGT", "SCENE.SPP", "TINY.DGT"]
        for kind in FLOPPIES:
            with self.subTest(kind):
                floppy = without_bpb(floppy_of_tree([(n, self.data[n]) for n in names], kind, vfat=False))
                self.write("NOBPB.XDF", floppy)
                self.assert_converts_as_loose("NOBPB.XDF\\*.*", names)
                # Its FAT's media byte gone too, it is no image at all.
                spoilt = bytearray(floppy)
                sector = 1024 if kind == "2HD" else 512
                spoilt[sector] = 0
                self.write("NOBPB.XDF", bytes(spoilt))
                self.assert_finds_nothing("NOBPB.XDF\\*.*", "the disk image 'NOBPB.XDF' holds no DOS volume")

    def test_volumes_of_4096_byte_sectors(self):
        names = ["PICTURE.DGT", "SATCHA.PAL", "SATCHA0.SPR", "TINY.DGT"]
        volume = bare_volume(32768, [(n, self.data[n]) for n in names], sector_size=4096)
        self.write("BIG.IMG", volume)
        self.assert_converts_as_loose("BIG.IMG\\*.*", names)
        # Behind a PC-98 partition table of 512-byte sectors.
        self.write("BIG.HDI", hdi(hard_disk([(PARTITION_START, volume)])))
        self.assert_converts_as_loose("BIG.HDI\\SATCHA0.SPR", ["SATCHA.PAL", "SATCHA0.SPR"],
                                      loose="SATCHA0.SPR")

    def test_dot_dot_out_of_many_sibling_images_keeps_their_parent(self):
        # Eight floppies side by side, entered one after another through ".." in one path: more
        # images than are kept open at once, all read through the one parent image.
        floppies = ["F%d.D88" % i for i in range(1, 9)]
        self.write("NEST.HDI", hdi_of_tree([(name, d88(self.floppy)) for name in floppies],
                                           kilobytes=16384, vfat=False))
        path = "\\..\\".join(["NEST.HDI\\" + floppies[0]] + floppies[1:])
        self.assert_converts_as_loose(path + "\\*.*", FLOPPY_SET)
        self.assert_finds_nothing(path + "\\NOPE.DGT", "'%s\\NOPE.DGT'" % path)

    def test_dot_and_dot_dot_inside_an_image_and_back_out_of_it(self):
        root = ["MEDIUM.DGT", "TINY.DGT"]
        self.write("GAME.HDI", hdi_of_tree([(n, self.data[n]) for n in root] + [
            ("DATA", None), ("DATA/DEEP", None),
            ("DATA/SCENE.SPP", self.data["SCENE.SPP"]),
        ], vfat=False))
        self.write("X.D88", d88(self.floppy))
        self.write("PICTURE.DGT", self.data["PICTURE.DGT"])
        os.mkdir(self.path("SUB"))
        shutil.copy(self.path("GAME.HDI"), self.path("SUB", "GAME.HDI"))
        for pattern, names in [
            ("GAME.HDI\\.\\DATA\\*.*", ["SCENE.SPP"]),
            ("GAME.HDI\\DATA\\.\\*.*", ["SCENE.SPP"]),
            ("GAME.HDI\\DATA\\DEEP\\..\\*.*", ["SCENE.SPP"]),
            ("GAME.HDI\\DATA\\..\\*.DGT", root),
            ("GAME.HDI\\..\\X.D88\\*.*", FLOPPY_SET),
            ("GAME.HDI\\DATA\\..\\..\\PICTURE.DGT", ["PICTURE.DGT"]),
            ("SUB\\GAME.HDI\\..\\..\\PICTURE.DGT", ["PICTURE.DGT"]),
            ("SUB/GAME.HDI/../GAME.HDI/DATA/*.*", ["SCENE.SPP"]),
        ]:
            with self.subTest(pattern):
                self.assert_converts_as_loose(pattern, names)
        self.assert_finds_nothing("GAME.HDI\\NOPE\\..\\*.*", "'GAME.HDI\\NOPE' does not exist")
        self.assert_finds_nothing("GAME.HDI\\..\\NOPE\\*.*", "'GAME.HDI\\..\\NOPE' does not exist")


if __name__ == "__main__":
    unittest.main()
