"""Small images of a stranger's that would make a whole-tree walk's work and output grow without
bound, each walked once by each build given, with the wall time, the lines listed and the
bytes written printed side by side:

  fan-out list     four nested FAT images (about 270 KB), the root of each outer one listing
                   the next image 100 times, every entry pointing at the same clusters:
                   kelpview --list --recursive.
  fan-out convert  the same with 30 entries and a 192 x 160 picture in the innermost:
                   kelpview --recursive -c (the lines, and the bytes and files written).
  shared tail      one FAT16 volume (about 2.5 MB) of 500 directories with their own first
                   clusters, every chain running on into one shared tail of 16,000 entries:
                   kelpview --list --recursive.

    /usr/bin/python3 bench/fan_out.py LIMIT_SECONDS BUILD_DIR [BUILD_DIR...]

A run still going after LIMIT_SECONDS is stopped and reported so (its counts are what it had
done by then).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
import hostile_images  # noqa: E402
from pictures import dgt  # noqa: E402


def tree_size(top):
    files = size = 0
    for directory, _, names in os.walk(top):
        for name in names:
            files += 1
            size += os.path.getsize(os.path.join(directory, name))
    return files, size


def run(kelpview, args, work, limit):
    """(wall seconds or None when stopped, lines written to standard output)."""
    out_path = os.path.join(work, "stdout")
    with open(out_path, "wb") as out:
        start = time.perf_counter()
        child = subprocess.Popen([kelpview] + args, cwd=work, stdin=subprocess.DEVNULL, stdout=out,
                                 stderr=subprocess.DEVNULL)
        try:
            child.wait(timeout=limit)
            wall = time.perf_counter() - start
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
            wall = None
    with open(out_path, "rb") as f:
        lines = f.read().count(b"\n")
    return wall, lines


def main():
    limit = float(sys.argv[1])
    builds = [os.path.abspath(b) for b in sys.argv[2:]]
    work = tempfile.mkdtemp(prefix="kelp-fan-out-")
    try:
        # The innermost volumes hold a file that brings each image to the size it was found at.
        inner = hostile_images.volume_of_files([("README.TXT", b"x" * 240000)])
        images = {"FANLIST.IMG": hostile_images.fan_out(inner, 3, 100)}
        picture = hostile_images.volume_of_files([("SCENE.DGT", dgt(192, 160)),
                                                  ("DATA.BIN", b"y" * 225000)])
        images["FANCONV.IMG"] = hostile_images.fan_out(picture, 3, 30)
        images["TAIL.IMG"] = hostile_images.shared_tail(500, 14, 16000, fat16=True)
        for name, data in images.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
            print("  %-12s %8d bytes" % (name, len(data)))
        cases = [("fan-out list", ["--list", "--recursive", "FANLIST.IMG"]),
                 ("fan-out convert", ["--recursive", "-c", "FANCONV.IMG", "out"]),
                 ("shared tail", ["--list", "--recursive", "TAIL.IMG"])]
        for label, args in cases:
            walls = []
            for build in builds:
                out = os.path.join(work, "out")
                shutil.rmtree(out, True)
                os.mkdir(out)
                wall, lines = run(os.path.join(build, "kelpview"), args, work, limit)
                files, size = tree_size(out)
                walls.append(wall)
                shown = "stopped after %.0f s" % limit if wall is None else "%.2f s" % wall
                print("  %-16s %-40s %22s, %9d lines, %6d files, %11d bytes written" % (
                    label, build[-40:], shown, lines, files, size))
            if len(walls) > 1 and None not in walls[1:]:
                base = walls[0] if walls[0] is not None else limit
                print("  %-16s wall time ratio, first build to each other: %s%s" % (
                    "", ", ".join("%.0f" % (base / max(w, 1e-3)) for w in walls[1:]),
                    " (at least: the first was stopped)" if walls[0] is None else ""))
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
