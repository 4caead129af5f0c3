"""Names as text on the real binary: what --list and --json make of a name, and the command a
diagnostic suggests typing again. The JSON lines are UTF-8 under any locale, each name in its own
characters; a bidirectional control or a line separator in a long name reorders or splits
nothing (the listing shows '?' for it, JSON escapes it); and the suggested command, pasted into
the shell, runs nothing a file name holds."""
import json
import os
import shutil
import subprocess
import sys
import unittest

import kelp
from pictures import dgt

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from disk_images import TOOLS, XORRISO, hdi_of_files, hdi_of_tree, xorriso_iso  # noqa: E402

# What reorders the text a terminal shows, or ends a line for readers that split on it.
UNSHOWN = "\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069\u2028\u2029"

# Long names holding them, each shown with '?' for each.
LONG_NAMES = ["x\u202eGPJ.DGT", "a\u2028b\u2029.DGT", "c\u2066\u2067\u2068d\u2069.DGT",
              "e\u061c\u200e\u200f\u202a\u202b\u202c\u202d.DGT"]


def json_lines(stdout):
    """--json's lines read as a reader does: UTF-8, split at every line end Python knows
    (U+2028 and U+2029 among them), each line one JSON object."""
    return [json.loads(line) for line in stdout.decode("utf-8").splitlines()]


def suggested_command(stderr):
    """The command the diagnostic of an expanded pattern suggests, in either language."""
    lines = [l for l in stderr.decode().splitlines() if " kelpview -c " in l]
    assert len(lines) == 1, stderr
    return lines[0][lines[0].index("kelpview -c "):]


def shown(name):
    return "".join("?" if c in UNSHOWN else c for c in name)


class ShownNames(kelp.ScratchTest):

    @unittest.skipUnless(TOOLS, "dosfstools and mtools are needed (scripts/install-deps)")
    def test_json_is_utf8_with_whole_characters_under_a_shift_jis_console(self):
        # ソ is 83 5C in Shift-JIS: its second byte is a backslash's. One ソ.DGT lies on the host
        # (in the locale's text), one inside an image (in Shift-JIS, as Japanese DOS names it).
        so = "ソ.DGT"
        picture = dgt(6, 4, seed=2)
        self.write("SO.DGT", picture)
        image = hdi_of_files([self.path("SO.DGT")])
        self.assertEqual(image.count(b"SO      DGT"), 1)
        with open(self.path("SO.HDI"), "wb") as f:
            f.write(image.replace(b"SO      DGT", "ソ".encode("cp932").ljust(8) + b"DGT"))
        os.remove(self.path("SO.DGT"))
        # Under wine the console's code page is CP932 and the host's names are Unicode.
        env = None if kelp.WINDOWS else kelp.shift_jis_env()
        host_name = so.encode("utf-8" if kelp.WINDOWS else "cp932")
        with open(os.path.join(os.fsencode(self.dir), host_name), "wb") as f:
            f.write(picture)
        out, err, status = kelp.run_full(["--list", "--recursive", "--json", "."], self.dir, env=env,
                                         utf8_stdout=True)
        self.assertEqual(status, 0, err)
        entries = json_lines(out)
        pictures = sorted((e["path"].replace("\\", "/"), e["width"], e["height"])
                          for e in entries if e["type"] == "picture")
        self.assertEqual(pictures, [("./SO.HDI/" + so, 6, 4), ("./" + so, 6, 4)])
        self.assertEqual(entries[-1]["pictures"], 2)
        # The listing as text stays in the console's encoding.
        out, err, status = kelp.run_full(["--list", "--recursive", "."], self.dir, env=env)
        self.assertEqual(status, 0, err)
        expected = so.encode("utf-8") if kelp.WINDOWS else so.encode("cp932")
        self.assertEqual(out.count(b"\n" + expected + b" "), 1, out)

    @unittest.skipUnless(TOOLS and XORRISO, "mtools and xorriso are needed (scripts/install-deps)")
    def test_bidirectional_controls_and_line_separators_of_long_names(self):
        # VFAT long names, and Joliet names (which kelpview.exe offers as long names whatever
        # Shift-JIS holds; the Linux build offers none that Shift-JIS lacks).
        picture = dgt(5, 3, seed=7)
        with open(self.path("VFAT.HDI"), "wb") as f:
            f.write(hdi_of_tree([(name, picture) for name in LONG_NAMES]))
        os.mkdir(self.path("disc"))
        for name in LONG_NAMES:
            self.write(os.path.join("disc", name), picture)
        xorriso_iso(self.path("disc"), self.path("JOLIET.ISO"), joliet=True)
        for image, long_names in (("VFAT.HDI", True), ("JOLIET.ISO", kelp.WINDOWS)):
            with self.subTest(image):
                out, err, status = kelp.run_full(["--list", image], self.dir)
                self.assertEqual(status, 0, err)
                for c in UNSHOWN:
                    self.assertNotIn(c.encode(), out)
                self.assertEqual(out.count(b"DGT picture 5x3"), len(LONG_NAMES), out)
                for name in LONG_NAMES:
                    self.assertEqual(b'(long name "%s")' % shown(name).encode() in out, long_names, out)
                out, err, status = kelp.run_full(["--list", "--json", image], self.dir, utf8_stdout=True)
                self.assertEqual(status, 0, err)
                for c in UNSHOWN:
                    self.assertNotIn(c.encode(), out)
                entries = json_lines(out)
                self.assertEqual(len(entries), len(LONG_NAMES) + 1)
                found = sorted(e.get("long_name", "") for e in entries[:-1])
                self.assertEqual(found, sorted(LONG_NAMES) if long_names else [""] * len(LONG_NAMES))

    @kelp.linux_only("the suggestion is for sh")
    def test_the_suggested_command_pasted_into_sh_runs_nothing_a_name_holds(self):
        # What the shell made of `kelpview -c * out` and of `kelpview -c d*/*.DGT o*`: the
        # output directory is then the second file, and the diagnostic suggests the pattern
        # quoted, built of what the names hold.
        payload = "'$(touch PWNED)'"
        picture = dgt(4, 2, seed=3)
        # Each case: the files, the output directory, the names the run prints (the name and
        # extension fields, cut as DOS cuts them) and the BMP files it writes.
        cases = [
            ("the extension", ["a." + payload, "b." + payload], "out", ["a.'$(", "b.'$("], []),
            ("the directory and the output directory", ["d%s/A.DGT" % payload, "d%s/B.DGT" % payload],
             "o" + payload, ["A.DGT", "B.DGT"], ["A.bmp", "B.bmp"]),
        ]
        binary = shutil.which(kelp.KELPVIEW) or os.path.abspath(kelp.KELPVIEW)
        for label, files, outdir, printed, written in cases:
            with self.subTest(label):
                work = self.path(label.replace(" ", "-"))
                for name in files:
                    self.write(os.path.join(work, name), picture)
                os.mkdir(os.path.join(work, outdir))
                _, err, _ = kelp.run_full(["-c"] + files + [outdir], work)
                command = suggested_command(err)
                env = kelp.host_env({"KELP_BINARY": binary})
                run = subprocess.run(["sh", "-c", 'kelpview() { "$KELP_BINARY" "$@"; }; ' + command],
                                     cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     timeout=60)
                self.assertFalse(os.path.exists(os.path.join(work, "PWNED")), command)
                # The command does what was meant: every file of the pattern handled, into the
                # output directory named.
                self.assertEqual(run.returncode, 0, run.stderr)
                lines = run.stdout.split(b"\n")
                self.assertEqual([l.split(b"\t")[0] for l in lines[2:2 + len(printed)]],
                                 [p.encode() for p in printed], run.stdout)
                out = os.path.join(work, outdir)
                self.assertEqual(sorted(os.listdir(out)), written)
                for name in written:
                    kelp.open_with_pil(os.path.join(out, name))

    @unittest.skipUnless(kelp.WINDOWS, "the suggestion is for cmd")
    def test_the_suggested_command_pasted_into_cmd_converts_what_was_meant(self):
        # & separates commands in cmd unless quoted; a backslash before the closing quote would
        # make the C runtime read a quote into the word, and the output directory be none.
        picture = dgt(4, 2, seed=5)
        for name in ("A.DGT", "B.DGT"):
            self.write(os.path.join("d&x", name), picture)
        os.mkdir(self.path("o&ut"))
        _, err, _ = kelp.run_full(["-c", "d&x\\A.DGT", "d&x\\B.DGT", "o&ut\\"], self.dir)
        command = suggested_command(err)
        exe = os.environ["KELP_WINDOWS_EXE"]
        env = dict(os.environ, LOCPATH=os.environ["KELP_WINDOWS_LOCPATH"],
                   LC_ALL=os.environ.get("KELP_WINDOWS_LOCALE", "ja_JP.UTF-8"),
                   WINEPATH="Z:" + os.path.dirname(exe).replace("/", "\\"))
        # Typed at cmd's prompt, as a user pastes it.
        run = subprocess.run(["wine", "cmd"], input=(command + "\r\nexit\r\n").encode(), cwd=self.dir,
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(sorted(os.listdir(self.path("o&ut"))), ["A.bmp", "B.bmp"], (command, run.stdout))
        for name in ("A.bmp", "B.bmp"):
            kelp.open_with_pil(self.path("o&ut", name))
        self.assertEqual(sorted(os.listdir(self.dir)), ["d&x", "o&ut"])



@kelp.linux_only("'/' between the parts of a host path")
class HostSeparators(kelp.ScratchTest):
    """A path in a diagnostic shows '/' between its parts on the host, wherever a '\\' came
    from (the user's words or the program's joins); inside a disk image the parts keep theirs."""

    def setUp(self):
        super().setUp()
        kelp.make_samples(self.path("samples"))
        self.sheet = self.path("samples", "SATCHA0.SPR")
        os.makedirs(self.path("sub"))
        shutil.copy(self.sheet, self.path("sub"))
        self.write("FLAT.DGT", dgt(4, 0))
        os.makedirs(self.path("deep", "out"))

    def said(self, args, env=None):
        _, err, _ = kelp.run_full(args, self.dir, env=env)
        return kelp.diagnostics_text(err)

    @unittest.skipUnless(TOOLS, "dosfstools and mtools are needed (scripts/install-deps)")
    def test_host_parts_show_slashes_and_parts_in_an_image_keep_theirs(self):
        os.makedirs(self.path("img"))
        self.write(os.path.join("img", "GAME.HDI"), hdi_of_files([self.sheet], directory="DATA"))
        inside = self.dir + "/img/GAME.HDI\\DATA\\"
        cases = [
            ("a missing palette", ["-c", "sub\\SATCHA0.SPR", "deep/out"],
             "'sub/SATCHA0.SPR' needs 'sub/satcha.pal', which cannot be opened"),
            ("an output file", ["--png", "-c", "FLAT.DGT", "deep\\out"], "'deep/out/FLAT.png' is not written"),
            ("a path through an image", ["-c", "img\\GAME.HDI\\DATA\\SATCHA0.SPR", "deep/out"],
             "'img/GAME.HDI\\DATA\\SATCHA0.SPR' needs 'img/GAME.HDI\\DATA\\satcha.pal'"),
            ("the whole path through an image", ["-c", inside + "SATCHA0.SPR", "deep/out"],
             "'%sSATCHA0.SPR' needs '%ssatcha.pal'" % (inside, inside)),
            ("the user's '/' inside an image", ["-c", "img/GAME.HDI/DATA/SATCHA0.SPR", "deep/out"],
             "'img/GAME.HDI/DATA/SATCHA0.SPR' needs 'img/GAME.HDI/DATA/satcha.pal'"),
        ]
        for label, args, shown_words in cases:
            with self.subTest(label):
                self.assertIn(("kelpview: " + shown_words).encode(), self.said(args))
        said = self.said(["-c", "img\\GAME.HDI\\DATA\\SATCHA0.SPR"], kelp.host_env({"LC_ALL": "ja_JP.UTF-8"}))
        self.assertIn("「img/GAME.HDI\\DATA\\SATCHA0.SPR」に必要な「img/GAME.HDI\\DATA\\satcha.pal」".encode(), said)

    def test_a_shift_jis_trail_byte_0x5c_stays_in_its_character(self):
        env = kelp.shift_jis_env()
        table = os.path.join(self.dir.encode(), "表".encode("cp932"))  # 0x95 0x5C
        os.makedirs(table)
        shutil.copy(self.sheet.encode(), table)
        said = self.said(["-c", "表\\SATCHA0.SPR".encode("cp932"), "deep/out"], env)
        self.assertIn("「表/SATCHA0.SPR」に必要な「表/satcha.pal」".encode("cp932"), said)


if __name__ == "__main__":
    unittest.main()
