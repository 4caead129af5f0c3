"""Many small files, with and without inotify: COUNT (20,000) small DGT pictures converted by
kelpview -c into an empty directory, once with inotify keeping the output directory's listing
and once with inotify refused (inotify_init1 failing with EMFILE, as when the user's limit is
reached), where the listing is kept by the run itself.

    /usr/bin/python3 bench/many_files.py BUILD_DIR [ROUNDS] [COUNT]

Both roads run with the tests' preloaded library (BUILD_DIR/shims/kelpshim.so), which refuses
inotify on the second road only, so both pay for it alike. The roads run in interleaved rounds
whose order turns each round; each run gets its empty output directory before its clock starts.
Prints the median wall and processor time of each road and their ratio, which is to stay at
most 2; checks that both roads write the same files. A refused run that takes five times the
bound is stopped (a listing read again for every file would take minutes) and reported so.
"""
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
from pictures import dgt  # noqa: E402  (the tests' DGT builder)

BOUND = 2.0


def run_child(argv, env, limit=None):
    """Wall seconds and processor seconds of one child, which must end with status 0; None when
    it is still running after limit seconds (it is then stopped)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    while limit is not None:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid:
            break
        if time.perf_counter() - start > limit:
            child.kill()
            child.wait()
            return None
        time.sleep(0.01)
    else:
        _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s ended with status %d" % (argv[0], os.waitstatus_to_exitcode(status)))
    return wall, usage.ru_utime + usage.ru_stime


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
    kelpview = os.path.join(build, "kelpview")
    shim = os.path.join(build, "shims", "kelpshim.so")
    if not os.path.isfile(shim):
        print("  the preloaded test library is missing (%s): no inotify-refused road" % shim)
        return
    work = tempfile.mkdtemp(prefix="kelp-many-")
    try:
        src = os.path.join(work, "pictures")
        os.mkdir(src)
        pictures = [dgt(4, 4, seed=seed) for seed in range(251)]
        for i in range(count):
            with open(os.path.join(src, "P%05d.DGT" % i), "wb") as f:
                f.write(pictures[i % 251])
        base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        base.update({"LD_PRELOAD": shim, "LC_ALL": "C.UTF-8"})
        roads = {"inotify": dict(base),
                 "inotify refused": dict(base, KELP_SHIM_NO_INOTIFY="1")}
        argv = lambda out: [kelpview, "-c", os.path.join(src, "*.DGT"), out]

        # One run of each kept: both roads write the same files.
        kept = {}
        first = {}
        for road, env in roads.items():
            kept[road] = os.path.join(work, "kept-" + road.replace(" ", "-"))
            os.mkdir(kept[road])
            limit = max(5.0, 5 * BOUND * first["inotify"][0]) if first else None
            first[road] = run_child(argv(kept[road]), env, limit)
            if first[road] is None:
                print("%d DGT pictures: with inotify %.1f ms wall; with inotify refused still "
                      "running after %.1f s, stopped: over %.0f times as long, OVER the bound "
                      "of %.0f" % (count, first["inotify"][0] * 1000, limit,
                                   limit / first["inotify"][0], BOUND))
                return
        names = sorted(os.listdir(kept["inotify"]))
        if len(names) != count:
            sys.exit("kelpview wrote %d files of %d" % (len(names), count))
        if sorted(os.listdir(kept["inotify refused"])) != names:
            sys.exit("the two roads name different files")
        _, mismatch, errors = filecmp.cmpfiles(kept["inotify"], kept["inotify refused"], names,
                                               shallow=False)
        if mismatch or errors:
            sys.exit("the two roads wrote different files: %s" % (mismatch + errors)[:10])
        for directory in kept.values():
            shutil.rmtree(directory)

        wall = {road: [] for road in roads}
        cpu = {road: [] for road in roads}
        order = list(roads)
        for r in range(rounds):
            for k in range(len(order)):
                road = order[(r + k) % len(order)]
                out = os.path.join(work, "round")
                os.mkdir(out)
                w, c = run_child(argv(out), roads[road])
                wall[road].append(w)
                cpu[road].append(c)
                shutil.rmtree(out)
        print("%d DGT pictures, %d BMP files written the same on both roads; median of %d "
              "interleaved rounds:" % (count, count, rounds))
        for road in order:
            print("  %-16s %8.1f ms wall  %8.1f ms processor" % (
                road, statistics.median(wall[road]) * 1000, statistics.median(cpu[road]) * 1000))
        ratio = statistics.median(wall["inotify refused"]) / statistics.median(wall["inotify"])
        print("  refused / inotify: %.3f  (%s the bound of %.0f)" % (
            ratio, "within" if ratio <= BOUND else "OVER", BOUND))
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
