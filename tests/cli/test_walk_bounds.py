"""The bound on the directories one walk enters, on the real binary: two hand-made images whose
roots hold 70000 distinct empty directories between them (image roots count too). The walk
enters 65536, says so once, at the first it passes over, and lists the rest without entering."""
import unittest

import kelp
from hostile_images import DIRECTORY, Volume

BOUND = 65536


def directories_image(count):
    """A FAT16 volume whose root holds `count` directories D00000..., each an empty cluster of
    its own."""
    volume = Volume(count + 4, root_entries=count)
    for d in range(count):
        volume.add("D%05d" % d, DIRECTORY, volume.put(b""), 0)
    return volume.bytes()


class WalkBounds(kelp.ScratchTest):

    def test_a_walk_enters_at_most_its_bound_of_directories(self):
        sizes = {"A.IMG": 40000, "B.IMG": 30000}
        for name, count in sizes.items():
            with open(self.path(name), "wb") as f:
                f.write(directories_image(count))
        out, err, status = kelp.run_full(["--list", "--recursive", "."], self.dir, timeout=240)
        self.assertEqual(status, 0, err[-2000:])
        # Entered: A's root, its 40000 directories, B's root, then B's up to the bound.
        first_passed = BOUND - (1 + sizes["A.IMG"] + 1)
        said = kelp.diagnostics_text(err).decode("utf-8", "replace").splitlines()
        self.assertEqual(len(said), 1, said)
        separator = "\\" if kelp.WINDOWS else "/"
        name = ".%sB.IMG%sD%05d" % (separator, separator, first_passed)
        self.assertIn("「%s」" % name if kelp.diagnostics_in_japanese() else "'%s'" % name, said[0])
        self.assertIn(str(BOUND), said[0])
        lines = out.decode().splitlines()
        self.assertEqual(sum(1 for line in lines if line.lstrip().startswith("D")), 70000)
        self.assertEqual(lines[-1].split(",")[0], "70000 directories")


if __name__ == "__main__":
    unittest.main()
