"""A tree of pictures converted with --recursive, from inside a disk image and from the same tree
lying loose, in interleaved rounds: the medians, the time per thousand pictures and the ratio of
the two roads. The tree holds 100 pictures a directory, ten directories a group (G00\\D0 ...).
Every directory of an image is read once and entered once, so both roads should grow in step
with the tree (the time per thousand flat as it grows) and the image road cost what the loose
one does.

    /usr/bin/python3 bench/whole_tree.py BUILD_DIR [COUNTS] [ROUNDS]

COUNTS (1000,5000,10000: multiples of 100) pictures of 4 x 4 pixels, put on a 32 MB FAT16
volume of an HDI image by mcopy; ROUNDS (5) of each road. Skipped where mtools is missing.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
from disk_images import (MTOOLS_ENV, PARTITION_START, TOOLS, hard_disk,  # noqa: E402
                         hard_disk_volume, hdi)
from pictures import dgt  # noqa: E402  (the tests' DGT builder)
sys.path.insert(0, HERE)
from one_directory import convert  # noqa: E402

PER_DIRECTORY = 100
PER_GROUP = 10


def make_tree(root, count):
    """count pictures under root, PER_DIRECTORY to a directory, PER_GROUP directories a group."""
    picture = dgt(4, 4, seed=3)
    for i in range(count):
        directory = i // PER_DIRECTORY
        where = os.path.join(root, "G%02d" % (directory // PER_GROUP), "D%d" % (directory % PER_GROUP))
        os.makedirs(where, exist_ok=True)
        with open(os.path.join(where, "P%03d.DGT" % (i % PER_DIRECTORY)), "wb") as f:
            f.write(picture)


def make_image(path, tree, work):
    """An HDI image whose one volume holds the tree, copied on by mcopy in one call."""
    volume = os.path.join(work, "volume")
    hard_disk_volume(volume, 32768)
    groups = [os.path.join(tree, name) for name in sorted(os.listdir(tree))]
    subprocess.run(["mcopy", "-s", "-i", volume] + groups + ["::/"], check=True, env=MTOOLS_ENV)
    with open(volume, "rb") as f:
        data = hdi(hard_disk([(PARTITION_START, f.read())]))
    os.remove(volume)
    with open(path, "wb") as f:
        f.write(data)


def one_size(kelpview, count, rounds):
    work = tempfile.mkdtemp(prefix="kelp-whole-tree-")
    try:
        make_tree(os.path.join(work, "loose"), count)
        make_image(os.path.join(work, "IMG.HDI"), os.path.join(work, "loose"), work)
        times = {"image": [], "loose": []}
        for r in range(rounds):
            roads = [("image", "IMG.HDI"), ("loose", "loose")]
            for road, path in roads[r % 2:] + roads[:r % 2]:
                wall, written = convert(kelpview, work, ["--recursive", "-c", path])
                if written != count:
                    sys.exit("the %s road wrote %d files, not %d" % (road, written, count))
                times[road].append(wall)
        image, loose = statistics.median(times["image"]), statistics.median(times["loose"])
        directories = count // PER_DIRECTORY
        print("  %d pictures in %d directories, medians of %d rounds:" % (count, directories, rounds))
        print("  from the image %7.3f s (%.3f s a thousand)   loose %7.3f s (%.3f s a thousand)"
              "   image / loose %.2fx" % (image, image * 1000 / count, loose, loose * 1000 / count,
                                          image / loose))
    finally:
        shutil.rmtree(work, True)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if not TOOLS:
        print("  dosfstools and mtools are missing (scripts/install-deps bench): no tree benchmark")
        return
    kelpview = os.path.join(os.path.abspath(sys.argv[1]), "kelpview")
    counts = [int(c) for c in (sys.argv[2] if len(sys.argv) > 2 else "1000,5000,10000").split(",")]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    for count in counts:
        if count % PER_DIRECTORY:
            sys.exit("%d is no multiple of %d" % (count, PER_DIRECTORY))
        one_size(kelpview, count, rounds)


if __name__ == "__main__":
    main()
