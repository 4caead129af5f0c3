"""--json read by a JSON parser, on random names (seeded): host files and the entries of a
hand-made image named with quotes, backslashes, controls, bidirectional controls, line and
paragraph separators, Shift-JIS and UTF-8 characters and stray bytes. Every line must parse,
each name listed must come back as the listing means it (a byte that is no character as '?'
on the host, U+FFFD inside an image), a name DOS could not list must not be there, and no raw
line or paragraph separator nor bidirectional control may stand in the output."""
import json
import os
import random
import struct
import sys
import unittest

import kelp
from hostile_images import ARCHIVE, Volume, volume_of_files

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from disk_images import d88  # noqa: E402

SEED = 2027
UNSHOWN = "\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069\u2028\u2029"
UNLISTABLE = "unlistable"

# Pieces of a host name: its bytes and what the listing means by them (UNLISTABLE: DOS could not
# list a name holding it). ソ is 83 5C: under UTF-8 a stray byte and a backslash.
UTF8_PIECES = [(b"a", "a"), (b"Z", "Z"), (b"7", "7"), (b" ", " "), (b".", "."), (b'"', '"'),
               (b"'", "'"), (b"\\", UNLISTABLE), (b":", UNLISTABLE), (b"\x01", UNLISTABLE),
               (b"\x1f", UNLISTABLE), (b"\x7f", UNLISTABLE), ("\u0085".encode(), UNLISTABLE),
               ("\u00e9".encode(), "\u00e9"), ("\u753b\u50cf".encode(), "\u753b\u50cf"),
               ("\U0001f600".encode(), "\U0001f600"), (b"\xff", "?"), (b"\xfe", "?"), (b"\x80", "?"),
               ("\u30bd".encode("cp932"), "?\\")] + \
              [(c.encode(), c) for c in UNSHOWN]
# The same under a Shift-JIS locale, where the host's names are Shift-JIS.
SJIS_PIECES = [(b"a", "a"), (b"Z", "Z"), (b" ", " "), (b'"', '"'), (b"\\", UNLISTABLE), (b"\x01", UNLISTABLE),
               ("\u30bd".encode("cp932"), "\u30bd"), ("\u8868".encode("cp932"), "\u8868"),
               ("\u753b\u50cf".encode("cp932"), "\u753b\u50cf"), ("\uff71".encode("cp932"), "\uff71"),
               (b"\xa0", "?"), (b"\xfd", "?")]
# Short names inside the image are Shift-JIS bytes, shown as UTF-8 (a byte that is no character
# as U+FFFD).
SHORT_PIECES = [(b"A", "A"), (b"Q", "Q"), (b"9", "9"), (b"_", "_"), (b'"', '"'), (b"'", "'"),
                ("\u753b".encode("cp932"), "\u753b"), ("\u30bd".encode("cp932"), "\u30bd"),
                ("\uff71".encode("cp932"), "\uff71"), (b"\x80", "\ufffd"), (b"\xfd", "\ufffd")]
# Long names are UTF-16; one holding a separator or a control is not offered.
LONG_PIECES = ["a", "Z", " ", '"', "'", "\u00e9", "\u753b\u50cf", "\U0001f600"] + list(UNSHOWN) + \
              [("\\", UNLISTABLE), ("\x01", UNLISTABLE), ("\u0085", UNLISTABLE)]


def meant(pieces):
    """What a name of the pieces means in a listing: None where DOS could not list it."""
    if any(text == UNLISTABLE for _, text in pieces):
        return None
    text = "".join(t for _, t in pieces)
    return None if "\\" in text else text  # a backslash of a stray byte's neighbour


def long_entries(name, short11):
    """The VFAT entries of a long name, last part first, for the short entry's 11 bytes."""
    total = 0
    for byte in short11:
        total = (((total & 1) << 7) + (total >> 1) + byte) & 0xFF
    units = list(struct.unpack("<%dH" % (len(name.encode("utf-16-le")) // 2), name.encode("utf-16-le")))
    if len(units) % 13:
        units.append(0)
    while len(units) % 13:
        units.append(0xFFFF)
    parts = len(units) // 13
    entries = []
    for part in range(parts, 0, -1):
        u = units[(part - 1) * 13:part * 13]
        entries.append(struct.pack("<B10sBBB12sH4s", part | (0x40 if part == parts else 0),
                                   struct.pack("<5H", *u[0:5]), 0x0F, 0, total,
                                   struct.pack("<6H", *u[5:11]), 0, struct.pack("<2H", *u[11:13])))
    return b"".join(entries)


class ListingJson(kelp.ScratchTest):

    def listed(self, path, env=None):
        out, err, status = kelp.run_full(["--list", "--recursive", "--json", path], self.dir, env=env,
                                         utf8_stdout=True)
        self.assertEqual(status, 0, err)
        for c in UNSHOWN:
            self.assertNotIn(c.encode(), out)
        text = out.decode("utf-8")
        # Lines end at '\n' only: a reader that also splits at U+2028 must see the same lines.
        self.assertEqual(text.split("\n")[:-1], text.splitlines())
        return [json.loads(line) for line in text.split("\n")[:-1]]

    def check_host(self, pieces_table, env, count, rng):
        top = os.path.join(os.fsencode(self.dir), b"host")
        os.mkdir(top)
        expected = {}
        for i in range(count):
            pieces = [rng.choice(pieces_table) for _ in range(rng.randint(1, 6))]
            name = b"".join(p for p, _ in pieces) + b"%d.TXT" % i
            with open(os.path.join(top, name), "wb") as f:
                f.write(b"x" * i)
            text = meant(pieces + [(b"%d.TXT" % i, "%d.TXT" % i)])
            if text is not None:
                expected["host/" + text] = i
        entries = self.listed("host", env)
        self.assertEqual(entries[-1]["type"], "totals")
        got = {e["path"]: e["size"] for e in entries[:-1]}
        self.assertEqual(got, expected)

    @kelp.linux_only("the host's names are bytes")
    def test_random_host_names_under_utf8(self):
        self.check_host(UTF8_PIECES, None, 120, random.Random(SEED))

    @kelp.linux_only("Shift-JIS names on the host need a Shift-JIS locale")
    def test_random_host_names_under_shift_jis(self):
        self.check_host(SJIS_PIECES, kelp.shift_jis_env(), 80, random.Random(SEED + 1))

    @kelp.linux_only("the Linux build offers long names in the host's text")
    def test_random_names_inside_an_image(self):
        rng = random.Random(SEED + 2)
        volume = Volume(64, root_entries=512)
        expected = {}
        for i in range(60):
            pieces = []
            while True:
                piece = rng.choice(SHORT_PIECES)
                if sum(len(b) for b, _ in pieces) + len(piece[0]) > 6:
                    break
                pieces.append(piece)
            short = b"".join(b for b, _ in pieces) + b"%02d" % i
            short_text = "".join(t for _, t in pieces) + "%02d" % i
            short11 = short.ljust(8) + b"TXT"
            long_pieces = [rng.choice(LONG_PIECES) for _ in range(rng.randint(1, 5))]
            long_name = "".join(p if isinstance(p, str) else p[0] for p in long_pieces) + "%d.txt" % i
            offered = not any(isinstance(p, tuple) for p in long_pieces)
            volume.root += long_entries(long_name, short11)
            volume.root += struct.pack("<11sBBBHHHHHHHI", short11, ARCHIVE, 0, 0, 0, 0, 0, 0, 0, 0x5A94, 0, i)
            expected["ONE.IMG/" + short_text + ".TXT"] = long_name if offered else None
        with open(self.path("ONE.IMG"), "wb") as f:
            f.write(volume.bytes())
        entries = self.listed("ONE.IMG")
        got = {e["path"]: e.get("long_name") for e in entries[:-1]}
        self.assertEqual(got, expected)

    def test_a_palette_found_is_named_so_that_it_opens(self):
        # The sheet names its palette RNK_SP.pal; the directory holds RNK_SP.PAL.
        os.mkdir(self.path("pals"))
        self.write(os.path.join("pals", "RNK_SP.SPR"), b"s" * 4000)
        self.write(os.path.join("pals", "RNK_SP.PAL"), b"p" * 48)
        self.write(os.path.join("pals", "SDACHA0.SPR"), b"s" * 4000)
        sheets = {e["path"]: e for e in self.listed("pals") if e.get("type") == "sheet"}
        sep = "\\" if kelp.WINDOWS else "/"
        found = sheets["pals" + sep + "RNK_SP.SPR"]
        self.assertTrue(found["palette_found"])
        with open(os.path.join(self.dir, *found["palette"].split(sep)), "rb") as f:
            self.assertEqual(f.read(), b"p" * 48)
        # One not there keeps the name the sheet gives it.
        missing = sheets["pals" + sep + "SDACHA0.SPR"]
        self.assertEqual((missing["palette"], missing["palette_found"]), ("pals" + sep + "SDACHA0.pal", False))

    def test_the_disks_of_a_d88_as_json(self):
        # Two disks back to back, each a volume of its own; a disk has a label, no system byte.
        floppies = [volume_of_files([("F%d.TXT" % i, b"d" * (10 + i))]).ljust(77 * 2 * 8 * 1024, b"\0")
                    for i in range(2)]
        with open(self.path("TWO.D88"), "wb") as f:
            f.write(d88(floppies[0], b"FIRST") + d88(floppies[1], b'SE"COND'))
        entries = self.listed("TWO.D88")
        disks = [e for e in entries if e.get("type") == "disk"]
        at = "TWO.D88" + ("\\" if kelp.WINDOWS else "/")
        self.assertEqual([(d["path"], d["name"], d["label"], d["dos"], d["fat"], "system" in d) for d in disks],
                         [(at + "1", "1", "FIRST", True, 12, False), (at + "2", "2", 'SE"COND', True, 12, False)])
        self.assertEqual([e["path"].replace(at, "") for e in entries if e.get("type") == "file"],
                         ["1" + at[-1] + "F0.TXT", "2" + at[-1] + "F1.TXT"])


if __name__ == "__main__":
    unittest.main()
