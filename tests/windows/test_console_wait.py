"""The console of a kelpview.exe started from Explorer: it is the program's alone and closes when
the program ends, so a run that ends with a non-zero status says "press any key" and waits for a
key first; a console shared with cmd never waits, nor a run whose output is redirected.

Wine run straight on a pseudo-terminal (no cmd in front) gives the program a console of its own,
as Explorer does: GetConsoleProcessList counts the program alone. The pseudo-terminal shows what
the console shows and takes the keys typed."""
import os
import select
import subprocess
import time
import unittest

import kelp
from pictures import dgt

PROMPTS = {
    "ja_JP.UTF-8": "何かキーを押すとこのウィンドウを閉じます.".encode(),  # code page 932
    "C.UTF-8": b"Press any key to close this window.",
}


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


@unittest.skipUnless(kelp.WINDOWS, "runs against kelpview.exe (tests/windows/run)")
class ConsoleWait(kelp.ScratchTest):
    def setUp(self):
        super().setUp()
        os.mkdir(self.path("OUT"))
        self.write("PIC.DGT", dgt(4, 2))

    def on_console(self, args, locale="ja_JP.UTF-8", via_cmd=False, stdout=None, stderr=None):
        """Runs kelpview.exe on a console of its own (or cmd's, via_cmd) on a pseudo-terminal,
        standard output and error there unless files are named. When the prompt appears, checks
        that the program is still waiting two seconds later, then types a key. Returns (what the
        console showed, exit status, whether the prompt appeared)."""
        master, slave = os.openpty()
        exe = os.environ["KELP_WINDOWS_EXE"]
        command = ["wine", exe] + args
        if via_cmd:
            command = ["wine", "cmd", "/c", " ".join([windows_path(exe)] + args)]
        env = kelp.host_env({"LOCPATH": os.environ.get("KELP_WINDOWS_LOCPATH", ""), "LC_ALL": locale})
        files = [open(self.path(name), "wb") if name else slave for name in (stdout, stderr)]
        job = subprocess.Popen(command, cwd=self.dir, env=env, stdin=slave, stdout=files[0],
                               stderr=files[1], start_new_session=True)
        for f in files:
            if f is not slave:
                f.close()
        os.close(slave)
        self.addCleanup(lambda: job.poll() is None and job.kill())
        screen, prompted = b"", False
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    break  # the console's last user is gone
                if not data:
                    break
                screen += data
            if not prompted and PROMPTS[locale] in screen:
                prompted = True
                time.sleep(2)
                self.assertIsNone(job.poll(), "the program ended without waiting for a key")
                os.write(master, b"x")
            if job.poll() is not None and not ready:
                break
        os.close(master)
        return screen, job.wait(timeout=max(1, deadline - time.monotonic())), prompted

    def test_an_error_waits_for_a_key_then_keeps_its_status(self):
        # (arguments, locale, status): the usage text, a pattern that matched nothing, an
        # output directory that is not there; in Japanese under code page 932, else English.
        cases = [
            ([], "ja_JP.UTF-8", 2),
            ([], "C.UTF-8", 2),
            (["-c", "NOTHING*.DGT", "OUT"], "ja_JP.UTF-8", 1),
            (["-c", "PIC.DGT", "MISSING"], "C.UTF-8", 1),
        ]
        for args, locale, status in cases:
            with self.subTest(args=args, locale=locale):
                screen, got, prompted = self.on_console(args, locale)
                self.assertTrue(prompted, screen[-300:])
                self.assertEqual(got, status)
                # The prompt comes after what the run printed, once.
                self.assertEqual(screen.count(PROMPTS[locale]), 1)
                other = PROMPTS["C.UTF-8" if locale != "C.UTF-8" else "ja_JP.UTF-8"]
                self.assertNotIn(other, screen)
        self.assertEqual(os.listdir(self.path("OUT")), [])

    def test_a_run_that_ends_well_never_waits(self):
        for args in (["-c", "PIC.DGT", "OUT"], ["--help"]):
            with self.subTest(args=args):
                screen, status, prompted = self.on_console(args)
                self.assertEqual((status, prompted), (0, False), screen[-300:])
        self.assertEqual(os.listdir(self.path("OUT")), ["PIC.bmp"])
        kelp.open_with_pil(self.path("OUT", "PIC.bmp"))

    def test_a_console_shared_with_cmd_never_waits(self):
        screen, status, prompted = self.on_console([], via_cmd=True)
        self.assertEqual((status, prompted), (2, False), screen[-300:])
        self.assertIn("Usage".encode(), screen)

    def test_the_prompt_goes_to_the_console_never_into_a_redirected_output(self):
        # Standard output in a file, standard error on the console: the prompt is on the
        # console, the file has the usage text alone.
        screen, status, prompted = self.on_console([], stdout="LOG.TXT")
        self.assertEqual((status, prompted), (2, True), screen[-300:])
        log = kelp.from_windows_console(self.read("LOG.TXT"))
        self.assertIn(b"Usage", log)
        self.assertNotIn(PROMPTS["ja_JP.UTF-8"], log)
        # Both redirected: nothing on the console to read, so no wait.
        screen, status, prompted = self.on_console([], stdout="LOG.TXT", stderr="ERR.TXT")
        self.assertEqual((status, prompted), (2, False), screen[-300:])
        for name in ("LOG.TXT", "ERR.TXT"):
            self.assertNotIn(PROMPTS["ja_JP.UTF-8"], kelp.from_windows_console(self.read(name)))


if __name__ == "__main__":
    unittest.main()
