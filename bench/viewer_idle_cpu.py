"""Processor time that kelpview takes while a shown picture waits for a key, and the pace of a
-k slide show.

Runs the real binary in a window under a private Xvfb and reads its user and system time from
/proc over a few seconds of the key wait. Then shows 60 pictures with -k, each presented for at
least one refresh of the display, and reports the time, the processor time and the gaps between
the presents (which the presenter reports when KELPVIEW_TRACE_PRESENTS is set). Usage:
    KELPVIEW=build/kelpview /usr/bin/python3 bench/viewer_idle_cpu.py [seconds]
"""
import os
import random
import resource
import shutil
import statistics
import sys
import tempfile
import time

if "KELPVIEW" in os.environ and os.sep in os.environ["KELPVIEW"]:
    os.environ["KELPVIEW"] = os.path.abspath(os.environ["KELPVIEW"])   # the run changes directory
sys.path[:0] = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", d)
                for d in ("cli", "viewer")]

import pictures  # noqa: E402
import test_window  # noqa: E402


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 5.0
    display = test_window.XDisplay()
    work = tempfile.mkdtemp(prefix="kelp-bench-")
    viewer = None
    try:
        rng = random.Random(1)
        pixels = bytes(rng.randrange(256) for _ in range(320 * 200))
        entries = test_window.palette_entries(rng)
        with open(os.path.join(work, "PIC.DGT"), "wb") as f:
            f.write(pictures.dgt(320, 200, pixel_bytes=pixels, palette=entries))
        viewer = test_window.Viewer(["PIC.DGT"], work, display.name)
        viewer.wait_for_bells(1)
        viewer.find_window()
        time.sleep(0.5)
        before = test_window.cpu_seconds(viewer.proc.pid)
        started = time.monotonic()
        time.sleep(seconds)
        used = test_window.cpu_seconds(viewer.proc.pid) - before
        wall = time.monotonic() - started
        print("key wait: %.3f s of processor time over %.2f s (%.1f%% of one core)"
              % (used, wall, 100 * used / wall))
        viewer.key("Escape")
        viewer.finish()
        viewer.kill()
        viewer = None
        slide_show(display, work, entries, rng)
    finally:
        if viewer:
            viewer.kill()
        display.stop()
        shutil.rmtree(work, True)


def slide_show(display, work, entries, rng):
    count = 60
    for i in range(count):
        pixels = bytes(rng.randrange(256) for _ in range(64 * 48))
        with open(os.path.join(work, "K%03d.DGT" % i), "wb") as f:
            f.write(pictures.dgt(64, 48, pixel_bytes=pixels, palette=entries))
    trace = os.path.join(work, "presents.txt")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    viewer = test_window.Viewer(["-k", "K*.DGT"], work, display.name,
                                {"KELPVIEW_TRACE_PRESENTS": "1"}, stderr_path=trace)
    try:
        viewer.finish(timeout=120)
    finally:
        viewer.kill()
    wall = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    with open(trace, "rb") as f:
        shown = test_window.presents(f.read())
    gaps = [b[1] - a[1] for a, b in zip(shown, shown[1:]) if a[0] != b[0]]
    refresh = shown[0][2] if shown else 0
    print("-k over %d pictures: %d presented in %.2f s, %.2f s of processor time; gaps between "
          "frames %d-%d ms (median %d), refresh %d ms"
          % (count, len({p[3] for p in shown}), wall, used, min(gaps or [0]), max(gaps or [0]),
             statistics.median(gaps or [0]), refresh))


if __name__ == "__main__":
    main()
