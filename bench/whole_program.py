"""Whole-program benchmark: kelpview -c against a Pillow script and against a plain copy.

    /usr/bin/python3 bench/whole_program.py BUILD_DIR [ROUNDS]

Generates a picture set (the sample set: one sheet of every name kelpview knows; and the bulk
set of bench/make_corpus), then
  1. converts it once with kelpview and once with bench/pillow_convert.py and compares every
     BMP file of the two, opened with Pillow: names, sizes, palette indexes and colour tables;
  2. runs, in interleaved rounds whose order turns each round, (a) kelpview -c, (b) the Pillow
     script, (c) cp -r of kelpview's output into an empty directory: the bare cost of writing the
     same files, (d) bench/plain_io, which reads the picture set and writes files of the same
     names and sizes with plain read and write calls: the floor of any converter that passes the
     bytes through its own memory; (e) bench/plain_io --safe, the same with each file written as
     kelpview writes a BMP file, unnamed and linked into place once complete: the bare cost of
     that safe write; (f) kelpview -c over its own earlier output, where each new file replaces
     an older one of its name (linked under a temporary name and renamed over it). Each run gets
     its output directory (empty, or for (f) a copy of kelpview's output) made before its clock
     starts.
With KELPVIEW_OTHER=path another kelpview binary runs in the same rounds, into an empty
directory and over older files. Prints the median wall
and processor time of each, the ratios, and the peak resident memory of
each (one more run of each under /usr/bin/time).
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
import kelp  # noqa: E402  (the BMP header reader of the tests)


def run_child(argv):
    """Wall seconds and processor seconds of one child."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s ended with status %d" % (argv[0], os.waitstatus_to_exitcode(status)))
    return wall, usage.ru_utime + usage.ru_stime


def peak_rss(argv, work):
    """Peak resident memory in KB of one run, from /usr/bin/time, or None without it.

    Not from this process's wait4: Linux carries the high-water mark of the forked copy of this
    Python process across the exec, so every child would show at least this process's size.
    """
    if not os.access("/usr/bin/time", os.X_OK):
        return None
    report = os.path.join(work, "rss")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    with open(report) as f:
        return int(f.read().split()[-1])


def compare_outputs(kelp_dir, pillow_dir):
    """Checks the two outputs hold the same pictures; returns a line that says how they differ."""
    kelp_names, pillow_names = sorted(os.listdir(kelp_dir)), sorted(os.listdir(pillow_dir))
    if kelp_names != pillow_names:
        sys.exit("the two outputs name different files: %s"
                 % sorted(set(kelp_names).symmetric_difference(pillow_names))[:10])
    identical, differing = 0, {}
    for name in kelp_names:
        a, b = os.path.join(kelp_dir, name), os.path.join(pillow_dir, name)
        with open(a, "rb") as f, open(b, "rb") as g:
            data_a, data_b = f.read(), g.read()
        if data_a == data_b:
            identical += 1
            continue
        with Image.open(a) as x, Image.open(b) as y:
            if x.mode != "P" or y.mode != "P" or x.size != y.size:
                sys.exit("%s: %s %s against %s %s" % (name, x.mode, x.size, y.mode, y.size))
            if x.tobytes() != y.tobytes():
                sys.exit("%s: the palette indexes differ" % name)
            px, py = x.getpalette(), y.getpalette()
            if px != py:
                sys.exit("%s: the colour tables differ" % name)
        fa, fb = kelp.bmp_header(data_a), kelp.bmp_header(data_b)
        for field in fa:
            if fa[field] != fb[field]:
                key = "%s %s/%s" % (field, fa[field], fb[field])
                differing[key] = differing.get(key, 0) + 1
    text = "%d files: %d byte for byte the same; pixels and colour tables the same in all" % (
        len(kelp_names), identical)
    if differing:
        text += "\n  header fields that differ (kelpview/Pillow: files):\n    " + "\n    ".join(
            "%s: %d" % item for item in sorted(differing.items()))
    return text


def megabytes(directory):
    return sum(os.path.getsize(os.path.join(directory, n)) for n in os.listdir(directory)) / 1e6


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    kelpview = os.path.join(build, "kelpview")
    work = tempfile.mkdtemp(prefix="kelp-bench-")
    try:
        src = os.path.join(work, "pictures")
        subprocess.run([os.path.join(build, "make_samples"), src], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([os.path.join(build, "bench", "make_corpus"), src], check=True)
        kelp_out, pillow_out = os.path.join(work, "kelpview"), os.path.join(work, "pillow")
        os.mkdir(kelp_out)
        os.mkdir(pillow_out)
        commands = {
            "kelpview": lambda out: [kelpview, "-c", os.path.join(src, "*.*"), out],
            "Pillow": lambda out: [sys.executable, os.path.join(HERE, "pillow_convert.py"), src, out],
            "raw copy": lambda out: ["cp", "-r", kelp_out + "/.", out],
            "plain I/O": lambda out: [os.path.join(build, "bench", "plain_io"), src, listing, out],
            "safe I/O": lambda out: [os.path.join(build, "bench", "plain_io"), "--safe", src,
                                     listing, out],
            "over older": lambda out: [kelpview, "-c", os.path.join(src, "*.*"), out],
        }
        # Commands whose output directory holds kelpview's output already.
        over_older = {"over older"}
        # Another kelpview binary (an earlier build, say) timed in the same rounds.
        other = os.environ.get("KELPVIEW_OTHER")
        if other:
            commands["other"] = lambda out: [os.path.abspath(other), "-c", os.path.join(src, "*.*"), out]
            commands["other over"] = commands["other"]
            over_older.add("other over")
        listing = os.path.join(work, "bmp-files")
        run_child(commands["kelpview"](kelp_out))
        run_child(commands["Pillow"](pillow_out))
        with open(listing, "w") as f:
            for name in sorted(os.listdir(kelp_out)):
                f.write("%s %d\n" % (name, os.path.getsize(os.path.join(kelp_out, name))))
        inputs = len(os.listdir(src))
        print("picture set: %d files, %.1f MB; output: %d BMP files, %.1f MB" % (
            inputs, megabytes(src), len(os.listdir(kelp_out)), megabytes(kelp_out)))
        print("kelpview against Pillow: " + compare_outputs(kelp_out, pillow_out))

        names = list(commands)
        wall = {n: [] for n in names}
        cpu = {n: [] for n in names}
        for r in range(rounds):
            for k in range(len(names)):
                name = names[(r + k) % len(names)]
                out = os.path.join(work, "round")
                if name in over_older:
                    shutil.copytree(kelp_out, out)
                else:
                    os.mkdir(out)
                w, c = run_child(commands[name](out))
                wall[name].append(w)
                cpu[name].append(c)
                shutil.rmtree(out)
        rss = {}
        for name in names:
            out = os.path.join(work, "round")
            if name in over_older:
                shutil.copytree(kelp_out, out)
            else:
                os.mkdir(out)
            rss[name] = peak_rss(commands[name](out), work)
            shutil.rmtree(out)
        print("median of %d interleaved rounds:" % rounds)
        for name in names:
            print("  %-9s %8.1f ms wall  %8.1f ms processor  peak RSS %s" % (
                name, statistics.median(wall[name]) * 1000, statistics.median(cpu[name]) * 1000,
                "%d KB" % rss[name] if rss[name] else "(no /usr/bin/time)"))
        k, p, c = (statistics.median(wall[n]) for n in names[:3])
        print("  kelpview / Pillow:   %.3f  (Pillow takes %.1f times as long)" % (k / p, p / k))
        print("  kelpview / raw copy: %.3f" % (k / c))
        print("  kelpview / plain I/O: %.3f  (reading the set and writing the files, nothing else)"
              % (k / statistics.median(wall["plain I/O"])))
        print("  safe I/O / plain I/O: %.3f  (each file unnamed and linked into place against a plain"
              " open, write and close)" % (statistics.median(wall["safe I/O"])
                                          / statistics.median(wall["plain I/O"])))
        print("  over older / kelpview: %.3f  (each file replacing an older one of its name)"
              % (statistics.median(wall["over older"]) / k))
        if other:
            print("  other / kelpview:    %.3f  (other: %s)" % (statistics.median(wall["other"]) / k, other))
            print("  other over older / over older: %.3f" % (statistics.median(wall["other over"])
                                                         / statistics.median(wall["over older"])))
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
