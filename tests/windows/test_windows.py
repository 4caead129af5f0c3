"""What only the Windows build has, run against kelpview.exe under wine: real drive letters, device
names, files read and written in binary whatever bytes they hold, names in the console's code page,
and the directory search's own wildcard rules. Wine maps drive Z: to the Linux root, so the tests'
scratch directories are Z:\\tmp\\...; the console's code page is CP932 unless a test names another
locale."""
import os
import signal
import subprocess
import time
import unittest

import kelp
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

    def test_names_the_code_page_lacks_are_not_found(self):
        # Under code page 437 a Japanese name has no bytes: it is left out, never listed as '?'.
        self.write("画像.DGT", dgt(4, 2))
        self.write("PIC.DGT", dgt(4, 2))
        env = kelp.host_env({"KELP_WINDOWS_LOCALE": "C.UTF-8"})
        out = self.run_ok(["-c", "*.DGT", "OUT"], env=env)
        self.assertEqual(out.count(b"PIC.DGT\n"), 1)
        self.assertNotIn(b"?.DGT", out)
        self.assertEqual(os.listdir(self.path("OUT")), ["PIC.bmp"])

    def test_the_programs_own_wildcards_and_attributes(self):
        # Windows' own matching would let *.DGT find PICTURE.DGTX through its 8.3 name PICTUR~1.DGT.
        for name in ["PICTURE.DGTX", "A.DGT", "LONGNAMEPICTURE.DGT", "NODOT"]:
            self.write(name, dgt(2, 2))
        out = self.run_ok(["-c", "*.DGT", "OUT"])
        self.assertEqual(sorted(os.listdir(self.path("OUT"))), ["A.bmp", "LONGNAME.bmp"])
        self.assertNotIn(b"PICTURE.DGTX", out)
        self.assertEqual(kelp.run(["-c", "*~1.*", "OUT"], self.dir), (BANNER + b"\n", 1))
        # A pattern that ends in .* also matches a name without a dot; case does not matter.
        out = self.run_ok(["-c", "nodo?.*", "OUT"])
        self.assertIn(b"NODOT\t", out)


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
                deadline = time.monotonic() + 20
                while self.tmp_files(out) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(self.tmp_files(out), [])
                names = os.listdir(out)
                self.assertGreaterEqual(len(names), written)
                self.assertLess(len(names), 12)
                for name in names:
                    self.assertEqual(os.path.getsize(os.path.join(out, name)), size, name)


if __name__ == "__main__":
    unittest.main()
