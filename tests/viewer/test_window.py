"""The viewer end to end: the real binary in a real window under Xvfb, keys sent with xdotool,
the window's pixels read back with a screenshot, its title and place read with xdotool, xprop
and xwininfo; some cases under a real window manager (openbox)."""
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
import zlib

from PIL import Image, ImageChops

import kelp
import pictures
import test_sheets

TOOLS = ("Xvfb", "xdotool", "import")
WM_TOOLS = ("openbox", "wmctrl", "xprop", "xwininfo")
SCREEN = (1600, 1200)          # room for the window at twice the screen's size
BEL = b"\x07"
TITLE_PATTERN = "kelpview$"     # every title the window has ends with the program's name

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
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE_PATTERN],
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


def run_x(display, *command):
    return subprocess.run(list(command), env=dict(os.environ, DISPLAY=display),
                          capture_output=True, timeout=30)


class WindowManager:
    """openbox on the display, as a desktop runs it; ready once it has said so on the root
    window (_NET_SUPPORTING_WM_CHECK)."""

    def __init__(self, display):
        self.display = display
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=display),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        deadline = time.monotonic() + 20
        while b"window id" not in run_x(display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout:
            if time.monotonic() > deadline or self.proc.poll() is not None:
                self.stop()
                raise AssertionError("openbox did not start")
            time.sleep(0.1)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class RootWatch:
    """The windows made on the display from now on, as the server reports them to a client that
    watches the root window: the reports are queued, so none is missed however short-lived the
    window (without a window manager every client's top-level window is the root's child)."""
    CREATE_NOTIFY = 16
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

    class CreateEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong)]

    class Event(ctypes.Union):
        pass

    Event._fields_ = [("xcreatewindow", CreateEvent), ("pad", ctypes.c_long * 24)]

    def __init__(self, display):
        x11 = self.x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XPending.argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = x11.XOpenDisplay(display.encode())
        assert self.dpy, "cannot open " + display
        x11.XSelectInput(self.dpy, x11.XDefaultRootWindow(self.dpy), self.SUBSTRUCTURE_NOTIFY_MASK)
        x11.XSync(self.dpy, 0)

    def created(self):
        """The windows made since the watch began (or since the last call)."""
        self.x11.XSync(self.dpy, 0)
        windows = []
        event = self.Event()
        while self.x11.XPending(self.dpy):
            self.x11.XNextEvent(self.dpy, ctypes.byref(event))
            if event.xcreatewindow.type == self.CREATE_NOTIFY:
                windows.append(event.xcreatewindow.window)
        return windows

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


def screen_crc(screen):
    """The CRC-32 that the presenter reports for a screen: of its 0xAARRGGBB pixels in memory
    order (blue, green, red, alpha)."""
    red, green, blue = screen.split()
    opaque = Image.new("L", screen.size, 255)
    return zlib.crc32(Image.merge("RGBA", (blue, green, red, opaque)).tobytes())


def presents(trace):
    """The presents a traced run reported: (crc, time in ms, refresh in ms, title) each."""
    found = []
    for line in trace.decode("utf-8").splitlines():
        if line.startswith("present "):
            _, crc, ms, refresh, title = line.split(" ", 4)
            found.append((int(crc, 16), int(ms), int(refresh), title))
    return found


def frame_geometry(display, window):
    """The window's outer rectangle on the screen, the frame the window manager draws around it
    included: (x, y, width, height)."""
    info = run_x(display, "xwininfo", "-id", str(window)).stdout.decode()
    fields = {}
    for line in info.splitlines():
        if ":" in line:
            key, value = line.split(":", 1)
            fields[key.strip()] = value.strip()
    x, y = int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])
    width, height = int(fields["Width"]), int(fields["Height"])
    extents = run_x(display, "xprop", "-id", str(window), "_NET_FRAME_EXTENTS").stdout.decode()
    left = right = top = bottom = 0
    if "=" in extents:
        left, right, top, bottom = (int(v) for v in extents.split("=", 1)[1].split(","))
    return x - left, y - top, width + left + right, height + top + bottom


def shift_jis_locale(directory):
    """A ja_JP.SJIS locale built into directory (for LOCPATH), or None where none can be built."""
    if shutil.which("localedef") is None:
        return None
    os.makedirs(directory, exist_ok=True)
    # localedef may warn with a non-zero status and still build the locale.
    subprocess.run(["localedef", "-f", "SHIFT_JIS", "-i", "ja_JP", "--no-warnings=ascii",
                    os.path.join(directory, "ja_JP.SJIS")],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return directory if os.path.isdir(os.path.join(directory, "ja_JP.SJIS")) else None


def terminal_job(args, cwd, display):
    """kelpview as a foreground job on a pseudo-terminal (the terminal tests' Job), shown on the
    display."""
    import test_terminal  # imports this module: taken only when a test runs
    return test_terminal.Job(args, cwd, env=window_env({"DISPLAY": display}))


class Viewer:
    """One run of kelpview on the X display, its standard output collected as it comes and its
    standard error kept in a file when one is named."""

    def __init__(self, args, cwd, display, extra_env=None, stderr_path=None):
        self.display = display
        env = window_env(dict(extra_env or {}, DISPLAY=display))
        self.stderr_file = open(stderr_path, "wb") if stderr_path else None
        self.proc = subprocess.Popen([kelp.KELPVIEW] + list(args), cwd=cwd, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=self.stderr_file or subprocess.DEVNULL,
                                     start_new_session=True)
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
        found = self.xdo("search", "--sync", "--onlyvisible", "--name", TITLE_PATTERN)
        ids = found.stdout.split()
        assert ids, "no kelpview window"
        self.window = int(ids[0])
        return self.window

    def title(self):
        return self.xdo("getwindowname", str(self.window)).stdout.decode("utf-8").rstrip("\n")

    def wait_for_title(self, wanted, timeout=10):
        """The window's title once it is the one wanted (or the last one seen)."""
        deadline = time.monotonic() + timeout
        while True:
            title = self.title()
            if title == wanted or time.monotonic() > deadline:
                return title
            time.sleep(0.05)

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

    def keys(self, *names):
        """Keys sent in one go, each right after the one before."""
        self.xdo("windowfocus", "--sync", str(self.window))
        self.xdo("key", "--clearmodifiers", *names)

    def wheel(self, button, ctrl=False):
        """One click of the mouse wheel over the window (button 4 away from the user, 5 towards),
        with Ctrl held when asked."""
        self.xdo("windowfocus", "--sync", str(self.window))
        self.xdo("mousemove", "--window", str(self.window), "100", "100")
        if ctrl:
            self.xdo("keydown", "Control_L")
        self.xdo("click", str(button))
        if ctrl:
            self.xdo("keyup", "Control_L")

    def area(self):
        """The window's place and size on the screen: (x, y, width, height)."""
        return frame_geometry(self.display, self.window)

    def wait_for_area(self, wanted, timeout=10):
        """The window's area once it is the one wanted (or the last one seen)."""
        deadline = time.monotonic() + timeout
        while True:
            area = self.area()
            if area == wanted or time.monotonic() > deadline:
                return area
            time.sleep(0.05)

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
        if self.stderr_file:
            self.stderr_file.close()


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
        window = viewer.find_window()
        # The window opens at the largest whole scale that fits the desktop, in its middle
        # (with no window manager there is no frame around it).
        self.assertEqual(viewer.size(), (1280, 960))
        self.assertEqual(frame_geometry(self.display.name, window), (160, 120, 1280, 960))
        compared, bad = viewer.shows(self.screen_of(0))
        print("\nframe 0 (112 x 192) at scale 2: %d pixels compared, %d mismatches" % (compared, bad))
        self.assertEqual(bad, 0)
        self.assertEqual(viewer.wait_for_title("SATCHA0.SPR 1/11 - kelpview"), "SATCHA0.SPR 1/11 - kelpview")

        # s and S save the frame on the screen and go straight on; other keys only go on. The
        # title names the file written through the wait that follows a save.
        steps = [("s", "SATCHA0.SPR 2/11 (saved SATCHA00.bmp) - kelpview"),
                 ("S", "SATCHA0.SPR 3/11 (saved SATCHA01.bmp) - kelpview"),
                 ("Return", "SATCHA0.SPR 4/11 - kelpview"),
                 ("space", "SATCHA0.SPR 5/11 - kelpview")]
        for frame, (key, title) in enumerate(steps):
            viewer.key(key)
            viewer.wait_for_bells(frame + 2)
            self.assertEqual(viewer.wait_for_title(title), title, "after " + key)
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

    def test_the_title_names_the_file_as_printed_and_the_frame(self):
        # Frames are counted where the picture has more than one; file names are shown as the
        # console prints them: UTF-8 as it is, Shift-JIS read as such on a Shift-JIS console,
        # other bytes as U+FFFD.
        picture = pictures.dgt(8, 8, seed=1, palette=self.entries)
        self.write("PIC.DGT", picture)
        self.write("画像.DGT", picture)
        with open(os.path.join(os.fsencode(self.dir), b"\x89\xe6\x91\x9c.DGT"), "wb") as f:
            f.write(picture)                                # 画像 in Shift-JIS
        cases = [("C.UTF-8", "utf-8", ["PIC.DGT - kelpview", "\ufffd" * 4 + ".DGT - kelpview",
                                       "画像.DGT - kelpview"])]
        sjis = shift_jis_locale(self.path("locales"))
        if sjis:
            # The UTF-8 name is no Shift-JIS text (its last byte opens a character): shown as
            # the UTF-8 it is.
            cases.append(("ja_JP.SJIS", "cp932", ["PIC.DGT - kelpview", "画像.DGT - kelpview",
                                                  "画像.DGT - kelpview"]))
        for locale, encoding, titles in cases:
            with self.subTest(locale):
                shutil.rmtree(self.path("OUT"))
                os.makedirs(self.path("OUT"))
                viewer = Viewer(["*.DGT", "OUT"], self.dir, self.display.name,
                                {"LC_ALL": locale, "LOCPATH": sjis or ""})
                self.addCleanup(viewer.kill)
                viewer.wait_for_bells(1)
                viewer.find_window()
                for wait, title in enumerate(titles, start=1):
                    if wait > 1:
                        viewer.key("Return")
                        viewer.wait_for_bells(wait, after=title)
                    self.assertEqual(viewer.wait_for_title(title), title)
                viewer.key("Escape")
                self.assert_ended(viewer, kelp.MSG_INTERRUPTED.decode().encode(encoding))
                self.assertEqual(os.listdir(self.path("OUT")), [])

    def test_with_k_every_frame_reaches_the_window_for_a_refresh(self):
        # The presenter reports each present (the CRC-32 of the picture, its time, the refresh
        # it keeps, the title) on standard error when the test asks.
        trace = self.path("presents.txt")
        viewer = Viewer(["-k", "SATCHA0.SPR", "OUT"], self.dir, self.display.name,
                        {"KELPVIEW_TRACE_PRESENTS": "1"}, stderr_path=trace)
        self.addCleanup(viewer.kill)
        out, status = viewer.finish()
        self.assertEqual(status, 0)
        self.assertNotIn(BEL, out)
        with open(trace, "rb") as f:
            shown = presents(f.read())
        # Each frame in turn, whole, with its title; a present of the same picture again (the
        # window exposed) is no frame of its own.
        frames = []
        for crc, ms, refresh, title in shown:
            if not frames or frames[-1][0] != crc:
                frames.append((crc, ms, refresh, title))
        expected = [screen_crc(self.screen_of(i)) for i in range(len(self.frames))]
        self.assertEqual([f[0] for f in frames], expected)
        self.assertEqual([f[3] for f in frames],
                         ["SATCHA0.SPR %d/11 - kelpview" % (i + 1) for i in range(11)])
        # Each stayed for at least one refresh before the next replaced it.
        for (_, shown_ms, refresh, _), (_, next_ms, _, title) in zip(frames, frames[1:]):
            self.assertGreaterEqual(next_ms - shown_ms, refresh, title)
        print("\n-k: %d frames presented, %d presents, refresh %d ms"
              % (len(frames), len(shown), frames[0][2]))
        self.assertEqual(os.listdir(self.path("OUT")), [])

    def test_with_k_each_title_counts_the_frames_the_converter_writes(self):
        # Over the whole sample set: every handler's frames are numbered against the count of
        # BMP files that converter mode writes for the same file.
        data = self.path("data")
        kelp.make_samples(data)
        counts = {}
        for name in sorted(os.listdir(data)):
            out_dir = self.path("count", name)
            os.makedirs(out_dir)
            _, status = kelp.run(["-c", name, out_dir], cwd=data)
            self.assertEqual(status, 0)
            if os.listdir(out_dir):
                counts[name] = len(os.listdir(out_dir))
        expected = []
        for name, count in counts.items():
            if count == 1:
                expected.append("%s - kelpview" % name)
            else:
                expected += ["%s %d/%d - kelpview" % (name, i, count) for i in range(1, count + 1)]
        trace = self.path("presents.txt")
        viewer = Viewer(["-k", "*.*", self.path("OUT")], data, self.display.name,
                        {"KELPVIEW_TRACE_PRESENTS": "1"}, stderr_path=trace)
        self.addCleanup(viewer.kill)
        _, status = viewer.finish(timeout=120)
        self.assertEqual(status, 0)
        with open(trace, "rb") as f:
            shown = presents(f.read())
        titles = []
        for crc, _, _, title in shown:
            if not titles or titles[-1] != (crc, title):
                titles.append((crc, title))
        self.assertEqual([title for _, title in titles], expected)
        print("\n-k over the sample set: %d frames of %d files presented" % (len(expected), len(counts)))

    def test_a_run_that_shows_nothing_opens_no_window(self):
        self.write("A.TXT", b"no picture")
        self.write("PIC.DGT", pictures.dgt(8, 8, seed=3, palette=self.entries))
        cases = [
            ("a pattern that matches nothing", ["NONE*.DGT", "OUT"], 1, False),
            ("only a file no handler takes", ["A.TXT", "OUT"], 0, False),
            ("a sheet whose palette is missing", ["SATCHA1.SPR", "OUT"], 1, False),
            ("a picture shown", ["-k", "PIC.DGT", "OUT"], 0, True),
        ]
        self.write("SATCHA1.SPR", b"\0" * 64)
        os.rename(self.path("satcha.pal"), self.path("gone.pal"))
        self.addCleanup(os.rename, self.path("gone.pal"), self.path("satcha.pal"))
        for label, args, status, window in cases:
            with self.subTest(label):
                watch = RootWatch(self.display.name)
                try:
                    _, got = kelp.run(args, self.dir, env=window_env({"DISPLAY": self.display.name}))
                    made = watch.created()
                finally:
                    watch.close()
                self.assertEqual(got, status)
                self.assertEqual(bool(made), window, made)

    def test_every_end_of_the_window_is_escape(self):
        # Run in a terminal: each way ends with status 0, the terminal as it was, no process
        # and no window left.
        def close_message(viewer_window):
            send_close(self.display.name, viewer_window)

        def killed(viewer_window):
            run_x(self.display.name, "xdotool", "windowkill", str(viewer_window))

        def destroyed(viewer_window):
            run_x(self.display.name, "xdotool", "windowclose", str(viewer_window))

        for label, end in [("WM_DELETE_WINDOW", close_message),
                           ("client killed (xdotool windowkill)", killed),
                           ("window destroyed (xdotool windowclose)", destroyed)]:
            with self.subTest(label):
                self.check_ended_as_escape(self.display.name, end)

    def test_a_lost_display_connection_ends_as_escape(self):
        display = XDisplay()
        self.addCleanup(display.stop)
        self.check_ended_as_escape(display.name, lambda _: display.stop())

    def check_ended_as_escape(self, display, end):
        job = terminal_job(["SATCHA0.SPR", "OUT"], self.dir, display)
        self.addCleanup(job.kill)
        job.wait_for_bells(1)
        found = run_x(display, "xdotool", "search", "--sync", "--onlyvisible", "--name",
                      TITLE_PATTERN).stdout.split()
        self.assertEqual(len(found), 1)
        end(int(found[0]))
        self.assertEqual(job.finish(), 0)
        self.assertTrue(job.output.endswith(b"SATCHA0.SPR" + BEL + kelp.MSG_INTERRUPTED), job.output)
        self.assertEqual(job.restored, job.before)
        with self.assertRaises(ProcessLookupError):
            os.killpg(job.pid, 0)
        if display == self.display.name:
            self.assertEqual(visible_windows(display), [])
        self.assertEqual(os.listdir(self.path("OUT")), [])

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
                "KP_Divide", "F1", "F4", "F5", "F10", "F12", "Home", "End",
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

    def test_full_screen_fills_the_screen_and_goes_back(self):
        viewer = self.start("SATCHA0.SPR", "OUT")
        viewer.wait_for_bells(1)
        viewer.find_window()
        windowed = (160, 120, 1280, 960)
        self.assertEqual(viewer.wait_for_area(windowed), windowed)
        for key in ["F11", "alt+Return"]:
            with self.subTest(key):
                viewer.key(key)
                self.assertEqual(viewer.wait_for_area((0, 0) + SCREEN), (0, 0) + SCREEN)
                # The picture at its largest whole factor, centred on black.
                compared, bad = viewer.shows(self.screen_of(0))
                print("\nfull screen by %s: %d pixels compared, %d mismatches" % (key, compared, bad))
                self.assertEqual(bad, 0)
                viewer.key(key)
                self.assertEqual(viewer.wait_for_area(windowed), windowed)
        self.assertEqual(viewer.title(), "SATCHA0.SPR 1/11 - kelpview")
        # None of them went on: the first frame still waits for its key.
        viewer.key("Escape")
        out = self.assert_ended(viewer, kelp.MSG_INTERRUPTED)
        self.assertEqual(out.count(BEL), 1)
        self.assertEqual(os.listdir(self.path("OUT")), [])

    def test_zoom_sizes_the_window_by_whole_factors_within_the_desktop(self):
        viewer = self.start("SATCHA0.SPR", "OUT")
        viewer.wait_for_bells(1)
        viewer.find_window()
        small, large = (480, 360, 640, 480), (160, 120, 1280, 960)
        self.assertEqual(viewer.wait_for_area(large), large)
        # The 1600 x 1200 screen holds 2x at most; 1x is the least.
        steps = [("minus", small), ("minus", small), ("plus", large), ("plus", large),
                 ("KP_Subtract", small), ("KP_Add", large), ("minus", small), ("0", large),
                 ("0", large), ("ctrl wheel towards", small), ("ctrl wheel away", large),
                 ("ctrl wheel away", large), ("ctrl wheel towards", small)]
        for step, (key, area) in enumerate(steps):
            if key.startswith("ctrl wheel"):
                viewer.wheel(4 if key.endswith("away") else 5, ctrl=True)
            else:
                viewer.key(key)
            self.assertEqual(viewer.wait_for_area(area), area, "step %d: %s" % (step, key))
        compared, bad = viewer.shows(self.screen_of(0))
        self.assertEqual(bad, 0)
        # The wheel alone zooms nothing; the key after it finds the window as it was.
        viewer.wheel(4)
        viewer.key("Return")
        viewer.wait_for_bells(2)
        self.assertEqual(viewer.area(), small)
        viewer.key("Escape")
        out = self.assert_ended(viewer, kelp.MSG_INTERRUPTED)
        self.assertEqual(out.count(BEL), 2)
        self.assertEqual(os.listdir(self.path("OUT")), [])

    def test_window_keys_leave_the_run_as_it_was(self):
        # The same program keys with and without the window's own keys between them: the same
        # output, the same files, the same events on the emulated machine.
        program_keys = ["s", "Return", "x", "S", "space"]
        window_keys = [["F11"], ["plus", "minus"], ["alt+Return", "0"], ["KP_Subtract"],
                       ["minus", "KP_Add", "F11"], ["F11"]]
        runs = []
        for with_window_keys in (False, True):
            out_dir = "OUT%d" % with_window_keys
            os.makedirs(self.path(out_dir))
            events = self.path("events%d.txt" % with_window_keys)
            viewer = Viewer(["SATCHA0.SPR", out_dir], self.dir, self.display.name,
                            {"KELPVIEW_TRACE_EVENTS": events})
            self.addCleanup(viewer.kill)
            viewer.wait_for_bells(1)
            viewer.find_window()
            for wait, key in enumerate(program_keys + ["Escape"], start=2):
                if with_window_keys:
                    viewer.keys(*window_keys[wait - 2])
                    viewer.wheel(4 if wait % 2 else 5, ctrl=True)
                viewer.key(key)
                if key != "Escape":
                    viewer.wait_for_bells(wait, after=key)
            out = self.assert_ended(viewer, kelp.MSG_INTERRUPTED)
            with open(events) as f:
                log = f.read()
            files = {name: self.read(os.path.join(out_dir, name))
                     for name in sorted(os.listdir(self.path(out_dir)))}
            runs.append((out, log, files))
        (plain_out, plain_log, plain_files), (out, log, files) = runs
        self.assertEqual(out.count(BEL), len(program_keys) + 1)
        self.assertEqual(sorted(plain_files), ["SATCHA00.bmp", "SATCHA03.bmp"])
        self.assertIn("key poll 115", plain_log)   # the s
        print("\nevent log: %d events each" % len(plain_log.splitlines()))
        self.assertEqual(out, plain_out)
        self.assertEqual(files, plain_files)
        self.assertEqual(log.splitlines(), plain_log.splitlines())

    def test_the_saved_title_stays_a_second_while_the_frames_go_on(self):
        trace = self.path("presents.txt")
        viewer = Viewer(["SATCHA0.SPR", "OUT"], self.dir, self.display.name,
                        {"KELPVIEW_TRACE_PRESENTS": "1"}, stderr_path=trace)
        self.addCleanup(viewer.kill)
        viewer.wait_for_bells(1)
        viewer.find_window()
        # [S] and then another key at once: frame 3 comes long before the second is up.
        viewer.keys("s", "Return")
        viewer.wait_for_bells(3)
        final = "SATCHA0.SPR 3/11 - kelpview"
        self.assertEqual(viewer.wait_for_title(final), final)
        viewer.key("Escape")
        self.assert_ended(viewer, kelp.MSG_INTERRUPTED)
        with open(trace, "rb") as f:
            lines = f.read().decode("utf-8").splitlines()
        titles = [(int(ms), title) for ms, title in
                  (line.split(" ", 2)[1:] for line in lines if line.startswith("title "))]
        noted = "SATCHA0.SPR 2/11 (saved SATCHA00.bmp) - kelpview"
        held = "SATCHA0.SPR 3/11 (saved SATCHA00.bmp) - kelpview"
        # The save may be said a moment before frame 2's caption comes with it.
        first = ["SATCHA0.SPR 1/11 - kelpview"]
        early = ["SATCHA0.SPR 1/11 (saved SATCHA00.bmp) - kelpview"]
        self.assertIn([title for _, title in titles],
                      [first + [noted, held, final], first + early + [noted, held, final]])
        (noted_ms, _), (held_ms, _), (final_ms, _) = titles[-3:]
        print("\nsaved title from %d ms, frame 3 at %d ms, note gone at %d ms"
              % (noted_ms, held_ms, final_ms))
        self.assertGreaterEqual(final_ms - noted_ms, 1000)
        # Frame 3 reached the window while the note was held: the program did not wait for it.
        frame3 = screen_crc(self.screen_of(2))
        shown = [(ms, title) for crc, ms, _, title in presents("\n".join(lines).encode()) if crc == frame3]
        self.assertTrue(shown)
        self.assertEqual(shown[0][1], held)
        self.assertLess(shown[0][0], final_ms)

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

    def test_without_a_usable_display_the_run_converts_and_says_so(self):
        dead = ":%d" % (int(self.display.name[1:]) + 50)
        says = b"no window can be opened: converting instead; BMP files go to OUT\n"
        cases = [
            ("no display server named", {}, [], says),
            ("a display that does not answer", {"DISPLAY": dead}, [], says),
            ("a video driver that draws nowhere", {"DISPLAY": self.display.name,
                                                   "SDL_VIDEODRIVER": "dummy"}, [], says),
            ("no display, -k", {}, ["-k"], says),
            ("no display, -b", {}, ["/b"], says),
            ("converter mode asked for", {"DISPLAY": self.display.name}, ["-c"], b""),
            ("no display, converter mode asked for", {}, ["-C"], b""),
        ]
        expected = ["SATCHA0%x.bmp" % i for i in range(11)]
        converted_out, _ = kelp.run(["-c", "SATCHA0.SPR", "OUT"], cwd=self.dir, env=window_env({}))
        for label, extra, option, line in cases:
            with self.subTest(label):
                out_dir = self.path("OUT")
                shutil.rmtree(out_dir)
                os.makedirs(out_dir)
                out, err, status = kelp.run_full(option + ["SATCHA0.SPR", "OUT"], cwd=self.dir,
                                                 env=window_env(extra), timeout=60)
                self.assertEqual(status, 0)
                # One line on standard error besides the diagnostics; standard output is the
                # converter's, byte for byte.
                self.assertEqual(kelp.without_diagnostics(err), line)
                self.assertEqual(out, converted_out)
                self.assertEqual(sorted(os.listdir(out_dir)), sorted(expected))
                self.assertEqual(self.read(os.path.join("OUT", "SATCHA00.bmp")),
                                 self.converted("SATCHA00.bmp"))

    def test_the_no_window_line_names_where_the_files_go_in_the_console_encoding(self):
        current = "no window can be opened: converting instead; BMP files go to the current directory\n"
        named = "no window can be opened: converting instead; BMP files go to %s\n"
        japanese = "ｳｨﾝﾄﾞｳが開けないので, ｺﾝﾊﾞｰﾀとして動作します. BMP の出力先: ｶﾚﾝﾄﾃﾞｨﾚｸﾄﾘ\n"
        sjis = shift_jis_locale(self.path("locales"))
        cases = [
            ("current directory", ["SATCHA0.SPR"], {}, current.encode()),
            ("a directory named as given", ["SATCHA0.SPR", "OUT/"], {}, (named % "OUT/").encode()),
            ("no file named: the usage text only", [], {}, b""),
            ("an option and no file", ["-k"], {}, b""),
            ("a pattern that matches nothing", ["NONE*.DGT", "OUT"], {}, (named % "OUT").encode()),
        ]
        if sjis:
            cases.append(("Shift-JIS locale", ["SATCHA0.SPR"], {"LC_ALL": "ja_JP.SJIS", "LOCPATH": sjis},
                          japanese.encode("cp932")))
        for label, args, extra, line in cases:
            with self.subTest(label):
                _, err, _ = kelp.run_full(args, cwd=self.dir, env=window_env(extra))
                self.assertEqual(kelp.without_diagnostics(err), line)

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


@unittest.skipUnless(all(shutil.which(tool) for tool in TOOLS + WM_TOOLS),
                     "Xvfb, xdotool, ImageMagick, openbox, wmctrl or x11-utils missing")
class UnderAWindowManager(OnDisplay, kelp.ScratchTest):
    """The window as a desktop user meets it: openbox frames it, lists it and closes it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.manager = WindowManager(cls.display.name)
        except BaseException:
            cls.display.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.manager.stop()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        rng = random.Random(11)
        entries = palette_entries(rng)
        data = bytearray()
        for width, height in SATCHA0_FRAMES:
            data += bytes(rng.randrange(256) for _ in range(width * height))
        self.write("SATCHA0.SPR", bytes(data))
        self.write("satcha.pal", entries)
        os.makedirs(self.path("OUT"))

    def test_the_window_is_centred_with_its_frame_and_listed_by_its_title(self):
        viewer = Viewer(["SATCHA0.SPR", "OUT"], self.dir, self.display.name)
        self.addCleanup(viewer.kill)
        viewer.wait_for_bells(1)
        window = viewer.find_window()
        # The frame comes a moment after the window: wait until the place has settled.
        deadline = time.monotonic() + 10
        while True:
            x, y, width, height = frame_geometry(self.display.name, window)
            centred = abs(2 * x + width - SCREEN[0]) <= 1 and abs(2 * y + height - SCREEN[1]) <= 1
            if centred or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        print("\nframed window %d x %d at %d, %d on a %d x %d screen" % (width, height, x, y, *SCREEN))
        self.assertGreater(height, 960, "no frame around the window")
        self.assertTrue(centred, (x, y, width, height))
        # The window manager lists the window by the title it has.
        listed = run_x(self.display.name, "wmctrl", "-l").stdout.decode("utf-8")
        self.assertIn("SATCHA0.SPR 1/11 - kelpview", listed)
        viewer.key("s")
        viewer.wait_for_bells(2)
        title = "SATCHA0.SPR 2/11 (saved SATCHA00.bmp) - kelpview"
        self.assertEqual(viewer.wait_for_title(title), title)
        wm_name = run_x(self.display.name, "xprop", "-id", str(window), "_NET_WM_NAME").stdout.decode()
        self.assertIn('"%s"' % title, wm_name)
        viewer.key("Escape")
        _, status = viewer.finish()
        self.assertEqual(status, 0)

    def test_full_screen_through_the_window_manager_and_back(self):
        viewer = Viewer(["SATCHA0.SPR", "OUT"], self.dir, self.display.name)
        self.addCleanup(viewer.kill)
        viewer.wait_for_bells(1)
        window = viewer.find_window()
        deadline = time.monotonic() + 10
        while b"=" not in run_x(self.display.name, "xprop", "-id", str(window), "_NET_FRAME_EXTENTS").stdout:
            self.assertLess(time.monotonic(), deadline, "openbox never framed the window")
            time.sleep(0.05)
        while True:  # centred once the frame is known
            framed = viewer.area()
            x, y, width, height = framed
            if abs(2 * x + width - SCREEN[0]) <= 1 and abs(2 * y + height - SCREEN[1]) <= 1:
                break
            self.assertLess(time.monotonic(), deadline, framed)
            time.sleep(0.05)
        for key in ["F11", "alt+Return"]:
            viewer.key(key)
            self.assertEqual(viewer.wait_for_area((0, 0) + SCREEN), (0, 0) + SCREEN, key)
            state = run_x(self.display.name, "xprop", "-id", str(window), "_NET_WM_STATE").stdout
            self.assertIn(b"_NET_WM_STATE_FULLSCREEN", state)
            viewer.key(key)
            self.assertEqual(viewer.wait_for_area(framed), framed, key)
        viewer.key("Escape")
        out, status = viewer.finish()
        self.assertEqual(status, 0)
        self.assertEqual(out.count(BEL), 1)

    def test_every_end_the_window_manager_makes_is_escape(self):
        def close(window):
            run_x(self.display.name, "wmctrl", "-i", "-c", "0x%x" % window)

        def close_by_title(window):
            run_x(self.display.name, "wmctrl", "-c", "SATCHA0.SPR 1/11 - kelpview")

        def alt_f4(window):
            run_x(self.display.name, "xdotool", "windowactivate", "--sync", str(window))
            # openbox takes Alt+F4 for the window it manages and has made active; a key sent
            # before that reaches the window as F4 and goes on (a slow run, a sanitizer build).
            deadline = time.monotonic() + 20
            while True:
                active = run_x(self.display.name, "xprop", "-root", "_NET_ACTIVE_WINDOW").stdout
                framed = run_x(self.display.name, "xprop", "-id", str(window),
                               "_NET_FRAME_EXTENTS").stdout
                if b"=" in framed and (b"0x%x" % window) in active:
                    break
                self.assertLess(time.monotonic(), deadline, "openbox never took the window")
                time.sleep(0.05)
            run_x(self.display.name, "xdotool", "key", "--clearmodifiers", "alt+F4")

        def killed(window):
            run_x(self.display.name, "xdotool", "windowkill", str(window))

        def destroyed(window):
            run_x(self.display.name, "xdotool", "windowclose", str(window))

        for label, end in [("wmctrl -c", close_by_title), ("wmctrl -i -c", close),
                           ("Alt+F4", alt_f4), ("xdotool windowkill", killed),
                           ("xdotool windowclose", destroyed)]:
            with self.subTest(label):
                job = terminal_job(["SATCHA0.SPR", "OUT"], self.dir, self.display.name)
                self.addCleanup(job.kill)
                job.wait_for_bells(1)
                found = run_x(self.display.name, "xdotool", "search", "--sync", "--onlyvisible",
                              "--name", TITLE_PATTERN).stdout.split()
                self.assertEqual(len(found), 1)
                end(int(found[0]))
                self.assertEqual(job.finish(), 0)
                self.assertTrue(job.output.endswith(b"SATCHA0.SPR" + BEL + kelp.MSG_INTERRUPTED),
                                job.output)
                self.assertEqual(job.restored, job.before)
                with self.assertRaises(ProcessLookupError):
                    os.killpg(job.pid, 0)
                self.assertEqual(visible_windows(self.display.name, settle=5), [])
                self.assertEqual(os.listdir(self.path("OUT")), [])


def cpu_seconds(pid):
    """User and system time a process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


if __name__ == "__main__":
    unittest.main()
