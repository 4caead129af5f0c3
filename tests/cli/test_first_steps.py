"""What a newcomer's first command lines meet on the real binary: a disk image named as the file,
the option alone, -h, no argument, a long option's value out of range, words after the output
directory. Each says what was meant on standard error, in the user's language, with its exit
status; standard output keeps the program's own lines."""
import os
import shutil
import sys
import tempfile
import unittest

import kelp
from kelp import BANNER, MSG_UNSUPPORTED
from pictures import dgt
from test_converter import USAGE

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from disk_images import (HEADS, PARTITION_START, SECTOR_SIZE, SECTORS, TOOLS, XORRISO,  # noqa: E402
                         fdi, floppy_of_tree, hard_disk, hard_disk_volume, hdi, hdi_of_tree, xorriso_iso)


def shell(word):
    """The word quoted as the host's shell takes it again."""
    return '"%s"' % word if kelp.WINDOWS else "'%s'" % word


def said(args, env=None, cwd=None):
    """(stdout, the diagnostics' lines, exit status) of a run."""
    out, err, status = kelp.run_full(args, cwd, env=env)
    return out, kelp.diagnostics_text(err).decode("utf-8", "replace").splitlines(), status


def said_in(text, lines):
    """Whether a line begins with the text."""
    return any(line.startswith(text) for line in lines)


def languages():
    """(environment, whether the diagnostics are Japanese) of the runs: the tests' own, and on
    Linux a Japanese locale too."""
    runs = [(None, kelp.diagnostics_in_japanese())]
    if not kelp.WINDOWS:
        runs.append((kelp.host_env({"LC_ALL": "ja_JP.UTF-8"}), True))
    return runs


class Refusals(kelp.ScratchTest):
    """Each case: arguments, standard output, exit status, the line said in English and in
    Japanese, and (where one must not come) a part of the line the run must no longer say."""

    def check(self, cases):
        for args, stdout, status, english, in_japanese, *instead in cases:
            for env, ja in languages():
                with self.subTest(args=args, japanese=ja):
                    out, lines, got = said(args, env, self.dir)
                    self.assertEqual((out, got), (stdout, status), lines)
                    self.assertTrue(said_in("kelpview: " + (in_japanese if ja else english), lines), lines)
                    for part in instead:
                        self.assertFalse([line for line in lines if part[ja] in line], lines)

    def test_command_lines_that_name_nothing_to_do(self):
        self.write("PIC.DGT", dgt(4, 2))
        self.write("OTHER.DGT", dgt(2, 2))
        os.mkdir(self.path("out"))
        usage = BANNER + USAGE
        help_word = ("is no option: kelpview --help shows the help",
                     "というオプションはありません: 説明は kelpview --help で表示します")
        expanded = ("the shell probably expanded", "シェルがパターンを展開した")
        not_used = ("not used after the output directory", "の後の")
        cases = [
            (["-c"], BANNER + b"\n", 2, "no file name follows '-c'", "「-c」の後にファイル名がありません"),
            (["-k"], BANNER + b"\n", 2, "no file name follows '-k'", "「-k」の後にファイル名がありません"),
            ([], usage, 2, "kelpview --help shows every option and the disk images kelpview enters",
             "kelpview --help ですべてのオプションとディスクイメージの扱いを表示します"),
            (["-h"], usage, 2, "'-h' " + help_word[0], "「-h」" + help_word[1]),
            (["-?", "PIC.DGT"], usage, 2, "'-?' " + help_word[0], "「-?」" + help_word[1]),
            (["/H"], usage, 2, "'/H' " + help_word[0], "「/H」" + help_word[1]),
            (["--transparent=300", "-c", "PIC.DGT", "out"], usage, 2,
             "'--transparent=300': N of --transparent=N is a palette index from 0 to 255",
             "「--transparent=300」: --transparent=N の N は 0 から 255 までのパレット番号です",
             ("unknown option", "というオプションはありません")),
            # A second option stands as the file name, the file as the output directory.
            (["-c", "-k", "PIC.DGT", "out"], BANNER + b"\n", 1,
             "'-k' was taken as the file name: only one option can be given",
             "「-k」はファイル名として扱われました: option は 1 つしか指定できません", expanded, not_used),
            (["-c", "PIC.DGT", "out", "x", "y z"], BANNER + b"PIC.DGT\n\n", 0,
             "'x', 'y z' are not used after the output directory 'out': kelpview takes one file name or "
             "pattern and one output directory",
             "出力先ディレクトリ「out」の後の「x」, 「y z」は使いません (ファイル名かパターン 1 つと出力先ディレクトリ 1 つを指定します)"),
            (["-c", "PIC.DGT", "out", "x"], BANNER + b"PIC.DGT\n\n", 0,
             "'x' is not used after the output directory 'out'", "出力先ディレクトリ「out」の後の「x」は使いません"),
            # What the shell made of -c *.DGT out keeps its own hint.
            (["-c", "OTHER.DGT", "PIC.DGT", "out"], BANNER + b"OTHER.DGT" + kelp.MSG_CANNOT_CREATE, 1,
             "the output directory 'PIC.DGT' is a file: the shell probably expanded the pattern; quote it, "
             "as in kelpview -c %s %s" % (shell("*.DGT"), shell("out")),
             "出力先ディレクトリ「PIC.DGT」はファイルです", not_used),
        ]
        self.check(cases)

    def test_a_refused_command_line_says_it_converts_nothing(self):
        # The note that a run which cannot open a window converts instead is for a run that
        # goes on; one whose command line is refused converts nothing.
        for args in (["--transparent=300", "PIC.DGT", "out"], ["-x", "PIC.DGT", "out"]):
            with self.subTest(args=args):
                _, err, status = kelp.run_full(args, self.dir)
                self.assertEqual(status, 2)
                self.assertEqual(kelp.without_diagnostics(err), b"")

    def test_like_takes_its_value_in_either_form_before_the_mode(self):
        self.write("ORIG.DGT", dgt(6, 3, seed=4))
        os.mkdir(self.path("out"))
        self.assertEqual(kelp.run(["-c", "ORIG.DGT", "out"], self.dir)[1], 0)
        kelp.open_with_pil(self.path("out", "ORIG.bmp"))
        for n, like in enumerate((["--like", "ORIG.DGT"], ["--like=ORIG.DGT"])):
            with self.subTest(like=like):
                out = "NEW%d.DGT" % n
                _, lines, status = said(like + ["--pack", os.path.join("out", "ORIG.bmp"), out], cwd=self.dir)
                self.assertEqual(status, 0, lines)
                self.assertEqual(self.read(out), self.read("ORIG.DGT"))


@unittest.skipUnless(TOOLS, "dosfstools and mtools are needed (scripts/install-deps)")
class ImageNamedAlone(kelp.ScratchTest):
    """A disk image named as the file is no picture: said as an image, with the commands that go
    into it, and nothing was handled of what was meant (status 1)."""

    @classmethod
    def setUpClass(cls):
        cls.shared = tempfile.mkdtemp(prefix="kelp-first-")
        picture = dgt(4, 2, seed=3)
        floppy = floppy_of_tree([("A.DGT", picture)])
        images = {
            "GAME.HDI": hdi_of_tree([("A.DGT", picture)]),
            "OUTER.HDI": hdi_of_tree([("B.FDI", fdi(floppy))]),
            "NOTE.TXT": b"not an image",
        }
        volume = os.path.join(cls.shared, "hd.vol")
        hard_disk_volume(volume, 8192)
        with open(volume, "rb") as f:
            data = f.read()
        images["TWO.HDI"] = hdi(hard_disk([(PARTITION_START, data),
                                           (PARTITION_START + len(data) // SECTOR_SIZE + HEADS * SECTORS, data)]))
        if XORRISO:
            tree = os.path.join(cls.shared, "tree")
            os.mkdir(tree)
            with open(os.path.join(tree, "A.DGT"), "wb") as f:
                f.write(picture)
            xorriso_iso(tree, os.path.join(cls.shared, "GAME.ISO"))
        for name, data in images.items():
            with open(os.path.join(cls.shared, name), "wb") as f:
                f.write(data)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shared, True)

    def setUp(self):
        super().setUp()
        for name in os.listdir(self.shared):
            if name not in ("tree", "hd.vol"):
                shutil.copy(os.path.join(self.shared, name), self.dir)
        os.mkdir(self.path("out"))

    @staticmethod
    def hint(image, pattern, options, out, convert=True):
        """The line in English and in Japanese."""
        inside = "kelpview %s%s%s" % (options, shell(pattern), " " + shell(out) if out else "")
        whole = "kelpview --recursive %s%s%s" % (options, shell(image), " " + shell(out) if out else "")
        listing = "kelpview --list " + shell(image)
        return ("'%s' is a disk image: %s its pictures with %s, all of it with %s, or list it with %s"
                % (image, "convert" if convert else "show", inside, whole, listing),
                "「%s」はディスクイメージです: 中の画像は %s, 全部は %s で%sします. 中身の一覧は %s で表示します"
                % (image, inside, whole, "変換" if convert else "表示", listing))

    def test_each_image_says_how_to_go_into_it(self):
        def line(name):
            return BANNER + name.encode() + (b"\t" if len(name) < 8 else b"") + MSG_UNSUPPORTED + b"\n\n"
        # arguments, standard output, exit status, the line in English and Japanese (None: no such line)
        cases = [
            (["-c", "GAME.HDI", "out"], line("GAME.HDI"), 1, self.hint("GAME.HDI", "GAME.HDI\\*.*", "-c ", "out")),
            (["GAME.HDI"], line("GAME.HDI"), 1, self.hint("GAME.HDI", "GAME.HDI\\*.*", "", None, convert=False)),
            (["--png", "-C", "game.hdi", "out"], line("GAME.HDI"), 1,
             self.hint("game.hdi", "game.hdi\\*.*", "--png -c ", "out")),
            (["--transparent=5", "--gallery", "-k", "GAME.HDI"], line("GAME.HDI"), 1,
             self.hint("GAME.HDI", "GAME.HDI\\*.*", "--transparent=5 --gallery -k ", None, convert=False)),
            # An image inside an image; a volume to name where there are several.
            (["-c", "OUTER.HDI\\B.FDI", "out"], line("B.FDI"), 1,
             self.hint("OUTER.HDI\\B.FDI", "OUTER.HDI\\B.FDI\\*.*", "-c ", "out")),
            (["-c", "./TWO.HDI", "out"], line("TWO.HDI"), 1, self.hint("./TWO.HDI", "./TWO.HDI/1/*.*", "-c ", "out")),
            # No image, or none named alone: said as before.
            (["-c", "NOTE.TXT", "out"], line("NOTE.TXT"), 0, None),
            (["-c", "GAME.HD?", "out"], line("GAME.HDI"), 0, None),
        ]
        if XORRISO:
            cases.append((["-c", "GAME.ISO", "out"], line("GAME.ISO"), 1,
                          self.hint("GAME.ISO", "GAME.ISO\\*.*", "-c ", "out")))
        for args, stdout, status, hint in cases:
            for env, ja in languages():
                with self.subTest(args=args, japanese=ja):
                    out, lines, got = said(args, env, self.dir)
                    self.assertEqual((out, got), (stdout, status), lines)
                    if hint:
                        self.assertTrue(said_in("kelpview: " + hint[ja], lines), lines)
                    else:
                        self.assertFalse([s for s in lines if "disk image" in s or "ディスクイメージ" in s], lines)
        self.assertEqual(os.listdir(self.path("out")), [])

if __name__ == "__main__":
    unittest.main()
