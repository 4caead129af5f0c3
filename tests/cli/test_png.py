"""PNG output on the real binary: the sample set converted with --png and --transparent=N beside
the BMP run, every PNG file byte for byte what the BMP file of the same frame gives (built here
with Python's zlib at the writer's settings, so kelpview.exe under wine is held to the same
bytes), opened by PIL, ImageMagick and pngcheck; the options' values; a frame without pixels;
the output-name and safety rules; [S] in the viewer."""
import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

from PIL import Image

import kelp
from kelp import BANNER, MSG_CANNOT_WRITE
from pictures import dgt, palette_entries, pixels

# The writer's fixed settings (src/pictures/png.h): a change to them changes every file's bytes.
DEFLATE_LEVEL = 3
IDAT_LENGTH = 65536

# The Linux build's kelpview beside its sample maker; under wine, its PNG files are compared with
# kelpview.exe's.
LINUX_KELPVIEW = os.path.join(os.path.dirname(os.path.abspath(kelp.MAKE_SAMPLES)), "kelpview")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_from_bmp(bmp, transparent=None):
    """The PNG file kelpview writes for the frame of a BMP file it wrote: the same size, colour
    table and rows, the rows top first behind filter 0, deflated at the writer's settings."""
    header = kelp.bmp_header(bmp)
    width, height, bits = header["width"], header["height"], header["bits"]
    entries = 16 if bits == 4 else 256
    table = bmp[54:54 + 4 * entries]
    palette = b"".join(bytes((table[4 * i + 2], table[4 * i + 1], table[4 * i])) for i in range(entries))
    stride = (width * bits + 31) // 32 * 4
    length = (width + 1) // 2 if bits == 4 else width
    raw = bytearray()
    for y in range(height):
        at = header["offset"] + (height - 1 - y) * stride
        row = bytearray(bmp[at:at + length])
        if bits == 4 and width % 2:
            row[-1] &= 0xF0
        raw += b"\0" + row
    deflate = zlib.compressobj(DEFLATE_LEVEL, zlib.DEFLATED, 15, 8, zlib.Z_DEFAULT_STRATEGY)
    stream = deflate.compress(bytes(raw)) + deflate.flush()
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bits, 3, 0, 0, 0))
    out += chunk(b"PLTE", palette)
    if transparent is not None and transparent < entries:
        out += chunk(b"tRNS", b"\xff" * transparent + b"\0")
    for at in range(0, len(stream), IDAT_LENGTH):
        out += chunk(b"IDAT", stream[at:at + IDAT_LENGTH])
    return out + chunk(b"IEND", b"")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def convert(args, source, out):
    """kelpview ARGS -c '*.*' OUT in source: a run that must end with status 0."""
    os.makedirs(out, exist_ok=True)
    stdout, err, status = kelp.run_full(list(args) + ["-c", "*.*", os.path.relpath(out, source)], source)
    assert status == 0, (status, err[-2000:])
    return stdout


class SampleSet(unittest.TestCase):
    """The sample set converted once as BMP, once with --png and once for each transparent
    index: 3 reaches the 16-colour sheet's palette too, 200 only the 256-colour ones."""

    TRANSPARENT = (3, 200)

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kelp-png-")
        cls.source = os.path.join(cls.dir, "data")
        kelp.make_samples(cls.source)
        cls.out = {"bmp": os.path.join(cls.dir, "bmp"), "png": os.path.join(cls.dir, "png")}
        cls.stdout = {"bmp": convert([], cls.source, cls.out["bmp"]),
                      "png": convert(["--png"], cls.source, cls.out["png"])}
        for index in cls.TRANSPARENT:
            key = "t%d" % index
            cls.out[key] = os.path.join(cls.dir, key)
            cls.stdout[key] = convert(["--transparent=%d" % index], cls.source, cls.out[key])
        cls.frames = sorted(n[:-4] for n in os.listdir(cls.out["bmp"]))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, True)

    def pngs(self, key):
        return [os.path.join(self.out[key], n + ".png") for n in self.frames]

    def test_every_frame_is_a_png_file_of_the_bmp_files_name(self):
        self.assertGreater(len(self.frames), 100)
        self.assertTrue(all(n.endswith(".bmp") for n in os.listdir(self.out["bmp"])))
        for key in self.out:
            if key != "bmp":
                self.assertEqual(sorted(os.listdir(self.out[key])), [n + ".png" for n in self.frames], key)
                # Standard output is the program's own: the same lines whatever is written.
                self.assertEqual(self.stdout[key], self.stdout["bmp"], key)
        self.assertIn("SATCHA0a", self.frames)  # numbered frames as the BMP names are

    def test_each_png_is_the_bmp_frame_byte_for_byte(self):
        for key in self.out:
            if key == "bmp":
                continue
            transparent = int(key[1:]) if key.startswith("t") else None
            for name in self.frames:
                with self.subTest(run=key, frame=name):
                    bmp = read(os.path.join(self.out["bmp"], name + ".bmp"))
                    self.assertEqual(read(os.path.join(self.out[key], name + ".png")),
                                     png_from_bmp(bmp, transparent))

    def test_pil_sees_the_bmp_files_size_palette_and_pixels(self):
        for name in self.frames:
            with self.subTest(frame=name):
                with Image.open(os.path.join(self.out["bmp"], name + ".bmp")) as bmp, \
                        Image.open(os.path.join(self.out["png"], name + ".png")) as png:
                    self.assertEqual((png.format, png.mode), ("PNG", "P"))
                    self.assertEqual(png.size, bmp.size)
                    self.assertEqual(png.tobytes(), bmp.tobytes())
                    self.assertEqual(png.getpalette(), bmp.getpalette())
                    entries = 16 if kelp.bmp_header(read(bmp.filename))["bits"] == 4 else 256
                    self.assertEqual(len(png.getpalette()), entries * 3)
                    self.assertNotIn("transparency", png.info)
                    # Nothing but what a decoder needs: no time, gamma or text.
                    self.assertEqual(set(png.info), set())

    def test_pil_sees_the_transparent_index(self):
        for index in self.TRANSPARENT:
            seen = 0  # transparent pixels compared: the pictures hold the index somewhere
            for name in self.frames:
                with self.subTest(index=index, frame=name):
                    with Image.open(os.path.join(self.out["t%d" % index], name + ".png")) as png:
                        png.load()
                        if len(png.getpalette()) // 3 <= index:  # the 16-colour sheet, for 200
                            self.assertNotIn("transparency", png.info)
                            continue
                        self.assertEqual(png.info["transparency"], index)
                        indexes = png.tobytes()
                        alpha = png.convert("RGBA").getchannel("A").tobytes()
                        self.assertTrue(alpha == bytes(0 if i == index else 255 for i in indexes),
                                        "alpha 0 where the index is %d, 255 elsewhere" % index)
                        seen += indexes.count(index)
            self.assertGreater(seen, 0, index)

    def test_pngcheck_finds_every_file_clean(self):
        if not shutil.which("pngcheck"):
            self.fail("pngcheck is missing (scripts/install-deps test installs it)")
        for key in self.out:
            if key == "bmp":
                continue
            with self.subTest(run=key):
                files = self.pngs(key)
                result = subprocess.run(["pngcheck"] + files, capture_output=True, timeout=120)
                text = result.stdout.decode("utf-8", "replace")
                self.assertEqual(result.returncode, 0, text[-3000:])
                self.assertIn("No errors were detected in %d of the %d files tested." % (len(files), len(files)), text)
                self.assertEqual(text.count("\nOK: ") + text.startswith("OK: "), len(files), text[-3000:])

    def test_imagemagick_reads_every_file_at_its_size(self):
        if not shutil.which("identify"):
            self.fail("ImageMagick is missing (scripts/install-deps test installs it)")
        files = self.pngs("t3")
        result = subprocess.run(["identify", "-regard-warnings", "-format", "%m %w %h %[type]\n"] + files,
                                capture_output=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        expected = []
        for name in self.frames:
            header = kelp.bmp_header(read(os.path.join(self.out["bmp"], name + ".bmp")))
            expected.append("PNG %d %d PaletteAlpha" % (header["width"], header["height"]))
        self.assertEqual(result.stdout.decode().split("\n")[:-1], expected)

    @unittest.skipUnless(kelp.WINDOWS, "kelpview.exe against the Linux build")
    def test_kelpview_exe_writes_the_linux_builds_bytes(self):
        if not os.access(LINUX_KELPVIEW, os.X_OK):
            self.skipTest("no Linux build beside %s" % kelp.MAKE_SAMPLES)
        for key, args in (("png", ["--png"]), ("t3", ["--transparent=3"])):
            out = os.path.join(self.dir, "linux-" + key)
            os.mkdir(out)
            subprocess.run([LINUX_KELPVIEW] + args + ["-c", "*.*", out], cwd=self.source,
                           env=kelp.host_env(), check=True, capture_output=True, timeout=120)
            self.assertEqual(sorted(os.listdir(out)), sorted(os.listdir(self.out[key])))
            for name in os.listdir(out):
                with self.subTest(run=key, file=name):
                    self.assertEqual(read(os.path.join(self.out[key], name)), read(os.path.join(out, name)))


class Options(kelp.ScratchTest):

    def setUp(self):
        super().setUp()
        self.write("in/PIC.DGT", dgt(6, 4, seed=2))
        os.mkdir(self.path("out"))

    def test_values_that_are_no_palette_index_get_the_usage_text(self):
        _, _, usage = kelp.run_full([], self.path("in"))
        self.assertEqual(usage, 2)
        for argument in ("--transparent=256", "--transparent=-1", "--transparent=x", "--transparent=",
                         "--transparent", "--transparent=1.5", "--png=1"):
            with self.subTest(argument=argument):
                out, err, status = kelp.run_full([argument, "-c", "*.DGT", "../out"], self.path("in"))
                self.assertEqual(status, 2)
                self.assertTrue(out.startswith(BANNER), out)
                self.assertIn(b"'" + argument.encode() + b"'" if not kelp.diagnostics_in_japanese()
                              else argument.encode(), kelp.diagnostics_text(err))
                self.assertEqual(os.listdir(self.path("out")), [])

    def test_transparent_asks_for_png_files_and_png_for_no_transparency(self):
        for args, name, transparency in ((["--transparent=0"], "PIC.png", 0),
                                         (["--png", "--transparent=255"], "PIC.png", 255),
                                         (["--transparent=9", "--png"], "PIC.png", 9),
                                         (["--png"], "PIC.png", None),
                                         ([], "PIC.bmp", None)):
            with self.subTest(args=args):
                shutil.rmtree(self.path("out"))
                os.mkdir(self.path("out"))
                out, status = kelp.run(args + ["-c", "*.DGT", "../out"], self.path("in"))
                self.assertEqual((out, status), (BANNER + b"PIC.DGT\n\n", 0))
                self.assertEqual(os.listdir(self.path("out")), [name])
                with Image.open(self.path("out", name)) as im:
                    self.assertEqual(im.info.get("transparency"), transparency)
                    self.assertEqual(im.tobytes(), pixels(6, 4, 2))


class Frames(kelp.ScratchTest):

    def test_a_frame_without_pixels_gets_no_png_file(self):
        # A PNG picture has at least one pixel; the BMP run writes one of 100 x 0.
        self.write("in/FLAT.DGT", dgt(100, 0))
        self.write("in/NARROW.DGT", dgt(0, 5))
        self.write("in/OK.DGT", dgt(3, 2, seed=4))
        for args, names in (([], ["FLAT.bmp", "NARROW.bmp", "OK.bmp"]), (["--png"], ["OK.png"])):
            with self.subTest(args=args):
                out = self.path("out" + "".join(args))
                os.mkdir(out)
                stdout, err, status = kelp.run_full(args + ["-c", "*.DGT", os.path.relpath(out, self.path("in"))],
                                                    self.path("in"))
                self.assertEqual((stdout, status), (BANNER + b"FLAT.DGT\nNARROW.DGT\nOK.DGT\n\n", 0), err)
                self.assertEqual(sorted(os.listdir(out)), names)
        self.assertEqual(read(self.path("out--png", "OK.png")), png_from_bmp(read(self.path("out", "OK.bmp"))))

    def test_an_odd_width_and_the_widest_rows(self):
        # The 8-bit writer at widths no sheet has: 1, odd, and the 16-bit field's largest.
        for width, height in ((1, 1), (7, 3), (32767, 2)):
            with self.subTest(width=width):
                self.write("in/W.DGT", dgt(width, height, seed=width))
                out = self.path("out%d" % width)
                convert([], self.path("in"), out)
                convert(["--png"], self.path("in"), out)
                self.assertEqual(read(os.path.join(out, "W.png")), png_from_bmp(read(os.path.join(out, "W.bmp"))))
                with Image.open(os.path.join(out, "W.png")) as im:
                    self.assertEqual(im.size, (width, height))
                    self.assertEqual(im.tobytes(), pixels(width, height, width))


class Names(kelp.ScratchTest):
    """PNG files follow the BMP files' name and safety rules."""

    def setUp(self):
        super().setUp()
        self.write("in/PIC.DGT", dgt(5, 3, seed=6))
        os.mkdir(self.path("out"))

    def test_writing_over_a_name_in_another_case_replaces_it(self):
        self.write("out/pic.PNG", b"old")
        convert(["--png"], self.path("in"), self.path("out"))
        self.assertEqual(os.listdir(self.path("out")), ["pic.PNG"])
        with Image.open(self.path("out", "pic.PNG")) as im:
            self.assertEqual((im.format, im.size), ("PNG", (5, 3)))

    @kelp.linux_only("symbolic links")
    def test_a_link_with_the_name_is_replaced_never_written_through(self):
        victim = self.write("victim/target", b"untouched")
        os.symlink(victim, self.path("out", "PIC.png"))
        convert(["--png"], self.path("in"), self.path("out"))
        self.assertFalse(os.path.islink(self.path("out", "PIC.png")))
        self.assertEqual(read(victim), b"untouched")
        with Image.open(self.path("out", "PIC.png")) as im:
            self.assertEqual(im.format, "PNG")

    @kelp.linux_only("a file size limit")
    def test_a_failed_write_keeps_the_older_file(self):
        # Noise deflate cannot shrink: the PNG file passes the limit, and the older file of its
        # name stays whole, with nothing else left behind.
        import random
        noise = random.Random(1).randbytes(320 * 240)
        self.write("in/A.DGT", dgt(320, 240, pixel_bytes=noise))
        old = b"\x89PNG older"
        self.write("out/A.png", old)

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (40000, 40000))
        stdout, err, status = kelp.run_full(["--png", "-c", "*.DGT", "../out"], self.path("in"),
                                            preexec_fn=limit)
        self.assertEqual((stdout, status), (BANNER + b"A.DGT" + MSG_CANNOT_WRITE, 1))
        self.assertRegex(kelp.diagnostics_text(err).decode(), r"A\.png")
        self.assertEqual(os.listdir(self.path("out")), ["A.png"])
        self.assertEqual(read(self.path("out", "A.png")), old)

    def test_recursive_runs_write_png_files_in_the_relative_tree(self):
        self.write("in/sub/SUB.DGT", dgt(4, 2, seed=8))
        _, err, status = kelp.run_full(["--recursive", "--png", "-c", "in", "out"], self.dir)
        self.assertEqual(status, 0, err)
        written = sorted(os.path.relpath(os.path.join(root, n), self.path("out"))
                         for root, _, names in os.walk(self.path("out")) for n in names)
        self.assertEqual(written, ["PIC.png", os.path.join("sub", "SUB.png")])


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "viewer"))
import test_window as window  # noqa: E402  (the viewer's helpers; its tests stay in its module)


@unittest.skipUnless(all(shutil.which(tool) for tool in window.TOOLS), "Xvfb, xdotool or ImageMagick missing")
class ViewerSaves(window.OnDisplay, kelp.ScratchTest):

    def test_s_saves_the_frame_shown_as_png(self):
        self.write("SATCHA0.SPR", pixels(112, 192, 1) + pixels(120, 192, 2))  # two frames and a part
        self.write("satcha.pal", palette_entries(seed=5))
        os.mkdir(self.path("OUT"))
        viewer = window.Viewer(["--transparent=0", "SATCHA0.SPR", "OUT"], self.dir, self.display.name)
        self.addCleanup(viewer.kill)
        viewer.wait_for_bells(1)
        viewer.find_window()
        viewer.key("s")
        viewer.wait_for_bells(2)
        title = "SATCHA0.SPR 2/11 (saved SATCHA00.png) - kelpview"
        self.assertEqual(viewer.wait_for_title(title), title)
        viewer.key("Escape")
        _, status = viewer.finish()
        self.assertEqual(status, 0)
        self.assertEqual(os.listdir(self.path("OUT")), ["SATCHA00.png"])
        convert(["--transparent=0"], self.dir, self.path("converted"))
        self.assertEqual(read(self.path("OUT", "SATCHA00.png")), read(self.path("converted", "SATCHA00.png")))
        with Image.open(self.path("OUT", "SATCHA00.png")) as im:
            self.assertEqual((im.size, im.info["transparency"]), ((112, 192), 0))
            self.assertEqual(im.tobytes(), pixels(112, 192, 1))
