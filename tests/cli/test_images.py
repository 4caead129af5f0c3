"""Pictures straight out of PC-98 disk images on the real binary: the sample set put on FAT
volumes by the real tools (mkfs.fat, mcopy), each volume wrapped in the containers users hold
(HDI, NHD, FDI, raw HDM, D88, a bare volume) and a PC-98 partition table, then converted from
inside the image. Every BMP must equal the one converted from the same files lying loose, and the
lines printed must be the same, in the order the volume's directory lists them."""
import os
import shutil
import sys
import unittest

import kelp
from kelp import BANNER

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from disk_images import (HEADS, PARTITION_START, SECTOR_SIZE, SECTORS, TOOLS,  # noqa: E402
                         d88, fdi, hard_disk, hard_disk_volume, hdi, mcopy, mdir_names, mkfs,
                         mmd, nhd)

@unittest.skipUnless(TOOLS, "dosfstools and mtools are needed (scripts/install-deps)")
class FromDiskImages(kelp.AgainstLooseFiles):
    @classmethod
    def setUpClass(cls):
        import tempfile
        cls.shared = tempfile.mkdtemp(prefix="kelp-images-")
        loose = os.path.join(cls.shared, "loose")
        kelp.make_samples(loose)
        cls.names = sorted(os.listdir(loose))
        cls.loose = loose
        # The whole set on a hard-disk volume, in name order, and the sheets again in DATA.
        volume = os.path.join(cls.shared, "hd.vol")
        hard_disk_volume(volume, 8192)
        mcopy(volume, [os.path.join(loose, n) for n in cls.names])
        mmd(volume, "::/DATA")
        cls.sheets = [n for n in cls.names if n.startswith("SATCH")]
        mcopy(volume, [os.path.join(loose, n) for n in cls.sheets], "::/DATA")
        with open(volume, "rb") as f:
            cls.hd_volume = f.read()
        cls.hd_listing = mdir_names(volume)
        # A 2HD floppy with what fits: the pictures and one sheet with its palette.
        floppy = os.path.join(cls.shared, "fd.vol")
        mkfs(floppy, ["-S", "1024", "-s", "1", "-f", "2", "-r", "192", "-F", "12", "-M", "0xFE",
                      "-g", "2/8", floppy, "1232"])
        cls.floppy_names = [n for n in cls.names
                            if n.endswith((".DGT", ".SPP")) or n.startswith(("RNK_SP", "BTE"))]
        mcopy(floppy, [os.path.join(loose, n) for n in cls.floppy_names])
        with open(floppy, "rb") as f:
            cls.fd_volume = f.read()
        cls.reference = cls.convert_loose(cls.names)
        cls.floppy_reference = cls.convert_loose(cls.floppy_names)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shared, True)

    def test_every_container_converts_as_the_loose_files(self):
        disk = hard_disk([(PARTITION_START, self.hd_volume)])
        hd_cases = [
            ("GAME.HDI", hdi(disk), "GAME.HDI\\*.*"),
            ("game.nhd", nhd(disk), "GAME.NHD/*.*"),   # the image's name in another case
            ("BARE.IMG", self.hd_volume, "BARE.IMG\\*.*"),  # a volume with no table at all
        ]
        for name, data, pattern in hd_cases:
            with self.subTest(name):
                self.assert_converts_as({name: data}, pattern, self.reference)
        fd_cases = [
            ("DISK.HDM", self.fd_volume, "DISK.HDM\\*.*"),
            ("DISK.FDI", fdi(self.fd_volume), "disk.fdi/*.*"),
            ("DISK.D88", d88(self.fd_volume), "DISK.D88\\*.*"),
        ]
        for name, data, pattern in fd_cases:
            with self.subTest(name):
                self.assert_converts_as({name: data}, pattern, self.floppy_reference)

    def test_the_search_lists_the_volume_as_mdir_does(self):
        with open(self.path("GAME.HDI"), "wb") as f:
            f.write(hdi(hard_disk([(PARTITION_START, self.hd_volume)])))
        os.mkdir(self.path("out"))
        stdout, status = kelp.run(["-c", "GAME.HDI\\*.*", self.path("out")], self.dir)
        self.assertEqual(status, 0)
        printed = [line.split(b"\t")[0].decode() for line in stdout[len(BANNER):].split(b"\n")
                   if line]
        self.assertEqual(printed, [n for n in self.hd_listing if n != "DATA"])

    def test_subdirectories_and_several_partitions(self):
        second = bytearray(self.hd_volume)
        disk = hard_disk([(PARTITION_START, self.hd_volume),
                          (PARTITION_START + len(self.hd_volume) // SECTOR_SIZE + HEADS * SECTORS,
                           bytes(second))])
        with open(self.path("TWO.HDI"), "wb") as f:
            f.write(hdi(disk))
        os.mkdir(self.path("out"))
        for pattern in ("TWO.HDI\\1\\DATA\\SATCHA0.SPR", "two.hdi/2/data/satcha0.spr"):
            with self.subTest(pattern):
                stdout, status = kelp.run(["-c", pattern, self.path("out")], self.dir)
                self.assertEqual((stdout, status), (BANNER + b"SATCHA0.SPR\n\n", 0))
                reference = self.reference[1]
                for name in ("SATCHA00.bmp", "SATCHA0a.bmp"):
                    with open(self.path("out", name), "rb") as f:
                        self.assertEqual(f.read(), reference[name], name)
        # Several volumes: no file stands in the image's own root.
        stdout, status = kelp.run(["-c", "TWO.HDI\\*.*", self.path("out")], self.dir)
        self.assertEqual((stdout, status), (BANNER + b"\n", 1))

    def test_a_pattern_that_finds_nothing_inside_an_image_says_why(self):
        second = self.hd_volume
        disk = hard_disk([(PARTITION_START, self.hd_volume),
                          (PARTITION_START + len(self.hd_volume) // SECTOR_SIZE + HEADS * SECTORS,
                           second)])
        with open(self.path("TWO.HDI"), "wb") as f:
            f.write(hdi(disk))
        with open(self.path("ONE.HDI"), "wb") as f:
            f.write(hdi(hard_disk([(PARTITION_START, self.hd_volume)])))
        with open(self.path("DISKS.D88"), "wb") as f:
            f.write(d88(self.fd_volume, b"FIRST") + d88(self.fd_volume, b"SECOND"))
        with open(self.path("BROKEN.HDI"), "wb") as f:
            f.write(b"\0" * 8192)
        os.mkdir(self.path("out"))
        japanese = kelp.diagnostics_in_japanese()
        # pattern, the diagnostic in English and in Japanese
        cases = [
            ("TWO.HDI\\*.*", "no file matches 'TWO.HDI\\*.*': 'TWO.HDI' holds partitions 1, 2; "
             "name one, as in 'TWO.HDI\\1\\*.*'", "「TWO.HDI」にはパーティション 1, 2 があります"),
            ("TWO.HDI/3/*.SPR", "no file matches 'TWO.HDI/3/*.SPR': there is no 'TWO.HDI/3'; "
             "'TWO.HDI' holds partitions 1, 2", "「TWO.HDI/3」はありません"),
            ("DISKS.D88\\*.DGT", "'DISKS.D88' holds disks 1, 2", "ディスク 1, 2"),
            ("ONE.HDI\\NOPE\\*.*", "no file matches 'ONE.HDI\\NOPE\\*.*': 'ONE.HDI\\NOPE' does not "
             "exist", "「ONE.HDI\\NOPE」がありません"),
            ("TWO.HDI\\2\\DATA\\NONE*.SPR", "no file matches 'TWO.HDI\\2\\DATA\\NONE*.SPR'",
             "に合うファイルはありません"),
            ("ONE.HDI\\PICTURE.DGT\\*.*", "'ONE.HDI\\PICTURE.DGT' is a file, neither a directory "
             "nor a disk image", "ディレクトリでもディスクイメージでもありません"),
            ("ONE.HDI\\DATA", "'ONE.HDI\\DATA' is a directory", "「ONE.HDI\\DATA」はディレクトリです"),
            ("BROKEN.HDI\\*.*", "the disk image 'BROKEN.HDI' holds no DOS volume kelpview can read",
             "「BROKEN.HDI」に読める DOS ボリュームがありません"),
        ]
        for pattern, english, in_japanese in cases:
            with self.subTest(pattern):
                out, err, status = kelp.run_full(["-c", pattern, self.path("out")], self.dir)
                self.assertEqual((out, status), (BANNER + b"\n", 1))
                self.assertIn((in_japanese if japanese else english).encode(),
                              kelp.diagnostics_text(err))

    def test_a_file_that_is_no_image_stays_an_ordinary_file(self):
        for name, data in (("FAKE.HDI", b"\0" * 8192), ("PIC.HDI", b"PP\0\4\0\4" + bytes(530))):
            with self.subTest(name):
                with open(self.path(name), "wb") as f:
                    f.write(data)
                os.makedirs(self.path("out"), exist_ok=True)
                stdout, status = kelp.run(["-c", name + "\\*.*", self.path("out")], self.dir)
                self.assertEqual((stdout, status), (BANNER + b"\n", 1))
                # The file itself is still found as it is.
                stdout, status = kelp.run(["-c", name, self.path("out")], self.dir)
                self.assertEqual(status, 0)
                self.assertIn(kelp.MSG_UNSUPPORTED, stdout)

    def test_shift_jis_names_are_shown_and_written_in_the_host_encoding(self):
        # A picture whose directory entry is named 画像.DGT in Shift-JIS, as on a Japanese DOS.
        kanji = "画像".encode("cp932")
        with open(os.path.join(self.loose, "PICTURE.DGT"), "rb") as f:
            picture = f.read()
        volume = self.path("kanji.vol")
        hard_disk_volume(volume, 8192)
        with open(self.path("KANJI.DGT"), "wb") as f:
            f.write(picture)
        mcopy(volume, [self.path("KANJI.DGT")])
        with open(volume, "rb") as f:
            data = f.read()
        entry = b"KANJI   DGT"
        self.assertEqual(data.count(entry), 1)
        data = data.replace(entry, kanji.ljust(8) + b"DGT")
        with open(self.path("KANJI.HDI"), "wb") as f:
            f.write(hdi(hard_disk([(PARTITION_START, data)])))
        os.mkdir(self.path("out"))
        stdout, status = kelp.run(["-c", "KANJI.HDI\\*.DGT", self.path("out")], self.dir)
        self.assertEqual((stdout, status), (BANNER + "画像.DGT\n\n".encode(), 0))
        self.assertEqual(os.listdir(self.path("out")), ["画像.bmp"])
        with open(self.path("out", "画像.bmp"), "rb") as f:
            self.assertEqual(f.read(), self.reference[1]["PICTURE.bmp"])
        # The name typed in the locale's text finds the file: UTF-8 here, Shift-JIS under a
        # Shift-JIS locale, where it is shown and written in Shift-JIS.
        stdout, status = kelp.run(["-c", "KANJI.HDI\\画像.dgt", self.path("out")], self.dir)
        self.assertEqual((stdout, status), (BANNER + "画像.DGT\n\n".encode(), 0))
        os.remove(self.path("out", "画像.bmp"))
        stdout, status = kelp.run(["-c", b"KANJI.HDI\\" + kanji + b".dgt", self.path("out")],
                                  self.dir, env=kelp.shift_jis_env())
        self.assertEqual((stdout, status), ((BANNER.decode() + "画像.DGT\n\n").encode("cp932"), 0))
        self.assertEqual(os.listdir(self.path("out").encode()), [kanji + b".bmp"])

    def test_a_d88_file_with_two_disks_shows_each_as_a_directory(self):
        with open(self.path("DISKS.D88"), "wb") as f:
            f.write(d88(self.fd_volume, b"FIRST") + d88(self.fd_volume, b"SECOND"))
        os.mkdir(self.path("out"))
        for number in ("1", "2"):
            with self.subTest(disk=number):
                stdout, status = kelp.run(["-c", "DISKS.D88\\%s\\PICTURE.DGT" % number,
                                           self.path("out")], self.dir)
                self.assertEqual((stdout, status), (BANNER + b"PICTURE.DGT\n\n", 0))
                with open(self.path("out", "PICTURE.bmp"), "rb") as f:
                    self.assertEqual(f.read(), self.floppy_reference[1]["PICTURE.bmp"])

    def test_an_image_cut_short_reads_as_far_as_it_holds_data(self):
        # The floppy cut inside the last picture on it, or with those bytes lost (zeros): the
        # pictures before it are whole, and that one is written as the same picture lying loose
        # and cut short at that byte is (index 0 for the missing bytes). Nothing hangs.
        last = self.floppy_names[-1]
        with open(os.path.join(self.loose, last), "rb") as f:
            whole = f.read()
        at = self.fd_volume.find(whole[:4096])
        self.assertGreater(at, 0)
        cut = at + len(whole) // 2
        lost = bytearray(self.fd_volume)
        lost[cut:] = bytes(len(lost) - cut)
        os.mkdir(self.path("short"))
        with open(self.path("short", last), "wb") as f:
            f.write(whole[:cut - at])
        os.mkdir(self.path("short-out"))
        kelp.run(["-c", last, self.path("short-out")], self.path("short"))
        expected = dict(self.floppy_reference[1])
        for name in os.listdir(self.path("short-out")):
            with open(self.path("short-out", name), "rb") as f:
                expected[name] = f.read()
        self.assertNotEqual(expected, self.floppy_reference[1])  # the cut picture is not whole
        for image, data in (("CUT.HDM", self.fd_volume[:cut]), ("LOST.HDM", bytes(lost))):
            with self.subTest(image):
                with open(self.path(image), "wb") as f:
                    f.write(data)
                out = self.path("out-" + image)
                os.mkdir(out)
                stdout, status = kelp.run(["-c", image + "\\*.*", out], self.dir, timeout=60)
                self.assertEqual((stdout, status), (BANNER + self.floppy_reference[0] + b"\n", 0))
                got = self.bmps(out)
                self.assertEqual(sorted(got), sorted(expected))
                for name in got:
                    self.assertEqual(got[name], expected[name], name)

    def test_a_name_in_the_image_cannot_lead_out_of_it(self):
        # A directory entry named "../A.DGT" in a stranger's image must not open the A.DGT that
        # lies beside the image on the host: the search passes over such a name.
        with open(os.path.join(self.loose, "PICTURE.DGT"), "rb") as f:
            picture = f.read()
        volume = self.path("dots.vol")
        hard_disk_volume(volume, 8192)
        with open(self.path("XXXX.DGT"), "wb") as f:
            f.write(picture)
        mcopy(volume, [self.path("XXXX.DGT"), os.path.join(self.loose, "TINY.DGT")])
        with open(volume, "rb") as f:
            data = f.read()
        self.assertEqual(data.count(b"XXXX    DGT"), 1)
        data = data.replace(b"XXXX    DGT", b"../A    DGT")
        with open(self.path("DOTS.HDI"), "wb") as f:
            f.write(hdi(hard_disk([(PARTITION_START, data)])))
        shutil.copy(os.path.join(self.loose, "MEDIUM.DGT"), self.path("A.DGT"))
        os.mkdir(self.path("out"))
        stdout, status = kelp.run(["-c", "DOTS.HDI\\*.*", self.path("out")], self.dir)
        self.assertEqual((stdout, status), (BANNER + b"TINY.DGT\n\n", 0))
        self.assertEqual(os.listdir(self.path("out")), ["TINY.bmp"])

    def test_the_image_is_never_changed(self):
        data = hdi(hard_disk([(PARTITION_START, self.hd_volume)]))
        with open(self.path("GAME.HDI"), "wb") as f:
            f.write(data)
        os.chmod(self.path("GAME.HDI"), 0o444)
        os.mkdir(self.path("out"))
        kelp.run(["-c", "GAME.HDI\\*.*", self.path("out")], self.dir)
        with open(self.path("GAME.HDI"), "rb") as f:
            self.assertEqual(f.read(), data)


if __name__ == "__main__":
    unittest.main()
