"""Many pictures in one directory, converted from inside a disk image and from the same files
lying loose, in interleaved rounds: the medians and their ratio. Each directory of an image is
read once and its names found through an index, so the image road should cost what the loose
one does, not grow with the square of the directory's size.

    /usr/bin/python3 bench/one_directory.py BUILD_DIR [COUNTS] [ROUNDS]

COUNTS (10000; several as 1000,5000,10000) pictures of 4 x 4 pixels, each in its own cluster of a FAT16 root (written entry
by entry, as bench/slow_images.py writes its images); ROUNDS (5) of each road.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from slow_images import many_entries_image  # noqa: E402


def convert(kelpview, work, arguments):
    """Wall seconds of one run of kelpview ARGUMENTS out in work, into an empty directory out,
    and the files it wrote there (in its tree too)."""
    out = os.path.join(work, "out")
    shutil.rmtree(out, True)
    os.mkdir(out)
    env = {"LC_ALL": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    start = time.perf_counter()
    subprocess.run([kelpview] + arguments + ["out"], cwd=work, env=env, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    return wall, sum(len(files) for _, _, files in os.walk(out))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    kelpview = os.path.join(os.path.abspath(sys.argv[1]), "kelpview")
    counts = [int(c) for c in (sys.argv[2] if len(sys.argv) > 2 else "10000").split(",")]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    for count in counts:
        one_size(kelpview, count, rounds)


def one_size(kelpview, count, rounds):
    work = tempfile.mkdtemp(prefix="kelp-one-directory-")
    try:
        picture = many_entries_image(os.path.join(work, "IMG.HDI"), count)
        os.mkdir(os.path.join(work, "loose"))
        for i in range(count):
            with open(os.path.join(work, "loose", "P%05d.DGT" % i), "wb") as f:
                f.write(picture)
        times = {"image": [], "loose": []}
        for _ in range(rounds):
            for road, pattern in (("image", "IMG.HDI\\*.*"), ("loose", "loose/*.*")):
                wall, written = convert(kelpview, work, ["-c", pattern])
                if written != count:
                    sys.exit("%s road wrote %d files, not %d" % (road, written, count))
                times[road].append(wall)
        image, loose = statistics.median(times["image"]), statistics.median(times["loose"])
        print("  %d pictures in one directory, medians of %d rounds:" % (count, rounds))
        print("  from the image %7.3f s   loose %7.3f s   image / loose %.2fx" % (
            image, loose, image / loose))
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
