"""Whole trees on the real binary: --list says what a directory, an image or a partition holds
(checked against mdir's listing of the same volume), and --recursive converts every file below a
path into the same relative tree under the output directory, each BMP the one the loose file
gives, never writing through a link planted in the output tree."""
import json
import os
import shutil
import sys
import unittest

import kelp
from kelp import BANNER

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from disk_images import (HEADS, PARTITION_START, SECTOR_SIZE, SECTORS, TOOLS,  # noqa: E402
                         hard_disk, hard_disk_volume, hdi, mcopy, mdir_names, mmd)


def tree_files(top):
    """Every file below top, as relative paths with '/'."""
    found = []
    for directory, _, files in os.walk(top):
        for name in files:
            found.append(os.path.relpath(os.path.join(directory, name), top).replace(os.sep, "/"))
    return sorted(found)


@unittest.skipUnless(TOOLS, "dosfstools and mtools are needed (scripts/install-deps)")
class Trees(kelp.ScratchTest):
    @classmethod
    def setUpClass(cls):
        import tempfile
        cls.shared = tempfile.mkdtemp(prefix="kelp-trees-")
        cls.samples = os.path.join(cls.shared, "samples")
        kelp.make_samples(cls.samples)
        names = sorted(os.listdir(cls.samples))
        cls.sheets = ["SATCHA.PAL", "SATCHA0.SPR", "RNK_SP.PAL", "RNK_SP.SPR"]
        # Partition 1: PICTURE.DGT and DATA/ with the sheets; partition 2: the whole set.
        first = os.path.join(cls.shared, "one.vol")
        hard_disk_volume(first, 8192)
        mcopy(first, [os.path.join(cls.samples, "PICTURE.DGT")])
        mmd(first, "::/DATA")
        mcopy(first, [os.path.join(cls.samples, n) for n in cls.sheets], "::/DATA")
        second = os.path.join(cls.shared, "two.vol")
        hard_disk_volume(second, 8192)
        mcopy(second, [os.path.join(cls.samples, n) for n in names])
        cls.listings = {"1": mdir_names(first), "1/DATA": mdir_names(first, "::/DATA"),
                        "2": mdir_names(second)}
        volumes = []
        start = PARTITION_START
        for volume in (first, second):
            with open(volume, "rb") as f:
                data = f.read()
            volumes.append((start, data))
            start += len(data) // SECTOR_SIZE + HEADS * SECTORS
        cls.image = hdi(hard_disk(volumes))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shared, True)

    def setUp(self):
        super().setUp()
        # A loose tree: a picture, a sheet whose palette is missing, a text, a folder with the
        # sheets, and the two-partition image.
        for name in ("PICTURE.DGT", "README.TXT", "RNK_SP.SPR"):
            shutil.copy(os.path.join(self.samples, name), self.path(name))
        os.mkdir(self.path("SUB"))
        for name in self.sheets:
            shutil.copy(os.path.join(self.samples, name), self.path("SUB", name))
        with open(self.path("GAME.HDI"), "wb") as f:
            f.write(self.image)

    def loose_bmps(self, names, source=None):
        """{bmp name: bytes} of the loose files converted on their own."""
        source = source or self.samples
        work = self.path("loose-%d" % len(os.listdir(self.dir)))
        os.makedirs(os.path.join(work, "in"))
        os.makedirs(os.path.join(work, "out"))
        for name in names:
            shutil.copy(os.path.join(source, name), os.path.join(work, "in", name))
        _, err, status = kelp.run_full(["-c", "in/*.*", "out"], work)
        self.assertEqual(status, 0, err)
        found = {}
        for name in os.listdir(os.path.join(work, "out")):
            with open(os.path.join(work, "out", name), "rb") as f:
                found[name] = f.read()
        shutil.rmtree(work)
        return found

    def test_list_says_what_each_entry_is_one_level_and_writes_nothing(self):
        before = tree_files(self.dir)
        out, err, status = kelp.run_full(["--list", "."], self.dir)
        self.assertEqual(status, 0, err)
        self.assertEqual(kelp.without_diagnostics(err), b"")
        # kelpview.exe joins with the host's "\\" where the path given has no separator.
        lines = out.decode().replace("\\", "/").splitlines()
        described = {line.split()[0]: " ".join(line.split()[1:]) for line in lines[:-1]}
        self.assertEqual(described["PICTURE.DGT"], "DGT picture 320x200")
        self.assertEqual(described["GAME.HDI"], "HDI disk image, 2 partitions")
        self.assertEqual(described["SUB/"], "directory")
        self.assertIn("file, ", described["README.TXT"])
        self.assertIn("no picture", described["README.TXT"])
        self.assertIn("sheet rnk_sp, 10 frames of 104x40, palette RNK_SP.pal (missing)",
                      described["RNK_SP.SPR"])
        self.assertEqual(lines[-1], "1 directory, 1 disk image, 0 partitions and disks, 1 picture, "
                                    "1 sheet (10 frames), 0 palettes, 1 other file")
        self.assertEqual(tree_files(self.dir), before)
        # The image itself, one level: its partitions with their places and FAT types.
        out, _, status = kelp.run_full(["--list", "GAME.HDI"], self.dir)
        self.assertEqual(status, 0)
        lines = out.decode().splitlines()
        self.assertTrue(lines[0].startswith("1 ") and "partition 1: " in lines[0] and "FAT16" in lines[0],
                        lines)
        self.assertTrue(lines[1].startswith("2 ") and "partition 2: " in lines[1], lines)
        self.assertEqual(len(lines), 3)

    def test_list_calls_a_dgt_no_picture_where_the_converter_skips_it(self):
        # A header announcing 32767 x 32767 pixels in a 6-byte file, and a negative width.
        self.write("HUGE.DGT", b"PP\x7f\xff\x7f\xff")
        self.write("NEG.DGT", b"PP\x80\x04\x00\x04" + bytes(600))
        out, err, status = kelp.run_full(["--list", "*.DGT"], self.dir)
        self.assertEqual(status, 0, err)
        described = {line.split()[0]: " ".join(line.split()[1:]) for line in out.decode().splitlines()[:-1]}
        self.assertEqual(described["HUGE.DGT"], "DGT file, no picture, 6 bytes")
        self.assertEqual(described["NEG.DGT"], "DGT file, no picture, 606 bytes")
        self.assertEqual(described["PICTURE.DGT"], "DGT picture 320x200")

    def test_list_json_of_an_image_follows_mdir(self):
        out, err, status = kelp.run_full(["--list", "--recursive", "--json", "GAME.HDI"], self.dir)
        self.assertEqual(status, 0, err)
        objects = [json.loads(line) for line in out.decode().splitlines()]
        for entry in objects:
            if "path" in entry:
                entry["path"] = entry["path"].replace("\\", "/")
        self.assertEqual(objects[-1]["type"], "totals")
        entries = objects[:-1]
        # Every directory's entries in mdir's order, partition by partition.
        by_directory = {}
        for entry in entries:
            if entry["type"] in ("partition", "disk"):
                continue
            directory, _, name = entry["path"].rpartition("/")
            by_directory.setdefault(directory.replace("GAME.HDI/", ""), []).append(name)
        self.assertEqual(by_directory, self.listings)
        partitions = [e for e in entries if e["type"] == "partition"]
        self.assertEqual([(p["name"], p["dos"], p["fat"]) for p in partitions], [("1", True, 16), ("2", True, 16)])
        sheet = next(e for e in entries if e["path"] == "GAME.HDI/1/DATA/SATCHA0.SPR")
        self.assertEqual((sheet["type"], sheet["kind"], sheet["frames"], sheet["palette_found"]),
                         ("sheet", "satcha0", 11, True))
        picture = next(e for e in entries if e["path"] == "GAME.HDI/1/PICTURE.DGT")
        self.assertEqual((picture["type"], picture["kind"], picture["width"], picture["height"]),
                         ("picture", "dgt", 320, 200))
        palette = next(e for e in entries if e["path"] == "GAME.HDI/1/DATA/RNK_SP.PAL")
        self.assertEqual((palette["type"], palette["size"]), ("palette", 512))

    def test_list_shows_long_names_beside_short_ones(self):
        import subprocess
        volume = self.path("long.vol")
        hard_disk_volume(volume, 8192)
        long_name = self.path("Long Picture Name.DGT")
        shutil.copy(os.path.join(self.samples, "PICTURE.DGT"), long_name)
        env = {k: v for k, v in os.environ.items() if k != "MTOOLS_NO_VFAT"}
        env["MTOOLS_SKIP_CHECK"] = "1"
        subprocess.run(["mcopy", "-i", volume, long_name, "::/"], check=True, env=env)
        with open(volume, "rb") as f:
            data = f.read()
        with open(self.path("LONG.HDI"), "wb") as f:
            f.write(hdi(hard_disk([(PARTITION_START, data)])))
        out, err, status = kelp.run_full(["--list", "--json", "LONG.HDI"], self.dir)
        self.assertEqual(status, 0, err)
        entry = json.loads(out.decode().splitlines()[0])
        self.assertEqual((entry["type"], entry["long_name"], entry["width"]),
                         ("picture", "Long Picture Name.DGT", 320))
        self.assertTrue(entry["path"].endswith("LONGPI~1.DGT"), entry)
        out, _, _ = kelp.run_full(["--list", "LONG.HDI"], self.dir)
        self.assertIn(b'DGT picture 320x200 (long name "Long Picture Name.DGT")', out)

    def test_directories_that_hold_themselves_are_entered_once(self):
        # LOOP holds A, B and C, each of which a stranger's image points back at LOOP itself:
        # walked naively that is 3^64 paths.
        volume = self.path("loop.vol")
        hard_disk_volume(volume, 8192)
        mmd(volume, "::/LOOP")
        for name in "ABC":
            mmd(volume, "::/LOOP/" + name)
        mcopy(volume, [os.path.join(self.samples, "PICTURE.DGT")], "::/LOOP")
        with open(volume, "rb") as f:
            data = bytearray(f.read())
        loop = data.find(b"LOOP       \x10")
        cluster = data[loop + 26:loop + 28]
        for name in "ABC":
            at = data.find(name.encode().ljust(11) + b"\x10")
            self.assertGreater(at, 0)
            data[at + 26:at + 28] = cluster
        with open(self.path("LOOP.HDI"), "wb") as f:
            f.write(hdi(hard_disk([(PARTITION_START, bytes(data))])))
        out, err, status = kelp.run_full(["--list", "--recursive", "LOOP.HDI"], self.dir, timeout=60)
        self.assertEqual(status, 0, err[-500:])
        self.assertLess(out.count(b"\n"), 40, out[-500:])
        said = ("は一度入ったディレクトリです (ループ)" if kelp.diagnostics_in_japanese()
                else "is a directory entered before (a loop): not entered again")
        self.assertIn(said.encode(), err)
        os.mkdir(self.path("out"))
        out, err, status = kelp.run_full(["--recursive", "-c", "LOOP.HDI", "out"], self.dir, timeout=60)
        self.assertEqual(status, 0, err[-500:])
        self.assertEqual(out.count(b"PICTURE.DGT"), 1)
        self.assertEqual(tree_files(self.path("out")), ["LOOP/PICTURE.bmp"])

    def test_list_of_a_path_that_is_not_there(self):
        for path in ("NOTHERE", "GAME.HDI/3", "SUB/NOPE/*.*"):
            with self.subTest(path):
                out, err, status = kelp.run_full(["--list", path], self.dir)
                self.assertEqual((out, status), (b"", 1))
                self.assertIn(b"kelpview: ", kelp.diagnostics_text(err))

    def test_recursive_converts_the_tree_into_the_same_relative_tree(self):
        os.mkdir(self.path("out"))
        os.remove(self.path("RNK_SP.SPR"))  # its palette is missing: it would end the run
        os.mkdir(self.path("TEXTS"))  # no picture in it: no directory for it in out
        shutil.copy(os.path.join(self.samples, "README.TXT"), self.path("TEXTS"))
        out, err, status = kelp.run_full(["--recursive", "-c", ".", "out"], self.dir)
        self.assertEqual(status, 0, err)
        self.assertTrue(out.startswith(BANNER))
        # The output directory lies in the tree, but what the run writes there is no input.
        self.assertNotIn(b".bmp", out)
        self.assertEqual([d for _, dirs, _ in os.walk(self.path("out")) for d in dirs
                          if d in ("out", "TEXTS")], [])
        written = tree_files(self.path("out"))
        reference_one = self.loose_bmps(["PICTURE.DGT"])
        reference_sheets = self.loose_bmps(self.sheets)
        reference_all = self.loose_bmps(sorted(os.listdir(self.samples)))
        expected = {"PICTURE.bmp": reference_one["PICTURE.bmp"]}
        for name, data in reference_sheets.items():
            expected["SUB/" + name] = data
            expected["GAME.HDI/1/DATA/" + name] = data
        expected["GAME.HDI/1/PICTURE.bmp"] = reference_one["PICTURE.bmp"]
        for name, data in reference_all.items():
            expected["GAME.HDI/2/" + name] = data
        self.assertEqual(written, sorted(expected))
        for name, data in expected.items():
            with open(self.path("out", name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        kelp.open_with_pil(self.path("out", "GAME.HDI", "1", "DATA", "SATCHA00.bmp"))
        # A pattern is applied in every directory below.
        shutil.rmtree(self.path("out"))
        os.mkdir(self.path("out"))
        out, err, status = kelp.run_full(["--recursive", "-c", "*.DGT", "out"], self.dir)
        self.assertEqual(status, 0, err)
        pictures = [n[:-4] + ".bmp" for n in os.listdir(self.samples) if n.endswith(".DGT")]
        self.assertEqual(tree_files(self.path("out")),
                         sorted(["PICTURE.bmp", "GAME.HDI/1/PICTURE.bmp"] +
                                ["GAME.HDI/2/" + n for n in pictures]))

    @kelp.linux_only("a Shift-JIS locale")
    def test_recursive_under_shift_jis_rules_keeps_a_utf8_directory_whole(self):
        # Under Shift-JIS rules the UTF-8 name "画像" ends in a byte that opens a character: a
        # backslash behind it would be that character's second byte, not a separator.
        name = "画像".encode()
        source = os.path.join(os.fsencode(self.dir), b"in")
        os.makedirs(os.path.join(source, name))
        shutil.copy(os.path.join(self.samples, "PICTURE.DGT"), os.path.join(source, name, b"PICTURE.DGT"))
        os.mkdir(self.path("out"))
        _, err, status = kelp.run_full([b"--recursive", b"-c", b"in", b"out"], self.dir,
                                       env=kelp.shift_jis_env())
        self.assertEqual(status, 0, err)
        out = os.path.join(os.fsencode(self.dir), b"out")
        written = [os.path.relpath(os.path.join(d, f), out) for d, _, files in os.walk(out) for f in files]
        self.assertEqual(written, [os.path.join(name, b"PICTURE.bmp")])

    @kelp.linux_only("symbolic links")
    def test_recursive_never_writes_through_a_link_in_the_output_tree(self):
        os.mkdir(self.path("out"))
        os.mkdir(self.path("victim"))
        os.symlink(self.path("victim"), self.path("out", "SUB"))
        out, err, status = kelp.run_full(["--recursive", "-c", "SUB", "out"], self.dir)
        self.assertEqual(os.listdir(self.path("victim")), [])
        os.remove(self.path("RNK_SP.SPR"))
        out, err, status = kelp.run_full(["--recursive", "-c", ".", "out"], self.dir)
        self.assertEqual(status, 1)
        self.assertTrue(out.endswith(kelp.MSG_CANNOT_CREATE), out)
        self.assertIn(b"cannot create 'out/SUB'", kelp.diagnostics_text(err))
        self.assertEqual(os.listdir(self.path("victim")), [])


if __name__ == "__main__":
    unittest.main()
