"""The command line on the real binary: banner, usage, options, output directories, the batch,
unsupported files, DGT/SPP pictures written as BMP files, and the exit status of each."""
import hashlib
import os
import resource
import signal
import unittest

import hostile
import kelp
from kelp import BANNER, MSG_NO_OUTPUT_DIR, MSG_UNSUPPORTED
from pictures import dgt, palette_entries, pixels, spp

USAGE = (
    "Usage : kelpview [option] filename [outdir]\n\n☆パラメータ\n\n"
    "  filename : .dgt .spp .spr のファイル名  (wildcard 使用可)\n"
    "  outdir   : .bmp の出力先ディレクトリ名 (省略時カレント)\n"
    "  option   : -k キー入力待ちをしない\n"
    "             -b キー入力待ち時 BEEP を鳴らさない\n"
    "             -c コンバータとして動作     (※ option は複数指定不可)\n\n"
    "☆キー操作\n\n"
    "  [ESC]    : 強制終了\n"
    "  [S]      : 表示中の画像を BMP で保存   (キー入力待ち時のみ)\n\n").encode()


def expected_bmp(width, height, palette, pixel_bytes):
    """The 8-bit BMP file the converter must write, built independently."""
    row_length = (width + 3) // 4 * 4
    quads = b"".join(bytes(q) for q in kelp.quads_from_entries(palette.ljust(512, b"\0")[:512]))
    body = b""
    for y in range(height - 1, -1, -1):
        row = pixel_bytes[y * width:(y + 1) * width].ljust(width, b"\0")
        body += row + b"\0" * (row_length - width)
    size = 1078 + len(body)
    header = (b"BM" + size.to_bytes(4, "little") + b"\0" * 4 + (1078).to_bytes(4, "little")
              + (40).to_bytes(4, "little") + width.to_bytes(4, "little", signed=True)
              + height.to_bytes(4, "little", signed=True) + b"\1\0\x08\0" + b"\0" * 4
              + len(body).to_bytes(4, "little") + b"\0" * 16)
    return header + quads + body


class CommandLine(kelp.ScratchTest):

    def test_no_argument_prints_the_usage(self):
        out, status = kelp.run([], self.dir)
        self.assertEqual(out, BANNER + USAGE)
        self.assertEqual(status, 2)

    def test_option_rules(self):
        self.write("PIC.DGT", dgt(4, 2))
        # arguments, the output, the exit status
        cases = [
            (["-x", "PIC.DGT"], BANNER + USAGE, 2),
            (["-", "PIC.DGT"], BANNER + USAGE, 2),
            (["/q"], BANNER + USAGE, 2),
            (["-c"], BANNER + b"\n", 2),              # only the option: nothing handled
            (["/C", "PIC.DGT"], BANNER + b"PIC.DGT\n\n", 0),
            (["-kc", "PIC.DGT"], BANNER + b"PIC.DGT\n\n", 0),  # k alone; no screen -> converter
            (["-B", "PIC.DGT"], BANNER + b"PIC.DGT\n\n", 0),
            (["-K", "PIC.DGT"], BANNER + b"PIC.DGT\n\n", 0),
            (["PIC.DGT", "-c"], BANNER + MSG_NO_OUTPUT_DIR, 1),  # a second option is a directory
            (["-c", "-k", "PIC.DGT"], BANNER + b"\n", 1),  # -k is the pattern, matching nothing
        ]
        for args, expected, expected_status in cases:
            with self.subTest(args=args):
                out, status = kelp.run(args, self.dir)
                self.assertEqual(out, expected)
                self.assertEqual(status, expected_status)

    def test_without_a_screen_every_run_converts(self):
        self.write("PIC.DGT", dgt(4, 2))
        out, _ = kelp.run(["PIC.DGT"], self.dir)
        self.assertEqual(out, BANNER + b"PIC.DGT\n\n")
        self.assertTrue(os.path.exists(self.path("PIC.bmp")))

    def test_the_no_window_line_speaks_the_locales_language(self):
        # One line on standard error says the run converts, and where to: in the language of
        # the diagnostics, which LANG chooses where LC_ALL and LC_MESSAGES are not set (under
        # wine, the console's code page). Standard output stays the converter's.
        self.write("PIC.DGT", dgt(4, 2))
        os.mkdir(self.path("OUT"))
        english = "no window can be opened: converting instead; BMP files go to %s\n"
        japanese = "ｳｨﾝﾄﾞｳが開けないので, ｺﾝﾊﾞｰﾀとして動作します. BMP の出力先: %s\n"
        for lang, in_japanese in ("C.UTF-8", False), ("ja_JP.UTF-8", True):
            if kelp.WINDOWS:
                in_japanese = kelp.diagnostics_in_japanese()
            words = japanese if in_japanese else english
            env = {k: v for k, v in kelp.host_env().items() if k not in ("LC_ALL", "LC_MESSAGES")}
            env["LANG"] = lang
            for args, where in (["PIC.DGT", "OUT"], "OUT"), (["PIC.DGT"], "ｶﾚﾝﾄﾃﾞｨﾚｸﾄﾘ" if in_japanese
                                                                 else "the current directory"):
                with self.subTest(lang=lang, args=args):
                    out, err, status = kelp.run_full(args, self.dir, env=env)
                    self.assertEqual((out, status), (BANNER + b"PIC.DGT\n\n", 0))
                    self.assertEqual(kelp.without_diagnostics(err), (words % where).encode())

    def test_pattern_with_no_match(self):
        out, status = kelp.run(["-c", "*.DGT"], self.dir)
        self.assertEqual((out, status), (BANNER + b"\n", 1))

    def test_unsupported_files_and_the_tab_rule(self):
        for name in ["A.TXT", "README.TXT", "RNK_SP.PAL", "X.BMP", "SSCC.SPR", "BT.SPR", "NOEXT"]:
            self.write(name, b"data")
        out, _ = kelp.run(["-c", "*.*"], self.dir)
        lines = out[len(BANNER):].split(b"\n")
        self.assertEqual(lines, [
            b"A.TXT\t" + MSG_UNSUPPORTED,
            b"BT.SPR\t" + MSG_UNSUPPORTED,
            b"NOEXT\t" + MSG_UNSUPPORTED,
            b"README.TXT" + MSG_UNSUPPORTED,
            b"RNK_SP.PAL" + MSG_UNSUPPORTED,
            b"SSCC.SPR" + MSG_UNSUPPORTED,  # eight characters: one tab
            b"X.BMP\t" + MSG_UNSUPPORTED,
            b"", b""])

    @kelp.linux_only("dot files are the hidden files")
    def test_batch_names_hidden_files_and_letter_case(self):
        self.write("b.dgt", dgt(2, 2))
        self.write("A.DGT", dgt(2, 2))
        self.write(".hidden.dgt", dgt(2, 2))
        os.mkdir(self.path("DIR.DGT"))
        out, _ = kelp.run(["-c", "*.DGT"], self.dir)
        self.assertEqual(out, BANNER + b".hidden.dgt\nA.DGT\nb.dgt\n\n")
        self.assertEqual(sorted(os.listdir(self.dir)),
                         [".hidden.bmp", ".hidden.dgt", "A.DGT", "A.bmp", "DIR.DGT", "b.bmp", "b.dgt"])

    def test_leading_blanks_of_a_pattern_are_skipped_by_the_search_too(self):
        # The files are looked for where they are then opened: in sub, not in " sub".
        self.write(" sub/A.DGT", dgt(2, 2))
        self.write("sub/B.DGT", dgt(2, 2))
        out, _ = kelp.run(["-c", " sub/*.DGT"], self.dir)
        self.assertEqual(out, BANNER + b"B.DGT\n\n")
        self.assertTrue(os.path.exists(self.path("B.bmp")))


class OutputDirectory(kelp.ScratchTest):

    def setUp(self):
        super().setUp()
        self.write("PIC.DGT", dgt(4, 2))
        os.mkdir(self.path("OUT"))

    @kelp.linux_only("A: is the current directory where the host has no drives")
    def test_forms_that_are_taken(self):
        for arg, where in [("OUT", "OUT"), ("OUT\\", "OUT"), ("OUT/", "OUT"), ("out", "OUT"),
                           ("A:", "."), (".", "."), (self.path("OUT"), "OUT")]:
            with self.subTest(arg=arg):
                out, _ = kelp.run(["-c", "PIC.DGT", arg], self.dir)
                self.assertEqual(out, BANNER + b"PIC.DGT\n\n")
                target = self.path(where, "PIC.bmp")
                self.assertTrue(os.path.exists(target))
                os.remove(target)

    def test_forms_that_are_refused(self):
        long_dir = "d" * (os.pathconf(self.dir, "PC_PATH_MAX"))
        # "/:" names no drive; taken as one, it would write into the root of the host.
        for arg in ["MISSING", "ABC:", "\\", "/", "/:", long_dir]:
            with self.subTest(arg=arg[:20]):
                out, status = kelp.run(["-c", "PIC.DGT", arg], self.dir)
                self.assertEqual((out, status), (BANNER + MSG_NO_OUTPUT_DIR, 1))
        self.assertEqual(sorted(os.listdir(self.dir)), ["OUT", "PIC.DGT"])

    def test_a_drive_the_host_lacks_is_taken_and_its_create_fails(self):
        # Two characters ending in a colon are a drive, untested; "1:" is none DOS could have,
        # so the first create fails (and no file "1:PIC.bmp" appears on the host).
        out, err, status = kelp.run_full(["-c", "PIC.DGT", "1:"], self.dir)
        self.assertEqual((out, status), (BANNER + b"PIC.DGT" + kelp.MSG_CANNOT_CREATE, 1))
        self.assertEqual(sorted(os.listdir(self.dir)), ["OUT", "PIC.DGT"])

    def test_a_drive_root_is_not_tested(self):
        out, _ = kelp.run(["-c", "NONE.DGT", "A:\\"], self.dir)
        self.assertEqual(out, BANNER + b"\n")

    def test_a_plain_file_passes_the_directory_test(self):
        # DOS answers a directory search with plain files too; writing behind it then fails.
        self.write("FILE", b"x")
        out, _ = kelp.run(["-c", "PIC.DGT", "FILE"], self.dir)
        self.assertEqual(out, BANNER + b"PIC.DGT" + kelp.MSG_CANNOT_CREATE)

    def test_deep_directories_work(self):
        deep = os.path.join(*(["level%02d_directory" % i for i in range(12)]))
        os.makedirs(self.path("in", deep))
        os.makedirs(self.path("out", deep))
        self.write(os.path.join("in", deep, "PIC.DGT"), dgt(4, 2))
        out, _ = kelp.run(["-c", os.path.join("in", deep, "*.DGT"), os.path.join("out", deep)],
                          self.dir)
        self.assertEqual(out, BANNER + b"PIC.DGT\n\n")
        self.assertTrue(os.path.exists(self.path("out", deep, "PIC.bmp")))


class Pictures(kelp.ScratchTest):

    def convert(self, name, data):
        self.write(name, data)
        os.makedirs(self.path("OUT"), exist_ok=True)
        out, status = kelp.run(["-c", name, "OUT"], self.dir)
        self.assertEqual(status, 0)
        return out

    def test_dgt_and_spp_pictures(self):
        # (file, data, width, height, palette, pixels, bmp size)
        wide = pixels(700, 3)
        short = pixels(6, 2)[:7]
        cases = [
            ("PIC.DGT", dgt(320, 200), 320, 200, palette_entries(), pixels(320, 200), 65078),
            ("FLAT.DGT", dgt(100, 0), 100, 0, palette_entries(), b"", 1078),
            ("SIX.DGT", dgt(6, 5), 6, 5, palette_entries(), pixels(6, 5), 1078 + 40),
            ("WIDE.DGT", dgt(700, 3), 700, 3, palette_entries(), wide, 1078 + 700 * 3),
            ("SHORT.DGT", dgt(6, 2, pixel_bytes=short), 6, 2, palette_entries(), short, 1078 + 16),
            ("NOPAL.DGT", b"PP\0\x04\0\x02" + b"\x7f\xff" * 3, 4, 2, b"\x7f\xff" * 3, b"", 1078 + 8),
            ("PIC.SPP", spp(), 192, 128, palette_entries(), pixels(192, 128), 25654),
            ("LONG.SPP", spp(seed=3, extra=b"\x55" * 999), 192, 128, palette_entries(seed=3),
             pixels(192, 128, 3), 25654),
            ("TINY.SPP", palette_entries()[:100], 192, 128, palette_entries()[:100], b"", 25654),
        ]
        for name, data, width, height, palette, pixel_bytes, size in cases:
            with self.subTest(name=name):
                out = self.convert(name, data)
                self.assertEqual(out, BANNER + name.encode() + b"\n\n")
                bmp = self.path("OUT", name.split(".")[0] + ".bmp")
                written = open(bmp, "rb").read()
                self.assertEqual(len(written), size)
                self.assertEqual(written, expected_bmp(width, height, palette, pixel_bytes))
                self.check_bmp(bmp, width, height, pixel_bytes, palette)

    def test_width_six_rows_are_padded_to_eight(self):
        self.convert("SIX.DGT", dgt(6, 5))
        data = self.read("OUT/SIX.bmp")
        header = kelp.bmp_header(data)
        self.assertEqual(header["image_size"], 40)
        rows = [data[1078 + 8 * i:1078 + 8 * (i + 1)] for i in range(5)]
        self.assertEqual(rows[0], pixels(6, 5)[24:30] + b"\0\0")  # the bottom row comes first

    def test_files_that_are_not_pictures_are_skipped_silently(self):
        for name, data in [("LOW.DGT", dgt(4, 2, magic=b"pp")), ("NEGW.DGT", dgt(-4, 2)),
                           ("NEGH.DGT", dgt(4, 0x8000)), ("EMPTY.DGT", b""), ("OK.DGT", dgt(2, 2))]:
            self.write(name, data)
        os.mkdir(self.path("OUT"))
        out, _ = kelp.run(["-c", "*.DGT", "OUT"], self.dir)
        self.assertEqual(out, BANNER + b"EMPTY.DGT\nLOW.DGT\nNEGH.DGT\nNEGW.DGT\nOK.DGT\n\n")
        self.assertEqual(os.listdir(self.path("OUT")), ["OK.bmp"])

    def test_inputs_are_never_changed(self):
        self.write("A.DGT", dgt(30, 20))
        self.write("B.SPP", spp())
        before = {n: hashlib.sha256(self.read(n)).hexdigest() for n in ["A.DGT", "B.SPP"]}
        mtimes = {n: os.stat(self.path(n)).st_mtime_ns for n in before}
        kelp.run(["-c", "*.*"], self.dir)
        kelp.run(["-c", "*.*"], self.dir)  # the second run writes over its own BMP files
        self.assertEqual({n: hashlib.sha256(self.read(n)).hexdigest() for n in before}, before)
        self.assertEqual({n: os.stat(self.path(n)).st_mtime_ns for n in before}, mtimes)

    def test_writing_over_a_name_in_another_case_replaces_it(self):
        os.mkdir(self.path("OUT"))
        self.write("OUT/pic.BMP", b"old")
        self.convert("PIC.DGT", dgt(4, 2))
        self.assertEqual(os.listdir(self.path("OUT")), ["pic.BMP"])
        self.assertEqual(len(self.read("OUT/pic.BMP")), 1078 + 8)


class Failures(kelp.ScratchTest):

    def run_restricted(self, args):
        """Runs the binary as nobody when the tests run as root, so that file permissions apply."""
        prefix = hostile.unprivileged()
        if prefix is None:
            self.skipTest("cannot drop root privileges")
        os.chmod(self.dir, 0o755)
        out, _, status = kelp.run_full(args, self.dir, prefix=prefix)
        return out, status

    def test_a_write_that_fails_ends_the_run_and_its_file_is_removed(self):
        # A file size limit makes writes past it fail (EFBIG, the signal ignored): a picture
        # larger than the stream's buffer fails among its rows, a small one at the close, a tiny
        # one (its header alone is past the limit) at the close too. B.DGT, which would fit, is
        # never reached.
        def limited(limit):
            def apply():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            return apply

        for label, width, height, limit in (("among the rows", 320, 240, 2000),
                                            ("at the close", 40, 40, 2000),
                                            ("a tiny picture, at the close", 2, 1, 1000)):
            with self.subTest(label):
                self.write("A.DGT", dgt(width, height))
                self.write("B.DGT", dgt(4, 4))
                out_dir = self.path("OUT-%d" % width)
                os.mkdir(out_dir)
                out, _, status = kelp.run_full(["-c", "*.DGT", out_dir], self.dir,
                                               preexec_fn=limited(limit), timeout=60)
                self.assertEqual((out, status), (BANNER + b"A.DGT" + kelp.MSG_CANNOT_WRITE, 1))
                self.assertEqual(os.listdir(out_dir), [])

    def test_an_output_directory_that_cannot_take_a_file(self):
        self.write("A.DGT", dgt(4, 4))
        os.mkdir(self.path("OUT"))
        os.mkdir(self.path("OUT", "A.bmp"))  # the name is taken by a directory
        out, status = kelp.run(["-c", "A.DGT", "OUT"], self.dir)
        self.assertEqual((out, status), (BANNER + b"A.DGT" + kelp.MSG_CANNOT_CREATE, 1))

    @kelp.linux_only("POSIX permissions")
    def test_a_read_only_output_directory(self):
        self.write("A.DGT", dgt(4, 4))
        os.mkdir(self.path("OUT"), 0o555)
        out, status = self.run_restricted(["-c", "A.DGT", "OUT"])
        self.assertEqual((out, status), (BANNER + b"A.DGT" + kelp.MSG_CANNOT_CREATE, 1))

    @kelp.linux_only("POSIX permissions")
    def test_an_input_that_cannot_be_opened(self):
        self.write("A.DGT", dgt(4, 4))
        self.write("B.DGT", dgt(4, 4))
        os.chmod(self.path("A.DGT"), 0)
        os.mkdir(self.path("OUT"), 0o777)
        out, status = self.run_restricted(["-c", "*.DGT", "OUT"])
        self.assertEqual((out, status), (BANNER + b"A.DGT" + kelp.MSG_MISSING, 1))
        self.assertEqual(os.listdir(self.path("OUT")), [])


if __name__ == "__main__":
    unittest.main()
