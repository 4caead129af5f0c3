"""The GDI window's own keys under wine's X11 driver: full screen (F11, Alt+Enter) and the
whole-factor zoom (+, -, 0, Ctrl with the wheel), none of which reaches the program."""
import os
import shutil
import subprocess
import time
import unittest

import kelp
from kelp import BANNER
from pictures import dgt
from test_windows import WindowsTest, find_window, start_xvfb

SCREEN = (1600, 1200)  # room for the window at twice the screen's size with its frame


@unittest.skipUnless(all(shutil.which(tool) for tool in ("Xvfb", "xdotool", "xwininfo")),
                     "Xvfb, xdotool and xwininfo are needed")
class WindowKeys(WindowsTest):

    def setUp(self):
        super().setUp()
        self.display = start_xvfb(self, "%dx%dx24" % SCREEN)
        self.env = kelp.host_env({"DISPLAY": self.display})
        self.write("PIC.DGT", dgt(320, 200))
        self.job = subprocess.Popen([kelp.KELPVIEW, "PIC.DGT", "OUT"], cwd=self.dir, env=self.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    start_new_session=True)
        self.addCleanup(lambda: self.job.poll() is None and self.job.kill())
        self.window = find_window("PIC.DGT - kelpview", self.env)

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + list(args), env=self.env, check=True)

    def key(self, name):
        self.xdotool("windowfocus", "--sync", self.window)
        self.xdotool("key", "--clearmodifiers", name)

    def ctrl_wheel(self, button):
        self.xdotool("windowfocus", "--sync", self.window)
        self.xdotool("mousemove", "--window", self.window, "100", "100")
        self.xdotool("keydown", "Control_L")
        self.xdotool("click", str(button))
        self.xdotool("keyup", "Control_L")

    def area(self):
        info = subprocess.run(["xwininfo", "-id", self.window], env=self.env, stdout=subprocess.PIPE,
                              check=True).stdout.decode()
        field = lambda name: int(info.split(name + ":")[1].split()[0])
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                field("Height"))

    def scale(self):
        """The whole factor the framed window shows the screen at (its frame adds less than
        40 pixels either way), 0 for none."""
        _, _, width, height = self.area()
        for scale in (1, 2, 3):
            if 640 * scale <= width < 640 * scale + 40 and 480 * scale <= height < 480 * scale + 40:
                return scale
        return 0

    def wait_for(self, what, wanted, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            got = what()
            if got == wanted or time.monotonic() > deadline:
                return got
            time.sleep(0.1)

    def test_zoom_and_full_screen_are_the_windows_own(self):
        self.assertEqual(self.wait_for(self.scale, 2), 2)
        steps = [("minus", 1), ("minus", 1), ("plus", 2), ("plus", 2), ("minus", 1), ("0", 2),
                 ("KP_Subtract", 1), ("KP_Add", 2), ("wheel towards", 1), ("wheel away", 2)]
        for key, scale in steps:
            if key.startswith("wheel"):
                self.ctrl_wheel(4 if key.endswith("away") else 5)
            else:
                self.key(key)
            self.assertEqual(self.wait_for(self.scale, scale), scale, key)
        windowed = self.area()
        for key in ["F11", "alt+Return"]:
            self.key(key)
            self.assertEqual(self.wait_for(self.area, (0, 0) + SCREEN), (0, 0) + SCREEN, key)
            self.key(key)
            self.assertEqual(self.wait_for(self.area, windowed), windowed, key)
        # The program saw none of them: the frame still waits, and its keys are as they were.
        self.assertIsNone(self.job.poll())
        self.assertEqual(os.listdir(self.path("OUT")), [])
        self.key("s")
        stdout, _ = self.job.communicate(timeout=60)
        self.assertEqual(self.job.returncode, 0)
        self.assertEqual(kelp.from_windows_console(stdout), BANNER + b"PIC.DGT\a\n\n")
        self.assertEqual(os.listdir(self.path("OUT")), ["PIC.bmp"])


if __name__ == "__main__":
    unittest.main()
