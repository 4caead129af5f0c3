"""--list's offsets taken by the tools that read a volume inside an image file: volumes put in
HDI, NHD, FDI and D88 images by the real tools, one HDI of three partitions, and a floppy image
inside a hard disk's volume; mdir is run on each image file at the offset the listing gives and
must find the files put there. A D88 disk's sectors lie between their headers, raw CD sectors
around their user bytes: no offset there; a plain ISO 9660 image's volume is found at its offset."""
import json
import os
import sys
import unittest

import kelp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from disk_images import (PARTITION_START, SECTOR_SIZE, TOOLS, XORRISO, cue_sheet, d88,  # noqa: E402
                         fdi, hard_disk, hard_disk_volume, hdi, mcopy, mdir_names, mkfs, nero_nrg,
                         nhd, raw_sectors, xorriso_iso)


@unittest.skipUnless(TOOLS, "dosfstools and mtools are needed (scripts/install-deps)")
class ListOffsets(kelp.ScratchTest):

    def volume(self, name, files, floppy=False):
        """The bytes of a FAT volume holding the files (name: bytes)."""
        path = self.path(name)
        if floppy:
            mkfs(path, ["-S", "1024", "-s", "1", "-f", "2", "-r", "192", "-F", "12", "-M", "0xFE",
                        "-g", "2/8", path, "1232"])
        else:
            hard_disk_volume(path, 4608)
        for inside, data in files.items():
            self.write(inside, data)
            mcopy(path, [self.path(inside)])
            os.remove(self.path(inside))
        with open(path, "rb") as f:
            data = f.read()
        os.remove(path)
        return data

    def listed(self, path):
        out, err, status = kelp.run_full(["--list", "--recursive", "--json", path], self.dir,
                                         utf8_stdout=True)
        self.assertEqual(status, 0, err)
        # Paths with '/' whatever the host's separator.
        return {line["path"].replace("\\", "/"): line for line in map(json.loads, out.decode("utf-8").splitlines())
                if "path" in line}

    def mdir(self, image, offset):
        return mdir_names("%s@@%d" % (self.path(image), offset))

    def test_mdir_finds_each_volume_at_the_offset_listed(self):
        one = {"ONE.TXT": b"one"}
        self.write("GAME.HDI", hdi(hard_disk([(PARTITION_START, self.volume("v", one))])))
        self.write("GAME.NHD", nhd(hard_disk([(PARTITION_START, self.volume("v", {"TWO.TXT": b"2"}))])))
        self.write("GAME.FDI", fdi(self.volume("v", {"THREE.TXT": b"3"}, floppy=True)))
        starts = [PARTITION_START * (1 + 70 * i) for i in range(3)]  # 70 cylinders apart
        parts = [(start, self.volume("v", {"PART%d.TXT" % i: b"p"})) for i, start in enumerate(starts)]
        self.write("THREE.HDI", hdi(hard_disk(parts)))
        lines = self.listed("")
        for image, names in [("GAME.HDI", ["ONE.TXT"]), ("GAME.NHD", ["TWO.TXT"]),
                             ("GAME.FDI", ["THREE.TXT"])]:
            with self.subTest(image=image):
                self.assertEqual(self.mdir(image, lines[image]["offset"]), names)
        for i in range(3):
            with self.subTest(partition=i + 1):
                offset = lines["THREE.HDI/%d" % (i + 1)]["offset"]
                self.assertEqual(self.mdir("THREE.HDI", offset), ["PART%d.TXT" % i])
        # The text gives the same offset: what the README's mdir command takes.
        out, _, _ = kelp.run_full(["--list", "THREE.HDI"], self.dir)
        self.assertIn(b"partition 2: system 0xA1, offset %d, " % (4096 + starts[1] * SECTOR_SIZE), out)

    def test_an_image_inside_an_image_is_given_its_offset_in_the_outer_file(self):
        inner = fdi(self.volume("f", {"DEEP.TXT": b"deep"}, floppy=True))
        self.write("INNER.FDI", inner)
        outer = self.volume("v", {"LEAD.TXT": b"x" * 5000})
        path = self.path("outer")
        with open(path, "wb") as f:
            f.write(outer)
        mcopy(path, [self.path("INNER.FDI")])
        os.remove(self.path("INNER.FDI"))
        with open(path, "rb") as f:
            self.write("OUTER.HDI", hdi(hard_disk([(PARTITION_START, f.read())])))
        os.remove(path)
        lines = self.listed("OUTER.HDI")
        offset = lines["OUTER.HDI/INNER.FDI"]["offset"]
        self.assertEqual(self.mdir("OUTER.HDI", offset), ["DEEP.TXT"])

    def test_a_d88_disk_has_no_offset(self):
        self.write("GAME.D88", d88(self.volume("v", {"ONE.TXT": b"one"}, floppy=True)))
        self.assertIsNone(self.listed("")["GAME.D88"]["offset"])
        out, _, _ = kelp.run_full(["--list", "."], self.dir)
        self.assertIn(b"D88 disk image, one volume (FAT12), offset none", out)

    @unittest.skipUnless(XORRISO, "xorriso is needed")
    def test_a_cd_volume_has_an_offset_where_its_sectors_are_plain(self):
        os.mkdir(self.path("disc"))
        self.write(os.path.join("disc", "A.TXT"), b"a")
        xorriso_iso(self.path("disc"), self.path("DISC.ISO"))
        iso = self.read("DISC.ISO")
        os.remove(self.path("DISC.ISO"))
        self.write("PLAIN.ISO", iso)
        self.write("NERO.NRG", nero_nrg(iso))  # 2048-byte sectors after a stored pregap
        self.write("RAW.IMG", raw_sectors(iso, 1))
        self.write("SHEET.CUE", cue_sheet([("SHEET.ISO", "MODE1/2048", 0, 0)]))
        self.write("SHEET.ISO", iso)
        lines = self.listed("")
        for image in ("PLAIN.ISO", "NERO.NRG"):
            with self.subTest(image=image):
                offset = lines[image]["offset"]
                self.assertEqual(self.read(image)[offset:offset + len(iso)], iso)
        # Raw sectors hold more than the volume's bytes; a sheet's volume is in another file.
        self.assertEqual([lines[i]["offset"] for i in ("RAW.IMG", "SHEET.CUE")], [None, None])


if __name__ == "__main__":
    unittest.main()
