"""Joliet long names on CD images made by genisoimage and xorriso with Rock Ridge: a directory of
hundreds of files, some empty (genisoimage starts an empty file where the next one starts,
xorriso every empty file at one place), a short file sharing its start with an empty one, and a
directory deep enough for Rock Ridge to move it (its placeholder an empty file). Each file must
be listed once under its own long name and size, each long name standing for one file only."""
import json
import os
import shutil
import subprocess
import unittest

import kelp

MAKERS = {
    "genisoimage": ["genisoimage", "-quiet", "-J", "-R"],
    "xorriso": ["xorriso", "-as", "mkisofs", "-quiet", "-iso-level", "1", "-J", "-R"],
}


def level1(name):
    """A long name as a level-1 short name: upper case, '_' for what is no d-character, cut to 8.3."""
    form = lambda part: "".join(c if c.isalnum() and c.isascii() else "_" for c in part.upper())
    stem, _, extension = name.rpartition(".")
    return form(stem)[:8] + "." + form(extension)[:3]


class CdLongNames(kelp.ScratchTest):

    def tree(self):
        """{directory: {name: size}} of the files put on the disc."""
        files = {
            "MANY": {"F%04d.BIN" % i: 0 if i % 7 == 4 or i in (297, 298) else i + 1 for i in range(400)},
            "LONG": {"f%04d long.bin" % i: 0 if i % 5 == 2 else i + 1 for i in range(300)},
            "": {"Long Name File.txt": 1, "empty.txt": 0, "zz.txt": 2},
            "a/b/c/d/e/f/g/h/i": {"deep.txt": 4},
        }
        for directory, names in files.items():
            os.makedirs(self.path("src", directory), exist_ok=True)
            for name, size in names.items():
                with open(self.path("src", directory, name), "wb") as f:
                    f.write(b"x" * size)
        return files

    def check(self, maker):
        if not shutil.which(MAKERS[maker][0]):
            self.skipTest(maker + " is not installed")
        files = self.tree()
        subprocess.run(MAKERS[maker] + ["-o", self.path("DISC.ISO"), self.path("src")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        out, err, status = kelp.run_full(["--list", "--recursive", "--json", "DISC.ISO"], self.dir,
                                         utf8_stdout=True)
        self.assertEqual(status, 0, err)
        sep = "\\" if kelp.WINDOWS else "/"
        listed = {}  # directory (short names): [(short name, long name or None, size)]
        for entry in map(json.loads, out.decode("utf-8").splitlines()):
            if entry.get("type") == "file":
                directory, _, name = entry["path"][len("DISC.ISO" + sep):].rpartition(sep)
                listed.setdefault(directory, []).append((name, entry.get("long_name"), entry["size"]))
        for directory in ("MANY", "LONG", ""):
            with self.subTest(maker=maker, directory=directory):
                # A long name that is the short one in other letters is not given.
                got = sorted(((long or short).upper(), size) for short, long, size in listed[directory])
                self.assertEqual(got, sorted((name.upper(), size) for name, size in files[directory].items()))
                for short, long, _ in listed[directory]:
                    if long:
                        self.assertEqual(short, level1(long))
        # Rock Ridge's placeholder of the directory it moved is a file with no long name.
        for _, long, _ in listed.get(sep.join("ABCDEFG"), []):
            self.assertIsNone(long)

    def test_genisoimage(self):
        self.check("genisoimage")

    def test_xorriso(self):
        self.check("xorriso")


if __name__ == "__main__":
    unittest.main()
