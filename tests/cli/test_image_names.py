"""Names a stranger's disk image holds, on the real binary: directory entries patched byte by byte
after mcopy made them. A name is converted once from Shift-JIS to the host's text, a pair that is
no character becoming U+FFFD, and is kept only where it is one path component of the host: it
never becomes a directory part, a link followed, or a control sent to the terminal. The entry
listed is the entry opened, and an output name is never cut."""
import hashlib
import os
import sys
import tempfile
import unittest

import kelp
from kelp import BANNER, MSG_NO_OUTPUT_DIR
from pictures import dgt, palette_entries, pixels

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from disk_images import TOOLS, hdi_of_files  # noqa: E402

REPLACEMENT = "\ufffd".encode()


def raw_entry(name):
    """The 11 bytes of a directory entry's name for "BASE.EXT" given as bytes."""
    if name in (b".", b"..") or b"." not in name:
        return name.ljust(11)
    base, _, ext = name.rpartition(b".")
    return base.ljust(8) + ext.ljust(3)


def image_with_entries(work, entries, kilobytes=8192):
    """An HDI image whose root holds one file for each (raw name, bytes), in that order: copied
    in under stand-in names, then the names patched in the directory."""
    stand_ins = []
    for i, (_, data) in enumerate(entries):
        path = os.path.join(work, "F%d.DGT" % i)
        with open(path, "wb") as f:
            f.write(data)
        stand_ins.append(path)
    image = hdi_of_files(stand_ins, kilobytes)
    for i, (name, _) in enumerate(entries):
        stand_in = raw_entry(b"F%d.DGT" % i)
        assert image.count(stand_in) == 1
        image = image.replace(stand_in, raw_entry(name))
    return image


def tree_checksums(root):
    sums = {}
    for directory, _, files in os.walk(root):
        for name in files:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                sums[path] = hashlib.sha256(f.read()).hexdigest()
    return sums


@unittest.skipUnless(TOOLS, "dosfstools and mtools are needed (scripts/install-deps)")
class ImageNames(kelp.ScratchTest):

    def convert(self, entries, out="OUT", pattern="IMG.HDI\\*.*", status=0, env=None):
        os.makedirs(self.path(out), exist_ok=True)
        with open(self.path("IMG.HDI"), "wb") as f:
            f.write(image_with_entries(self.dir, entries))
        stdout, got = kelp.run(["-c", pattern, out], self.dir, env=env)
        self.assertEqual(got, status, stdout)
        return stdout

    @kelp.linux_only("symbolic links")
    def test_a_pair_that_is_no_character_never_makes_a_directory_part(self):
        # あ, then 85 5C (no CP932 character, its second byte a backslash): once the BMP went to
        # OUT/<E3 81 82 85>/PWN.bmp, through a link of that name planted in OUT.
        victim = self.path("victim")
        os.mkdir(victim)
        with open(os.path.join(victim, "PWN.bmp"), "wb") as f:
            f.write(b"precious")
        os.mkdir(self.path("OUT"))
        os.symlink("../victim", os.path.join(os.fsencode(self.path("OUT")), b"\xe3\x81\x82\x85"))
        before = tree_checksums(victim)
        picture = dgt(5, 3, seed=4)
        stdout = self.convert([(b"\x82\xa0\x85\x5cPWN.DGT", picture)])
        name = "あ".encode() + REPLACEMENT + b"PWN"
        self.assertEqual(stdout, BANNER + name + b".DGT\n\n")
        self.assertEqual(tree_checksums(victim), before)
        self.assertEqual(sorted(os.listdir(os.fsencode(self.path("OUT")))),
                         sorted([b"\xe3\x81\x82\x85", name + b".bmp"]))
        self.check_bmp(os.path.join(os.fsencode(self.path("OUT")), name + b".bmp"), 5, 3,
                       pixels(5, 3, 4), palette_entries(seed=4))

    def test_no_control_byte_of_a_name_reaches_the_terminal(self):
        # 9B is CSI and 85 NEL to a terminal that honours 8-bit controls; as lone lead bytes they
        # are no Shift-JIS character.
        names = [b"\x9b31m\x9b2J.DGT", b"A\x85.DGT", b"\x9b.DGT"]
        stdout = self.convert([(n, dgt(2, 2, seed=i)) for i, n in enumerate(names)])
        text = stdout.decode("utf-8")
        self.assertFalse([c for c in text if 0x80 <= ord(c) <= 0x9f or c == "\x1b"], text)
        names = ["\ufffd31m\ufffd2J", "A\ufffd", "\ufffd"]
        # Code page 932 has no U+FFFD: Windows shows it as '?' there; the files keep it.
        shown = [n.replace("\ufffd", "?") for n in names] if kelp.WINDOWS else names
        self.assertEqual(text, BANNER.decode() + "".join(n + ".DGT\n" for n in shown) + "\n")
        self.assertEqual(sorted(os.listdir(self.path("OUT"))), sorted(n + ".bmp" for n in names))

    def test_names_that_are_no_path_component_are_passed_over(self):
        # A stray separator, a control, dot names: none can be created as written, so the search
        # passes over them and the batch goes on.
        odd = [b"A\\B.DGT", b"A/B.DGT", b"..", b".", b"C\x01.DGT", b"X:Y.DGT"]
        entries = [(b"FIRST.DGT", dgt(3, 2, seed=1))] + [(n, dgt(2, 2)) for n in odd]
        entries.append((b"LAST.DGT", dgt(4, 2, seed=2)))
        stdout = self.convert(entries)
        self.assertEqual(stdout, BANNER + b"FIRST.DGT\nLAST.DGT\n\n")
        self.assertEqual(sorted(os.listdir(self.path("OUT"))), ["FIRST.bmp", "LAST.bmp"])

    def test_each_entry_of_one_name_converts_its_own_picture(self):
        # Three entries of one name (two in another case): each is opened as listed, so the BMP
        # left is the last one's, not the first one's three times.
        entries = [(b"DUP.DGT", dgt(2, 2, seed=1)), (b"DUP.DGT", dgt(3, 2, seed=2)),
                   (b"dup.DGT", dgt(4, 2, seed=3))]
        stdout = self.convert(entries)
        self.assertEqual(stdout, BANNER + b"DUP.DGT\nDUP.DGT\ndup.DGT\n\n")
        self.assertEqual(len(os.listdir(self.path("OUT"))), 1)
        bmp = os.path.join(self.path("OUT"), os.listdir(self.path("OUT"))[0])
        self.check_bmp(bmp, 4, 2, pixels(4, 2, 3), palette_entries(seed=3))
        # A pattern naming one of them finds all three, and again each reads its own.
        os.remove(bmp)
        stdout = self.convert(entries, pattern="IMG.HDI\\DUP.DGT")
        self.assertEqual(stdout, BANNER + b"DUP.DGT\nDUP.DGT\ndup.DGT\n\n")
        self.check_bmp(bmp, 4, 2, pixels(4, 2, 3), palette_entries(seed=3))

    def test_a_directory_never_stands_in_for_a_file_of_its_name(self):
        with tempfile.TemporaryDirectory(dir=self.dir) as work:
            from disk_images import hard_disk, hard_disk_volume, hdi, mcopy, mmd, PARTITION_START
            volume = os.path.join(work, "volume")
            hard_disk_volume(volume, 8192)
            mmd(volume, "::/SAME.DGT")
            with open(os.path.join(work, "F.DGT"), "wb") as f:
                f.write(dgt(3, 3, seed=7))
            mcopy(volume, [os.path.join(work, "F.DGT")])
            with open(volume, "rb") as f:
                data = f.read().replace(raw_entry(b"F.DGT"), raw_entry(b"SAME.DGT"))
        with open(self.path("IMG.HDI"), "wb") as f:
            f.write(hdi(hard_disk([(PARTITION_START, data)])))
        os.mkdir(self.path("OUT"))
        for pattern in ("IMG.HDI\\*.*", "IMG.HDI\\SAME.DGT"):
            with self.subTest(pattern=pattern):
                stdout, status = kelp.run(["-c", pattern, "OUT"], self.dir)
                self.assertEqual((stdout, status), (BANNER + b"SAME.DGT\n\n", 0))
                self.check_bmp(self.path("OUT", "SAME.bmp"), 3, 3, pixels(3, 3, 7),
                               palette_entries(seed=7))

    @kelp.linux_only("an output path as long as Linux allows")
    def test_the_longest_name_behind_the_longest_output_directory_is_whole(self):
        # Eight half-width katakana are 8 bytes in Shift-JIS and 24 in UTF-8; once the name was
        # cut to ｱｲｳｴ and a stray byte, without .bmp.
        katakana = bytes(range(0xB1, 0xB9))
        depth = os.path.join(*(["D" * 200] * 19))  # 3,819 bytes: the most a PATH_MAX path keeps
        stdout = self.convert([(katakana + b".DGT", dgt(2, 2, seed=5))], out=depth)
        self.assertEqual(stdout, BANNER + "ｱｲｳｴｵｶｷｸ.DGT\n\n".encode())
        self.assertEqual(os.listdir(self.path(depth)), ["ｱｲｳｴｵｶｷｸ.bmp"])
        # One directory deeper, and the output directory is refused before anything is written.
        deeper = os.path.join(depth, "D" * 250)
        os.makedirs(self.path(deeper))
        stdout = self.convert([(katakana + b".DGT", dgt(2, 2))], out=deeper, status=1)
        self.assertEqual(stdout, BANNER + MSG_NO_OUTPUT_DIR)
        self.assertEqual(os.listdir(self.path(deeper)), [])


if __name__ == "__main__":
    unittest.main()
