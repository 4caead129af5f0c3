"""Small images a stranger could craft so that a whole-tree walk's work and output grow without
bound, on the real binary: images whose roots list the next image again and again (the same
clusters, a shorter size, the same bytes through overlapping partitions, the same host file
under two names), directories whose chains all run on into one shared tail, and partitions
that overlap so that each reads the same root. Each image is gone through once, each directory
stops where another's entries begin, and the entries a walk visits stay within what the
images' bytes hold; every run ends cleanly and leaves its inputs as they were."""
import json
import os
import re

import hostile
import hostile_images
import kelp
from pictures import dgt, palette_entries, pixels
from test_hostile import HostileTest

PICTURE = dgt(64, 40, seed=3)
# The separator the listing writes paths with: the host's, where the argument has none.
SEP = "\\" if kelp.WINDOWS else "/"
INNER_FILES = [("PICTURE.DGT", PICTURE), ("README.TXT", b"notes" * 100)]


def lines_of(out):
    return out.decode("utf-8", "replace").splitlines()


def p(text):
    """A path written with "/" as the listing writes it."""
    return text.replace("/", SEP)


class CraftedImages(HostileTest):

    def run_checked(self, args, status=0):
        """(stdout, diagnostics) of a run checked as HostileTest.kelpview checks its runs."""
        before = hostile.checksums(self.dir)
        out, err, got = kelp.run_full(args, self.dir)
        self.assertEqual(got, status, err[-2000:])
        self.assertEqual(hostile.sanitizer_report(err), [], err[-4000:].decode("latin-1"))
        after = hostile.checksums(self.dir)
        self.assertEqual({path: after.get(path) for path in before}, before, "an input changed")
        return out, kelp.diagnostics_text(err).decode("utf-8", "replace")

    def said(self, english, japanese):
        return japanese if kelp.diagnostics_in_japanese() else english

    def test_an_image_reached_again_is_listed_as_the_first_and_walked_once(self):
        # Three images around the innermost, each root listing the next six times: walked
        # naively that is 6 ** 3 innermost roots. The entries point at the same clusters; in
        # SHORT.IMG each entry is a sector shorter than the one before, which makes other bytes
        # of the same file.
        inner = hostile_images.volume_of_files(INNER_FILES)
        copies, levels = 6, 3
        for name, shrink in (("FAN.IMG", 0), ("SHORT.IMG", 512)):
            with self.subTest(name):
                self.write(name, hostile_images.fan_out(inner, levels, copies, shrink))
                out = self.kelpview(["--list", "--recursive", name])
                lines = lines_of(out)
                # Each level's entries, the innermost's files and the totals.
                self.assertEqual(len(lines), levels * copies + len(INNER_FILES) + 1, out[-800:])
                first = name
                for depth in range(levels):
                    first += "/IMG00000.IMG"
                    again = [line for line in lines if line.startswith("  " * depth + "IMG0")
                             and not line.startswith("  " * depth + "IMG00000.IMG")]
                    self.assertEqual(len(again), copies - 1, lines)
                    for line in again:
                        self.assertTrue(line.endswith(", same as " + p(first)), line)
                self.assertEqual(sum("PICTURE.DGT" in line for line in lines), 1)
                self.assertIn("%d disk images" % (levels * copies), lines[-1])

                entries = [json.loads(line) for line in lines_of(
                    self.kelpview(["--list", "--recursive", "--json", name]))]
                images = [e for e in entries if e.get("type") == "image"]
                self.assertEqual(len(images), levels * copies)
                for e in images:
                    if e["path"].endswith("IMG00000.IMG"):
                        self.assertNotIn("same_as", e)
                    else:
                        self.assertEqual(e["same_as"], e["path"].rsplit(SEP, 1)[0] + p("/IMG00000.IMG"), e)

    def test_converting_writes_each_picture_of_an_image_reached_again_once(self):
        inner = hostile_images.volume_of_files(INNER_FILES)
        self.write("FAN.IMG", hostile_images.fan_out(inner, 3, 5))
        os.mkdir(self.path("out"))
        out, diagnostics = self.run_checked(["--recursive", "-c", "FAN.IMG", "out"])
        written = []
        for directory, _, names in os.walk(self.path("out")):
            written += [os.path.relpath(os.path.join(directory, n), self.path("out")) for n in names]
        self.assertEqual(written, [os.path.join("IMG00000.IMG", "IMG00000.IMG", "IMG00000.IMG",
                                                "PICTURE.bmp")])
        self.check_bmp(self.path("out", written[0]), 64, 40, pixels(64, 40, 3), palette_entries(seed=3))
        self.assertEqual(out.count(b"PICTURE.DGT"), 1)
        said = self.said("is the same disk image as", "と同じディスクイメージです")
        self.assertEqual(diagnostics.count(said), 3 * 4, diagnostics)
        self.assertIn(p("'FAN.IMG/IMG00000.IMG/IMG00004.IMG' is the same disk image as "
                        "'FAN.IMG/IMG00000.IMG/IMG00000.IMG'") if not kelp.diagnostics_in_japanese()
                      else p("FAN.IMG/IMG00000.IMG/IMG00004.IMG"), diagnostics)

    def test_an_image_in_overlapping_partitions_is_the_same_bytes(self):
        # Partitions 2 and 3 start at one sector, 1, 2 and 4 at others, all reading one FAT and
        # root, whose INNER.IMG lies at the same bytes of the HDI in each.
        inner = hostile_images.volume_of_files(INNER_FILES)
        self.write("OVER.HDI", hostile_images.overlapping_partitions([0, 1, 1, 2], 3, inner))
        lines = lines_of(self.kelpview(["--list", "--recursive", "OVER.HDI"]))
        self.assertEqual([line for line in lines if "same as" in line], [p(line) for line in [
            "  INNER.IMG                 raw disk image, one volume (FAT12), offset 7680, same as OVER.HDI/1/INNER.IMG",
            "3                           partition 3: system 0xA1, offset 5632, 68096 bytes, "
            "FAT12, same as OVER.HDI/2",
            "  INNER.IMG                 raw disk image, one volume (FAT12), offset 7680, same as OVER.HDI/1/INNER.IMG",
        ]])
        self.assertEqual(sum("PICTURE.DGT" in line for line in lines), 1)
        # Volumes 1, 2 and 4 list their root; 3 is not entered.
        self.assertEqual(sum("P000000" in line for line in lines), 3 * 2)

    @kelp.linux_only("hard links")
    def test_one_file_under_two_names_is_one_image_and_a_copy_is_another(self):
        # B.IMG is A.IMG under another name; C.IMG holds two copies of it, each in clusters of
        # its own, and a copy of C.IMG stands beside it.
        inner = hostile_images.volume_of_files(INNER_FILES)
        self.write(os.path.join("disks", "A.IMG"), inner)
        os.link(self.path("disks", "A.IMG"), self.path("disks", "B.IMG"))
        outer = hostile_images.volume_of_files([("X.IMG", inner), ("Y.IMG", inner)])
        self.write(os.path.join("disks", "C.IMG"), outer)
        self.write(os.path.join("disks", "D.IMG"), outer)
        lines = lines_of(self.kelpview(["--list", "--recursive", "disks"]))
        inner_lines = ["  PICTURE.DGT               DGT picture 64x40",
                       "  README.TXT                file, 500 bytes, no picture"]
        deeper = ["    PICTURE.DGT             DGT picture 64x40",
                  "    README.TXT              file, 500 bytes, no picture"]
        image = "raw disk image, one volume (FAT12), offset "
        self.assertEqual(lines[:-1], [
            "A.IMG                       " + image + "0", *inner_lines,
            "B.IMG                       " + image + "0, same as disks/A.IMG",
            "C.IMG                       " + image + "0",
            "  X.IMG                     " + image + "2048", *deeper,
            "  Y.IMG                     " + image + "10240", *deeper,
            "D.IMG                       " + image + "0",
            "  X.IMG                     " + image + "2048", *deeper,
            "  Y.IMG                     " + image + "10240", *deeper,
        ])

    def test_directories_running_into_one_shared_tail_stop_where_it_begins(self):
        # Eight directories, each with a cluster of its own holding two files, whose chains all
        # run on into one tail of 40 entries: each lists the tail when walked naively.
        for fat16 in (False, True):
            with self.subTest(fat16=fat16):
                self.write("TAIL.IMG", hostile_images.shared_tail(8, 2, 40, fat16))
                out, diagnostics = self.run_checked(["--list", "--recursive", "TAIL.IMG"])
                lines = lines_of(out)
                self.assertEqual(len(lines), 8 + 8 * 2 + 40 + 1, out[-800:])
                tail = [line.split()[0] for line in lines if line.lstrip().startswith("T")]
                self.assertEqual(tail, ["T%07d.TXT" % i for i in range(40)])
                self.assertEqual(lines[1:4], ["  D000F00.TXT               file, 0 bytes, no picture",
                                              "  D000F01.TXT               file, 0 bytes, no picture",
                                              "  T0000000.TXT              file, 0 bytes, no picture"])
                said = self.said("runs on into clusters of another directory: its entries stop "
                                 "there", "のクラスタは別のディレクトリのクラスタに続いています")
                stopped = [line for line in diagnostics.splitlines() if said in line]
                self.assertEqual(len(stopped), 7, diagnostics)
                for d in range(1, 8):
                    self.assertIn(p("TAIL.IMG/DIR%05d" % d), stopped[d - 1])
                    self.assertIn("  D%03dF01.TXT" % d, "\n".join(lines))

    def test_a_walk_stops_at_the_entries_the_images_can_hold(self):
        # Sixteen partitions, each a sector after the one before, all reading one root of 5120
        # entries: 81,920 entries from a 200 KB image, also when that lies in another image
        # (whose bytes are the same ones). Sixteen of 1024 entries stay well below.
        for entries, wrapped, stops in ((5120, False, True), (5120, True, True), (1024, False, False)):
            with self.subTest(entries=entries, wrapped=wrapped):
                image = hostile_images.overlapping_partitions(list(range(16)), entries)
                if wrapped:
                    image = hostile_images.volume_of_files([("OVER.HDI", image)])
                self.write("WALK.IMG", image)
                out, diagnostics = self.run_checked(["--list", "--recursive", "WALK.IMG"])
                lines = lines_of(out)
                said = self.said("entries inside these disk images, more than their bytes can hold",
                                 "個までです (イメージの大きさで入る数を超えています)")
                if not stops:
                    self.assertEqual(len(lines), 16 + 16 * entries + 1)
                    self.assertNotIn(said, diagnostics)
                    continue
                self.assertEqual(diagnostics.count(said), 1, diagnostics)
                found = re.search(r"at most (\d+) entries|項目は (\d+) 個", diagnostics)
                bound = int(found.group(1) or found.group(2))
                # The bound, every entry visited before it listed, then the totals.
                self.assertLess(bound, 16 * entries)
                self.assertEqual(len(lines), bound + 1)
                self.assertTrue(lines[-1].startswith("0 directories, %d disk image" % wrapped), lines[-1])
                self.assertIn("16 partitions and disks, 0 pictures, 0 sheets (0 frames), %d palettes"
                              % (bound - 16 - wrapped), lines[-1])

    def test_a_sound_tree_inside_an_image_inside_another_is_never_cut(self):
        # 68,000 entries in four directories of an image inside another: more than the bound's
        # floor, within what the bytes hold, from wherever the walk starts.
        inner = hostile_images.many_entries(4, 17000)
        self.write("OUTER.IMG", hostile_images.volume_of_files([("INNER.IMG", inner)]))
        for start, extra in (("OUTER.IMG", 1), ("OUTER.IMG/INNER.IMG", 0),
                             ("OUTER.IMG/INNER.IMG/DIR00002", -4 - 3 * 17000)):
            with self.subTest(start):
                out, diagnostics = self.run_checked(["--list", "--recursive", p(start)])
                self.assertEqual(out.count(b"\n"), 4 + 4 * 17000 + extra + 1, diagnostics)
                self.assertNotIn(self.said("the walk stops", "で止めます"), diagnostics)
