"""Sprite sheets on the real binary: every sheet name of the dispatch table split into its frames,
each BMP compared with the frame's bytes at the offset the layout gives and coloured by the right
palette file; prefix names, the crossed satchb palettes, short and missing palette files."""
import os
import random

import kelp
from kelp import BANNER, MSG_MISSING, MSG_UNSUPPORTED

GAP = 0xEE  # fills sdach gaps and bytes past a layout's end: it shows wherever it is read


def back_to_back(*runs):
    """Frames (width, height, offset) from (width, height, count) runs, from byte 0 on."""
    frames, at = [], 0
    for width, height, count in runs:
        for _ in range(count):
            frames.append((width, height, at))
            at += width * height
    return frames


# Layouts by their name: frames, the palette file stem(s) ("own" is the sheet's own name, a list
# gives one palette per frame), 8 or 4 bits, numbered output names or not, and the bytes the
# layout covers (a check on this table itself).
LAYOUTS = {
    "rnk_sp": (back_to_back((104, 40, 10)), "own", 8, True, 41600),
    "sho_sp": (back_to_back((112, 32, 10)), "own", 8, True, 35840),
    "sscch": (back_to_back((64, 72, 16)), "own", 8, True, 73728),
    "ttr_w": ([(120, 48, 0)], "own", 4, False, 2880),
    "ttl_sp": (back_to_back((320, 120, 1), (128, 112, 1)), "own", 8, True, 52736),
    "bt": (back_to_back((104, 96, 1)), "own", 8, False, 9984),
    "btch": (back_to_back((104, 96, 5)), "numbered", 8, True, 49920),
    "sdacha0": ([(232, 168, 0), (216, 168, 48576), (224, 168, 85376)], "own", 8, True, 123008),
    "sdacht0": ([(200, 168, 0), (192, 168, 40896), (232, 168, 74304)], "own", 8, True, 113280),
    "sdachy0": ([(184, 168, 0), (288, 168, 38976), (208, 168, 89408)], "own", 8, True, 124352),
    "satcha0": (back_to_back((112, 192, 1), (120, 192, 1), (128, 192, 2), (64, 64, 5),
                             (32, 24, 2)), "satcha", 8, True, 115712),
    "satcha1": (back_to_back((112, 192, 1)), "satcha", 8, True, 21504),
    "satcha2": (back_to_back((112, 192, 1), (120, 192, 3), (64, 64, 5), (32, 24, 2)),
                "satcha", 8, True, 112640),
    "satchb0": (back_to_back((104, 64, 1), (152, 152, 7)), "satchb1", 8, True, 168384),
    "satchb1": (back_to_back((88, 64, 1), (120, 152, 1)), "satchb0", 8, True, 23872),
    "satchb2": (back_to_back((88, 64, 1), (120, 152, 7)), "satchb0", 8, True, 133312),
    "satchh0": (back_to_back((72, 88, 1), (104, 120, 3)), "satchh0", 8, True, 43776),
    "satchh1": (back_to_back((72, 88, 1), (104, 120, 1)), "satchh0", 8, True, 18816),
    "satcht0": (back_to_back((80, 56, 1), (176, 160, 6), (40, 24, 2)), "satcht", 8, True, 175360),
    "satcht1": (back_to_back((80, 56, 1), (136, 160, 1)), "satcht", 8, True, 26240),
    "satcht2": (back_to_back((80, 56, 1), (136, 160, 6), (40, 24, 2)), "satcht", 8, True, 136960),
    "satchy0": (back_to_back((64, 40, 1), (88, 168, 1), (96, 168, 1), (88, 168, 1),
                             (104, 168, 1), (128, 168, 1), (120, 168, 1), (96, 168, 1),
                             (40, 24, 2)), "satchy", 8, True, 125440),
    "satchy1": (back_to_back((64, 40, 1), (88, 168, 1)), "satchy", 8, True, 17344),
    "satchy2": (back_to_back((64, 40, 1), (88, 168, 1), (96, 168, 1), (88, 168, 1),
                             (96, 168, 4), (40, 24, 2)), "satchy", 8, True, 114688),
}

# The sheet rows of the dispatch table, one file each, as the directory search returns them.
SHEET_FILES = [
    ("RNK_SP", "rnk_sp"), ("SHO_SP", "sho_sp"), ("SSCCH012", "sscch"), ("TTR_W", "ttr_w"),
    ("TTL_SP", "ttl_sp"), ("BTE", "bt"), ("BTR", "bt"), ("BTCH1", "btch"),
    ("SDACHA0", "sdacha0"), ("SDACHT0", "sdacht0"), ("SDACHY0", "sdachy0"),
    ("SATCHA0", "satcha0"), ("SATCHA1", "satcha1"), ("SATCHA2", "satcha2"),
    ("SATCHB0", "satchb0"), ("SATCHB1", "satchb1"), ("SATCHB2", "satchb2"),
    ("SATCHH0", "satchh0"), ("SATCHH2", "satchh0"), ("SATCHH1", "satchh1"),
    ("SATCHT0", "satcht0"), ("SATCHT1", "satcht1"), ("SATCHT2", "satcht2"),
    ("SATCHY0", "satchy0"), ("SATCHY1", "satchy1"), ("SATCHY2", "satchy2"),
]


def noise(seed, length):
    return random.Random(seed).randbytes(length)


def frame_bytes(width, height, bits):
    return width * height if bits == 8 else width // 2 * height


def sheet_data(name, layout, extra=b""):
    """A sheet file: random frames where the layout puts them, GAP bytes everywhere else."""
    frames, _, bits, _, size = LAYOUTS[layout]
    data = bytearray([GAP]) * size
    for i, (width, height, offset) in enumerate(frames):
        length = frame_bytes(width, height, bits)
        data[offset:offset + length] = noise(f"{name}/{i}", length)
    return bytes(data) + extra


def palette_names(name, layout):
    """The palette file stem for each frame of a sheet."""
    frames, source, _, _, _ = LAYOUTS[layout]
    if source == "own":
        return [name] * len(frames)
    if source == "numbered":
        return [f"{name}{i:02d}" for i in range(len(frames))]
    return [source] * len(frames)


def output_names(name, layout):
    frames, _, _, numbered, _ = LAYOUTS[layout]
    if not numbered:
        return [name + ".bmp"]
    return [f"{name[:7]}{i:x}.bmp" for i in range(len(frames))]


class SheetTest(kelp.ScratchTest):

    def convert(self, source, pattern="*.SPR", status=0):
        """Converts pattern in source into out, a run that must end with the status given;
        returns (standard output, out)."""
        out = self.path("out")
        os.makedirs(out, exist_ok=True)
        stdout, got = kelp.run(["-c", pattern, out], cwd=source)
        self.assertEqual(got, status)
        return stdout, out

    def check_sheet(self, out, name, layout, data, palettes, count=None):
        """The output files of one sheet (its first `count` frames, or all) against the sheet's
        bytes and its palette files."""
        frames, _, bits, _, _ = LAYOUTS[layout]
        frames = frames[:count]
        names = output_names(name, layout)
        colours = 256 if bits == 8 else 16
        for i, (width, height, offset) in enumerate(frames):
            with self.subTest(sheet=name, frame=i):
                path = os.path.join(out, names[i])
                with open(path, "rb") as f:
                    bmp = f.read()
                header = kelp.bmp_header(bmp)
                stride = width if bits == 8 else width // 2
                pixel_offset = 54 + colours * 4
                self.assertEqual((header["magic"], header["width"], header["height"],
                                  header["bits"], header["offset"], header["image_size"]),
                                 (b"BM", width, height, bits, pixel_offset, stride * height))
                self.assertEqual(header["file_size"], len(bmp))
                self.assertEqual(len(bmp), pixel_offset + stride * height)
                pal_file = palettes[palette_names(name, layout)[i].lower()]
                self.assertEqual(bmp[54:pixel_offset], kelp.colour_table(pal_file, colours))
                frame = data[offset:offset + stride * height]
                rows = [bmp[pixel_offset + (height - 1 - y) * stride:][:stride]
                        for y in range(height)]
                self.assertEqual(b"".join(rows), frame)
                size, pixels, rgb = kelp.open_with_pil(path)
                self.assertEqual(size, (width, height))
                if bits == 4:
                    frame = bytes(p for b in frame for p in (b >> 4, b & 15))
                self.assertEqual(bytes(pixels), frame)
                entries = pal_file[:colours * 2].ljust(colours * 2, b"\0")
                self.assertEqual(rgb[:colours * 3], kelp.rgb_from_entries(entries))
        return names

    def write_sheet_set(self, directory, files, extra=b""):
        """The sheets and every palette file they need, palette files named in upper case.
        Returns the sheet bytes by name and the palette bytes by lower-case stem."""
        datas, palettes = {}, {}
        for name, layout in files:
            datas[name] = sheet_data(name, layout, extra)
            self.write(os.path.join(directory, name + ".SPR"), datas[name])
            for stem in palette_names(name, layout):
                # ttr_w's palette file holds exactly its 16 entries.
                length = 32 if layout == "ttr_w" else 512
                palettes[stem.lower()] = noise("pal/" + stem.lower(), length)
        for stem, pal in palettes.items():
            self.write(os.path.join(directory, stem.upper() + ".PAL"), pal)
        return datas, palettes


class EverySheet(SheetTest):

    def test_table_layouts_cover_their_bytes(self):
        for layout, (frames, _, bits, _, size) in LAYOUTS.items():
            width, height, offset = frames[-1]
            self.assertEqual(offset + frame_bytes(width, height, bits), size, layout)

    def test_every_sheet_row(self):
        # Every file carries bytes past its layout's end, which must never show.
        datas, palettes = self.write_sheet_set("in", SHEET_FILES, extra=bytes([GAP]) * 4096)
        # satchh2 is given the very bytes of satchh0, so its output must be the same files.
        datas["SATCHH2"] = datas["SATCHH0"]
        self.write("in/SATCHH2.SPR", datas["SATCHH0"])
        stdout, out = self.convert(self.path("in"))
        names = sorted(name for name, _ in SHEET_FILES)
        self.assertEqual(stdout, BANNER + b"".join(n.encode() + b".SPR\n" for n in names) + b"\n")
        expected = set()
        for name, layout in SHEET_FILES:
            expected.update(self.check_sheet(out, name, layout, datas[name], palettes))
        self.assertEqual(set(os.listdir(out)), expected)
        self.assertIn("SATCHA0a.bmp", expected)
        self.assertIn("SSCCH01f.bmp", expected)
        self.assertIn("SATCHA10.bmp", expected)  # a single frame still numbered
        for i in range(4):
            with open(os.path.join(out, f"SATCHH0{i}.bmp"), "rb") as a, \
                    open(os.path.join(out, f"SATCHH2{i}.bmp"), "rb") as b:
                self.assertEqual(a.read(), b.read())

    def test_name_variants(self):
        # Prefix rows take the bare prefix and longer names, in any letter case; the palette
        # files are on disk in upper case. SSCC and BT match no row.
        files = [("bte", "bt"), ("btr12", "bt"), ("SSCCH", "sscch"), ("SSCCHXYZ", "sscch"),
                 ("Rnk_Sp", "rnk_sp")]
        datas, palettes = self.write_sheet_set("in", files)
        os.rename(self.path("in", "Rnk_Sp.SPR"), self.path("in", "Rnk_Sp.Spr"))
        self.write("in/SSCC.SPR", b"\0" * 100)
        self.write("in/BT.SPR", b"\0" * 100)
        stdout, out = self.convert(self.path("in"), "*.spr")
        self.assertEqual(stdout, BANNER
                         + b"BT.SPR\t" + MSG_UNSUPPORTED + b"\n"
                         + b"Rnk_Sp.Spr\n" + b"SSCC.SPR" + MSG_UNSUPPORTED + b"\n"
                         + b"SSCCH.SPR\nSSCCHXYZ.SPR\nbte.SPR\nbtr12.SPR\n\n")
        expected = set()
        for name, layout in files:
            expected.update(self.check_sheet(out, name, layout, datas[name], palettes))
        self.assertEqual(set(os.listdir(out)), expected)
        self.assertIn("SSCCHXYf.bmp", expected)
        self.assertIn("btr12.bmp", expected)

    def test_sheet_in_a_deep_directory(self):
        # The stem and numbered palette paths are made from the picture's own directory, which
        # may be longer than a DOS path and hold dots.
        deep = os.path.join(*(["v1.0"] + [f"level{i:02d}_" + "d" * 20 for i in range(8)]))
        files = [("SATCHB1", "satchb1"), ("BTCH1", "btch")]
        datas, palettes = self.write_sheet_set(deep, files)
        stdout, out = self.convert(self.dir, os.path.join(deep, "*.SPR"))
        self.assertEqual(stdout, BANNER + b"BTCH1.SPR\nSATCHB1.SPR\n\n")
        for name, layout in files:
            self.check_sheet(out, name, layout, datas[name], palettes)


class PaletteFiles(SheetTest):

    def test_short_palette_leaves_missing_entries_black(self):
        data = sheet_data("RNK_SP", "rnk_sp")
        self.write("in/RNK_SP.SPR", data)
        short = noise("short", 101)  # 50 entries and the high byte of entry 50
        self.write("in/RNK_SP.PAL", short)
        _, out = self.convert(self.path("in"))
        self.check_sheet(out, "RNK_SP", "rnk_sp", data, {"rnk_sp": short})
        with open(os.path.join(out, "RNK_SP3.bmp"), "rb") as f:
            table = f.read()[54:1078]
        self.assertNotEqual(table[:200], bytes(200))
        self.assertEqual(table[51 * 4:], bytes(1024 - 51 * 4))

    def test_missing_palette_ends_the_run_after_the_open(self):
        # Each case: the sheets present, the sheet whose palette is missing, the palette file
        # removed. No later file of the pattern (ZZ.SPR sorts last) is reached.
        cases = [
            ("own", [("RNK_SP", "rnk_sp")], "RNK_SP", "RNK_SP"),
            ("4-bit own", [("TTR_W", "ttr_w")], "TTR_W", "TTR_W"),
            ("stem crossed", [("SATCHB0", "satchb0"), ("SATCHB1", "satchb1")], "SATCHB0",
             "SATCHB1"),
            ("stem", [("SATCHT1", "satcht1")], "SATCHT1", "SATCHT"),
        ]
        for label, files, sheet, missing in cases:
            with self.subTest(label):
                source = self.path(label)
                self.write_sheet_set(label, files)
                self.write(os.path.join(label, "ZZ.SPR"), b"")
                os.remove(os.path.join(source, missing + ".PAL"))
                out = self.path("out-" + label)
                os.makedirs(out)
                stdout, status = kelp.run(["-c", "*.SPR", out], cwd=source)
                before = b"".join(n.encode() + b".SPR\n" for n, _ in sorted(files) if n < sheet)
                self.assertEqual((stdout, status),
                                 (BANNER + before + sheet.encode() + b".SPR" + MSG_MISSING, 1))
                self.assertFalse([n for n in os.listdir(out) if n.startswith(sheet)])

    def test_btch_missing_palette_keeps_earlier_frames(self):
        datas, palettes = self.write_sheet_set("in", [("BTCH1", "btch"), ("BTE", "bt")])
        os.remove(self.path("in", "BTCH103.PAL"))
        stdout, out = self.convert(self.path("in"), status=1)
        self.assertEqual(stdout, BANNER + b"BTCH1.SPR" + MSG_MISSING)
        self.assertTrue(stdout.endswith("\n必要なﾌｧｲﾙが参照できません.\n".encode()))
        self.assertEqual(sorted(os.listdir(out)), ["BTCH10.bmp", "BTCH11.bmp", "BTCH12.bmp"])
        # Each written frame is still coloured by its own palette file.
        self.check_sheet(out, "BTCH1", "btch", datas["BTCH1"], palettes, count=3)


class SampleSet(SheetTest):

    def test_generated_samples_convert_completely(self):
        data = self.path("data")
        kelp.make_samples(data)
        again = self.path("again")
        kelp.make_samples(again)
        found = sorted(os.listdir(data))
        self.assertEqual(found, sorted(os.listdir(again)))
        for name in found:
            with open(os.path.join(data, name), "rb") as a, open(os.path.join(again, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)  # the same set on every run
        # Every sheet row is in the set under an upper-case name, with its palette files.
        sheets = {n[:-4] for n in found if n.endswith(".SPR")}
        self.assertTrue({name for name, _ in SHEET_FILES} <= sheets)
        self.assertIn("README.TXT", found)
        stdout, out = self.convert(data, "*.*")
        lines = stdout[len(BANNER):].split(b"\n")
        self.assertEqual(lines[-2:], [b"", b""])
        for line in lines[:-2]:
            name = line.split(b"\t")[0].decode()
            unsupported = line.endswith(MSG_UNSUPPORTED)
            self.assertEqual(unsupported, name.endswith((".PAL", ".TXT")), line)
        self.assertEqual(len(lines) - 2, len(found))
        expected = {n[:-4] + ".bmp" for n in found if n.endswith((".DGT", ".SPP"))}
        for name, layout in SHEET_FILES:
            expected.update(output_names(name, layout))
        written = set(os.listdir(out))
        self.assertTrue(expected <= written, expected - written)
        for name, layout in SHEET_FILES:
            frames, _, bits, _, _ = LAYOUTS[layout]
            for (width, height, _), bmp in zip(frames, output_names(name, layout)):
                size, _, _ = kelp.open_with_pil(os.path.join(out, bmp))
                self.assertEqual(size, (width, height), bmp)
        for bmp in written:
            kelp.open_with_pil(os.path.join(out, bmp))
