"""The viewer end to end: the real binary in a real window under Xvfb, keys sent with xdotool,
the window's pixels read back with a screenshot."""
import ctypes
import io
import os
import random
import shutil
import signal
import struct
import subprocess
import threading
import time
import unittest

from PIL import Image, ImageChops

import kelp
import pictures
import test_sheets

TOOLS = ("Xvfb", "xdotool", "import")
SCREEN = (1600, 1200)          # room for the window at twice the screen's size
BEL = b"\x07"

# The sheet that has eleven frames back to back (their sizes, in file order), and where each is
# placed on the 640 x 480 screen.
SATCHA0_FRAMES = [(width, height) for width, height, _ in test_sheets.LAYOUTS["satcha0"][0]]


def placement(width, height):
    """Top-left corner of a centred picture on the screen."""
    return max(0, 320 - width // 2), max(0, 224 - height // 2)


def palette_entries(rng):
    """256 random 15-bit big-endian entries, bit 15 set at random (it is ignored), entry 0 not black."""
    entries = bytearray()
    for i in range(256):
        value = rng.randrange(0x10000)
        if i == 0:
            value = (5 << 10) | (17 << 5) | 26
        entries += struct.pack(">H", value)
    return bytes(entries)


def expected_screen(colours, width, height, pixels):
    """The 640 x 480 screen with one picture centred on colour 0, as RGB; colours are the
    palette's red, green and blue values in turn."""
    screen = Image.new("P", (640, 480), 0)
    screen.putpalette(colours)
    if width and height:
        picture = Image.frombytes("P", (width, height), bytes(pixels))
        picture.putpalette(colours)
        screen.paste(picture, placement(width, height))
    return screen.convert("RGB")


def in_window(screen, size):
    """The screen as the window shows it: the largest whole scale that fits, centred on black."""
    scale = max(1, min(size[0] // 640, size[1] // 480))
    scaled = screen.resize((640 * scale, 480 * scale), Image.NEAREST)
    window = Image.new("RGB", size, (0, 0, 0))
    window.paste(scaled, ((size[0] - scaled.width) // 2, (size[1] - scaled.height) // 2))
    return window


def mismatches(a, b):
    """Pixels that differ between two RGB images of one size."""
    difference = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v else 0)
    return difference.histogram()[255]


def window_env(extra):
    """The environment of a run that may reach a display server. Under the sanitizers the
    leak check at exit is left out: the X, D-Bus and GL libraries keep memory until the end."""
    if "DISPLAY" not in extra:
        return kelp.host_env(extra)
    options = [o for o in os.environ.get("ASAN_OPTIONS", "").split(":") if o]
    return kelp.host_env(dict(extra, ASAN_OPTIONS=":".join(options + ["detect_leaks=0"])))


def viewer_linked():
    """Whether the binary carries the window presenter, which names the SDL2 library it loads
    when a window opens (a converter-only build names none)."""
    try:
        with open(kelp.KELPVIEW, "rb") as binary:
            return b"libSDL2" in binary.read()
    except OSError:
        return False


class XDisplay:
    """A private Xvfb server, started on the first free display number."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as f:
            while not number.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip().isdigit():
            self.stop()
            raise unittest.SkipTest("Xvfb did not start")
        self.name = ":" + number.strip().decode()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class OnDisplay:
    """Class setup of tests that open windows: skipped on a build without the window presenter,
    else given a private X display (cls.display) for the class's run."""
    display = None
    skip_reason = "converter-only build"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not viewer_linked():
            raise unittest.SkipTest(cls.skip_reason)
        cls.display = XDisplay()

    @classmethod
    def tearDownClass(cls):
        if cls.display:
            cls.display.stop()
        super().tearDownClass()


def visible_windows(display, settle=0):
    """The kelpview windows shown on the named display, once the server has had `settle`
    seconds to drop those of a client that is gone."""
    deadline = time.monotonic() + settle
    while True:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^kelpview$"],
                               env=dict(os.environ, DISPLAY=display),
                               capture_output=True, timeout=30).stdout.split()
        if not found or time.monotonic() >= deadline:
            return found
        time.sleep(0.1)


def send_close(display, window):
    """Asks the window to close, as a window manager's close button does."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(display.encode())
    assert dpy, "cannot open " + display
    event = XEvent()
    event.xclient.type = 33                     # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


class Viewer:
    """One run of kelpview on the X display, its standard output collected as it comes."""

    def __init__(self, args, cwd, display):
        self.display = display
        env = window_env({"DISPLAY": display})
        self.proc = subprocess.Popen([kelp.KELPVIEW] + list(args), cwd=cwd, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        self.output = bytearray()
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.window = None

    def _read(self):
        while True:
            chunk = self.proc.stdout.read1(4096)
            with self.changed:
                if not chunk:
                    self.changed.notify_all()
                    return
                self.output += chunk
                self.changed.notify_all()

    def wait_for_bells(self, count, after="", timeout=30):
        """Waits until the count-th key wait has begun (each rings the bell first)."""
        with self.changed:
            ok = self.changed.wait_for(lambda: self.output.count(BEL) >= count, timeout)
        assert ok, "key wait %d not reached %s; output %r" % (count, after, bytes(self.output[-200:]))

    def xdo(self, *args, timeout=30):
        return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, timeout=timeout)

    def find_window(self):
        found = self.xdo("search", "--sync", "--onlyvisible", "--name", "^kelpview$")
        ids = found.stdout.split()
        assert ids, "no kelpview window"
        self.window = int(ids[0])
        return self.window

    def size(self):
        geometry = self.xdo("getwindowgeometry", "--shell", str(self.window)).stdout.decode()
        fields = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        return int(fields["WIDTH"]), int(fields["HEIGHT"])

    def screenshot(self):
        shot = subprocess.run(["import", "-window", str(self.window), "png:-"],
                              env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, timeout=30, check=True).stdout
        with Image.open(io.BytesIO(shot)) as im:
            return im.convert("RGB")

    def shows(self, expected, timeout=10):
        """Screenshots until the window shows the expected screen; returns (compared, mismatches)."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screenshot()
            wanted = in_window(expected, shot.size)
            bad = mismatches(shot, wanted)
            if bad == 0 or time.monotonic() > deadline:
                return shot.width * shot.height, bad
            time.sleep(0.1)

    def key(self, name):
        self.xdo("windowfocus", "--sync", str(self.window))
        self.xdo("key", "--clearmodifiers", name)

    def finish(self, timeout=30):
        """Waits for the end of the run; returns (stdout, exit status)."""
        status = self.proc.wait(timeout=timeout)
        self.reader.join(timeout)
        return bytes(self.output), status

    def kill(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        self.proc.stdout.close()


@unittest.skipUnless(all(shutil.which(tool) for tool in TOOLS), "Xvfb, xdotool or ImageMagick missing")
class WindowTest(OnDisplay, kelp.ScratchTest):

    def setUp(self):
        super().setUp()
        rng = random.Random(0x5A7C4A0)
        self.entries = palette_entries(rng)
        # The screen's colours: each 5-bit component c as c * 255 / 31.
        self.colours = kelp.rgb_from_entries(self.entries)
        self.frames = []
        data = bytearray()
        for width, height in SATCHA0_FRAMES:
            pixels = bytes(rng.randrange(256) for _ in range(width * height))
            self.frames.append((width, height, pixels))
            data += pixels
        self.write("SATCHA0.SPR", bytes(data))
        self.write("satcha.pal", self.entries)
        os.makedirs(self.path("OUT"))

    def start(self, *args):
        viewer = Viewer(args, self.dir, self.display.name)
        self.addCleanup(viewer.kill)
        return viewer

    def screen_of(self, frame):
        return expected_screen(self.colours, *self.frames[frame])

    def converted(self, name):
        """The file that converter mode writes for the sheet, made in a directory of its own."""
        other = self.path("converted")
        if not os.path.isdir(other):
            os.makedirs(os.path.join(other, "OUT"))
            shutil.copy(self.path("SATCHA0.SPR"), other)
            shutil.copy(self.path("satcha.pal"), other)
            _, status = kelp.run(["-c", "SATCHA0.SPR", "OUT"], cwd=other)
            self.assertEqual(status, 0)
        with open(os.path.join(other, "OUT", name), "rb") as f:
            return f.read()

    def assert_ended(self, viewer, ending):
        out, status = viewer.finish()
        self.assertEqual(status, 0)
        self.assertTrue(out.endswith(ending), out)
        with self.assertRaises(ProcessLookupError):
            os.killpg(viewer.proc.pid, 0)        # nothing of the run is left
        self.assertEqual(visible_windows(self.display.name), [])
        return out

    def test_frames_are_shown_centred_saved_on_s_and_escape_ends(self):
        viewer = self.start("SATCHA0.SPR", "OUT")
        viewer.wait_for_bells(1)
        viewer.find_window()
        # The window opens at the largest whole scale that fits the desktop.
        self.assertEqual(viewer.size(), (1280, 960))
        compared, bad = viewer.shows(self.screen_of(0))
        print("\nframe 0 (112 x 192) at scale 2: %d pixels compared, %d mismatches" % (compared, bad))
        self.assertEqual(bad, 0)

        # s and S save the frame on the screen and go straight on; other keys only go on.
        for frame, key in enumerate(["s", "S", "Return", "space"]):
            viewer.key(key)
            viewer.wait_for_bells(frame + 2)
        # A narrower frame after a wider one leaves nothing of the wider one around it.
        compared, bad = viewer.shows(self.screen_of(4))
        print("frame 4 (64 x 64) after 128 x 192: %d pixels compared, %d mismatches" % (compared, bad))
        self.assertEqual(bad, 0)

        viewer.key("Escape")
        out = self.assert_ended(viewer, kelp.MSG_INTERRUPTED)
        self.assertEqual(out.count(BEL), 5)
        self.assertEqual(sorted(os.listdir(self.path("OUT"))), ["SATCHA00.bmp", "SATCHA01.bmp"])
        for frame, name in enumerate(["SATCHA00.bmp", "SATCHA01.bmp"]):
            saved = self.read(os.path.join("OUT", name))
            self.assertEqual(saved, self.converted(name))
            size, pixels, palette = kelp.open_with_pil(self.path("OUT", name))
            width, height, source = self.frames[frame]
            self.assertEqual(size, (width, height))
            self.assertEqual(bytes(pixels), source)
            self.assertEqual(palette[:768], self.colours)

    def test_resized_window_keeps_whole_scales_and_the_picture_centred(self):
        rng = random.Random(7)
        width, height = 320, 200
        pixels = bytes(rng.randrange(256) for _ in range(width * height))
        self.write("PIC.DGT", pictures.dgt(width, height, pixel_bytes=pixels, palette=self.entries))
        viewer = self.start("PIC.DGT", "OUT")
        viewer.wait_for_bells(1)
        window = viewer.find_window()
        screen = expected_screen(self.colours, width, height, pixels)
        print()
        for size in [(1500, 1100), (700, 600), (640, 480)]:
            viewer.xdo("windowmove", str(window), "0", "0")
            viewer.xdo("windowsize", "--sync", str(window), str(size[0]), str(size[1]))
            self.assertEqual(viewer.size(), size)
            compared, bad = viewer.shows(screen)
            print("%d x %d picture in a %d x %d window: %d pixels compared, %d mismatches"
                  % (width, height, size[0], size[1], compared, bad))
            self.assertEqual(bad, 0, size)
        # Enter goes on without saving: the batch ends normally.
        viewer.key("Return")
        self.assert_ended(viewer, b"PIC.DGT" + BEL + b"\n\n")
        self.assertEqual(os.listdir(self.path("OUT")), [])

    def test_every_key_but_escape_and_s_goes_on(self):
        # Keys sent to the window, as xdotool names them; each goes on by one file without
        # saving, and only the Escape key ends the run.
        # The keypad's keys come first with Num Lock off (as the editing keys on them); the
        # last one has xdotool switch Num Lock on, after which it brings its digit as text.
        keys = ["KP_Up", "KP_Home", "KP_Next", "KP_Insert", "KP_Delete", "KP_Begin", "KP_Enter",
                "KP_Add", "KP_Divide", "F1", "F4", "F5", "F10", "F11", "F12", "Home", "End",
                "Prior", "Next", "Insert", "Delete", "Up", "Left", "alt+x", "alt+s",
                "alt+shift+s", "ctrl+s", "ctrl+alt+s", "alt+1", "Menu", "BackSpace", "Tab",
                "space", "KP_8"]
        for i in range(len(keys) + 1):
            self.write("K%03d.DGT" % i, pictures.dgt(8, 8, seed=i, palette=self.entries))
        viewer = self.start("K*.DGT", "OUT")
        viewer.wait_for_bells(1)
        viewer.find_window()
        for wait, key in enumerate(keys, start=2):
            viewer.key(key)
            viewer.wait_for_bells(wait, after=key)
        viewer.key("Escape")
        out = self.assert_ended(viewer, kelp.MSG_INTERRUPTED)
        shown = b"".join(b"K%03d.DGT" % i + BEL + b"\n" for i in range(len(keys)))
        self.assertEqual(out, kelp.BANNER + shown + b"K%03d.DGT" % len(keys) + BEL
                         + kelp.MSG_INTERRUPTED)
        self.assertEqual(os.listdir(self.path("OUT")), [])

    def test_closing_the_window_ends_the_run_as_escape(self):
        viewer = self.start("SATCHA0.SPR", "OUT")
        viewer.wait_for_bells(1)
        send_close(self.display.name, viewer.find_window())
        self.assert_ended(viewer, kelp.MSG_INTERRUPTED)
        self.assertEqual(os.listdir(self.path("OUT")), [])

    def test_key_wait_leaves_the_processor_idle(self):
        # A correctness bound, not a measurement: a busy wait would take the whole second.
        viewer = self.start("SATCHA0.SPR", "OUT")
        viewer.wait_for_bells(1)
        viewer.find_window()
        before = cpu_seconds(viewer.proc.pid)
        started = time.monotonic()
        time.sleep(2)
        used = cpu_seconds(viewer.proc.pid) - before
        share = used / (time.monotonic() - started)
        print("\nCPU during the key wait: %.1f%% of one core" % (100 * share))
        self.assertLess(share, 0.5)
        viewer.key("Escape")
        self.assert_ended(viewer, kelp.MSG_INTERRUPTED)

    def test_without_a_usable_display_the_run_converts(self):
        dead = ":%d" % (int(self.display.name[1:]) + 50)
        cases = [
            ("no display server named", {}, []),
            ("a display that does not answer", {"DISPLAY": dead}, []),
            ("a video driver that draws nowhere", {"DISPLAY": self.display.name,
                                                   "SDL_VIDEODRIVER": "dummy"}, []),
            ("converter mode asked for", {"DISPLAY": self.display.name}, ["-c"]),
        ]
        expected = ["SATCHA0%x.bmp" % i for i in range(11)]
        for label, extra, option in cases:
            with self.subTest(label):
                out_dir = self.path("OUT")
                shutil.rmtree(out_dir)
                os.makedirs(out_dir)
                out, status = kelp.run(option + ["SATCHA0.SPR", "OUT"], cwd=self.dir,
                                       env=window_env(extra), timeout=60)
                self.assertEqual(status, 0)
                self.assertNotIn(BEL, out)
                self.assertEqual(sorted(os.listdir(out_dir)), sorted(expected))
                self.assertEqual(self.read(os.path.join("OUT", "SATCHA00.bmp")),
                                 self.converted("SATCHA00.bmp"))

    def test_only_a_run_that_shows_frames_loads_the_window_library(self):
        # LD_DEBUG=libs reports every library the dynamic loader maps, dlopen's too.
        for option, loaded in (["-c"], False), (["-k"], True):
            with self.subTest(option[0]):
                shutil.rmtree(self.path("OUT"))
                os.makedirs(self.path("OUT"))
                _, err, status = kelp.run_full(
                    option + ["SATCHA0.SPR", "OUT"], self.dir,
                    env=window_env({"DISPLAY": self.display.name, "LD_DEBUG": "libs"}), timeout=60)
                self.assertEqual(status, 0)
                self.assertEqual(b"libSDL2" in err, loaded)
                self.assertEqual(len(os.listdir(self.path("OUT"))), 11 if option == ["-c"] else 0)


def cpu_seconds(pid):
    """User and system time a process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


if __name__ == "__main__":
    unittest.main()
