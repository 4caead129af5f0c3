"""PNG output against BMP output: kelpview -c and kelpview --png -c on two picture sets.

    /usr/bin/python3 bench/png_vs_bmp.py BUILD_DIR [ROUNDS]

The sets: the whole-program benchmark's (the sample set and bench/make_corpus, whose pixels are
noisy ramps), and ten copies of the sample set (drawn pictures) converted with --recursive.
Each set is converted once each way and every PNG file checked to hold its BMP file's size,
palette and pixels (opened with Pillow); then the two are timed in interleaved rounds whose
order turns each round, each into an empty directory made before its clock starts. Prints the
median wall and processor time of each, the ratio of PNG to BMP (the goal: within 2x), and the
total size of each output with the ratio of the sizes, for all frames and for the sheets' frames.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from whole_program import run_child  # noqa: E402


def files_in(directory):
    """Every file below directory, by its path relative to it."""
    return sorted(os.path.relpath(os.path.join(root, n), directory)
                  for root, _, names in os.walk(directory) for n in names)


def sizes(directory, names):
    return sum(os.path.getsize(os.path.join(directory, n)) for n in names)


def check_same_pictures(bmp_dir, png_dir):
    """Every BMP file has a PNG file of its name with the same size, palette and pixels."""
    bmps, pngs = files_in(bmp_dir), files_in(png_dir)
    if [n[:-4] for n in bmps] != [n[:-4] for n in pngs] or not all(n.endswith(".png") for n in pngs):
        sys.exit("the two runs name different files")
    for name in bmps:
        with Image.open(os.path.join(bmp_dir, name)) as b, \
                Image.open(os.path.join(png_dir, name[:-4] + ".png")) as p:
            if (p.format, p.mode, p.size) != ("PNG", "P", b.size) or p.tobytes() != b.tobytes() \
                    or p.getpalette() != b.getpalette():
                sys.exit("%s: the PNG file is not the BMP file's picture" % name)
    return bmps


def compare(label, work, commands, rounds, sheet_frame):
    """Both commands into empty directories: the check, the interleaved rounds, the sizes.
    sheet_frame tells the BMP files of sheet frames from those of single pictures."""
    outputs = {}
    for name, command in commands.items():
        outputs[name] = os.path.join(work, name)
        os.mkdir(outputs[name])
        run_child(command(outputs[name]))
    bmps = check_same_pictures(outputs["BMP"], outputs["PNG"])
    print("%s: %d frames, each as BMP and as PNG: the same size, colours and pixels (Pillow)"
          % (label, len(bmps)))

    wall = {n: [] for n in commands}
    cpu = {n: [] for n in commands}
    names = list(commands)
    for r in range(rounds):
        for k in range(len(names)):
            name = names[(r + k) % len(names)]
            out = os.path.join(work, "round")
            os.mkdir(out)
            w, c = run_child(commands[name](out))
            wall[name].append(w)
            cpu[name].append(c)
            shutil.rmtree(out)
    print("  median of %d interleaved rounds:" % rounds)
    for name in names:
        print("    %-4s %8.1f ms wall  %8.1f ms processor" % (
            name, statistics.median(wall[name]) * 1000, statistics.median(cpu[name]) * 1000))
    print("    PNG / BMP: %.2f wall, %.2f processor  (goal: within 2)" % (
        statistics.median(wall["PNG"]) / statistics.median(wall["BMP"]),
        statistics.median(cpu["PNG"]) / statistics.median(cpu["BMP"])))
    print("  total size:")
    for group_label, group in (("all frames", bmps), ("sheet frames", [n for n in bmps if sheet_frame(n)])):
        bmp = sizes(outputs["BMP"], group)
        png = sizes(outputs["PNG"], [n[:-4] + ".png" for n in group])
        print("    %-12s %5d files: BMP %7.2f MB, PNG %7.2f MB; PNG / BMP %.3f (%.1f times smaller)"
              % (group_label, len(group), bmp / 1e6, png / 1e6, png / bmp, bmp / png))
    for out in outputs.values():
        shutil.rmtree(out)


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    kelpview = os.path.join(build, "kelpview")
    make_samples = os.path.join(build, "make_samples")
    work = tempfile.mkdtemp(prefix="kelp-png-bench-")
    try:
        # The benchmark set: its pixels are noisy ramps, every pixel three bits of noise, which
        # deflate can only partly squeeze; the worst case for PNG output.
        src = os.path.join(work, "pictures")
        subprocess.run([make_samples, src], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([os.path.join(build, "bench", "make_corpus"), src], check=True,
                       stdout=subprocess.DEVNULL)
        pattern = os.path.join(src, "*.*")
        pictures = {os.path.splitext(n)[0].upper() for n in os.listdir(src)
                    if os.path.splitext(n)[1].upper() in (".DGT", ".SPP")}
        compare("benchmark set (%d files)" % len(os.listdir(src)), work,
                {"BMP": lambda out: [kelpview, "-c", pattern, out],
                 "PNG": lambda out: [kelpview, "--png", "-c", pattern, out]},
                rounds, lambda n: n[:-4].upper() not in pictures)
        shutil.rmtree(src)

        # Drawn pictures: ten copies of the sample set (flat colours, lines, text, ramps, as
        # sprites have), each in a directory of its own, converted with --recursive.
        src = os.path.join(work, "drawn")
        for i in range(10):
            subprocess.run([make_samples, os.path.join(src, "set%d" % i)], check=True,
                           stdout=subprocess.DEVNULL)
        pictures = {os.path.splitext(n)[0].upper() for n in os.listdir(os.path.join(src, "set0"))
                    if os.path.splitext(n)[1].upper() in (".DGT", ".SPP")}
        compare("the sample set ten times over (--recursive)", work,
                {"BMP": lambda out: [kelpview, "--recursive", "-c", src, out],
                 "PNG": lambda out: [kelpview, "--recursive", "--png", "-c", src, out]},
                rounds, lambda n: os.path.basename(n)[:-4].upper() not in pictures)
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
