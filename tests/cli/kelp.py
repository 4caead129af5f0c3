"""Helpers for the tests that run the real kelpview binary and open what it writes with PIL."""
import os
import shutil
import struct
import subprocess
import tempfile
import termios
import unittest

from PIL import Image

KELPVIEW = os.environ.get("KELPVIEW", "kelpview")
MAKE_SAMPLES = os.environ.get("MAKE_SAMPLES", "make_samples")
# KELPVIEW is kelpview.exe under wine (tests/windows/run): lines end with CR LF and the console's
# code page is CP932.
WINDOWS = bool(os.environ.get("KELP_WINDOWS"))
# The separator a diagnostic shows between the parts of a path on the host.
SEP = "\\" if WINDOWS else "/"


def linux_only(why):
    """Skips a test of what only the Linux host has (links, FIFOs, /proc, ptys, preloading)."""
    return unittest.skipIf(WINDOWS, "needs Linux: " + why)


def from_windows_console(data, encoding="cp932"):
    """What kelpview.exe wrote, as the Linux build writes it: every line ended with CR LF (a bare
    LF fails the test), and CP932 text in UTF-8 (a byte that is no CP932 stays as it is); text
    it writes in UTF-8 whatever the code page (the JSON lines) is taken as it is."""
    assert b"\n" not in data.replace(b"\r\n", b""), "a line not ended with CR LF: %r" % data
    text = data.replace(b"\r\n", b"\n").decode(encoding, "surrogateescape")
    return text.encode("utf-8", "surrogateescape")

BANNER = "<<< ぱるめろスコープＸ(PX) .DGT .SPP .SPR ﾛｰﾀﾞｰ Ver.0.10 by ﾎﾟﾑﾛ >>>\n\n".encode()
MSG_NO_OUTPUT_DIR = "\n出力先ﾃﾞｨﾚｸﾄﾘ が見つかりません.\n".encode()
MSG_UNSUPPORTED = "\t未対応のフォーマットです.".encode()
MSG_MISSING = "\n必要なﾌｧｲﾙが参照できません.\n".encode()
MSG_CANNOT_CREATE = "\nﾌｧｲﾙが作れません.\n".encode()
MSG_CANNOT_WRITE = "\nﾌｧｲﾙが書けません.\n".encode()
MSG_INTERRUPTED = "\n中断します.\n".encode()



def _project_version():
    """The version CMakeLists.txt declares, which --version prints."""
    import re
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                           "CMakeLists.txt")) as f:
        return re.search(r"project\(kelpview VERSION ([0-9.]+)", f.read()).group(1)


VERSION = _project_version()


def diagnostics_in_japanese():
    """Whether kelpview's diagnostics come in Japanese in the tests' runs: under wine the console
    is CP932 (unless KELP_WINDOWS_LOCALE names another), on Linux host_env's locale is C.UTF-8."""
    return WINDOWS and os.environ.get("KELP_WINDOWS_LOCALE", "ja").startswith("ja")


def diagnostics_text(stderr):
    """The diagnostics' lines of a run's standard error."""
    return b"".join(line + b"\n" for line in stderr.split(b"\n") if line.startswith(b"kelpview: "))


def without_diagnostics(stderr):
    """A run's standard error without the diagnostics' lines."""
    return b"".join(line + b"\n" for line in stderr.split(b"\n")[:-1] if not line.startswith(b"kelpview: ")) \
        + stderr.split(b"\n")[-1]


_sanitized = None


def sanitized_build():
    """Whether KELPVIEW is built with AddressSanitizer, which reserves terabytes of address space
    for its shadow memory at start-up: no address-space limit can be set on such a run."""
    global _sanitized
    if _sanitized is None:
        path = shutil.which(KELPVIEW) or KELPVIEW
        try:
            with open(path, "rb") as f:
                _sanitized = b"__asan_init" in f.read()
        except OSError:
            _sanitized = False
    return _sanitized


def host_env(extra=None):
    """The environment of a converter run: no display server, a UTF-8 locale."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["LC_ALL"] = "C.UTF-8"
    env.update(extra or {})
    return env


_shift_jis_locales = None


def shift_jis_env(extra=None):
    """The environment of a converter run under a Shift-JIS locale (ja_JP.SJIS, built here once
    with localedef), where paths are split by Shift-JIS rules; skips the test where none can be
    built."""
    global _shift_jis_locales
    if WINDOWS:
        raise unittest.SkipTest("Linux locales")
    if _shift_jis_locales is None:
        if shutil.which("localedef") is None:
            raise unittest.SkipTest("localedef is not installed")
        _shift_jis_locales = tempfile.mkdtemp(prefix="kelp-locales-")
        # localedef may warn with a non-zero status and still build the locale.
        subprocess.run(["localedef", "-f", "SHIFT_JIS", "-i", "ja_JP", "--no-warnings=ascii",
                        os.path.join(_shift_jis_locales, "ja_JP.SJIS")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not os.path.isdir(os.path.join(_shift_jis_locales, "ja_JP.SJIS")):
        raise unittest.SkipTest("no Shift-JIS locale could be built")
    env = host_env({"LC_ALL": "ja_JP.SJIS", "LOCPATH": _shift_jis_locales})
    env.update(extra or {})
    return env


def run_full(args, cwd, env=None, prefix=(), stdin=subprocess.DEVNULL, preexec_fn=None,
             timeout=60, utf8_stdout=False):
    """Runs kelpview detached from any terminal, behind the command prefix (a tracer or a change
    of user) if one is given; returns (stdout, stderr, exit status). A run that does not end
    within timeout seconds is killed and reported as a hang. With utf8_stdout the standard
    output is UTF-8 under wine too (--json), not the console's code page."""
    try:
        proc = subprocess.run(list(prefix) + [KELPVIEW] + list(args), cwd=cwd,
                              env=env or host_env(), stdin=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout, start_new_session=True,
                              preexec_fn=preexec_fn)
    except subprocess.TimeoutExpired as hang:
        raise AssertionError("kelpview %r hung; output so far %r" % (args, hang.stdout))
    if WINDOWS:
        return (from_windows_console(proc.stdout, "utf-8" if utf8_stdout else "cp932"),
                from_windows_console(proc.stderr), proc.returncode)
    return proc.stdout, proc.stderr, proc.returncode


def run(args, cwd, env=None, timeout=60):
    """Runs kelpview detached from any terminal; returns (stdout bytes, exit status)."""
    out, _, status = run_full(args, cwd, env=env, timeout=timeout)
    return out, status


def open_terminal():
    """A fresh pseudo-terminal (master, slave) with output post-processing off, so that what
    kelpview writes arrives as written."""
    master, slave = os.openpty()
    attributes = termios.tcgetattr(slave)
    attributes[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    return master, slave


def make_samples(directory):
    subprocess.run([MAKE_SAMPLES, directory], check=True, stdout=subprocess.DEVNULL)


def bmp_header(data):
    """The BMP header fields as the program writes them."""
    (magic, file_size, r1, r2, offset, info, width, height, planes, bits, compression,
     image_size, xppm, yppm, used, important) = struct.unpack_from("<2sIHHIIiiHHIIiiII", data)
    return dict(magic=magic, file_size=file_size, reserved=(r1, r2), offset=offset, info=info,
                width=width, height=height, planes=planes, bits=bits,
                compression=compression, image_size=image_size,
                ppm=(xppm, yppm), used=used, important=important)


def quads_from_entries(entries):
    """BMP colour-table quads (blue, green, red, 0) from 15-bit big-endian entries."""
    quads = []
    for i in range(0, len(entries) - 1, 2):
        v = entries[i] << 8 | entries[i + 1]
        blue, green, red = (v >> 10) & 31, (v >> 5) & 31, v & 31
        quads.append((blue * 255 // 31, green * 255 // 31, red * 255 // 31, 0))
    return quads


def rgb_from_entries(entries):
    """The colours of 15-bit big-endian entries as PIL lists a palette: red, green and blue of
    each entry in turn, the values of its BMP colour-table quad."""
    return [c for blue, green, red, _ in quads_from_entries(entries) for c in (red, green, blue)]


def open_with_pil(path):
    """Opens a BMP with PIL; returns (size, pixel indexes top row first, RGB palette)."""
    with Image.open(path) as im:
        im.load()
        assert im.format == "BMP", im.format
        assert im.mode == "P", im.mode
        pixels = list(im.getdata())
        palette = im.getpalette()
        return im.size, pixels, palette


def colour_table(palette_file, count):
    """The BMP colour table of `count` entries that a palette file's bytes give (entries the file
    lacks are black)."""
    entries = palette_file[:count * 2].ljust(512, b"\0")
    return b"".join(bytes(q) for q in quads_from_entries(entries))[:count * 4]


class ScratchTest(unittest.TestCase):
    """A test case with a fresh scratch directory, and the check of an 8-bit BMP file."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kelp-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        full = self.path(name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        return full

    def check_bmp(self, path, width, height, pixel_bytes, palette):
        """The 8-bit BMP file at path: header fields, its size, its colour table, and (where it
        has pixels) PIL's view of its size, pixels (pixel_bytes, zeros for what the source
        lacked) and colours."""
        with open(path, "rb") as f:
            data = f.read()
        header = bmp_header(data)
        image = (width + 3) // 4 * 4 * height
        self.assertEqual((header["magic"], header["width"], header["height"], header["bits"],
                          header["image_size"], header["file_size"]),
                         (b"BM", width, height, 8, image, 54 + 256 * 4 + image))
        self.assertEqual(len(data), header["file_size"])
        self.assertEqual(data[54:54 + 256 * 4], colour_table(palette, 256))
        if width == 0 or height == 0:
            return  # PIL opens no picture without pixels; the header is all there is
        size, got, rgb = open_with_pil(path)
        self.assertEqual(size, (width, height))
        self.assertEqual(bytes(got), pixel_bytes[:width * height].ljust(width * height, b"\0"))
        self.assertEqual(rgb[:256 * 3], rgb_from_entries(palette[:512].ljust(512, b"\0")))

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class AgainstLooseFiles(ScratchTest):
    """Pictures converted from inside disk images, held against the same files converted lying
    loose. A subclass's setUpClass sets cls.shared (a scratch directory of the class's own) and
    cls.loose (the directory of the loose files)."""

    @classmethod
    def convert_loose(cls, names):
        """The lines printed and {bmp name: bytes} of converting these files lying loose (the
        search takes them in name order, the order they were copied onto the volumes)."""
        source = tempfile.mkdtemp(prefix="loose-", dir=cls.shared)
        out = source + "-out"
        os.mkdir(out)
        for name in names:
            shutil.copy(os.path.join(cls.loose, name), source)
        stdout, status = run(["-c", "*.*", out], source)
        assert status == 0, stdout
        return stdout[len(BANNER):-1], cls.bmps(out)

    @staticmethod
    def bmps(directory):
        """{name: bytes} of every file in directory."""
        files = {}
        for name in sorted(os.listdir(directory)):
            with open(os.path.join(directory, name), "rb") as f:
                files[name] = f.read()
        return files

    def assert_converts_as(self, files, pattern, reference):
        """Writes files ({name: bytes}) into the scratch directory and converts pattern there: the
        lines printed and the BMP files must be reference's (from convert_loose), and every BMP
        must open in PIL."""
        for name, data in files.items():
            with open(self.path(name), "wb") as f:
                f.write(data)
        out = self.path("out-%d" % len(os.listdir(self.dir)))
        os.mkdir(out)
        stdout, status = run(["-c", pattern, out], self.dir)
        lines, expected = reference
        self.assertEqual((stdout, status), (BANNER + lines + b"\n", 0))
        got = self.bmps(out)
        self.assertEqual(sorted(got), sorted(expected))
        for name, data in expected.items():
            self.assertEqual(got[name], data, name)
        for name in got:
            open_with_pil(os.path.join(out, name))
