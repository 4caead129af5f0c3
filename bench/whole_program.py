"""Whole-program benchmark: kelpview -c against a Pillow script, a plain copy and the bare I/O.

    /usr/bin/python3 bench/whole_program.py BUILD_DIR [ROUNDS]

Two picture sets: the benchmark set (the sample set, one sheet of every name kelpview knows, and
the bulk set of bench/make_corpus) and one picture of 8000 x 4000 pixels (a 32 MB DGT, about the
largest file expanded memory holds). For each set it
  1. converts it once with kelpview and once with bench/pillow_convert.py and compares every
     BMP file of the two, opened with Pillow: names, sizes, palette indexes and colour tables;
  2. runs, in interleaved rounds whose order turns each round, (a) kelpview -c, (b) the Pillow
     script, (c) cp -r of kelpview's output into an empty directory: the bare cost of writing the
     same files, (d) bench/plain_io, which reads the picture set and writes files of the same
     names and sizes with plain read and write calls: the floor of any converter that passes the
     bytes through its own memory; (e) bench/plain_io --safe, the same with each file written as
     kelpview writes a BMP file, unnamed and linked into place once complete: the bare cost of
     that safe write; on the benchmark set also (f) kelpview -c over its own earlier output, where
     each new file replaces an older one of its name (linked under a temporary name and renamed
     over it). Each run gets its output directory (empty, or for (f) a copy of kelpview's output)
     made before its clock starts;
  3. runs each once more under /usr/bin/time for its peak resident memory, and once under
     strace -c -f for its system calls per BMP file (the same command on an empty set taken off,
     so that start-up is not charged to the files).
It prints the median wall and processor time of each, the ratios, and the goals: kelpview at
most 1.25 times cp -r, at least 5 times faster than Pillow, at most 8 MB of peak memory; where a
goal asks for less time than writing the same files safely takes, it says so.
With KELPVIEW_OTHER=path another kelpview binary runs in the same rounds, into an empty
directory and over older files.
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

# The goals the benchmark is read against.
GOAL_COPY = 1.25      # kelpview / cp -r, at most
GOAL_PILLOW = 5.0     # Pillow / kelpview, at least
GOAL_MEMORY_MB = 8.0  # peak resident memory, at most


def run_child(argv):
    """Wall seconds and processor seconds of one child."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s ended with status %d" % (" ".join(argv), os.waitstatus_to_exitcode(status)))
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
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report) as f:
        return int(f.read().split()[-1])


def system_calls(argv, work):
    """Every system call of one run and its children (strace -c -f), or None without strace.
    The run's exit status does not matter: kelpview ends with 1 on an empty set."""
    if not shutil.which("strace"):
        return None
    summary = os.path.join(work, "strace")
    subprocess.run(["strace", "-c", "-f", "-o", summary] + argv, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(summary) as f:
        for line in f:
            fields = line.split()
            if fields and fields[-1] == "total":
                return int(fields[3])
    return None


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


def big_picture(directory, width=8000, height=4000):
    """One DGT picture of width x height: a palette, then rows of a ramp that starts one step
    further each row, so that a row taken from the wrong place shows."""
    os.mkdir(directory)
    palette = bytes((i * 37 + 11) & 0xFF for i in range(512))
    ramp = bytes((x * 3) & 0xFF for x in range(width + 256))
    with open(os.path.join(directory, "BIG.DGT"), "wb") as f:
        f.write(b"PP" + bytes([width >> 8, width & 0xFF, height >> 8, height & 0xFF]) + palette)
        for y in range(height):
            start = (y * 5) % 256
            f.write(ramp[start:start + width])


def measure(label, build, src, rounds, work, with_over_older):
    """Every command on one picture set: outputs compared, times, memory, system calls, goals."""
    kelpview = os.path.join(build, "kelpview")
    plain_io = os.path.join(build, "bench", "plain_io")
    pillow = os.path.join(HERE, "pillow_convert.py")
    kelp_out, pillow_out = os.path.join(work, "kelpview"), os.path.join(work, "pillow")
    listing = os.path.join(work, "bmp-files")
    # Each command as (picture set, its listing, its copy source) -> argv.
    commands = {
        "kelpview": lambda s, l, c, out: [kelpview, "-c", os.path.join(s, "*.*"), out],
        "Pillow": lambda s, l, c, out: [sys.executable, pillow, s, out],
        "raw copy": lambda s, l, c, out: ["cp", "-r", c + "/.", out],
        "plain I/O": lambda s, l, c, out: [plain_io, s, l, out],
        "safe I/O": lambda s, l, c, out: [plain_io, "--safe", s, l, out],
    }
    # Commands whose output directory holds kelpview's output already.
    over_older = set()
    if with_over_older:
        commands["over older"] = commands["kelpview"]
        over_older.add("over older")
    # Another kelpview binary (an earlier build, say) timed in the same rounds.
    other = os.environ.get("KELPVIEW_OTHER")
    if other:
        other = os.path.abspath(other)
        commands["other"] = lambda s, l, c, out: [other, "-c", os.path.join(s, "*.*"), out]
        if with_over_older:
            commands["other over"] = commands["other"]
            over_older.add("other over")

    for directory in (kelp_out, pillow_out):
        shutil.rmtree(directory, True)
        os.mkdir(directory)
    run_child(commands["kelpview"](src, listing, kelp_out, kelp_out))
    run_child(commands["Pillow"](src, listing, kelp_out, pillow_out))
    with open(listing, "w") as f:
        for name in sorted(os.listdir(kelp_out)):
            f.write("%s %d\n" % (name, os.path.getsize(os.path.join(kelp_out, name))))
    bmp_files = len(os.listdir(kelp_out))
    largest = max(os.path.getsize(os.path.join(src, n)) for n in os.listdir(src)) / 2 ** 20
    print("%s: %d files, %.1f MB (the largest %.1f MB); output: %d BMP files, %.1f MB" % (
        label, len(os.listdir(src)), megabytes(src), largest, bmp_files, megabytes(kelp_out)))
    print("kelpview against Pillow: " + compare_outputs(kelp_out, pillow_out))

    def argv(name, out):
        return commands[name](src, listing, kelp_out, out)

    def fresh_out(name):
        out = os.path.join(work, "round")
        shutil.rmtree(out, True)
        if name in over_older:
            shutil.copytree(kelp_out, out)
        else:
            os.mkdir(out)
        return out

    names = list(commands)
    wall = {n: [] for n in names}
    cpu = {n: [] for n in names}
    for r in range(rounds):
        for k in range(len(names)):
            name = names[(r + k) % len(names)]
            w, c = run_child(argv(name, fresh_out(name)))
            wall[name].append(w)
            cpu[name].append(c)
    rss = {name: peak_rss(argv(name, fresh_out(name)), work) for name in names}

    # System calls per BMP file: each command on an empty set (an empty listing, an empty
    # directory to copy) taken off its count on this one.
    empty = os.path.join(work, "empty")
    shutil.rmtree(empty, True)
    os.mkdir(empty)
    empty_listing = os.path.join(work, "empty-list")
    open(empty_listing, "w").close()
    calls = {}
    for name in names:
        total = system_calls(argv(name, fresh_out(name)), work)
        out = fresh_out(name)
        shutil.rmtree(out)
        os.mkdir(out)
        base = system_calls(commands[name](empty, empty_listing, empty, out), work)
        calls[name] = None if total is None or base is None else (total - base) / bmp_files
    shutil.rmtree(os.path.join(work, "round"), True)

    median = {n: statistics.median(wall[n]) for n in names}
    print("median of %d interleaved rounds:" % rounds)
    for name in names:
        print("  %-10s %8.1f ms wall  %8.1f ms processor  peak RSS %-9s %s" % (
            name, median[name] * 1000, statistics.median(cpu[name]) * 1000,
            "%d KB" % rss[name] if rss[name] else "(no time)",
            "%6.1f system calls a BMP file" % calls[name] if calls[name] is not None else "(no strace)"))
    k, p, c = median["kelpview"], median["Pillow"], median["raw copy"]
    print("  kelpview / Pillow:    %.3f  (Pillow takes %.1f times as long)" % (k / p, p / k))
    print("  kelpview / raw copy:  %.3f" % (k / c))
    print("  kelpview / plain I/O: %.3f  (reading the set and writing the files, nothing else)"
          % (k / median["plain I/O"]))
    print("  kelpview / safe I/O:  %.3f  (the same files written unnamed and linked into place)"
          % (k / median["safe I/O"]))
    print("  safe I/O / plain I/O: %.3f  (each file unnamed and linked into place against a plain"
          " open, write and close)" % (median["safe I/O"] / median["plain I/O"]))
    if with_over_older:
        print("  over older / kelpview: %.3f  (each file replacing an older one of its name)"
              % (median["over older"] / k))
    if other:
        print("  other / kelpview:     %.3f  (other: %s)" % (median["other"] / k, other))
        if with_over_older:
            print("  other over older / over older: %.3f" % (median["other over"] / median["over older"]))

    def verdict(held):
        return "met" if held else "NOT met"

    print("  goals:")
    print("    kelpview at most %.2f times cp -r:    %.2f, %s" % (GOAL_COPY, k / c, verdict(k / c <= GOAL_COPY)))
    print("    at least %.0f times faster than Pillow: %.2f, %s" % (GOAL_PILLOW, p / k, verdict(p / k >= GOAL_PILLOW)))
    if p / GOAL_PILLOW < median["safe I/O"]:
        print("      (Pillow / %.0f is %.1f ms, less than safe I/O's %.1f ms: no converter that reads"
              " the set and writes its files whole under no name can meet it here)"
              % (GOAL_PILLOW, p / GOAL_PILLOW * 1000, median["safe I/O"] * 1000))
    if rss["kelpview"]:
        memory = rss["kelpview"] / 1024
        print("    peak memory at most %.0f MB:           %.1f MB, %s" % (
            GOAL_MEMORY_MB, memory, verdict(memory <= GOAL_MEMORY_MB)))
        if largest > GOAL_MEMORY_MB:
            print("      (expanded memory holds each picture whole while it is converted: the largest"
                  " here is %.1f MB)" % largest)
    print()


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    work = tempfile.mkdtemp(prefix="kelp-bench-")
    try:
        src = os.path.join(work, "pictures")
        subprocess.run([os.path.join(build, "make_samples"), src], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([os.path.join(build, "bench", "make_corpus"), src], check=True)
        measure("benchmark set", build, src, rounds, work, True)
        big = os.path.join(work, "big")
        big_picture(big)
        measure("one 8000 x 4000 picture", build, big, rounds, work, False)
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
