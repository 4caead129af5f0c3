"""--pack and --pack-sheet on the real binary: the sample set converted and packed back byte for
byte (the bytes each format defines; with --like the whole file), from BMP and from PNG frames;
the packed files converted again to the same BMP files; edits made with PIL packed and shown by
the converter; the refusals with their diagnostics, each leaving nothing written and nothing on
standard output; files written through no link and none when one cannot be written; pictures
announcing a huge size packed in bounded memory, or refused."""
import os
import resource
import shutil
import struct
import sys
import tempfile
import unittest
import zlib

from PIL import Image

import kelp
import test_sheets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from disk_images import TOOLS, hdi_of_files  # noqa: E402

PICTURES = ["PICTURE.DGT", "MEDIUM.DGT", "TINY.DGT", "SCENE.SPP"]
# The sample set's sheets by the layout of test_sheets.LAYOUTS each is read with.
SHEETS = [("SSCCH", "sscch")] + test_sheets.SHEET_FILES


def layout_bytes(original, layout):
    """The bytes of a sheet that its layout reads, the rest 0: what a pack without --like writes."""
    frames, _, bits, _, size = test_sheets.LAYOUTS[layout]
    data = bytearray(size)
    for width, height, offset in frames:
        length = test_sheets.frame_bytes(width, height, bits)
        data[offset:offset + length] = original[offset:offset + length]
    return bytes(data)


def palette_files(name, layout):
    """The palette files of a sample sheet, as make_samples names them."""
    return sorted({stem.upper() + ".PAL" for stem in test_sheets.palette_names(name, layout)})


class Samples:
    """The sample set and its BMP and PNG conversions, made once for every test."""
    root = None

    @classmethod
    def get(cls):
        if cls.root is None:
            cls.root = tempfile.mkdtemp(prefix="kelp-pack-samples-")
            kelp.make_samples(os.path.join(cls.root, "s"))
            for out, options in (("bmp", []), ("png", ["--png"])):
                os.mkdir(os.path.join(cls.root, out))
                _, status = kelp.run(options + ["-c", "s/*.*", out], cwd=cls.root)
                assert status == 0, (out, status)
        return cls.root


def tearDownModule():
    if Samples.root:
        shutil.rmtree(Samples.root, True)


class PackTest(kelp.ScratchTest):

    def setUp(self):
        super().setUp()
        self.samples = Samples.get()

    def sample(self, *parts):
        return os.path.join(self.samples, *parts)

    def original(self, name):
        with open(self.sample("s", name), "rb") as f:
            return f.read()

    def pack(self, args, status=0):
        """Runs a pack in the scratch directory: nothing on standard output, the status given;
        returns the diagnostics."""
        out, err, got = kelp.run_full(args, self.dir)
        self.assertEqual(out, b"", args)
        self.assertEqual(got, status, (args, err))
        return err.decode("utf-8", "replace")

    def said(self, err, english, japanese):
        self.assertIn(japanese if kelp.diagnostics_in_japanese() else english, err)


class RoundTrip(PackTest):

    def test_pictures_pack_back_byte_for_byte(self):
        os.mkdir(self.path("p"))
        for name in PICTURES:
            for like in ([], ["--like", self.sample("s", name)]):
                with self.subTest(name, like=bool(like)):
                    stem = name.split(".")[0]
                    out = self.path("p", name)
                    err = self.pack(["--pack", self.sample("bmp", stem + ".bmp"), out] + like)
                    self.said(err, "wrote '%s'" % out, "「%s」を書きました" % out)
                    # The samples have no bytes behind their pixels and bit 15 clear: the bytes
                    # the format defines are the whole file.
                    self.assertEqual(self.read(os.path.join("p", name)), self.original(name))

    def test_sheets_pack_back_from_bmp_and_from_png_frames(self):
        for frames in ("bmp", "png"):
            for like in (False, True):
                packed = self.path("p-%s-%d" % (frames, like))
                os.mkdir(packed)
                for name, layout in SHEETS:
                    with self.subTest(name, frames=frames, like=like):
                        sheet = self.sample("s", name + ".SPR")
                        out = os.path.join(packed, name + ".SPR")
                        # --like in both forms: behind the operands, and before the mode.
                        like_option = (["--like", sheet] if frames == "bmp" else ["--like=" + sheet]) if like else []
                        if frames == "bmp":
                            self.pack(["--pack-sheet", sheet, self.sample(frames), out] + like_option)
                        else:
                            self.pack(like_option + ["--pack-sheet", sheet, self.sample(frames), out])
                        original = self.original(name + ".SPR")
                        with open(out, "rb") as f:
                            self.assertEqual(f.read(), original if like else layout_bytes(original, layout))
                        for pal in palette_files(name, layout):
                            found = [n for n in os.listdir(packed) if n.upper() == pal]
                            self.assertEqual(len(found), 1, pal)
                            with open(os.path.join(packed, found[0]), "rb") as f:
                                self.assertEqual(f.read(), self.original(pal))

    def test_packed_files_convert_to_the_same_bmp_files(self):
        # Everything packed from the converter's BMP files, then converted again.
        os.mkdir(self.path("p"))
        for name in PICTURES:
            self.pack(["--pack", self.sample("bmp", name.split(".")[0] + ".bmp"), self.path("p", name)])
        for name, _ in SHEETS:
            self.pack(["--pack-sheet", self.sample("s", name + ".SPR"), self.sample("bmp"),
                       self.path("p", name + ".SPR")])
        os.mkdir(self.path("again"))
        _, status = kelp.run(["-c", "p/*.*", "again"], cwd=self.dir)
        self.assertEqual(status, 0)
        self.assertEqual(sorted(os.listdir(self.path("again"))), sorted(os.listdir(self.sample("bmp"))))
        for bmp in os.listdir(self.path("again")):
            with self.subTest(bmp):
                with open(self.sample("bmp", bmp), "rb") as f:
                    self.assertEqual(self.read(os.path.join("again", bmp)), f.read())
                with Image.open(self.path("again", bmp)) as im:
                    self.assertEqual((im.format, im.mode), ("BMP", "P"))

    def test_packing_in_place_changes_nothing(self):
        # The frames packed over the sheet they came from, --like it: the same bytes, and its
        # palette file not written again.
        shutil.copytree(self.sample("s"), self.path("game"))
        for name in ("SDACHA0", "SATCHB0", "BTCH1", "TTR_W"):
            with self.subTest(name):
                before = {n: self.read(os.path.join("game", n)) for n in os.listdir(self.path("game"))}
                sheet = os.path.join("game", name + ".SPR")
                err = self.pack(["--pack-sheet", sheet, self.sample("bmp"), "--like", sheet])
                self.said(err, "holds these colours already", "すでにこの色")
                after = {n: self.read(os.path.join("game", n)) for n in os.listdir(self.path("game"))}
                self.assertEqual(after, before)

    @unittest.skipUnless(TOOLS, "dosfstools and mtools are needed (scripts/install-deps)")
    def test_the_original_and_the_frames_may_lie_inside_a_disk_image(self):
        frames = [self.sample("bmp", "SDACHA0%d.bmp" % i) for i in range(3)]
        with open(self.path("GAME.HDI"), "wb") as f:
            f.write(hdi_of_files([self.sample("s", "SDACHA0.SPR"), self.sample("s", "SDACHA0.PAL")] + frames))
        self.pack(["--pack-sheet", "GAME.HDI\\SDACHA0.SPR", "GAME.HDI", "SDACHA0.SPR",
                   "--like", "GAME.HDI\\SDACHA0.SPR"])
        self.assertEqual(self.read("SDACHA0.SPR"), self.original("SDACHA0.SPR"))  # its gaps kept


class Edits(PackTest):

    def test_edited_frames_and_colours_reach_the_converter(self):
        # Frame 3 of SATCHA0 gets a white box drawn by PIL and saved as PNG; colour 200 of every
        # frame becomes pure green, a 15-bit colour, so the palette file changes.
        os.mkdir(self.path("frames"))
        for i in range(11):
            with Image.open(self.sample("bmp", "SATCHA0%x.bmp" % i)) as im:
                im.load()
                palette = im.getpalette()
                palette[200 * 3:200 * 3 + 3] = [0, 255, 0]
                im.putpalette(palette)
                if i == 3:
                    for x in range(10, 30):
                        for y in range(40, 50):
                            im.putpixel((x, y), 1)
                    im.save(self.path("frames", "SATCHA03.png"))
                else:
                    im.save(self.path("frames", "SATCHA0%x.bmp" % i))
        os.mkdir(self.path("p"))
        err = self.pack(["--pack-sheet", self.sample("s", "SATCHA0.SPR"), "frames", "p/SATCHA0.SPR"])
        self.said(err, "wrote 'p/satcha.pal' (512 bytes)", "「p/satcha.pal」を書きました (512 バイト)")
        pal = self.read(os.path.join("p", "satcha.pal"))
        self.assertEqual(pal[400:402], b"\x03\xe0")  # green 31
        self.assertEqual(pal[:400] + pal[402:], self.original("SATCHA.PAL")[:400] + self.original("SATCHA.PAL")[402:])
        os.mkdir(self.path("out"))
        _, status = kelp.run(["-c", "p/SATCHA0.SPR", "out"], cwd=self.dir)
        self.assertEqual(status, 0)
        with Image.open(self.path("out", "SATCHA03.bmp")) as im, \
                Image.open(self.sample("bmp", "SATCHA03.bmp")) as before:
            self.assertEqual(im.getpalette()[200 * 3:200 * 3 + 3], [0, 255, 0])
            for x, y in ((10, 40), (29, 49)):
                self.assertEqual(im.getpixel((x, y)), 1)
            self.assertEqual(im.getpixel((9, 40)), before.getpixel((9, 40)))
            self.assertEqual(im.getpixel((5, 5)), before.getpixel((5, 5)))

    def test_quantize_takes_the_nearest_15_bit_colour(self):
        with Image.open(self.sample("bmp", "TINY.bmp")) as im:
            im.load()
            palette = im.getpalette()
            palette[17 * 3:17 * 3 + 3] = [250, 3, 9]
            palette[18 * 3:18 * 3 + 3] = [100, 100, 100]
            im.putpalette(palette)
            im.save(self.path("TINY.bmp"))
        err = self.pack(["--pack", "TINY.bmp", "TINY.DGT"], status=1)
        self.said(err, "'TINY.bmp': colour 17 (250, 3, 9) is no colour of the game's 15-bit palette",
                  "「TINY.bmp」: 色 17 (250, 3, 9) はゲームの 15 ビットのパレットにない色です")
        self.assertFalse(os.path.exists(self.path("TINY.DGT")))
        err = self.pack(["--quantize", "--pack", "TINY.bmp", "TINY.DGT"])
        self.said(err, "2 palette colours moved to the nearest 15-bit colour", "パレットの 2 色を最も近い 15 ビットの色にしました")
        dgt = self.read("TINY.DGT")
        self.assertEqual(struct.unpack(">H", dgt[6 + 34:6 + 36])[0], 1 << 10 | 0 << 5 | 30)
        self.assertEqual(struct.unpack(">H", dgt[6 + 36:6 + 38])[0], 12 << 10 | 12 << 5 | 12)  # 98


def bmp_with(path, offset, fmt, value):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    struct.pack_into(fmt, data, offset, value)
    return bytes(data)


class Refusals(PackTest):
    """Each refused pack: its diagnostic, exit status 1 (2 for a command line no pack takes),
    and nothing written."""

    def setUp(self):
        super().setUp()
        os.mkdir(self.path("frames"))
        for name in os.listdir(self.sample("bmp")):
            if name.startswith(("SATCHA0", "TTR_W")):
                shutil.copy(self.sample("bmp", name), self.path("frames", name))
        shutil.copy(self.sample("bmp", "PICTURE.bmp"), self.path("PICTURE.bmp"))
        os.mkdir(self.path("p"))

    def check(self, args, english, japanese, status=1):
        before = sorted(os.listdir(self.path("p")))
        err = self.pack(args, status)
        self.said(err, english, japanese)
        self.assertEqual(sorted(os.listdir(self.path("p"))), before)
        return err

    def test_pictures_it_cannot_read(self):
        with Image.open("%s/bmp/PICTURE.bmp" % self.samples) as im:
            im.convert("RGB").save(self.path("rgb.bmp"))
            im.convert("RGB").save(self.path("rgb.png"))
        picture = self.read("PICTURE.bmp")
        cases = [
            ("rgb.bmp", None, "'rgb.bmp' is a truecolour picture (24 bits a pixel)", "「rgb.bmp」はフルカラー画像です"),
            ("rgb.png", None, "'rgb.png' is a PNG picture without a palette (colour type 2)", "パレットのない PNG 画像です"),
            ("rle.bmp", bmp_with(self.path("PICTURE.bmp"), 30, "<I", 1), "'rle.bmp' is compressed (RLE8)", "圧縮されています (RLE8)"),
            ("cut.bmp", picture[:5000], "'cut.bmp' is cut short: it needs 65078 bytes and holds 5000",
             "「cut.bmp」は途中で切れています"),
            ("huge.bmp", bmp_with(self.path("PICTURE.bmp"), 22, "<i", 32767), "'huge.bmp' is cut short",
             "「huge.bmp」は途中で切れています"),
            ("os2.bmp", bmp_with(self.path("PICTURE.bmp"), 14, "<I", 12), "'os2.bmp' has a BMP header of 12 bytes",
             "BMP ヘッダは 12 バイト"),
            ("text.bmp", b"not a picture\n", "'text.bmp' is neither a BMP nor a PNG picture", "BMP でも PNG でもありません"),
        ]
        for name, data, english, japanese in cases:
            with self.subTest(name):
                if data is not None:
                    self.write(name, data)
                self.check(["--pack", name, "p/OUT.DGT"], english, japanese)

    def test_pictures_that_do_not_fit_the_format(self):
        with Image.open(self.path("PICTURE.bmp")) as im:
            im.crop((0, 0, 192, 100)).save(self.path("LOW.bmp"))
        cases = [
            (["--pack", "PICTURE.bmp", "p/OUT.SPP"], "'PICTURE.bmp' is 320x200 pixels: an SPP picture is 192x128",
             "SPP 画像は 192x128 です"),
            (["--pack", "LOW.bmp", "p/OUT.SPP"], "'LOW.bmp' is 192x100 pixels: an SPP picture is 192x128",
             "SPP 画像は 192x128 です"),
            (["--pack", "frames/TTR_W.bmp", "p/OUT.DGT"],
             "'frames/TTR_W.bmp' is a 4-bit picture, and the file it goes into holds 256 colours", "4 ビットの画像ですが"),
            (["--pack", "PICTURE.bmp", "p/OUT.BMP"], "'p/OUT.BMP' is no DGT or SPP file name",
             "DGT でも SPP でもないファイル名です"),
            (["--pack", "nothing.bmp", "p/OUT.DGT"], "cannot open 'nothing.bmp': no such file or directory",
             "「nothing.bmp」を開けません"),
            (["--pack", "PICTURE.bmp", "p/OUT.DGT", "--like", "PICTURE.bmp"], "'PICTURE.bmp' is no DGT picture",
             "「PICTURE.bmp」は DGT 画像ではありません"),
            (["--pack", "PICTURE.bmp", "nodir/OUT.DGT"], "cannot create 'nodir/OUT.DGT'", "「nodir/OUT.DGT」を作れません"),
        ]
        # A DGT header holds 15 bits of each side: one with the top bit of either set is none.
        for name, size in (("WIDE.DGT", b"\x81\x40\x00\xc8"), ("TALL.DGT", b"\x01\x40\x80\xc8")):
            self.write(name, b"PP" + size + bytes(512 + 64))
            cases.append((["--pack", "PICTURE.bmp", "p/OUT.DGT", "--like", name], "'%s' is no DGT picture" % name,
                          "「%s」は DGT 画像ではありません" % name))
        for args, english, japanese in cases:
            with self.subTest(args):
                self.check(args, english, japanese)

    def frames_with(self, directory, change):
        """A copy of SATCHA0's frames in `directory`, with change(directory) made to it."""
        os.mkdir(self.path(directory))
        for name in os.listdir(self.path("frames")):
            if name.startswith("SATCHA0"):
                shutil.copy(self.path("frames", name), self.path(directory, name))
        change(self.path(directory))

    def test_frames_that_do_not_fit_the_sheet(self):
        sheet = self.sample("s", "SATCHA0.SPR")

        def smaller(d):
            with Image.open(os.path.join(d, "SATCHA03.bmp")) as im:
                im.crop((0, 0, 100, 100)).save(os.path.join(d, "SATCHA03.bmp"))

        def recoloured(d):
            with Image.open(os.path.join(d, "SATCHA03.bmp")) as im:
                im.load()
                palette = im.getpalette()
                palette[7 * 3:7 * 3 + 3] = [255, 255, 255]
                im.putpalette(palette)
                im.save(os.path.join(d, "SATCHA03.bmp"))

        def twice(d):
            with Image.open(os.path.join(d, "SATCHA03.bmp")) as im:
                im.save(os.path.join(d, "SATCHA03.png"))

        self.frames_with("small", smaller)
        self.frames_with("recoloured", recoloured)
        self.frames_with("twice", twice)
        self.frames_with("missing", lambda d: os.remove(os.path.join(d, "SATCHA05.bmp")))
        s = kelp.SEP
        cases = [
            ("small", "'small%sSATCHA03.bmp' is 100x100 pixels: frame 3 of '%s' is 128x192" % (s, sheet),
             "のフレーム 3 は 128x192 です"),
            ("recoloured", "'recoloured%sSATCHA03.bmp' has other colours than 'recoloured%sSATCHA00.bmp' (colour 7 "
             "differs): the frames coloured by 'p/satcha.pal' share one palette" % (s, s), "(色 7)"),
            ("twice", "both 'twice%sSATCHA03.bmp' and 'twice%sSATCHA03.png' are there" % (s, s), "の両方があり"),
            ("missing", "'%s' needs its frame 'missing%sSATCHA05.bmp' (or the PNG file of that name), which cannot be "
             "opened: no such file or directory" % (sheet, s), "「missing\\SATCHA05.bmp」"),
            ("nodir", "the frames' directory 'nodir' was not found", "フレームのディレクトリ「nodir」が見つかりません"),
        ]
        for frames, english, japanese in cases:
            with self.subTest(frames):
                self.check(["--pack-sheet", sheet, frames, "p/SATCHA0.SPR"], english, japanese)

        # The 16-colour sheet takes an 8-bit frame whose indexes stay below 16.
        os.mkdir(self.path("wide"))
        with Image.open(self.path("frames", "TTR_W.bmp")) as im:
            im.load()
            im.putpalette(im.getpalette() + [0] * (768 - len(im.getpalette())))
            im.putpixel((3, 4), 16)
            im.save(self.path("wide", "TTR_W.bmp"))
        self.check(["--pack-sheet", self.sample("s", "TTR_W.SPR"), "wide", "p/TTR_W.SPR"],
                   "'wide%sTTR_W.bmp': the pixel at (3, 4) has colour index 16, and the sheet holds 16 colours"
                   % kelp.SEP,
                   "色番号は 16 ですが, このシートは 16 色です")

    def test_names_and_command_lines(self):
        sheet = self.sample("s", "SATCHA0.SPR")
        cases = [
            (["--pack-sheet", "p/SOMETHING.SPR", "frames"], "'p/SOMETHING.SPR' names no sheet kelpview knows",
             "kelpview の知るシートの名前ではありません", 1),
            (["--pack-sheet", sheet, "frames", "p/SATCHA1.SPR"], "'p/SATCHA1.SPR' would be read with another layout than",
             "と別の配置で読まれます", 1),
            (["--pack", "PICTURE.bmp"], "--pack takes two names", "--pack には画像", 2),
            (["--pack-sheet", sheet], "--pack-sheet takes the sheet's name", "--pack-sheet にはシートの名前", 2),
            (["--pack", "PICTURE.bmp", "p/OUT.DGT", "--like"], "--like takes the original file's name",
             "--like には元のファイルの名前", 2),
            (["--pack", "PICTURE.bmp", "p/OUT.DGT", "--like="], "--like takes the original file's name",
             "--like には元のファイルの名前", 2),
            # Behind "--", a name that begins with "--" is an operand.
            (["--pack", "PICTURE.bmp", "--", "--x/OUT.DGT"], "cannot create '--x/OUT.DGT'", "「--x/OUT.DGT」を作れません", 1),
            (["--pack", "--pack-sheet", "a", "b"], "modes of their own", "別の動作です", 2),
            (["--pack", "PICTURE.bmp", "p/OUT.DGT", "--shiny"], "unknown option '--shiny'", "「--shiny」というオプションはありません", 2),
        ]
        for args, english, japanese, status in cases:
            with self.subTest(args):
                self.check(args, english, japanese, status)

    def test_no_file_is_written_when_one_cannot_be(self):
        # The palette file's name is taken by a directory: the sheet is not written either.
        os.mkdir(self.path("p", "satcha.pal"))
        err = self.pack(["--pack-sheet", self.sample("s", "SATCHA0.SPR"), "frames", "p/SATCHA0.SPR"], status=1)
        self.said(err, "cannot create 'p/satcha.pal'", "「p/satcha.pal」を作れません")
        self.assertEqual(os.listdir(self.path("p")), ["satcha.pal"])
        self.assertEqual(os.listdir(self.path("p", "satcha.pal")), [])


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


# A picture of SIDE x SIDE pixels whose index at (x, y) is band_index(x, y): bands of BAND rows
# alike, so that its rows deflate to almost nothing. Its four colours are 15-bit ones.
SIDE, BAND = 16384, 1024
COLOURS = [(0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 0, 255)]
ENTRIES = struct.pack(">4H", 0, 0x7FFF, 0x001F, 0x7C00)


def band_row(y, side=SIDE):
    return bytes(((x // BAND) ^ (y // BAND)) & 3 for x in range(side))


def png_bomb(side):
    """A PNG file of side x side band rows, of a few hundred kilobytes: each band's first row
    with filter 0, every other row with filter 2 (the row above) and all zeros."""
    z = zlib.compressobj(9)
    parts = []
    for y in range(side):
        parts.append(z.compress(b"\0" + band_row(y, side) if y % BAND == 0 else b"\2" + bytes(side)))
    parts.append(z.flush())
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 3, 0, 0, 0))
            + png_chunk(b"PLTE", bytes(c for rgb in COLOURS for c in rgb))
            + png_chunk(b"IDAT", b"".join(parts)) + png_chunk(b"IEND", b""))


def write_sparse_bmp(path, side):
    """A bottom-up 8-bit BMP file of side x side pixels, all of them 0 (the file's hole) but the
    first row of each band, which holds its band row."""
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in COLOURS)
    offset = 14 + 40 + len(table)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + side * side, 0, 0, offset))
        f.write(struct.pack("<IiiHHIIiiII", 40, side, side, 1, 8, 0, side * side, 0, 0, len(COLOURS), 0) + table)
        for y in range(0, side, BAND):
            f.seek(offset + (side - 1 - y) * side)
            f.write(band_row(y, side))
        f.truncate(offset + side * side)


@kelp.linux_only("address space limits")
class HugePictures(PackTest):
    """Pictures announcing a huge size: packed in bounded memory, or refused above the largest
    DGT a pack writes."""

    def run_limited(self, args, status):
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (256 << 20, 256 << 20))
        # A sanitizer build cannot start under any address-space limit: there the run is checked
        # for its output alone, and the release build's run for its memory.
        limited = None if kelp.sanitized_build() else limit
        out, err, got = kelp.run_full(args, self.dir, preexec_fn=limited, timeout=120)
        self.assertEqual(out, b"", args)
        self.assertEqual(got, status, (args, err))
        return err.decode("utf-8", "replace")

    def test_a_picture_of_16384_squared_packs_within_256_mb(self):
        # Two copies of the picture (half a gigabyte) do not fit the address space; its rows,
        # one at a time, do.
        self.write("bomb.png", png_bomb(SIDE))
        self.assertLess(os.path.getsize(self.path("bomb.png")), 1 << 20)
        write_sparse_bmp(self.path("sparse.bmp"), SIDE)
        saved = Image.MAX_IMAGE_PIXELS
        Image.MAX_IMAGE_PIXELS = None
        try:
            for name in ("bomb.png", "sparse.bmp"):
                with Image.open(self.path(name)) as im:
                    self.assertEqual((im.size, im.mode), ((SIDE, SIDE), "P"))
        finally:
            Image.MAX_IMAGE_PIXELS = saved
        for name in ("bomb.png", "sparse.bmp"):
            with self.subTest(name):
                err = self.run_limited(["--pack", name, "OUT.DGT"], 0)
                size = 518 + SIDE * SIDE
                self.said(err, "wrote 'OUT.DGT' (%d bytes)" % size, "「OUT.DGT」を書きました (%d バイト)" % size)
                self.assertEqual(os.path.getsize(self.path("OUT.DGT")), size)
                with open(self.path("OUT.DGT"), "rb") as f:
                    self.assertEqual(f.read(14), b"PP" + struct.pack(">HH", SIDE, SIDE) + ENTRIES)
                    self.assertEqual(f.read(512 - 8), bytes(512 - 8))
                    for y in (0, 1, BAND - 1, BAND, 5 * BAND + 17, SIDE - BAND, SIDE - 1):
                        f.seek(518 + y * SIDE)
                        expected = band_row(y) if y % BAND == 0 or name == "bomb.png" else bytes(SIDE)
                        self.assertEqual(f.read(SIDE), expected, "row %d" % y)
                os.remove(self.path("OUT.DGT"))

    def test_a_picture_of_32767_squared_is_refused(self):
        self.write("bomb.png", png_bomb(32767))
        os.mkdir(self.path("p"))
        err = self.run_limited(["--pack", "bomb.png", "p/OUT.DGT"], 1)
        self.said(err, "'bomb.png' is not packed: it announces 32767x32767 pixels, a DGT file of 1073676807 bytes, "
                  "and a pack writes none larger than 536870912", "「bomb.png」は書きません: 32767x32767 ピクセル")
        self.assertEqual(os.listdir(self.path("p")), [])


@kelp.linux_only("symbolic links")
class Links(PackTest):

    def test_a_link_at_the_name_is_replaced_never_written_through(self):
        with open(self.path("victim"), "wb") as f:
            f.write(b"keep me")
        os.mkdir(self.path("p"))
        os.symlink("../victim", self.path("p", "PICTURE.DGT"))
        os.symlink("../victim", self.path("p", "satchb1.pal"))
        self.pack(["--pack", self.sample("bmp", "PICTURE.bmp"), "p/PICTURE.DGT"])
        self.pack(["--pack-sheet", self.sample("s", "SATCHB0.SPR"), self.sample("bmp"), "p/SATCHB0.SPR"])
        self.assertEqual(self.read("victim"), b"keep me")
        for name in ("PICTURE.DGT", "satchb1.pal"):
            self.assertFalse(os.path.islink(self.path("p", name)), name)
        self.assertEqual(self.read("p/PICTURE.DGT"), self.original("PICTURE.DGT"))
        self.assertEqual(self.read("p/satchb1.pal"), self.original("SATCHB1.PAL"))


if __name__ == "__main__":
    unittest.main()
