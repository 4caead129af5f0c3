"""Hostile input on the real binary: truncated and empty files of every type, DGT headers of every
size class, names at and beyond the DOS limits (Shift-JIS ones too), patterns that name
directories, symbolic links, unwritable and full output directories. Each run must end with the
exit status its end calls for and no sanitizer report, leave its inputs unchanged and write only
BMP files that open."""
import os
import tempfile
import unittest

import hostile
import kelp
import test_sheets
from kelp import (BANNER, MSG_CANNOT_CREATE, MSG_CANNOT_WRITE, MSG_MISSING, MSG_NO_OUTPUT_DIR,
                  MSG_UNSUPPORTED)
from pictures import dgt, palette_entries, pixels, spp


class HostileTest(test_sheets.SheetTest):
    """A scratch test whose runs are checked for a clean end; it checks sheets as the sheet
    tests do."""

    def kelpview(self, args, cwd=None, prefix=(), timeout=60, status=0, env=None):
        """One checked run that must end with the exit status given; returns its standard
        output."""
        before = hostile.checksums(self.dir)
        out, err, got = kelp.run_full(args, cwd or self.dir, env=env, prefix=prefix, timeout=timeout)
        self.assertEqual(got, status, "ended by signal %d; stderr %r" % (-got, err[-2000:])
                         if got < 0 else err[-2000:])
        self.assertEqual(hostile.sanitizer_report(err), [], err[-4000:].decode("latin-1"))
        after = hostile.checksums(self.dir)
        self.assertEqual({path: after.get(path) for path in before}, before, "an input changed")
        return out

    def bmps(self, directory):
        """The BMP files in a directory (names as bytes when the directory is given so)."""
        return sorted(n for n in os.listdir(directory) if os.fsdecode(n).lower().endswith(".bmp"))


class ShortFiles(HostileTest):

    def test_short_and_empty_pictures(self):
        pal = palette_entries(seed=9)
        # name: (file bytes, None when skipped silently, else (width, height, pixels, palette))
        cases = {
            "E0.DGT": (b"", None),
            "E1.DGT": (b"P", None),
            "E2.DGT": (b"PP", (0, 0, b"", b"")),
            "E5.DGT": (b"PP\0\x04\0", (4, 0, b"", b"")),
            "E6.DGT": (b"PP\0\x05\0\x03", (5, 3, b"", b"")),
            "HALFPAL.DGT": (b"PP\0\x04\0\x02" + pal[:101], (4, 2, b"", pal[:101])),
            "HALFROW.DGT": (dgt(7, 3, palette=pal)[:518 + 10], (7, 3, pixels(7, 3)[:10], pal)),
            "E0.SPP": (b"", (192, 128, b"", b"")),
            "E1.SPP": (b"\x7f", (192, 128, b"", b"\x7f")),
            "HALF.SPP": (spp(seed=9)[:512 + 192 * 64 + 5],
                         (192, 128, pixels(192, 128, 9)[:192 * 64 + 5], pal)),
        }
        for name, (data, _) in cases.items():
            self.write(os.path.join("in", name), data)
        os.mkdir(self.path("out"))
        out = self.kelpview(["-c", "*.*", self.path("out")], cwd=self.path("in"))
        self.assertEqual(out, BANNER + b"".join(n.encode() + b"\n" for n in sorted(cases)) + b"\n")
        written = {n.split(".")[0] + ".bmp": e for n, (_, e) in cases.items() if e}
        self.assertEqual(self.bmps(self.path("out")), sorted(written))
        for name, (width, height, pixel_bytes, palette) in written.items():
            with self.subTest(bmp=name):
                self.check_bmp(self.path("out", name), width, height, pixel_bytes, palette)

    def test_short_and_empty_sheets_and_palettes(self):
        # Every sheet row, each cut somewhere else (empty, one byte, inside a frame, one byte
        # short), and its palette files cut too: every frame is still written at its full
        # size, with index 0 and black where the files end.
        files = test_sheets.SHEET_FILES
        datas, palettes = self.write_sheet_set("in", files)
        cut_sheet = lambda size, i: [0, 1, size // 2 + 3, size - 1][i % 4]
        for i, (name, layout) in enumerate(files):
            size = test_sheets.LAYOUTS[layout][4]
            datas[name] = datas[name][:cut_sheet(size, i)]
            self.write(os.path.join("in", name + ".SPR"), datas[name])
        for i, stem in enumerate(sorted(palettes)):
            palettes[stem] = palettes[stem][:[0, 1, 31, 33, 300][i % 5]]
            self.write(os.path.join("in", stem.upper() + ".PAL"), palettes[stem])
        os.mkdir(self.path("out"))
        stdout = self.kelpview(["-c", "*.SPR", self.path("out")], cwd=self.path("in"))
        names = sorted(name for name, _ in files)
        self.assertEqual(stdout, BANNER + b"".join(n.encode() + b".SPR\n" for n in names) + b"\n")
        expected = set()
        for name, layout in files:
            whole = datas[name].ljust(test_sheets.LAYOUTS[layout][4], b"\0")
            expected.update(self.check_sheet(self.path("out"), name, layout, whole, palettes))
        self.assertEqual(set(os.listdir(self.path("out"))), expected)


class HeaderSizes(HostileTest):

    def test_every_size_class_of_a_dgt_header(self):
        # Width and height 0, 1, 640, 641 and 32767 against a small other side; the file holds
        # at most 5000 pixel bytes, the rest of a picture is index 0. A size with the top bit
        # set is no picture: skipped without a word.
        pal = palette_entries(seed=4)
        pictures_ = {}
        for side in (0, 1, 640, 641, 32767):
            pictures_["W%dH2" % side] = (side, 2)
            pictures_["H%dW3" % side] = (3, side)
        skipped = {"TW8000": (0x8000, 1), "TH8000": (1, 0x8000), "TFFFF": (0xFFFF, 0xFFFF),
                   "TW8000H0": (0x8000, 0)}
        bodies = {}
        for name, (width, height) in list(pictures_.items()) + list(skipped.items()):
            bodies[name] = pixels(min(width, 700), 8, seed=len(name))[:min(width * height, 5000)]
            self.write(os.path.join("in", name + ".DGT"), dgt(width, height,
                                                              pixel_bytes=bodies[name], palette=pal))
        os.mkdir(self.path("out"))
        out = self.kelpview(["-c", "*.DGT", self.path("out")], cwd=self.path("in"))
        self.assertEqual(out, BANNER + b"".join(n.encode() + b".DGT\n" for n in
                                                sorted(list(pictures_) + list(skipped))) + b"\n")
        self.assertEqual(self.bmps(self.path("out")), sorted(n + ".bmp" for n in pictures_))
        for name, (width, height) in pictures_.items():
            with self.subTest(picture=name):
                self.check_bmp(self.path("out", name + ".bmp"), width, height, bodies[name], pal)


class Names(HostileTest):

    def convert_one(self, file_name, data, extra=(), env=None):
        """Converts one file by its own name into a fresh directory; returns (stdout, out dir)."""
        work = tempfile.mkdtemp(dir=self.dir)
        with open(os.path.join(os.fsencode(work), file_name), "wb") as f:
            f.write(data)
        for name, content in extra:
            with open(os.path.join(os.fsencode(work), name), "wb") as f:
                f.write(content)
        os.mkdir(os.path.join(work, "OUT"))
        return (self.kelpview([file_name, "OUT"], cwd=work, env=env),
                os.path.join(os.fsencode(work), b"OUT"))

    @kelp.linux_only("names of any bytes")
    def test_names_at_and_beyond_the_dos_limits(self):
        pal = palette_entries(seed=2)
        picture = dgt(6, 4, palette=pal)
        sheet = test_sheets.sheet_data("X", "bt")
        strip = test_sheets.sheet_data("X", "sscch")
        tab = lambda line: line if len(line) >= 8 else line + b"\t"
        # file name, extra files, the line printed for it, the BMP names written
        cases = [
            (b"ABCDEFGH.DGT", [], b"ABCDEFGH.DGT", [b"ABCDEFGH.bmp"]),
            (b"LONGNAME1.DGT", [], b"LONGNAME.DGT", [b"LONGNAME.bmp"]),
            (b"X.DGTLONG", [], b"X.DGT", [b"X.bmp"]),
            (b"A.B.DGT", [], b"A.B.DGT", [b"A.B.bmp"]),
            (b".DGT", [], b".DGT", [b".bmp"]),
            (b"Y.D", [], tab(b"Y.D") + MSG_UNSUPPORTED, []),
            (b"SATCHA0X.SPR", [], b"SATCHA0X.SPR" + MSG_UNSUPPORTED, []),
            (b"BTELONGNAME.SPR", [(b"BTELONGN.PAL", pal)], b"BTELONGN.SPR", [b"BTELONGN.bmp"]),
            # UTF-8, the locale's text: kept to 8 characters, never cut inside one.
            ("ｱｲｳｴｵｶｷｸｹ.DGT".encode(), [], "ｱｲｳｴｵｶｷｸ.DGT".encode(), ["ｱｲｳｴｵｶｷｸ.bmp".encode()]),
            ("画像画像画.DGT".encode(), [], "画像画像.DGT".encode(), ["画像画像.bmp".encode()]),
        ]
        # Under a Shift-JIS locale: "so" and "hyouji" carry 0x5C as their trail byte.
        sjis_cases = [
            (b"\x83\x5c.DGT", [], b"\x83\x5c.DGT", [b"\x83\x5c.bmp"]),
            (b"\x95\x5c\x8e\xa6.DGT", [], b"\x95\x5c\x8e\xa6.DGT", [b"\x95\x5c\x8e\xa6.bmp"]),
            # 8 bytes, but the character the eighth opens is left whole or out
            (b"ABCDEFG\x83\x5c.DGT", [], b"ABCDEFG.DGT", [b"ABCDEFG.bmp"]),
            # Each numbered name is written behind the directory's backslash, not the trail byte.
            (b"SSCCH\x83\x5c.SPR", [(b"SSCCH\x83\x5c.PAL", pal)], b"SSCCH\x83\x5c.SPR",
             [b"SSCCH\x83\x5c%x.bmp" % i for i in range(16)]),
        ]
        cases = [case + (None,) for case in cases] + [case + ("sjis",) for case in sjis_cases]
        for file_name, extra, line, bmps, locale in cases:
            with self.subTest(name=file_name):
                if file_name.endswith(b".SPR"):
                    data = strip if b"SSCCH" in file_name else sheet
                else:
                    data = picture
                env = kelp.shift_jis_env() if locale else None
                banner = BANNER.decode().encode("cp932") if locale else BANNER
                out, where = self.convert_one(file_name, data, extra, env)
                self.assertEqual(out, banner + line + b"\n\n")
                self.assertEqual(sorted(os.listdir(where)), sorted(bmps))
                for bmp in bmps:
                    with self.subTest(bmp=bmp):
                        size, _, _ = kelp.open_with_pil(os.path.join(where, bmp))
                        self.assertEqual(size, (64, 72) if b"SSCCH" in bmp else
                                         (104, 96) if b"BTE" in bmp else (6, 4))

    @kelp.linux_only("names of any bytes")
    def test_directories_with_shift_jis_and_utf8_names(self):
        # Each directory holds a picture and a sheet coloured by a stem palette; the current
        # directory holds another PIC.DGT, which must not be taken for the one asked for.
        pal = palette_entries(seed=6)
        sheet = test_sheets.sheet_data("SATCHB1", "satchb1")
        # "so" in Shift-JIS ends in 0x5C, a trail byte under a Shift-JIS locale; "a" in UTF-8 ends
        # in 0x82, which Shift-JIS rules would take for a lead byte swallowing the backslash.
        so, gazou, a = b"\x83\x5c", "画像".encode(), "あ".encode()
        for directory in (so, gazou, a, b"OUT"):
            os.makedirs(os.path.join(os.fsencode(self.dir), directory))
        for directory, seed in ((so, 1), (gazou, 2), (a, 4)):
            base = os.path.join(os.fsencode(self.dir), directory)
            with open(os.path.join(base, b"PIC.DGT"), "wb") as f:
                f.write(dgt(8, 3, seed=seed, palette=pal))
            with open(os.path.join(base, b"SATCHB1.SPR"), "wb") as f:
                f.write(sheet)
            with open(os.path.join(base, b"SATCHB0.PAL"), "wb") as f:
                f.write(pal)
        self.write("PIC.DGT", dgt(8, 3, seed=3, palette=pal))
        frames = test_sheets.LAYOUTS["satchb1"][0]
        # pattern, output directory argument, where the files must land, the seed of PIC.DGT,
        # whether under a Shift-JIS locale
        cases = [
            (so + b"\\*.*", b"OUT", b"OUT", 1, True),
            (so + b"/*.*", b"OUT", b"OUT", 1, True),
            (gazou + b"/*.*", b"OUT", b"OUT", 2, False),
            (gazou + b"\\*.*", b"OUT", b"OUT", 2, False),
            (a + b"\\*.*", b"OUT", b"OUT", 4, False),
            (b"PIC.DGT", so, so, 3, True),
            (b"PIC.DGT", so + b"\\", so, 3, True),
            (b"PIC.DGT", so + b"/", so, 3, True),
            (b"PIC.DGT", gazou, gazou, 3, False),
            (b"PIC.DGT", gazou + b"/", gazou, 3, False),
            (b"PIC.DGT", a + b"\\", a, 3, False),
        ]
        for pattern, out_arg, where, seed, sjis in cases:
            with self.subTest(pattern=pattern, out=out_arg):
                target = os.path.join(os.fsencode(self.dir), where)
                for name in self.bmps(target):
                    os.remove(os.path.join(target, name))
                listing = sorted(os.listdir(self.dir))
                out = self.kelpview(["-c", pattern, out_arg], env=kelp.shift_jis_env() if sjis else None)
                sheet_too = pattern != b"PIC.DGT"
                expected_out = BANNER.decode() + "PIC.DGT\n" + (
                    "SATCHB0.PAL" + MSG_UNSUPPORTED.decode() + "\nSATCHB1.SPR\n" if sheet_too else "") + "\n"
                self.assertEqual(out, expected_out.encode("cp932" if sjis else "utf-8"))
                self.assertEqual(sorted(os.listdir(self.dir)), listing, "written elsewhere")
                expected = ["PIC.bmp"] + (["SATCHB1%d.bmp" % i for i in range(2)]
                                          if sheet_too else [])
                self.assertEqual(sorted(os.fsdecode(n) for n in self.bmps(target)), expected)
                self.check_bmp(os.path.join(target, b"PIC.bmp"), 8, 3, pixels(8, 3, seed), pal)
                if sheet_too:
                    self.check_sheet(os.fsdecode(target), "SATCHB1", "satchb1", sheet,
                                     {"satchb0": pal})
                    self.assertEqual(len(frames), 2)


class Patterns(HostileTest):

    def test_patterns_that_name_no_file(self):
        os.makedirs(self.path("SUB", "DEEP"))
        os.mkdir(self.path("DIR.DGT"))
        self.write("SUB/PIC.DGT", dgt(2, 2))
        for pattern in ["SUB", "SUB/", "SUB\\", "SUB/DEEP", "SUB/D*", ".", "..", "", "/",
                        "DIR.DGT", "DIR.*", "A:", "A:\\", "NOSUCH/*.DGT"]:
            with self.subTest(pattern=pattern):
                out = self.kelpview(["-c", pattern], status=1)
                self.assertEqual(out, BANNER + b"\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["DIR.DGT", "SUB"])
        self.assertEqual(sorted(os.listdir(self.path("SUB"))), ["DEEP", "PIC.DGT"])


@kelp.linux_only("symbolic links")
class Links(HostileTest):

    def test_links_as_pictures(self):
        # Only a link to a regular file is a picture; links to directories, to pipes, dangling
        # links and loops are passed over like the directories and devices themselves.
        self.write("in/REAL.DGT", dgt(5, 3, seed=7))
        os.mkdir(self.path("in", "dir"))
        os.mkfifo(self.path("in", "FIFO.DGT"))
        for link, target in [("LINK.DGT", "REAL.DGT"), ("DIRLINK.DGT", "dir"),
                             ("GONE.DGT", "missing.DGT"), ("LOOP.DGT", "LOOP.DGT"),
                             ("PIPE.DGT", "FIFO.DGT")]:
            os.symlink(target, self.path("in", link))
        os.mkdir(self.path("out"))
        out = self.kelpview(["-c", "*.DGT", self.path("out")], cwd=self.path("in"))
        self.assertEqual(out, BANNER + b"LINK.DGT\nREAL.DGT\n\n")
        self.assertEqual(self.bmps(self.path("out")), ["LINK.bmp", "REAL.bmp"])
        for name in ("LINK.bmp", "REAL.bmp"):
            self.check_bmp(self.path("out", name), 5, 3, pixels(5, 3, 7), palette_entries(seed=7))

    def test_palettes_that_are_no_files(self):
        # A palette name that leads to no readable file ends the run with the missing-file
        # message, as a palette that is not there: DOS opens files only.
        sheet = test_sheets.sheet_data("RNK_SP", "rnk_sp")
        cases = [
            ("dangling link", lambda p: os.symlink("nowhere.pal", p)),
            ("link loop", lambda p: os.symlink(os.path.basename(p), p)),
            ("directory", os.mkdir),
            ("link to a directory", lambda p: (os.mkdir(p + ".d"), os.symlink(p + ".d", p))),
            ("named pipe", os.mkfifo),
        ]
        for label, make in cases:
            with self.subTest(label):
                work = self.path(label)
                self.write(os.path.join(label, "RNK_SP.SPR"), sheet)
                self.write(os.path.join(label, "ZZ.DGT"), dgt(2, 2))
                make(os.path.join(work, "RNK_SP.PAL"))
                os.mkdir(os.path.join(work, "out"))
                out = self.kelpview(["-c", "*.*", "out"], cwd=work, timeout=30, status=1)
                self.assertEqual(out, BANNER + b"RNK_SP.SPR" + MSG_MISSING)
                self.assertEqual(os.listdir(os.path.join(work, "out")), [])

    def test_output_directories_and_files_behind_links(self):
        self.write("PIC.DGT", dgt(4, 4, seed=5))
        os.mkdir(self.path("real"))
        os.symlink("real", self.path("LINKED"))
        os.symlink("nowhere", self.path("GONE"))
        os.symlink("LOOP", self.path("LOOP"))
        out = self.kelpview(["-c", "PIC.DGT", "LINKED"])
        self.assertEqual(out, BANNER + b"PIC.DGT\n\n")
        self.check_bmp(self.path("real", "PIC.bmp"), 4, 4, pixels(4, 4, 5), palette_entries(seed=5))
        for arg in ("GONE", "LOOP", "GONE/", "LOOP\\"):
            with self.subTest(out=arg):
                self.assertEqual(self.kelpview(["-c", "PIC.DGT", arg], status=1),
                                 BANNER + MSG_NO_OUTPUT_DIR)
        # A named pipe where the BMP file goes is never opened, so never waited on: the new file
        # takes its name.
        os.mkdir(self.path("piped"))
        os.mkfifo(self.path("piped", "PIC.bmp"))
        out = self.kelpview(["-c", "PIC.DGT", "piped"], timeout=30)
        self.assertEqual(out, BANNER + b"PIC.DGT\n\n")
        self.check_bmp(self.path("piped", "PIC.bmp"), 4, 4, pixels(4, 4, 5), palette_entries(seed=5))

    def test_a_sheet_frame_that_cannot_be_written(self):
        # Frame 3's name is taken by a directory: frames 0 to 2 are complete, the run ends
        # there, and no later frame or file is written.
        datas, palettes = self.write_sheet_set("in", [("RNK_SP", "rnk_sp"), ("SHO_SP", "sho_sp")])
        os.mkdir(self.path("out"))
        os.mkdir(self.path("out", "RNK_SP3.bmp"))
        out = self.kelpview(["-c", "*.SPR", self.path("out")], cwd=self.path("in"), status=1)
        self.assertEqual(out, BANNER + b"RNK_SP.SPR" + MSG_CANNOT_CREATE)
        # The directory that could not take the frame is no file of the program's: it stays.
        self.assertEqual(sorted(os.listdir(self.path("out"))),
                         ["RNK_SP0.bmp", "RNK_SP1.bmp", "RNK_SP2.bmp", "RNK_SP3.bmp"])
        self.assertEqual(os.listdir(self.path("out", "RNK_SP3.bmp")), [])
        self.check_sheet(self.path("out"), "RNK_SP", "rnk_sp", datas["RNK_SP"], palettes, count=3)


@kelp.linux_only("POSIX permissions and setpriv")
class Permissions(HostileTest):
    """Run as nobody: root is stopped by no permission bit."""

    def test_what_an_unprivileged_run_cannot_reach(self):
        prefix = hostile.unprivileged()
        if prefix is None:
            self.skipTest("running as root and setpriv is missing: permissions stop nothing")
        os.chmod(self.dir, 0o755)
        sheet = test_sheets.sheet_data("RNK_SP", "rnk_sp")
        # label, files to make, mode changes, arguments, the output expected
        cases = [
            ("output directory not searchable", {"A.DGT": dgt(4, 4)}, {"OUT": 0o666},
             ["-c", "A.DGT", "OUT"], BANNER + b"A.DGT" + MSG_CANNOT_CREATE),
            ("output directory behind a locked one", {"A.DGT": dgt(4, 4)}, {"locked": 0o700},
             ["-c", "A.DGT", "locked/OUT"], BANNER + MSG_NO_OUTPUT_DIR),
            ("input directory not readable", {"in/A.DGT": dgt(4, 4)}, {"in": 0o311},
             ["-c", "in/*.DGT", "OUT"], BANNER + b"\n"),
            ("palette not readable", {"RNK_SP.SPR": sheet, "RNK_SP.PAL": palette_entries()},
             {"RNK_SP.PAL": 0o200}, ["-c", "*.SPR", "OUT"], BANNER + b"RNK_SP.SPR" + MSG_MISSING),
        ]
        for label, files, modes, args, expected in cases:
            with self.subTest(label):
                work = self.path(label.replace(" ", "_"))
                os.makedirs(os.path.join(work, "OUT"))
                os.makedirs(os.path.join(work, "locked", "OUT"))
                for name, data in files.items():
                    self.write(os.path.join(work, name), data)
                os.chmod(os.path.join(work, "OUT"), 0o777)
                for name, mode in modes.items():
                    os.chmod(os.path.join(work, name), mode)
                out = self.kelpview(args, cwd=work, prefix=prefix, status=1)
                self.assertEqual(out, expected)
                for name in modes:
                    os.chmod(os.path.join(work, name), 0o755)
                self.assertEqual(self.bmps(os.path.join(work, "OUT")), [])


@kelp.linux_only("a preloaded shim")
class FullFileSystem(HostileTest):
    """A small tmpfs as the output directory (mounting needs root; always unmounted)."""

    def mount(self, options):
        return hostile.mount_tmpfs(self, self.path("small"), options)

    def test_a_batch_that_fills_the_disk(self):
        where = self.mount("size=64k")
        count, side = 8, 100
        for i in range(count):
            self.write("in/P%d.DGT" % i, dgt(side, side, seed=i))
        out = self.kelpview(["-c", "*.DGT", where], cwd=self.path("in"), status=1)
        body = out[len(BANNER):]
        self.assertTrue(body.endswith(MSG_CANNOT_WRITE), out)
        done = body.count(b"\n") - MSG_CANNOT_WRITE.count(b"\n")
        self.assertTrue(0 < done < count, out)
        self.assertEqual(out, BANNER + b"".join(b"P%d.DGT\n" % i for i in range(done))
                         + b"P%d.DGT" % done + MSG_CANNOT_WRITE)
        for i in range(done):
            self.check_bmp(os.path.join(where, "P%d.bmp" % i), side, side, pixels(side, side, i),
                           palette_entries(seed=i))
        # The file that could not be written whole is removed; the complete ones stay.
        self.assertEqual(self.bmps(where), ["P%d.bmp" % i for i in range(done)])

    def test_no_room_for_another_file(self):
        where = self.mount("size=64k,nr_inodes=3")  # the root and two files
        for i in range(3):
            self.write("in/P%d.DGT" % i, dgt(3, 3, seed=i))
        out = self.kelpview(["-c", "*.DGT", where], cwd=self.path("in"), status=1)
        self.assertEqual(out, BANNER + b"P0.DGT\nP1.DGT\nP2.DGT" + MSG_CANNOT_CREATE)
        for i in range(2):
            self.check_bmp(os.path.join(where, "P%d.bmp" % i), 3, 3, pixels(3, 3, i),
                           palette_entries(seed=i))


if __name__ == "__main__":
    unittest.main()
