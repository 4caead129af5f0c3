"""Processor time that kelpview takes while a shown picture waits for a key.

Runs the real binary in a window under a private Xvfb and reads its user and system time from
/proc over a few seconds of the key wait. Usage:
    KELPVIEW=build/kelpview /usr/bin/python3 bench/viewer_idle_cpu.py [seconds]
"""
import os
import random
import shutil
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
    finally:
        if viewer:
            viewer.kill()
        display.stop()
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
