"""Pictures out of the other containers PC-98 emulators read, on the real binary: the sample set
put on FAT volumes by the real tools (mkfs.fat, mcopy), each volume wrapped by the tests' own
writers (tools/disk_images.py, from the containers' public layouts) in NFD r0 and r1, Virtual98
FDD and HDD, DCP and DCU, THD, SLH, a fixed VHD and a headerless disk, then converted from inside
the image; and an ISO 9660 volume made by xorriso in every form a CD-ROM image comes in (ISO,
raw BIN, CUE, CCD, MDS, NRG). Every BMP must equal the one converted from the same files lying
loose, with the same lines printed in the order the volume's directory lists them."""
import os
import shutil
import subprocess
import sys
import unittest

import kelp
from kelp import BANNER

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from disk_images import (FLOPPY_144, FLOPPY_2HD, TOOLS, XORRISO, alcohol_mds,  # noqa: E402
                         audio_sectors, clonecd_sheet, cue_sheet, dcp, fat12_used_tracks, mcopy,
                         mkfs, nero_nrg, nfd_r0, nfd_r1, pc98_disk, raw_sectors, slh, thd,
                         vhd_fixed, virtual98_fdd, virtual98_hdd, xorriso_iso)


@unittest.skipUnless(TOOLS, "dosfstools and mtools are needed (scripts/install-deps)")
class FromMoreContainers(kelp.AgainstLooseFiles):
    @classmethod
    def setUpClass(cls):
        import tempfile
        cls.shared = tempfile.mkdtemp(prefix="kelp-more-")
        loose = os.path.join(cls.shared, "loose")
        kelp.make_samples(loose)
        cls.loose = loose
        names = sorted(os.listdir(loose))
        # A 2HD floppy with the pictures and two sheets, one of which holds sectors of one
        # repeated byte (which Virtual98 does not store); a 1.44 MB one with fewer files.
        cls.fd_names = [n for n in names if n.endswith((".DGT", ".SPP"))
                        or n.startswith(("RNK_SP", "BTE", "SDACHA0"))]
        cls.fd_2hd = cls.volume("2hd", ["-S", "1024", "-s", "1", "-f", "2", "-r", "192", "-F", "12",
                                        "-M", "0xFE", "-g", "2/8"], 1232, cls.fd_names)
        cls.small_names = ["PICTURE.DGT", "SDACHA0.PAL", "SDACHA0.SPR"]
        cls.fd_144 = cls.volume("144", ["-S", "512", "-F", "12", "-M", "0xF0", "-g", "2/18"], 1440,
                                cls.small_names)
        # Hard-disk volumes: 512-byte sectors from cylinder 1 of 8 heads and 25 sectors, and
        # 1024-byte logical sectors on a SASI disk's 256-byte ones (8 heads, 33 sectors).
        cls.hd_names = names[:24]
        cls.hd_512 = cls.volume("hd512", ["-S", "512", "-s", "2", "-F", "16", "-h", "200", "-g",
                                          "8/25"], 8192, cls.hd_names)
        cls.hd_1024 = cls.volume("hd1024", ["-S", "1024", "-s", "1", "-F", "16", "-h", "66", "-g",
                                            "8/33"], 8192, cls.hd_names)
        cls.references = {key: cls.convert_loose(files) for key, files in
                          (("fd", cls.fd_names), ("small", cls.small_names), ("hd", cls.hd_names))}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shared, True)

    @classmethod
    def volume(cls, name, options, kilobytes, files):
        path = os.path.join(cls.shared, name + ".vol")
        mkfs(path, options + [path, str(kilobytes)])
        mcopy(path, [os.path.join(cls.loose, n) for n in files])
        with open(path, "rb") as f:
            return f.read()

    def test_every_floppy_container_converts_as_the_loose_files(self):
        used_2hd = fat12_used_tracks(self.fd_2hd, FLOPPY_2HD)
        used_144 = fat12_used_tracks(self.fd_144, FLOPPY_144)
        self.assertLess(len(used_144), 160)  # the DCU leaves tracks out
        fdd = virtual98_fdd(self.fd_2hd)
        self.assertLess(len(fdd), 0xC3FC + len(self.fd_2hd))  # sectors of one byte not stored
        cases = [
            ("GAME.NFD", nfd_r0(self.fd_2hd), "GAME.NFD\\*.*", "fd"),
            ("R1.NFD", nfd_r1(self.fd_2hd), "r1.nfd/*.*", "fd"),
            # Retry copies after every sector of some tracks and special reads on others are
            # passed over.
            ("RETRY.NFD", nfd_r1(self.fd_2hd, retry_tracks=range(0, 154, 3),
                                 special_tracks=range(1, 154, 4)), "RETRY.NFD\\*.*", "fd"),
            ("GAME.FDD", fdd, "GAME.FDD\\*.*", "fd"),
            ("ALL.DCP", dcp(self.fd_2hd, 0x01), "ALL.DCP\\*.*", "fd"),
            ("USED.DCU", dcp(self.fd_2hd, 0x01, tracks=used_2hd), "USED.DCU\\*.*", "fd"),
            ("HD4.NFD", nfd_r0(self.fd_144, FLOPPY_144, pda=0x30), "HD4.NFD\\*.*", "small"),
            ("R1HD4.NFD", nfd_r1(self.fd_144, FLOPPY_144, pda=0x30), "R1HD4.NFD\\*.*", "small"),
            ("HD4.FDD", virtual98_fdd(self.fd_144, FLOPPY_144), "HD4.FDD\\*.*", "small"),
            ("HD4.DCU", dcp(self.fd_144, 0x03, FLOPPY_144, tracks=used_144), "HD4.DCU\\*.*",
             "small"),
            # The extension plays no part.
            ("DISK.BIN", nfd_r1(self.fd_2hd), "DISK.BIN\\*.*", "fd"),
        ]
        for name, data, pattern, reference in cases:
            with self.subTest(name):
                self.assert_converts_as({name: data}, pattern, self.references[reference])

    def test_every_hard_disk_container_converts_as_the_loose_files(self):
        disk_512 = pc98_disk([(200, self.hd_512)], 8, 25, 512)
        cylinders = len(disk_512) // (8 * 25 * 512)
        sasi = pc98_disk([(264, self.hd_1024)], 8, 33, 256)
        # A headerless disk whose table's entries end anywhere but at a cylinder's end: the
        # geometry is found by trying the usual ones.
        blank_ends = bytearray(pc98_disk([(256, self.hd_512)], 8, 32, 512))
        blank_ends[512 + 12:512 + 14] = b"\0\0"
        second = 200 + len(self.hd_512) // 512 + 200
        two = pc98_disk([(200, self.hd_512), (second, self.hd_512)], 8, 25, 512)
        cases = [
            ("GAME.THD", thd(sasi), "GAME.THD\\*.*"),
            ("GAME.HDD", virtual98_hdd(disk_512, 8, 25, 512), "GAME.HDD\\*.*"),
            ("SASI.HDD", virtual98_hdd(sasi, 8, 33, 256), "sasi.hdd/*.*"),
            ("GAME.SLH", slh(disk_512, 8, 25, 512), "GAME.SLH\\*.*"),
            ("GAME.VHD", vhd_fixed(disk_512, cylinders, 8, 25), "GAME.VHD\\*.*"),
            # A footer with a PC/AT geometry: the table's own is found.
            ("AT.VHD", vhd_fixed(disk_512, 1000, 16, 63), "AT.VHD\\*.*"),
            ("GAME.HDN", disk_512, "GAME.HDN\\*.*"),
            ("BLANK.HDS", bytes(blank_ends), "BLANK.HDS\\*.*"),
            ("TWO.HDN", two, "TWO.HDN\\2\\*.*"),
        ]
        for name, data, pattern in cases:
            with self.subTest(name):
                self.assert_converts_as({name: data}, pattern, self.references["hd"])

    @unittest.skipUnless(shutil.which("7z"), "7z (p7zip-full) reads the VHD footer")
    def test_seven_zip_reads_the_writers_fixed_vhd_as_the_disk(self):
        disk = pc98_disk([(200, self.hd_512)], 8, 25, 512)
        with open(self.path("GAME.VHD"), "wb") as f:
            f.write(vhd_fixed(disk, len(disk) // (8 * 25 * 512), 8, 25))
        listing = subprocess.run(["7z", "l", self.path("GAME.VHD")], stdout=subprocess.PIPE,
                                 check=True).stdout.decode()
        self.assertIn("Type = VHD", listing)
        self.assertIn("Method = Fixed", listing)
        inner = subprocess.run(["7z", "e", "-so", self.path("GAME.VHD")], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, check=True).stdout
        self.assertEqual(inner, disk)

    def test_an_image_cut_short_reads_as_far_as_it_holds_data(self):
        # Each container cut inside its data, halfway between the end of PICTURE.DGT and the
        # last byte the volume uses: the run ends normally, every BMP written opens, and the
        # pictures whose bytes lie before the cut come out whole.
        lines, reference = self.references["fd"]
        with open(os.path.join(self.loose, "PICTURE.DGT"), "rb") as f:
            picture = f.read()
        picture_end = self.fd_2hd.find(picture) + len(picture)
        used = len(self.fd_2hd.rstrip(b"\0"))
        self.assertLess(picture_end + 16384, used)
        cut = (picture_end + used) // 2
        # Each keeps the volume's bytes in their order after its header.
        for name, data in (("CUT.NFD", nfd_r0(self.fd_2hd)), ("CUT1.NFD", nfd_r1(self.fd_2hd)),
                           ("CUT.DCP", dcp(self.fd_2hd, 0x01))):
            with self.subTest(name):
                with open(self.path(name), "wb") as f:
                    f.write(data[:len(data) - len(self.fd_2hd) + cut])
                out = self.path("out-" + name)
                os.mkdir(out)
                stdout, status = kelp.run(["-c", name + "\\*.*", out], self.dir, timeout=60)
                self.assertEqual(status, 0)
                self.assertTrue(stdout.startswith(BANNER + lines.split(b"\n")[0]), stdout)
                got = self.bmps(out)
                for bmp in ("BTE.bmp", "MEDIUM.bmp", "PICTURE.bmp"):
                    self.assertEqual(got.get(bmp), reference[bmp], bmp)
                self.assertNotEqual(got, reference)
                for bmp in got:
                    kelp.open_with_pil(os.path.join(out, bmp))


@unittest.skipUnless(XORRISO, "xorriso is needed (scripts/install-deps)")
class FromCdImages(kelp.AgainstLooseFiles):
    @classmethod
    def setUpClass(cls):
        import tempfile
        cls.shared = tempfile.mkdtemp(prefix="kelp-cd-")
        loose = os.path.join(cls.shared, "loose")
        kelp.make_samples(loose)
        cls.loose = loose
        cls.names = sorted(os.listdir(loose))[:24]
        tree = os.path.join(cls.shared, "tree")
        os.makedirs(os.path.join(tree, "DATA"))
        for name in cls.names:
            shutil.copy(os.path.join(loose, name), tree)
        cls.sheets = [n for n in cls.names if n.endswith((".SPR", ".PAL"))][:6]
        for name in cls.sheets:
            shutil.copy(os.path.join(loose, name), os.path.join(tree, "DATA"))
        cls.iso = cls.make_iso(tree, "plain.iso")
        cls.joliet = cls.make_iso(tree, "joliet.iso", joliet=True)
        # The same tree at disc address 300, after an audio track of 300 sectors.
        cls.late = cls.make_iso(tree, "late.iso", extra=["-C", "0,300"])
        cls.reference = cls.convert_loose(cls.names)
        cls.data_reference = cls.convert_loose(cls.sheets)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shared, True)

    @classmethod
    def make_iso(cls, tree, name, joliet=False, extra=()):
        path = os.path.join(cls.shared, name)
        if extra:
            subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-iso-level", "1", *extra,
                            "-o", path, tree], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        else:
            xorriso_iso(tree, path, joliet)
        with open(path, "rb") as f:
            return f.read()

    def test_every_cd_image_form_converts_as_the_loose_files(self):
        iso, sectors = self.iso, len(self.iso) // 2048
        mode1, mode2 = raw_sectors(iso, 1), raw_sectors(iso, 2)
        late = raw_sectors(self.late, 1, first_lba=300)
        cases = [
            ("ISO 9660", {"GAME.ISO": iso}, "GAME.ISO\\*.*"),
            ("with Joliet", {"JOLIET.ISO": self.joliet}, "JOLIET.ISO\\*.*"),
            ("an .iso of 2352-byte sectors", {"RAW.ISO": mode1}, "RAW.ISO\\*.*"),
            ("MODE2 sectors with subchannel", {"SUB.IMG": raw_sectors(iso, 2, 2448)}, "SUB.IMG\\*.*"),
            ("CUE MODE1/2352", {"GAME.CUE": cue_sheet([("game.bin", "MODE1/2352", 0, 0)]),
                                "GAME.BIN": mode1}, "GAME.CUE\\*.*"),
            ("CUE MODE2/2352", {"M2.CUE": cue_sheet([("M2.BIN", "MODE2/2352", 0, 0)]), "M2.BIN": mode2},
             "m2.cue/*.*"),
            ("CUE MODE1/2048", {"COOKED.CUE": cue_sheet([("COOKED.ISO", "MODE1/2048", 0, 0)]),
                                "COOKED.ISO": iso}, "COOKED.CUE\\*.*"),
            ("the BIN alone", {"ALONE.BIN": mode2}, "ALONE.BIN\\*.*"),
            ("a data track before audio", {
                "MIXED.CUE": cue_sheet([("MIXED.BIN", "MODE1/2352", 0, 0), (None, "AUDIO", sectors, 150)]),
                "MIXED.BIN": mode1 + audio_sectors(200)}, "MIXED.CUE\\*.*"),
            ("a data track after audio, addressed from the disc's start", {
                "LATE.CUE": cue_sheet([("LATE-A.BIN", "AUDIO", 0, 0), ("LATE-D.BIN", "MODE1/2352", 0, 0)]),
                "LATE-A.BIN": audio_sectors(300), "LATE-D.BIN": late}, "LATE.CUE\\*.*"),
            ("one BIN, audio then data", {
                "ONE.CUE": cue_sheet([("ONE.BIN", "AUDIO", 0, 0), (None, "MODE1/2352", 300, 0)]),
                "ONE.BIN": audio_sectors(300) + late}, "ONE.CUE\\*.*"),
            ("CloneCD", {"CLONE.CCD": clonecd_sheet(sectors), "CLONE.IMG": mode1,
                         "CLONE.SUB": bytes(96 * sectors)}, "CLONE.CCD\\*.*"),
            ("CloneCD's IMG alone", {"ONLY.IMG": mode1}, "ONLY.IMG\\*.*"),
            ("Alcohol", {"ALC.MDS": alcohol_mds(sectors), "alc.mdf": mode1}, "ALC.MDS\\*.*"),
            ("Alcohol MODE2 named", {"ALC2.MDS": alcohol_mds(sectors, mode=2, mdf_name=b"DATA2.MDF"),
                                     "DATA2.MDF": mode2}, "ALC2.MDS\\*.*"),
            ("Nero NER5", {"V2.NRG": nero_nrg(iso, 2)}, "V2.NRG\\*.*"),
            ("Nero NERO", {"V1.NRG": nero_nrg(iso, 1)}, "V1.NRG\\*.*"),
            ("Nero MODE2", {"V2M2.NRG": nero_nrg(iso, 2, mode=2)}, "V2M2.NRG\\*.*"),
        ]
        for name, files, pattern in cases:
            with self.subTest(name):
                self.assert_converts_as(files, pattern, self.reference)
        with self.subTest("a subdirectory"):
            self.assert_converts_as({"SUBDIR.CUE": cue_sheet([("GAME.BIN", "MODE1/2352", 0, 0)])},
                                    "SUBDIR.CUE\\DATA\\*.*", self.data_reference)

    @unittest.skipUnless(shutil.which("isoinfo"), "isoinfo (genisoimage) lists the ISO")
    def test_the_search_lists_each_directory_as_isoinfo_does(self):
        with open(self.path("GAME.ISO"), "wb") as f:
            f.write(self.iso)
        listing = subprocess.run(["isoinfo", "-l", "-i", self.path("GAME.ISO")],
                                 stdout=subprocess.PIPE, check=True).stdout.decode("latin-1")
        directories, current = {}, None
        for line in listing.splitlines():
            if line.startswith("Directory listing of "):
                current = line[len("Directory listing of "):].strip("/").upper()
                directories[current] = []
            elif current is not None and line.strip() and not line.rstrip().endswith((" .", " ..")):
                name = line.split()[-1]
                if not line.startswith("d"):
                    directories[current].append(name.split(";")[0].rstrip("."))
        os.mkdir(self.path("out"))
        for directory, names in directories.items():
            with self.subTest(directory or "root"):
                inner = directory.replace("/", "\\") + "\\" if directory else ""
                stdout, _ = kelp.run(["-c", "GAME.ISO\\" + inner + "*.*", self.path("out")], self.dir)
                printed = [line.split(b"\t")[0].decode() for line in stdout[len(BANNER):].split(b"\n") if line]
                self.assertEqual(printed, names)

    def test_names_as_a_japanese_disc_holds_them(self):
        # A primary record renamed to Shift-JIS bytes, as Japanese DOS discs have them; a Joliet
        # name beside a level-1 one; a Joliet name Shift-JIS cannot hold, found by its short name.
        tree = self.path("names")
        os.mkdir(tree)
        shutil.copy(os.path.join(self.loose, "PICTURE.DGT"), os.path.join(tree, "ABCD.DGT"))
        shutil.copy(os.path.join(self.loose, "TINY.DGT"), os.path.join(tree, "A long name.dgt"))
        shutil.copy(os.path.join(self.loose, "MEDIUM.DGT"), os.path.join(tree, "snow\u2603.dgt"))
        xorriso_iso(tree, self.path("names.iso"), joliet=True)
        with open(self.path("names.iso"), "rb") as f:
            data = f.read()
        kanji = "画像".encode("cp932")
        self.assertEqual(data.count(b"ABCD.DGT;1"), 1)  # the primary tree's record only
        data = data.replace(b"ABCD.DGT;1", kanji + b".DGT;1")
        with open(self.path("NAMES.ISO"), "wb") as f:
            f.write(data)
        os.mkdir(self.path("out"))
        stdout, status = kelp.run(["-c", "NAMES.ISO\\画像.DGT", self.path("out")], self.dir)
        self.assertEqual((stdout, status), (BANNER + "画像.DGT\n\n".encode(), 0))
        with open(self.path("out", "画像.bmp"), "rb") as f:
            self.assertEqual(f.read(), self.reference[1]["PICTURE.bmp"])
        stdout, status = kelp.run(["-c", "NAMES.ISO\\A long name.dgt", self.path("out")], self.dir)
        self.assertEqual(status, 0)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["A_LONG_N.bmp", "画像.bmp"])
        if not kelp.WINDOWS:  # kelpview.exe offers long names in UTF-8 whatever Shift-JIS holds
            stdout, status = kelp.run(["-c", "NAMES.ISO\\snow\u2603.dgt", self.path("out")], self.dir)
            self.assertEqual(status, 1)
        stdout, status = kelp.run(["-c", "NAMES.ISO\\SNOW_.DGT", self.path("out")], self.dir)
        self.assertEqual((stdout, status), (BANNER + b"SNOW_.DGT\n\n", 0))

    def test_a_sheet_names_its_data_only_beside_it(self):
        # A path in a sheet is cut to its last part and looked for beside the sheet: a BIN in
        # the directory above, or named by a path there, is never read.
        os.mkdir(self.path("cd"))
        with open(self.path("GAME.BIN"), "wb") as f:
            f.write(raw_sectors(self.iso, 1))
        cases = {"UP.CUE": cue_sheet([("../GAME.BIN", "MODE1/2352", 0, 0)]),
                 "ROOT.CUE": cue_sheet([(self.path("GAME.BIN"), "MODE1/2352", 0, 0)]),
                 "WILD.CUE": cue_sheet([("*.BIN", "MODE1/2352", 0, 0)]),
                 "DOTS.CUE": cue_sheet([("..", "MODE1/2352", 0, 0)])}
        os.mkdir(self.path("out"))
        for name, sheet in cases.items():
            with self.subTest(name):
                with open(self.path("cd", name), "wb") as f:
                    f.write(sheet)
                stdout, status = kelp.run(["-c", "cd/%s\\*.*" % name, self.path("out")], self.dir)
                self.assertEqual((stdout, status), (BANNER + b"\n", 1))
        self.assertEqual(os.listdir(self.path("out")), [])
        # Beside it, the same sheet reads.
        shutil.copy(self.path("GAME.BIN"), self.path("cd", "GAME.BIN"))
        stdout, status = kelp.run(["-c", "cd/UP.CUE\\*.*", self.path("out")], self.dir)
        self.assertEqual(status, 0)


if __name__ == "__main__":
    unittest.main()
