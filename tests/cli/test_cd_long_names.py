"""Joliet long names on CD images made by genisoimage and xorriso with Rock Ridge: a directory of
hundreds of files, some empty (genisoimage starts an empty file where the next one starts,
xorriso every empty file at one place), a short file sharing its start with an empty one, and a
directory deep enough for Rock Ridge to move it (its placeholder an empty file), and empty files
the two trees list in other orders or whose short names were made unique. Each file must be listed once under its own long name and
size, each long name standing for one file only."""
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


def rock_ridge_names(iso):
    """{directory (short names, '/'-separated): {short name: Rock Ridge name}} of the files, as
    isoinfo lists the primary records with and without their Rock Ridge names."""
    def listing(*options):
        out = subprocess.run(["isoinfo", "-i", iso, "-l"] + list(options), check=True,
                             stdout=subprocess.PIPE).stdout.decode("utf-8")
        directories = []
        for line in out.splitlines():
            if line.startswith("Directory listing of "):
                directories.append((line[len("Directory listing of "):].strip("/"), []))
            elif "]  " in line:
                directories[-1][1].append((line.startswith("-"), line.split("]  ", 1)[1].rstrip(" ")))
        return directories
    names = {}
    for (directory, shorts), (_, longs) in zip(listing(), listing("-R")):
        # A record is a file as the primary tree has it (a moved directory's placeholder is one).
        names[directory] = {short.split(";")[0].rstrip("."): long
                            for (is_file, short), (_, long) in zip(shorts, longs) if is_file}
    return names


class CdLongNames(kelp.ScratchTest):

    def tree(self):
        """{directory: {name: size}} of the files put on the disc."""
        files = {
            "MANY": {"F%04d.BIN" % i: 0 if i % 7 == 4 or i in (297, 298) else i + 1 for i in range(400)},
            "LONG": {"f%04d long.bin" % i: 0 if i % 5 == 2 else i + 1 for i in range(300)},
            # Joliet sorts capitals first: its empty files stand in another order than the
            # primary ones.
            "": {"Long Name File.txt": 1, "empty.txt": 0, "zz.txt": 2, "Zeta long name.txt": 0,
                 "alpha long name.txt": 0, "collide name a.txt": 0, "collide name b.txt": 0},
            # COLLIDE.TXT is the form of the first alone, COLLIDE_.TXT of both.
            "COLL": {"collide.txt": 0, "collide name.txt": 0},
            # Short names made unique by number, forms of no Joliet name: start and size tell.
            "SAME": {"same prefix a.txt": 0, "same prefix b.txt": 3, "same prefix c.txt": 0,
                     "same prefix d.txt": 6},
            "a/b/c/d/e/f/g/h/i": {"deep.txt": 4},
        }
        for directory, names in files.items():
            os.makedirs(self.path("src", directory), exist_ok=True)
            for name, size in names.items():
                with open(self.path("src", directory, name), "wb") as f:
                    f.write(b"x" * size)
        return files

    def check(self, maker):
        if not shutil.which(MAKERS[maker][0]) or not shutil.which("isoinfo"):
            self.skipTest(maker + " and isoinfo are needed")
        files = self.tree()
        subprocess.run(MAKERS[maker] + ["-o", self.path("DISC.ISO"), self.path("src")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        out, err, status = kelp.run_full(["--list", "--recursive", "--json", "DISC.ISO"], self.dir,
                                         utf8_stdout=True)
        self.assertEqual(status, 0, err)
        sep = "\\" if kelp.WINDOWS else "/"
        listed = {}  # directory (short names): {short name: (long name or None, size)}
        for entry in map(json.loads, out.decode("utf-8").splitlines()):
            if entry.get("type") == "file":
                directory, _, name = entry["path"][len("DISC.ISO" + sep):].rpartition(sep)
                listed.setdefault(directory.replace(sep, "/"), {})[name] = (entry.get("long_name"), entry["size"])
        for directory in ("MANY", "LONG", "", "COLL", "SAME"):
            with self.subTest(maker=maker, directory=directory):
                # A long name that is the short one in other letters is not given.
                got = sorted(((long or short).upper(), size) for short, (long, size) in listed[directory].items())
                self.assertEqual(got, sorted((name.upper(), size) for name, size in files[directory].items()))
        # Each file under the name its own record gives it (Rock Ridge's, beside the short one),
        # Rock Ridge's placeholder of the directory it moved included.
        for directory, names in rock_ridge_names(self.path("DISC.ISO")).items():
            with self.subTest(maker=maker, directory=directory):
                expected = {short: (None if long.upper() == short else long) for short, long in names.items()}
                self.assertEqual({short: long for short, (long, _) in listed.get(directory, {}).items()}, expected)

    def test_genisoimage(self):
        self.check("genisoimage")

    def test_xorriso(self):
        self.check("xorriso")


if __name__ == "__main__":
    unittest.main()
