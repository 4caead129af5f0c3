"""--replace on the real binary: files inside disk images made with mkfs.fat and mcopy given new
contents in a patched copy (--into). Each copy is read back with others' tools: mcopy at the
volume's offset gives the new bytes, mdir lists the new size, fsck.fat -n finds nothing to
repair, every file not replaced is the original's byte for byte, and the bytes outside the
volume (the container, other partitions) are the original's. The original image never changes."""
import hashlib
import os
import struct
import subprocess
import sys
import time
import unittest

import kelp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from disk_images import (FSCK, PARTITION_START, SECTOR_SIZE, TOOLS, d88, d88_linear,  # noqa: E402
                         fat_area, fill_volume, floppy_of_tree, fsck_fat, hard_disk,
                         hard_disk_volume, hdi, hdi_of_tree, mcopy_out, mdir_sizes, VFAT_ENV)

HDI_VOLUME = 4096 + PARTITION_START * SECTOR_SIZE  # the one partition's offset in an HDI file

TREE = [
    ("DATA", None),
    ("DATA/TITLE.DGT", bytes(range(256)) * 12),       # 3072 bytes
    ("DATA/AFTER.BIN", b"after" * 700),               # stands right behind TITLE.DGT
    ("DATA/BIG.SPR", bytes(i * 7 % 251 for i in range(40000))),
    ("ROOT.PAL", b"\x11" * 96),
    ("README", b"not a picture\r\n" * 40),
]


# Directories off the path of the file replaced (DATA\\TITLE.DGT), one of them two levels down.
OFF_PATH_TREE = [
    ("DATA", None),
    ("DATA/TITLE.DGT", bytes(range(256)) * 12),
    ("OTHER", None),
    ("OTHER/B.BIN", b"b" * 900),
    ("OTHER/DEEP", None),
    ("OTHER/DEEP/A.BIN", b"a" * 300),
    ("README", b"not a picture\r\n" * 40),
]


def pattern(size, seed):
    return bytes((i * 31 + seed * 17 + (i >> 8)) & 0xFF for i in range(size))


def old_date(image, name83):
    """The image with the directory entry of an 8.3 name (b"TITLE   DGT") dated 1990-01-01."""
    data = bytearray(image)
    at = data.find(name83)
    assert at >= 0 and data.find(name83, at + 1) < 0
    struct.pack_into("<HH", data, at + 22, 0, (10 << 9) | (1 << 5) | 1)
    return bytes(data)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


@unittest.skipUnless(TOOLS and FSCK, "dosfstools and mtools are needed (scripts/install-deps)")
class ReplaceInImages(kelp.ScratchTest):
    @classmethod
    def setUpClass(cls):
        cls.hdi_image = old_date(hdi_of_tree(TREE, vfat=False), b"TITLE   DGT")

    def says(self, said, english, japanese):
        """The diagnostics hold the text in the language they are in (Japanese under wine)."""
        self.assertIn(japanese if kelp.diagnostics_in_japanese() else english, said)

    def replace(self, image, pairs, into="COPY.IMG", env=None, extra=()):
        """Runs kelpview with a --replace for each (inside, bytes), the new contents written
        beside the image first; returns (stderr, status)."""
        args = []
        for i, (inside, data) in enumerate(pairs):
            name = "new%d.bin" % i
            self.write(name, data)
            args += ["--replace", image + "\\" + inside, name]
        args += list(extra) + ["--into", into]
        _, err, status = kelp.run_full(args, cwd=self.dir, env=env)
        return kelp.diagnostics_text(err).decode("utf-8", "replace"), status

    def check_copy(self, original, copy, offset, length, replaced, untouched):
        """The copy read back at the volume's offset: each replaced file's new bytes and size,
        the untouched files as the original holds them, a clean fsck, and every byte outside
        the volume the original's."""
        with open(original, "rb") as f:
            before = f.read()
        with open(copy, "rb") as f:
            after = f.read()
        self.assertEqual(len(after), len(before))
        self.assertEqual(after[:offset], before[:offset])
        self.assertEqual(after[offset + length:], before[offset + length:])
        for inside, data in replaced.items():
            self.assertEqual(mcopy_out(copy, offset, inside), data, inside)
            directory, _, name = inside.rpartition("/")
            self.assertEqual(mdir_sizes(copy, offset, directory).get(name), len(data), inside)
        for inside in untouched:
            kept = mcopy_out(original, offset, inside)
            self.assertIsNotNone(kept, inside)
            self.assertEqual(mcopy_out(copy, offset, inside), kept, inside)
        status, report = fsck_fat(after[offset:offset + length])
        self.assertEqual(status, 0, report)
        return before, after

    def test_sizes(self):
        # (new size, whether the FAT changes): the same size is written over its own clusters.
        others = ["DATA/AFTER.BIN", "DATA/BIG.SPR", "ROOT.PAL", "README"]
        volume = len(self.hdi_image) - HDI_VOLUME
        for size, fat_changes in ((3072, False), (3000, False), (20000, True), (700, True),
                                  (0, True), (900000, True)):
            with self.subTest(size=size):
                original = self.write("GAME.HDI", self.hdi_image)
                sha = digest(original)
                new = pattern(size, size % 13)
                started = time.time()
                said, status = self.replace("GAME.HDI", [("DATA\\TITLE.DGT", new)])
                ended = time.time()
                days = {time.localtime(t)[:3] for t in (started, ended)}
                self.assertEqual(status, 0, said)
                self.says(said, "wrote 'COPY.IMG' (1 file replaced", "置き換えたファイル 1 個")
                before, after = self.check_copy(original, self.path("COPY.IMG"), HDI_VOLUME, volume,
                                                {"DATA/TITLE.DGT": new}, others)
                start, end = fat_area(before[HDI_VOLUME:])
                self.assertEqual(before[HDI_VOLUME + start:HDI_VOLUME + end] !=
                                 after[HDI_VOLUME + start:HDI_VOLUME + end], fat_changes)
                # The entry is dated today, no longer 1990, and so is its last access.
                at = after.find(b"TITLE   DGT", HDI_VOLUME)
                access, _, clock, date = struct.unpack_from("<HHHH", after, at + 18)
                self.assertIn(((date >> 9) + 1980, date >> 5 & 15, date & 31), days)
                self.assertEqual(access, date)
                # Its time is now too, in two-second units.
                if len(days) == 1:
                    seconds = (clock >> 11) * 3600 + (clock >> 5 & 63) * 60 + (clock & 31) * 2
                    since_midnight = [(lambda t: t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec)(time.localtime(t))
                                      for t in (started, ended)]
                    self.assertLessEqual(since_midnight[0] - 1, seconds)
                    self.assertLessEqual(seconds, since_midnight[1])
                self.assertEqual(digest(original), sha)
                os.remove(self.path("COPY.IMG"))

    def test_several_pairs_one_run(self):
        original = self.write("GAME.HDI", self.hdi_image)
        replaced = {"DATA/TITLE.DGT": pattern(50000, 1), "DATA/BIG.SPR": pattern(10, 2),
                    "README": pattern(4097, 3)}
        said, status = self.replace("GAME.HDI", [(k.replace("/", "\\").lower(), v)
                                                 for k, v in replaced.items()])
        self.assertEqual(status, 0, said)
        self.says(said, "3 files replaced", "置き換えたファイル 3 個")
        self.check_copy(original, self.path("COPY.IMG"), HDI_VOLUME,
                        len(self.hdi_image) - HDI_VOLUME, replaced, ["DATA/AFTER.BIN", "ROOT.PAL"])

    def test_paths_walked_as_the_reader_walks_them(self):
        # "." stays and ".." goes back, in the root too, as they do for a picture read from the
        # image; the file named is the one written.
        original = self.write("GAME.HDI", self.hdi_image)
        new = pattern(5000, 4)
        said, status = self.replace("GAME.HDI", [(".\\DATA\\..\\.\\README", new)])
        self.assertEqual(status, 0, said)
        self.check_copy(original, self.path("COPY.IMG"), HDI_VOLUME, len(self.hdi_image) - HDI_VOLUME,
                        {"README": new}, ["DATA/TITLE.DGT", "DATA/AFTER.BIN", "ROOT.PAL"])

    def test_full_volume_refused(self):
        # A 2HD floppy nearly filled: a file larger than its free room is refused, nothing written.
        floppy = floppy_of_tree([("FILL.BIN", bytes(1200 * 1024)), ("SMALL.DGT", b"s" * 100)],
                                vfat=False)
        original = self.write("FULL.HDM", floppy)
        sha = digest(original)
        said, status = self.replace("FULL.HDM", [("SMALL.DGT", pattern(60000, 4))])
        self.assertEqual(status, 1)
        if kelp.diagnostics_in_japanese():
            self.assertRegex(said, r"クラスタがあと \d+ 個必要ですが, ボリュームの空きは \d+ 個です")
        else:
            self.assertRegex(said, r"cannot replace 'FULL.HDM\\SMALL.DGT': it needs \d+ more clusters, "
                                   r"and the volume has \d+ free: nothing was written")
        self.assertFalse(os.path.exists(self.path("COPY.IMG")))
        self.assertEqual(sorted(os.listdir(self.dir)), ["FULL.HDM", "new0.bin"])
        self.assertEqual(digest(original), sha)
        # What does fit still goes in: the floppy's last free clusters, exactly.
        free = 1232 * 1024 - 1024 * (1 + 2 * 2 + 6) - 1200 * 1024 - 1024
        said, status = self.replace("FULL.HDM", [("SMALL.DGT", pattern(free + 1024, 5))])
        self.assertEqual(status, 0, said)
        self.check_copy(original, self.path("COPY.IMG"), 0, len(floppy),
                        {"SMALL.DGT": pattern(free + 1024, 5)}, ["FILL.BIN"])

    def test_contents_larger_than_the_volume(self):
        # Contents one byte larger than the volume are too large for any file on it, said as
        # such before they are all read; as large as the volume, they lack room.
        floppy = floppy_of_tree([("SMALL.DGT", b"s" * 100)], vfat=False)
        self.write("FLOPPY.HDM", floppy)
        for size, english, japanese in (
                (len(floppy) + 1, "cannot replace 'FLOPPY.HDM\\SMALL.DGT': 'new0.bin' is larger than a FAT file can be",
                 "「new0.bin」は FAT のファイルにできる大きさを超えています"),
                (len(floppy), "more clusters, and the volume has", "ボリュームの空きは")):
            with self.subTest(size=size):
                said, status = self.replace("FLOPPY.HDM", [("SMALL.DGT", bytes(size))])
                self.assertEqual(status, 1, said)
                self.says(said, english, japanese)
                self.assertFalse(os.path.exists(self.path("COPY.IMG")))

    def test_d88_interleaved(self):
        floppy = floppy_of_tree(TREE, vfat=False)
        image = d88(floppy)
        original = self.write("DISK.D88", image)
        # 100000 bytes reach the free clusters whose sectors' bytes in the file straddle a 64 KiB
        # boundary, which the copy is written in chunks of (track 15's record 8 spans 131072).
        for size in (9000, 100000):
            with self.subTest(size=size):
                new = pattern(size, 6)
                said, status = self.replace("DISK.D88", [("DATA\\TITLE.DGT", new)], into="PATCHED.D88")
                self.assertEqual(status, 0, said)
                with open(self.path("PATCHED.D88"), "rb") as f:
                    copy = f.read()
                linear = d88_linear(copy)
                # The container as it was: the same headers, each sector in its place in its track.
                self.assertEqual(copy, d88(linear))
                self.assertEqual(d88_linear(image), floppy)
                self.write("linear.img", linear)
                self.write("original.img", floppy)
                self.check_copy(self.path("original.img"), self.path("linear.img"), 0, len(floppy),
                                {"DATA/TITLE.DGT": new}, ["DATA/AFTER.BIN", "DATA/BIG.SPR", "README"])
                self.assertEqual(digest(original), hashlib.sha256(image).hexdigest())

    def test_second_partition(self):
        import tempfile
        volumes = []
        with tempfile.TemporaryDirectory(prefix="kelp-parts-") as work:
            for i, kilobytes in enumerate((8192, 12288)):
                path = os.path.join(work, "v%d" % i)
                hard_disk_volume(path, kilobytes)
                fill_volume(path, TREE, vfat=False)
                with open(path, "rb") as f:
                    volumes.append(f.read())
        second = PARTITION_START + len(volumes[0]) // SECTOR_SIZE + 136
        image = hdi(hard_disk([(PARTITION_START, volumes[0]), (second, volumes[1])]))
        original = self.write("TWO.HDI", image)
        new = pattern(33333, 7)
        said, status = self.replace("TWO.HDI", [("2\\DATA\\BIG.SPR", new)])
        self.assertEqual(status, 0, said)
        offset = 4096 + second * SECTOR_SIZE
        self.check_copy(original, self.path("COPY.IMG"), offset, len(volumes[1]),
                        {"DATA/BIG.SPR": new}, ["DATA/TITLE.DGT", "DATA/AFTER.BIN", "README"])
        # Without a partition's number the path names none of them.
        said, status = self.replace("TWO.HDI", [("DATA\\BIG.SPR", new)], into="OTHER.IMG")
        self.assertEqual(status, 1)
        self.says(said, "holds 2 volumes", "ボリュームが 2 個")
        self.assertFalse(os.path.exists(self.path("OTHER.IMG")))

    def test_fat32_volume(self):
        # A bare FAT32 volume: its FS information sector's free count follows, as fsck checks.
        from disk_images import mkfs
        volume = self.path("FAT32.IMG")
        mkfs(volume, ["-F", "32", "-s", "1", "-S", "512", volume, "40000"])
        fill_volume(volume, TREE, vfat=False)
        for size in (300000, 10):
            with self.subTest(size=size):
                new = pattern(size, 11)
                said, status = self.replace("FAT32.IMG", [("DATA\\TITLE.DGT", new)])
                self.assertEqual(status, 0, said)
                self.check_copy(volume, self.path("COPY.IMG"), 0, os.path.getsize(volume),
                                {"DATA/TITLE.DGT": new}, ["DATA/AFTER.BIN", "DATA/BIG.SPR", "README"])

    def test_hostile_images_refused(self):
        # A chain that loops, and a D88 whose track holding the file is not stored: refused,
        # nothing written.
        image = bytearray(self.hdi_image)
        volume = bytes(image[HDI_VOLUME:])
        entry = volume.find(b"TITLE   DGT")
        cluster, = struct.unpack_from("<H", volume, entry + 26)
        fat, _ = fat_area(volume)
        struct.pack_into("<H", image, HDI_VOLUME + fat + 2 * cluster, cluster)
        self.write("LOOP.HDI", bytes(image))

        floppy = floppy_of_tree(TREE, vfat=False)
        d88_image = bytearray(d88(floppy))
        entry = floppy.find(b"BIG     SPR")
        cluster, = struct.unpack_from("<H", floppy, entry + 26)
        data_sector = 1 + 2 * 2 + 6  # boot, two FATs of 2 sectors, 192 root entries
        track = (data_sector + cluster + 30 - 2) // 8  # well inside the file, away from its directory
        struct.pack_into("<I", d88_image, 0x20 + 4 * track, 0)
        self.write("HOLE.D88", bytes(d88_image))
        for image_name, english, japanese in (
                ("LOOP.HDI", "its cluster chain loops", "循環"),
                ("HOLE.D88", "keeps a sector to change as no plain bytes", "そのままのバイトで持っていません")):
            with self.subTest(image=image_name):
                listed = sorted(os.listdir(self.dir))
                inside = "DATA\\TITLE.DGT" if image_name == "LOOP.HDI" else "DATA\\BIG.SPR"
                size = 3072 if inside.endswith("DGT") else 40000  # each its own size
                said, status = self.replace(image_name, [(inside, pattern(size, 12))])
                self.assertEqual(status, 1, said)
                self.says(said, english, japanese)
                self.assertEqual(sorted(os.listdir(self.dir)), sorted(set(listed) | {"new0.bin"}))

    def test_a_directory_cluster_marked_free_is_never_given_to_a_file(self):
        # A damaged FAT says DATA's one cluster is free; every reader still walks it as DATA.
        image = bytearray(self.hdi_image)
        volume = bytes(image[HDI_VOLUME:])
        entry = volume.find(b"DATA       \x10")
        cluster, = struct.unpack_from("<H", volume, entry + 26)
        fat, _ = fat_area(volume)
        struct.pack_into("<H", image, HDI_VOLUME + fat + 2 * cluster, 0)
        self.write("FREED.HDI", bytes(image))
        new = pattern(20000, 13)  # more clusters than TITLE.DGT has
        said, status = self.replace("FREED.HDI", [("DATA\\TITLE.DGT", new)])
        self.assertEqual(status, 0, said)
        # DATA's cluster in the copy still holds its entries (mtools reads no directory whose
        # cluster the FAT calls free, so its bytes are looked at here).
        sector, = struct.unpack_from("<H", volume, 11)
        per_cluster = volume[13]
        root_entries, = struct.unpack_from("<H", volume, 17)
        _, fats_end = fat_area(volume)
        at = HDI_VOLUME + fats_end + root_entries * 32 + (cluster - 2) * per_cluster * sector
        with open(self.path("COPY.IMG"), "rb") as f:
            f.seek(at)
            data_directory = f.read(per_cluster * sector)
        for name in (b"TITLE   DGT", b"AFTER   BIN", b"BIG     SPR"):
            self.assertIn(name, data_directory)

    def volume_of(self, image):
        """(the volume's bytes, a function giving the offset in the image file of a cluster's FAT
        entry) of a FAT16 HDI image."""
        volume = bytes(image[HDI_VOLUME:])
        fat, _ = fat_area(volume)
        return volume, lambda cluster: HDI_VOLUME + fat + 2 * cluster

    @staticmethod
    def first_cluster(volume, entry83):
        at = volume.find(entry83)
        assert at >= 0 and volume.find(entry83, at + 1) < 0
        return struct.unpack_from("<H", volume, at + 26)[0]

    def listing(self, image):
        out, err, status = kelp.run_full(["--list", "--recursive", image], cwd=self.dir)
        self.assertEqual(status, 0, err)
        return out.decode("utf-8", "replace").splitlines()

    def test_directories_off_the_path_keep_their_clusters(self):
        # DEEP's cluster marked free in the FAT (OTHER's looping onto itself besides): every
        # reader still walks them as those directories, so a file that grows never takes them.
        base = hdi_of_tree(OFF_PATH_TREE, vfat=False)
        volume, fat_entry = self.volume_of(base)
        deep = self.first_cluster(volume, b"DEEP       \x10")
        other = self.first_cluster(volume, b"OTHER      \x10")
        for loop in (False, True):
            with self.subTest(other_loops=loop):
                image = bytearray(base)
                struct.pack_into("<H", image, fat_entry(deep), 0)
                if loop:
                    struct.pack_into("<H", image, fat_entry(other), other)
                self.write("FREED.HDI", bytes(image))
                new = pattern(20000, 15)  # more clusters than TITLE.DGT has
                said, status = self.replace("FREED.HDI", [("DATA\\TITLE.DGT", new)])
                self.assertEqual(status, 0, said)
                self.assertEqual(mcopy_out(self.path("COPY.IMG"), HDI_VOLUME, "DATA/TITLE.DGT"), new)
                # The copy lists as the image did but for TITLE.DGT's size.
                before = [line for line in self.listing("FREED.HDI") if "TITLE.DGT" not in line]
                after = [line for line in self.listing("COPY.IMG") if "TITLE.DGT" not in line]
                self.assertIn("A.BIN", "".join(after))
                self.assertEqual(after, before)
                self.assertEqual(mdir_sizes(self.path("COPY.IMG"), HDI_VOLUME, "OTHER"),
                                 mdir_sizes(self.path("FREED.HDI"), HDI_VOLUME, "OTHER"))
                os.remove(self.path("COPY.IMG"))

    def test_a_chain_cross_linked_into_a_directory_is_refused(self):
        # README's one cluster chained on into a directory's cluster off its path: writing the
        # new contents over its chain would write over that directory. Refused, naming both.
        base = hdi_of_tree(OFF_PATH_TREE, vfat=False)
        volume, fat_entry = self.volume_of(base)
        readme = self.first_cluster(volume, b"README     ")
        for entry83, named in ((b"OTHER      \x10", "X.HDI\\OTHER"),
                               (b"DEEP       \x10", "X.HDI\\OTHER\\DEEP")):
            with self.subTest(directory=named):
                image = bytearray(base)
                struct.pack_into("<H", image, fat_entry(readme), self.first_cluster(volume, entry83))
                self.write("X.HDI", bytes(image))
                listed = sorted(os.listdir(self.dir))
                said, status = self.replace("X.HDI", [("README", pattern(5000, 16))])
                self.assertEqual(status, 1, said)
                self.says(said, "cannot replace 'X.HDI\\README': its cluster chain runs into the clusters "
                                "of the directory '%s'" % named,
                          "「X.HDI\\README」は置き換えられません: クラスタのチェーンがディレクトリ「%s」"
                          "のクラスタに入り込んでいて" % named)
                self.says(said, "nothing was written", "何も書いていません")
                self.assertEqual(sorted(os.listdir(self.dir)), sorted(set(listed) | {"new0.bin"}))

    def test_long_names(self):
        # A path by the long names the reader offers, in another case: the short entry is written,
        # its long name kept beside it.
        tree = [("Pictures", None), ("Pictures/Title Screen.dgt", b"t" * 3000), ("Other file.txt", b"o" * 50)]
        original = self.write("LFN.HDI", hdi_of_tree(tree, vfat=True))
        new = pattern(12345, 13)
        said, status = self.replace("LFN.HDI", [("pictures\\TITLE SCREEN.DGT", new)])
        self.assertEqual(status, 0, said)
        self.check_copy(original, self.path("COPY.IMG"), HDI_VOLUME, len(self.read("LFN.HDI")) - HDI_VOLUME,
                        {"PICTURES/TITLES~1.DGT": new}, ["OTHERF~1.TXT"])
        listing = subprocess.run(["mdir", "-i", "%s@@%d" % (self.path("COPY.IMG"), HDI_VOLUME), "::/Pictures"],
                                 check=True, env=VFAT_ENV, stdout=subprocess.PIPE).stdout.decode()
        self.assertTrue(any("12345" in line and line.endswith("Title Screen.dgt")
                            for line in listing.splitlines()), listing)

    def test_shift_jis_short_name(self):
        # A short name in Shift-JIS (as the game's discs hold them), named in the host's text.
        image = bytearray(hdi_of_tree([("PICTURE.DGT", b"p" * 3000), ("README", b"r" * 100)], vfat=False))
        at = image.find(b"PICTURE DGT", HDI_VOLUME)
        image[at:at + 8] = "画像".encode("shift_jis").ljust(8, b" ")
        original = self.write("SJIS.HDI", bytes(image))
        new = pattern(7000, 14)
        said, status = self.replace("SJIS.HDI", [("画像.dgt", new)])
        self.assertEqual(status, 0, said)
        out = self.path("extracted")
        os.mkdir(out)
        subprocess.run(["mcopy", "-n", "-i", "%s@@%d" % (self.path("COPY.IMG"), HDI_VOLUME), "::/*.DGT", out],
                       check=True, env=VFAT_ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        extracted = os.listdir(out)
        self.assertEqual(len(extracted), 1)
        with open(os.path.join(out, extracted[0]), "rb") as f:
            self.assertEqual(f.read(), new)
        self.check_copy(original, self.path("COPY.IMG"), HDI_VOLUME, len(image) - HDI_VOLUME, {}, ["README"])

    @kelp.linux_only("symbolic links, FIFOs and /proc")
    def test_into_a_link_device_or_pipe_is_refused(self):
        # The copy is a new file or replaces a regular one: a link (to a device or a file, or
        # found in another case), a FIFO or a descriptor's path is left as it is, nothing written.
        self.write("GAME.HDI", self.hdi_image)
        victim = self.write("victim.txt", b"keep me")
        os.symlink("/dev/null", self.path("NULL.IMG"))
        os.symlink(victim, self.path("VICTIM.IMG"))
        os.mkfifo(self.path("FIFO.IMG"))
        for into in ("NULL.IMG", "null.img", "VICTIM.IMG", "FIFO.IMG", "/proc/self/fd/1", "/dev/fd/1"):
            with self.subTest(into=into):
                self.write("new0.bin", pattern(5000, 8))
                listed = {name: os.lstat(self.path(name)) for name in os.listdir(self.dir)}
                out, err, status = kelp.run_full(["--replace", "GAME.HDI\\DATA\\TITLE.DGT", "new0.bin",
                                                  "--into", into], cwd=self.dir)
                said = kelp.diagnostics_text(err).decode("utf-8", "replace")
                self.assertEqual(status, 1, said)
                self.assertEqual(out, b"")
                self.says(said, "--into '%s' names a link, a device, a pipe or a socket" % into,
                          "--into 「%s」はリンク, デバイス, パイプかソケットです" % into)
                self.says(said, "nothing was written", "何も書いていません")
                self.assertEqual(sorted(os.listdir(self.dir)), sorted(listed))
                for name in ("NULL.IMG", "VICTIM.IMG", "FIFO.IMG"):
                    self.assertEqual(os.lstat(self.path(name)).st_ino, listed[name].st_ino, name)
                self.assertEqual(os.readlink(self.path("NULL.IMG")), "/dev/null")
                self.assertEqual(self.read("victim.txt"), b"keep me")
        # A regular file of the name is replaced by the copy.
        self.write("OLD.IMG", b"an older copy")
        said, status = self.replace("GAME.HDI", [("DATA\\TITLE.DGT", pattern(5000, 8))], into="OLD.IMG")
        self.assertEqual(status, 0, said)
        self.assertEqual(mcopy_out(self.path("OLD.IMG"), HDI_VOLUME, "DATA/TITLE.DGT"), pattern(5000, 8))

    @unittest.skipUnless(kelp.WINDOWS, "Windows' device names")
    def test_into_a_device_name_is_refused(self):
        self.write("GAME.HDI", self.hdi_image)
        for into in ("NUL", "con.img", "COM1", "\\\\.\\NUL", "out\\NUL"):
            with self.subTest(into=into):
                listed = sorted(os.listdir(self.dir))
                said, status = self.replace("GAME.HDI", [("DATA\\TITLE.DGT", pattern(5000, 8))], into=into)
                self.assertEqual(status, 1, said)
                self.says(said, "names a link, a device, a pipe or a socket", "はリンク, デバイス, パイプかソケットです")
                self.assertEqual(sorted(os.listdir(self.dir)), sorted(set(listed) | {"new0.bin"}))

    def test_refusals(self):
        original = self.write("GAME.HDI", self.hdi_image)
        self.write("OTHER.HDI", self.hdi_image)
        sha = digest(original)
        os.mkdir(self.path("out"))
        new = pattern(100, 9)
        cases = [
            # (pairs, --into, what the diagnostic says in English and in Japanese)
            ([("GAME.HDI\\DATA\\NONE.DGT", new)], "COPY.IMG",
             "there is no such file in 'GAME.HDI'", "にそのファイルはありません"),
            ([("GAME.HDI\\DATA", new)], "COPY.IMG", "it is a directory", "ディレクトリです"),
            ([("GAME.HDI\\README\\X.DGT", new)], "COPY.IMG", "inside an image inside another",
             "イメージの中のイメージ"),
            ([("out\\X.DGT", new)], "COPY.IMG", "no part of the path names a disk image",
             "ディスクイメージのファイルではありません"),
            ([("new0.bin\\X.DGT", new)], "COPY.IMG", "is no disk image", "ディスクイメージではありません"),
            ([("GAME.HDI\\README", new), ("OTHER.HDI\\README", new)], "COPY.IMG",
             "every --replace of a run must name files of one image", "同じイメージのファイルを指定します"),
            ([("GAME.HDI\\README", new)], "game.hdi", "names the image itself", "イメージそのものです"),
            ([("GAME.HDI\\README", new)], "./out/../GAME.HDI", "names the image itself",
             "イメージそのものです"),
            ([("GAME.HDI\\README", new)], "OTHER.HDI\\COPY.IMG", "lies inside a disk image",
             "ディスクイメージの中です"),
            # The image under another spelling: its whole path, another link to it, a path
            # through a linked directory.
            ([("GAME.HDI\\README", new)], original, "names the image itself", "イメージそのものです"),
            ([("GAME.HDI\\README", new)], "LINK.HDI", "names the image itself", "イメージそのものです"),
            ([("GAME.HDI\\README", new)], "via/GAME.HDI", "names the image itself",
             "イメージそのものです"),
        ]
        os.link(original, self.path("LINK.HDI"))
        os.symlink(".", self.path("via"))
        for pairs, into, english, japanese in cases:
            with self.subTest(pairs=[inside for inside, _ in pairs], into=into):
                args = []
                for i, (inside, data) in enumerate(pairs):
                    self.write("new%d.bin" % i, data)
                    args += ["--replace", inside, "new%d.bin" % i]
                listed = sorted(os.listdir(self.dir))
                _, err, status = kelp.run_full(args + ["--into", into], cwd=self.dir)
                said = kelp.diagnostics_text(err).decode("utf-8", "replace")
                self.assertEqual(status, 1, said)
                self.says(said, english, japanese)
                self.says(said, "nothing was written", "何も書いていません")
                self.assertEqual(sorted(os.listdir(self.dir)), listed)
                self.assertEqual(digest(original), sha)
                self.assertEqual(os.listdir(self.path("out")), [])

    def test_command_lines_without_operands(self):
        self.write("GAME.HDI", self.hdi_image)
        self.write("new.bin", b"x")
        for args, english, japanese in (
                (["--replace", "GAME.HDI\\README"], "--replace takes two names", "--replace には"),
                (["--replace", "GAME.HDI\\README", "new.bin"], "needs --replace and --into",
                 "--replace と --into の両方が必要です"),
                (["--into", "COPY.IMG"], "needs --replace and --into", "--replace と --into の両方が必要です"),
                (["--replace", "GAME.HDI\\README", "new.bin", "--into"], "--into takes the name",
                 "--into には"),
                (["--replace", "GAME.HDI\\README", "new.bin", "--into="], "--into takes the name",
                 "--into には"),
                (["--replace", "GAME.HDI\\README", "new.bin", "stray", "--into", "C.IMG"],
                 "belongs to neither --replace nor --into", "は --replace か --into の名前ではありません"),
                (["--replace", "GAME.HDI\\README", "new.bin", "--png", "--into", "C.IMG"],
                 "'--png'", "--png")):
            with self.subTest(args=args):
                out, err, status = kelp.run_full(args, cwd=self.dir)
                self.assertEqual(status, 2)
                self.assertEqual(out, b"")  # a mode of its own: no banner
                self.says(kelp.diagnostics_text(err).decode("utf-8", "replace"), english, japanese)
                self.assertEqual(sorted(os.listdir(self.dir)), ["GAME.HDI", "new.bin"])

    def test_into_equals_form_and_japanese(self):
        original = self.write("GAME.HDI", self.hdi_image)
        new = pattern(4000, 10)
        self.write("new.bin", new)
        _, err, status = kelp.run_full(["--into=ja.img", "--replace", "GAME.HDI/DATA/TITLE.DGT", "new.bin"],
                                       cwd=self.dir, env=kelp.host_env({"LC_ALL": "ja_JP.UTF-8"}))
        self.assertEqual(status, 0, err)
        self.assertRegex(err.decode("utf-8", "replace"), "を書きました|wrote 'ja.img'")
        self.check_copy(original, self.path("ja.img"), HDI_VOLUME, len(self.hdi_image) - HDI_VOLUME,
                        {"DATA/TITLE.DGT": new}, ["DATA/BIG.SPR", "README"])


if __name__ == "__main__":
    unittest.main()
