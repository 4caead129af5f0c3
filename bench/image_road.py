"""The benchmark set converted from inside a PC-98 hard-disk image and from the same files lying
loose, in interleaved rounds: the medians, their ratio, each road's peak memory, and a check that
both give the same BMP files. The image is made with mkfs.fat and mcopy (tools/disk_images.py);
only the files with DOS names (8.3) of the set go into it, and the loose road converts the same.

    image_road.py BUILDDIR ROUNDS
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import disk_images  # noqa: E402


def dos_name(name):
    """A name DOS can hold; the numbered sheets go too, since their palettes' names are longer."""
    base, _, ext = name.partition(".")
    return len(base) <= 8 and len(ext) <= 3 and not name.startswith("BTCH")


def timed(command, out):
    shutil.rmtree(out, True)
    os.mkdir(out)
    started = time.perf_counter()
    run = subprocess.run(["/usr/bin/time", "-f", "%M"] + command + [out], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, env={"LC_ALL": "C.UTF-8", "PATH": os.environ["PATH"]})
    elapsed = time.perf_counter() - started
    if run.returncode != 0:
        sys.exit("%s failed: %s" % (command, run.stderr[-500:]))
    return elapsed, int(run.stderr.split()[-1])


def main():
    build, rounds = sys.argv[1], int(sys.argv[2])
    if not disk_images.TOOLS:
        print("  mkfs.fat and mtools are missing (scripts/install-deps installs them): skipped")
        return
    kelpview = os.path.join(build, "kelpview")
    with tempfile.TemporaryDirectory(prefix="kelp-image-bench-") as work:
        everything = os.path.join(work, "all")
        subprocess.run([os.path.join(build, "bench", "make_corpus"), everything], check=True,
                       stdout=subprocess.DEVNULL)
        loose = os.path.join(work, "loose")
        os.mkdir(loose)
        names = sorted(n for n in os.listdir(everything) if dos_name(n))
        size = 0
        for name in names:
            shutil.copy(os.path.join(everything, name), loose)
            size += os.path.getsize(os.path.join(loose, name))
        image = os.path.join(work, "GAME.HDI")
        with open(image, "wb") as f:
            f.write(disk_images.hdi_of_files([os.path.join(loose, n) for n in names],
                                             kilobytes=size // 1024 * 2 + 8192, directory="SET"))
        roads = {"loose": [kelpview, "-c", os.path.join(loose, "*.*")],
                 "image": [kelpview, "-c", image + "\\SET\\*.*"]}
        times = {road: [] for road in roads}
        peak = {road: 0 for road in roads}
        for _ in range(rounds):
            for road, command in roads.items():
                elapsed, memory = timed(command, os.path.join(work, "out-" + road))
                times[road].append(elapsed)
                peak[road] = max(peak[road], memory)
        same = subprocess.run(["diff", "-r", os.path.join(work, "out-loose"),
                               os.path.join(work, "out-image")], stdout=subprocess.DEVNULL).returncode == 0
        print("  %d files, %.1f MB, in an HDI image of %.1f MB" % (len(names), size / 1e6,
                                                                  os.path.getsize(image) / 1e6))
        for road in roads:
            print("  %-6s median %.3f s   peak memory %5.1f MB" % (road, statistics.median(times[road]),
                                                                   peak[road] / 1024))
        print("  image / loose: %.2f" % (statistics.median(times["image"]) / statistics.median(times["loose"])))
        print("  the same BMP files: %s" % ("yes" if same else "NO"))


if __name__ == "__main__":
    main()
