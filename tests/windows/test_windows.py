"""What only the Windows build has, run against kelpview.exe under wine: real drive letters, device
names, files read and written in binary whatever bytes they hold, names in the console's code page,
and the directory search's own wildcard rules. Wine maps drive Z: to the Linux root, so the tests'
scratch directories are Z:\\tmp\\...; the console's code page is CP932 unless a test names another
locale."""
import os
import shutil
import signal
import subprocess
import time
import unittest

import kelp
from PIL import Image
from kelp import BANNER, MSG_NO_OUTPUT_DIR
from pictures import dgt, palette_entries, pixels

SUB = b"\x1a"  # the byte that ends a file read in text mode


def in_console(command, cwd, code_page, keys=b"", timeout=120):
    """Runs a cmd command line under wine with a console (wine makes one on a pseudo-terminal) in
    the given code page; returns cmd's exit status. Keys are typed at the console once the
    command has run for a moment."""
    master, slave = os.openpty()
    exe = windows_path(os.environ["KELP_WINDOWS_EXE"])
    line = "chcp %d >nul & %s" % (code_page, command.replace("kelpview", exe, 1))
    env = kelp.host_env({"LOCPATH": os.environ.get("KELP_WINDOWS_LOCPATH", "")})
    job = subprocess.Popen(["wine", "cmd", "/c", line], cwd=cwd, env=env, stdin=slave,
                           stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    if keys:
        time.sleep(3)
        os.write(master, keys)
    screen = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            data = os.read(master, 4096)
        except OSError:
            break
        if not data:
            break
        screen += data
    os.close(master)
    return job.wait(timeout=max(1, deadline - time.monotonic()))


def windows_path(path):
    """The Linux path as wine's drive Z: names it."""
    return "Z:" + path.replace("/", "\\")


@unittest.skipUnless(kelp.WINDOWS, "runs against kelpview.exe (tests/windows/run)")
class WindowsTest(kelp.ScratchTest):
    def setUp(self):
        super().setUp()
        os.mkdir(self.path("OUT"))

    def run_ok(self, args, cwd=None, env=None):
        out, status = kelp.run(args, cwd or self.dir, env=env)
        self.assertEqual(status, 0, out)
        return out

    def tmp_files(self, directory):
        return [n for n in os.listdir(directory) if n.startswith(".kelpview-")]


class DriveLetters(WindowsTest):
    def test_drive_forms_of_input_and_output(self):
        self.write("PIC.DGT", dgt(4, 2))
        drive_dir = windows_path(self.dir)
        # (input, output directory, where the BMP file lands)
        cases = [
            (drive_dir + "\\PIC.DGT", drive_dir + "\\OUT", "OUT"),  # a whole path on drive Z:
            ("Z:PIC.DGT", "Z:OUT", "OUT"),                          # Z:'s current directory
            ("PIC.DGT", "Z:", "."),
            (drive_dir + "/*.dgt", "z:" + self.path("OUT"), "OUT"),  # / and lower case too
        ]
        for source, out_dir, where in cases:
            with self.subTest(source=source, out_dir=out_dir):
                out = self.run_ok(["-c", source, out_dir])
                shown = source.rsplit("\\", 1)[-1].rsplit("/", 1)[-1].replace("*.dgt", "PIC.DGT")
                self.assertTrue(out.startswith(BANNER), out)
                self.assertIn(b"PIC.DGT\n", out)
                self.assertTrue(shown.upper().endswith("PIC.DGT"))
                self.check_bmp(self.path(where, "PIC.bmp"), 4, 2, pixels(4, 2), palette_entries())
                os.remove(self.path(where, "PIC.bmp"))

    def test_a_drive_that_is_not_there(self):
        self.write("PIC.DGT", dgt(4, 2))
        out, status = kelp.run(["-c", "Q:\\PIC.DGT", "OUT"], self.dir)
        self.assertEqual((out, status), (BANNER + b"\n", 1))
        out, status = kelp.run(["-c", "PIC.DGT", "Q:\\OUT"], self.dir)
        self.assertEqual((out, status), (BANNER + MSG_NO_OUTPUT_DIR, 1))
        self.assertEqual(os.listdir(self.path("OUT")), [])


class BinaryFiles(WindowsTest):
    def test_sub_bytes_in_pictures_and_palettes(self):
        # SUB in the header's size, at the start of the pixels and all through them: a text-mode
        # read would stop at the first one and the picture would come out short or not at all.
        width, height = 0x1A, 3
        pixel_bytes = SUB * 5 + b"\r\n\n\r" + pixels(width, height)[9:]
        palette = SUB * 2 + palette_entries()[2:]
        self.write("SUB.DGT", dgt(width, height, pixel_bytes=pixel_bytes, palette=palette))
        out = self.run_ok(["-c", "SUB.DGT", "OUT"])
        self.assertEqual(out, BANNER + b"SUB.DGT\n\n")
        self.check_bmp(self.path("OUT", "SUB.bmp"), width, height, pixel_bytes, palette)


class DeviceNames(WindowsTest):
    def test_device_names_are_never_opened(self):
        # Windows opens the device for these names in any directory and with any extension.
        for name in ["NUL.DGT", "con.dgt", "AUX", "COM1.SPR", "LPT9.SPP", "PRN.PAL", "CONIN$"]:
            with self.subTest(name=name):
                out, status = kelp.run(["-c", name, "OUT"], self.dir, timeout=30)
                self.assertEqual((out, status), (BANNER + b"\n", 1))
        out, status = kelp.run(["-c", "*.*", "NUL"], self.dir)
        self.assertEqual(status, 1)
        self.assertTrue(out.endswith(MSG_NO_OUTPUT_DIR), out)

    def test_files_with_device_names_are_not_found_by_a_search(self):
        # A Linux file of such a name is listed by wine, but kelpview could only open the device.
        self.write("AUX.DGT", dgt(2, 2))
        self.write("nul.dgt", dgt(2, 2))
        self.write("PIC.DGT", dgt(4, 2))
        out = self.run_ok(["-c", "*.DGT", "OUT"])
        self.assertEqual(out, BANNER + b"PIC.DGT\n\n")
        self.assertEqual(os.listdir(self.path("OUT")), ["PIC.bmp"])


class Names(WindowsTest):
    def test_japanese_names_under_cp932(self):
        # 画像 ends with 0x5C as a CP932 trail byte: no separator there.
        name = "画像"
        self.write(name + ".DGT", dgt(4, 2))
        self.write("表示.DGT", dgt(2, 2, seed=1))
        os.mkdir(self.path("出力" + name))
        out = self.run_ok(["-c", "*.DGT", "出力" + name])
        self.assertEqual(sorted(os.listdir(self.path("出力" + name))), sorted([name + ".bmp", "表示.bmp"]))
        self.assertIn((name + ".DGT\n").encode(), out)
        self.assertIn("表示.DGT\n".encode(), out)
        # Named in another case, the file is found by the file system and shown as it is named.
        out = self.run_ok(["-c", name + ".dgt", "OUT"])
        self.assertEqual(out, BANNER + (name + ".DGT\n\n").encode())
        self.check_bmp(self.path("OUT", name + ".bmp"), 4, 2, pixels(4, 2), palette_entries())

    def test_japanese_names_under_utf8(self):
        # chcp 65001: names and messages in UTF-8, redirected output as its bytes.
        self.write("画像.DGT", dgt(4, 2))
        self.write("PIC.DGT", dgt(4, 2))
        os.mkdir(self.path("出力"))
        status = in_console("kelpview -c *.DGT 出力 > LOG.TXT", self.dir, 65001)
        self.assertEqual(status, 0)
        log = kelp.from_windows_console(self.read("LOG.TXT").decode("utf-8").encode("cp932"))
        self.assertEqual(log, BANNER + "PIC.DGT\n画像.DGT\n\n".encode())
        self.assertEqual(sorted(os.listdir(self.path("出力"))), sorted(["PIC.bmp", "画像.bmp"]))
        self.check_bmp(self.path("出力", "画像.bmp"), 4, 2, pixels(4, 2), palette_entries())

    def test_names_the_code_page_lacks_are_found_and_shown_with_question_marks(self):
        # Under code page 437 a Japanese name has no bytes of the console's, but the program's
        # text is UTF-8: the file converts, and its name is shown with a '?' for each character.
        self.write("画像.DGT", dgt(4, 2))
        self.write("PIC.DGT", dgt(4, 2))
        env = kelp.host_env({"KELP_WINDOWS_LOCALE": "C.UTF-8"})
        out = self.run_ok(["-c", "*.DGT", "OUT"], env=env)
        self.assertEqual(out.count(b"PIC.DGT\n"), 1)
        self.assertEqual(out.count(b"\n??.DGT\n"), 1)
        self.assertEqual(sorted(os.listdir(self.path("OUT"))), ["PIC.bmp", "画像.bmp"])
        self.check_bmp(self.path("OUT", "画像.bmp"), 4, 2, pixels(4, 2), palette_entries())

    def test_a_western_name_before_a_backslash_on_western_code_pages(self):
        # é is 0x82 in code page 437 and 0xE9 in 1252, both lead bytes in Shift-JIS: split by
        # Shift-JIS rules it swallowed the backslash behind it.
        os.mkdir(self.path("José"))
        self.write(os.path.join("José", "PIC.DGT"), dgt(3, 2, seed=2))
        for code_page in (437, 1252):
            with self.subTest(code_page=code_page):
                for stale in os.listdir(self.path("OUT")):
                    os.remove(self.path("OUT", stale))
                status = in_console("kelpview -c José\\*.DGT OUT > LOG.TXT", self.dir, code_page)
                self.assertEqual(status, 0, self.read("LOG.TXT"))
                self.assertEqual(os.listdir(self.path("OUT")), ["PIC.bmp"])
                self.check_bmp(self.path("OUT", "PIC.bmp"), 3, 2, pixels(3, 2, 2),
                               palette_entries(seed=2))

    def test_names_inside_an_image_on_every_code_page(self):
        # 表 ends in 0x5C in Shift-JIS: on a Western code page it once stayed raw and its 0x5C
        # separated. CON.DGT and A<B.DGT cannot be files on Windows: they are passed over and the
        # batch goes on.
        import test_image_names
        entries = [("表X.DGT".encode("cp932"), dgt(2, 2, seed=1)), (b"CON.DGT", dgt(2, 2)),
                   (b"A<B.DGT", dgt(2, 2)), (b"NUL .DGT", dgt(2, 2)), (b"OK.DGT", dgt(3, 2, seed=3))]
        with open(self.path("IMG.HDI"), "wb") as f:
            f.write(test_image_names.image_with_entries(self.dir, entries))
        for code_page, shown in ((932, "表X"), (437, "?X"), (65001, "表X")):
            with self.subTest(code_page=code_page):
                for stale in os.listdir(self.path("OUT")):
                    os.remove(self.path("OUT", stale))
                status = in_console("kelpview -c IMG.HDI\\*.* OUT > LOG.TXT", self.dir, code_page)
                self.assertEqual(status, 0, self.read("LOG.TXT"))
                log = self.read("LOG.TXT").replace(b"\r\n", b"\n")
                encoding = {932: "cp932", 437: "cp437", 65001: "utf-8"}[code_page]
                self.assertTrue(log.endswith(("\n%s.DGT\nOK.DGT\n\n" % shown).encode(encoding)), log)
                self.assertEqual(sorted(os.listdir(self.path("OUT"))), ["OK.bmp", "表X.bmp"])
                self.check_bmp(self.path("OUT", "表X.bmp"), 2, 2, pixels(2, 2, 1),
                               palette_entries(seed=1))

    def test_the_programs_own_wildcards_and_attributes(self):
        # Windows' own matching would let *.DGT find PICTURE.DGTX through its 8.3 name PICTUR~1.DGT.
        for name in ["PICTURE.DGTX", "A.DGT", "LONGNAMEPICTURE.DGT", "NODOT"]:
            self.write(name, dgt(2, 2))
        out = self.run_ok(["-c", "*.DGT", "OUT"])
        self.assertEqual(sorted(os.listdir(self.path("OUT"))), ["A.bmp", "LONGNAME.bmp"])
        self.assertNotIn(b"PICTURE.DGTX", out)
        self.assertEqual(kelp.run(["-c", "PICTUR~?.DGT", "OUT"], self.dir), (BANNER + b"\n", 1))
        # A pattern that ends in .* also matches a name without a dot; case does not matter.
        out = self.run_ok(["-c", "nodo?.*", "OUT"])
        self.assertIn(b"NODOT\t", out)


class Attributes(WindowsTest):
    def attrib(self, flags, name):
        done = subprocess.run(["wine", "attrib", flags, name], cwd=self.dir, env=kelp.host_env(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            self.skipTest("wine cannot set attributes here")

    def test_hidden_and_system_as_dos_has_them(self):
        # The batch asks for hidden and system files and finds them; the output directory search
        # asks for directories alone, so a hidden directory is not found as one.
        for name in ["HIDDEN.DGT", "SYSTEM.DGT", "PLAIN.DGT"]:
            self.write(name, dgt(4, 2))
        os.mkdir(self.path("HIDOUT"))
        self.attrib("+h", "HIDDEN.DGT")
        self.attrib("+s", "SYSTEM.DGT")
        self.attrib("+h", "HIDOUT")
        out = self.run_ok(["-c", "*.DGT", "OUT"])
        self.assertEqual(out, BANNER + b"HIDDEN.DGT\nPLAIN.DGT\nSYSTEM.DGT\n\n")
        self.assertEqual(sorted(os.listdir(self.path("OUT"))),
                         ["HIDDEN.bmp", "PLAIN.bmp", "SYSTEM.bmp"])
        out, status = kelp.run(["-c", "PLAIN.DGT", "HIDOUT"], self.dir)
        self.assertEqual((out, status), (BANNER + MSG_NO_OUTPUT_DIR, 1))
        self.assertEqual(os.listdir(self.path("HIDOUT")), [])


class Output(WindowsTest):
    def test_every_file_is_moved_whole_over_what_had_its_name(self):
        self.write("PIC.DGT", dgt(4, 2))
        self.write("OUT/PIC.bmp", b"an older file")
        self.write("OUT/pic.BMP.keep", b"x")
        out = self.run_ok(["-c", "PIC.DGT", "OUT"])
        self.assertEqual(out, BANNER + b"PIC.DGT\n\n")
        self.check_bmp(self.path("OUT", "PIC.bmp"), 4, 2, pixels(4, 2), palette_entries())
        self.assertEqual(self.tmp_files(self.path("OUT")), [])
        # A directory under the BMP file's name is refused and stays as it was.
        os.remove(self.path("OUT", "PIC.bmp"))
        os.mkdir(self.path("OUT", "PIC.bmp"))
        out, status = kelp.run(["-c", "PIC.DGT", "OUT"], self.dir)
        self.assertEqual(status, 1)
        self.assertTrue(out.endswith(kelp.MSG_CANNOT_CREATE), out)
        self.assertTrue(os.path.isdir(self.path("OUT", "PIC.bmp")))
        self.assertEqual(self.tmp_files(self.path("OUT")), [])

    def test_killed_during_a_batch_leaves_whole_files_only(self):
        # Large pictures, so that the kill falls inside a write: the file being written vanishes
        # with the process, since it was marked to be deleted when its handle closes.
        for i in range(12):
            self.write("P%02d.DGT" % i, dgt(1600, 1200, pixel_bytes=bytes([i]) * 1920000))
        size = 54 + 1024 + 1600 * 1200
        for written in (1, 4):
            with self.subTest(after=written):
                out = self.path("OUT%d" % written)
                os.mkdir(out)
                job = subprocess.Popen([kelp.KELPVIEW, "-c", "*.DGT", out], cwd=self.dir,
                                       env=kelp.host_env(), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
                deadline = time.monotonic() + 60
                while (len([n for n in os.listdir(out) if n.endswith(".bmp")]) < written
                       and job.poll() is None and time.monotonic() < deadline):
                    time.sleep(0.01)
                self.assertIsNone(job.poll(), "the batch ended before it was killed")
                os.kill(job.pid, signal.SIGKILL)
                job.wait()
                # Wine's server closes what the process held, and the marked file goes with it.
                # Only a kill between a whole file's second name and its move over the BMP name
                # leaves that second name behind (README): at most one, holding a whole BMP.
                deadline = time.monotonic() + 20
                while self.tmp_files(out) and time.monotonic() < deadline:
                    time.sleep(0.05)
                left = self.tmp_files(out)
                self.assertLessEqual(len(left), 1, left)
                for name in left:
                    self.assertEqual(os.path.getsize(os.path.join(out, name)), size, name)
                    os.remove(os.path.join(out, name))
                names = os.listdir(out)
                self.assertGreaterEqual(len(names), written)
                self.assertLess(len(names), 12)
                for name in names:
                    self.assertEqual(os.path.getsize(os.path.join(out, name)), size, name)


def restart_wine():
    """Ends the wine server of the prefix and all it runs: wine's desktop process keeps the display
    it was started with, so each test on a display of its own starts from a new server."""
    subprocess.run(["wineserver", "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)


def start_xvfb(test, size="800x600x24"):
    """An Xvfb server for the test's length, with wine's server new for it; its display name."""
    restart_wine()
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        data = os.read(read, 16)
        if not data:
            break
        number += data
    os.close(read)
    test.addCleanup(xvfb.wait)
    test.addCleanup(xvfb.kill)
    test.addCleanup(restart_wine)  # before the display goes
    return ":" + number.decode().strip()


def find_window(name, env, timeout=60):
    """The X window whose title is `name`, once it is shown."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                               env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL).stdout.split()
        if found:
            return found[0].decode()
        time.sleep(0.1)
    shown = subprocess.run(["xdotool", "search", "--name", "."], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL).stdout.split()
    names = [subprocess.run(["xdotool", "getwindowname", w], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL).stdout.strip() for w in shown]
    raise AssertionError("no window %r appeared; there are %r" % (name, names))


@unittest.skipUnless(all(shutil.which(tool) for tool in ("Xvfb", "xdotool", "wineconsole")),
                     "Xvfb, xdotool and wineconsole are needed")
class ConsoleKeys(WindowsTest):
    """Keys typed in a console window: wine's console is a window of its own (wineconsole) on
    an X display, here Xvfb."""

    def setUp(self):
        super().setUp()
        self.display = start_xvfb(self)
        self.write("P0000.DGT", dgt(1000, 1000, pixel_bytes=bytes(1000000)))

    def pictures(self, count):
        """count pictures of 1 MB, links to one file, so that a batch lasts."""
        for i in range(1, count):
            os.link(self.path("P0000.DGT"), self.path("P%04d.DGT" % i))

    def console(self, command, window=True):
        """Starts a console window that runs the cmd command line; returns it, its X window (when
        asked for) and the environment."""
        env = kelp.host_env({"DISPLAY": self.display, "LC_ALL": "ja_JP.UTF-8",
                             "LOCPATH": os.environ.get("KELP_WINDOWS_LOCPATH", "")})
        exe = windows_path(os.environ["KELP_WINDOWS_EXE"])

        def start():
            job = subprocess.Popen(["wineconsole", "cmd", "/c", command.replace("kelpview", exe, 1)],
                                   cwd=self.dir, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
            self.addCleanup(lambda: job.poll() is None and job.kill())
            return job

        job = start()
        if not window:
            return job, None, env
        try:
            return job, find_window(".*cmd\\.exe.*", env, timeout=30), env
        except AssertionError:
            # On a loaded machine wine's console has now and then never shown its window (no
            # window on the display at all); such a start is wine's, not the program's, so the
            # console is started once more on a new wine server, after whatever the first one
            # ran has ended with its server and OUT is empty again.
            if job.poll() is None:
                job.kill()
            job.wait()
            restart_wine()
            shutil.rmtree(self.path("OUT"), True)
            os.mkdir(self.path("OUT"))
            job = start()
            return job, find_window(".*cmd\\.exe.*", env), env

    def wait_for_bmp_files(self, count):
        deadline = time.monotonic() + 60
        while len(os.listdir(self.path("OUT"))) < count and time.monotonic() < deadline:
            time.sleep(0.02)

    def test_escape_in_the_console_ends_the_batch_after_a_whole_file(self):
        self.pictures(2000)  # the console window may take seconds to appear
        job, window, env = self.console("kelpview -c *.DGT OUT > LOG.TXT")
        self.wait_for_bmp_files(3)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=True)
        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
        job.wait(timeout=120)
        log = kelp.from_windows_console(self.read("LOG.TXT"))
        self.assertTrue(log.endswith(kelp.MSG_INTERRUPTED), log[-200:])
        written = os.listdir(self.path("OUT"))
        self.assertLess(len(written), 2000)
        for name in written:
            self.assertEqual(os.path.getsize(self.path("OUT", name)), 54 + 1024 + 1000000, name)

    def test_a_redirected_standard_input_is_never_read(self):
        # Standard input full of ESC bytes: the keys come from the console alone.
        self.pictures(200)
        self.write("KEYS.TXT", b"\x1b" * 4096)
        job, _, _ = self.console("kelpview -c *.DGT OUT < KEYS.TXT > LOG.TXT", window=False)
        job.wait(timeout=120)
        log = kelp.from_windows_console(self.read("LOG.TXT"))
        self.assertNotIn(kelp.MSG_INTERRUPTED, log)
        self.assertEqual(len(os.listdir(self.path("OUT"))), 200)


PICTURE_X, PICTURE_Y = 320 - 320 // 2, 224 - 200 // 2  # where a 320 x 200 picture is shown


def client_area(window, expected):
    """Where in the window's picture the expected 640 x 480 screen stands whole, or None."""
    data, width = window.tobytes(), window.size[0]
    row = expected.tobytes()[PICTURE_Y * 640 * 3:(PICTURE_Y + 1) * 640 * 3]  # the picture's first
    for y in range(PICTURE_Y, window.size[1] - (480 - PICTURE_Y) + 1):
        x = data.find(row, y * width * 3, (y + 1) * width * 3)
        if x < 0 or (x - y * width * 3) % 3:
            continue
        x = (x - y * width * 3) // 3
        found = window.crop((x, y - PICTURE_Y, x + 640, y - PICTURE_Y + 480))
        if found.size == (640, 480) and found.tobytes() == expected.tobytes():
            return x, y - PICTURE_Y
    return None


@unittest.skipUnless(all(shutil.which(tool) for tool in ("Xvfb", "xdotool", "xwininfo", "import")),
                     "Xvfb, xdotool, xwininfo and ImageMagick's import are needed")
class Window(WindowsTest):
    """The GDI window on wine's X11 driver: the frame on screen, [S], [ESC] and a close."""

    def setUp(self):
        super().setUp()
        self.display = start_xvfb(self, "1024x768x24")
        self.env = kelp.host_env({"DISPLAY": self.display})
        self.write("PIC.DGT", dgt(320, 200))

    def start(self):
        job = subprocess.Popen([kelp.KELPVIEW, "PIC.DGT", "OUT"], cwd=self.dir, env=self.env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
        self.addCleanup(lambda: job.poll() is None and job.kill())
        return job, find_window("PIC.DGT - kelpview", self.env)

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + list(args), env=self.env, check=True)

    def window_title(self, window):
        return subprocess.run(["xdotool", "getwindowname", window], env=self.env,
                              stdout=subprocess.PIPE, check=True).stdout.decode().strip()

    def screen(self):
        shot = self.path("shot.png")
        subprocess.run(["import", "-window", "root", shot], env=self.env, check=True)
        with Image.open(shot) as im:
            return im.convert("RGB")

    def test_the_frame_on_screen_then_s_and_escape(self):
        job, window = self.start()
        info = subprocess.run(["xwininfo", "-id", window], env=self.env, stdout=subprocess.PIPE,
                              check=True).stdout.decode()
        field = lambda name: int(info.split(name + ":")[1].split()[0])
        left, top = field("Absolute upper-left X"), field("Absolute upper-left Y")
        width, height = field("Width"), field("Height")
        # Factor 1 is the largest that fits 1024 x 768 with the frame, centred there.
        self.assertTrue(640 <= width < 1280 and 480 <= height < 960, (width, height))
        self.assertLessEqual(abs(left + width // 2 - 512), 1)
        # Centred with its frame: the client area sits lower by half the title bar (wine without a
        # window manager shows the client area alone).
        self.assertTrue(0 <= top + height // 2 - 384 <= 16, (top, height))
        # The 640 x 480 screen: the picture in the middle (a little above, as the program places
        # it) on colour 0, each 5-bit component c as c * 255 / 31.
        colours = kelp.rgb_from_entries(palette_entries())
        screen = Image.new("P", (640, 480), 0)
        screen.putpalette(colours)
        picture = Image.frombytes("P", (320, 200), pixels(320, 200))
        picture.putpalette(colours)
        screen.paste(picture, (PICTURE_X, PICTURE_Y))
        expected = screen.convert("RGB")
        deadline = time.monotonic() + 10
        while True:
            window_area = self.screen().crop((left, top, left + width, top + height))
            client = client_area(window_area, expected)
            if client is not None or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertIsNotNone(client, "the window does not show the frame")
        # The client area is the frame's: as wide as the screen, its frame around it.
        self.assertLessEqual(width - 640, 16)
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "s")
        deadline = time.monotonic() + 10
        while "saved" not in self.window_title(window) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.window_title(window), "PIC.DGT (saved PIC.bmp) - kelpview")
        self.xdotool("key", "Escape")
        stdout, _ = job.communicate(timeout=60)
        self.assertEqual(job.returncode, 0)
        self.assertEqual(kelp.from_windows_console(stdout), BANNER + b"PIC.DGT\a\n\n")
        self.check_bmp(self.path("OUT", "PIC.bmp"), 320, 200, pixels(320, 200), palette_entries())

    def test_closing_the_window_is_escape(self):
        job, window = self.start()
        # Pressed again while the run goes on: wine may take the first press before the window
        # has the keyboard focus. A second close changes nothing once the first is taken.
        for _ in range(10):
            self.xdotool("windowfocus", "--sync", window)
            self.xdotool("key", "alt+F4")
            try:
                job.wait(timeout=5)
                break
            except subprocess.TimeoutExpired:
                continue
        stdout, _ = job.communicate(timeout=60)
        self.assertEqual(job.returncode, 0)
        self.assertEqual(kelp.from_windows_console(stdout), BANNER + b"PIC.DGT\a\n\n")
        self.assertEqual(os.listdir(self.path("OUT")), [])

    def test_no_display_no_window(self):
        # Without a display every run converts, and standard error says so.
        out, err, status = kelp.run_full(["PIC.DGT", "OUT"], self.dir)
        self.assertEqual((out, status), (BANNER + b"PIC.DGT\n\n", 0))
        self.assertIn("ｺﾝﾊﾞｰﾀとして動作します".encode(), err)
        self.assertEqual(os.listdir(self.path("OUT")), ["PIC.bmp"])


if __name__ == "__main__":
    unittest.main()
