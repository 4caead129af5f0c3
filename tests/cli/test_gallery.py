"""The gallery on the real binary: --gallery leaves index.html in the output directory, showing
every file and frame the run wrote. The page is read with Python's html.parser (every picture
it shows is a file there with the frame's size, scaled by a whole factor; the palettes' swatches
are the frames' colour tables; names from the picture set are text, never markup), and then
opened in headless chromium: every picture loads at its size, a click and the arrow keys show
the next frame, a hostile name runs nothing, and a screenshot shows the frames' own pixels."""
import base64
import html.parser
import io
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

from PIL import Image

import kelp
from kelp import MSG_CANNOT_CREATE, MSG_MISSING
from pictures import dgt

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from disk_images import TOOLS, hdi_of_files  # noqa: E402

# Names from a stranger's picture set. Windows allows none of <>" in a name.
HOSTILE = "<img src=x onerror=alert(1)>.DGT"
AMPERSAND = "a&b'c.DGT" if kelp.WINDOWS else "a&b\"c'd.DGT"
ODD_DIRECTORY = "d&'x" if kelp.WINDOWS else "d\"&<x>"
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class Element:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children, self.text = tag, dict(attrs), parent, [], ""

    def classes(self):
        return (self.attrs.get("class") or "").split()

    def all(self, tag=None, cls=None):
        for child in self.children:
            if (tag is None or child.tag == tag) and (cls is None or cls in child.classes()):
                yield child
            yield from child.all(tag, cls)

    def one(self, tag=None, cls=None):
        found = list(self.all(tag, cls))
        assert len(found) == 1, "%d of <%s class=%s>" % (len(found), tag, cls)
        return found[0]

    def text_content(self):
        return self.text + "".join(c.text_content() + c.tail for c in self.children)


class Page(html.parser.HTMLParser):
    """The page as a tree of elements, text as the browser reads it (references resolved)."""

    def __init__(self, data):
        super().__init__(convert_charrefs=True)
        self.root = Element("#document", {}, None)
        self.root.tail = ""
        self.at = self.root
        self.feed(data)
        self.close()

    def handle_starttag(self, tag, attrs):
        element = Element(tag, attrs, self.at)
        element.tail = ""
        self.at.children.append(element)
        if tag not in VOID:
            self.at = element

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.at = self.at.parent

    def handle_endtag(self, tag):
        element = self.at
        while element is not self.root and element.tag != tag:
            element = element.parent
        if element is not self.root:
            self.at = element.parent

    def handle_data(self, data):
        if self.at.children:
            self.at.children[-1].tail += data
        else:
            self.at.text += data


def chromium():
    return shutil.which("chromium") or shutil.which("chromium-browser")


def chromium_run(url, profile, *switches, window=(1200, 1400)):
    """Headless chromium on a file: URL with the given switches; its standard output."""
    command = [chromium(), "--headless", "--disable-gpu", "--no-first-run", "--hide-scrollbars",
               "--force-device-scale-factor=1", "--force-color-profile=srgb",
               "--user-data-dir=" + profile, "--window-size=%d,%d" % window,
               "--virtual-time-budget=5000"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # chromium's sandbox refuses to run as root
    proc = subprocess.run(command + list(switches) + [url], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    assert proc.returncode == 0, proc.stderr[-2000:]
    return proc.stdout


# The test's own driver, put into a copy of the page: it traps alert before anything of the page
# runs, then after the load clicks the first frame, presses keys, and writes what it saw into a
# <pre id="probe"> as JSON once every picture has loaded. With #probe-view it only clicks, and
# the large view stays for the screenshot. ACTIONS: [["click", n] | ["key", name] | ["view"]], the
# last a click on the large view.
PROBE_HEAD = ("<script>window.probeAlerts = [];"
              "window.alert = function (m) { window.probeAlerts.push(String(m)); };</script>\n")
PROBE = r"""<script>
var ACTIONS = %s;
window.addEventListener("load", function () {
  "use strict";
  var links = Array.prototype.slice.call(document.querySelectorAll("a.frame"));
  var view = document.getElementById("view");
  var big = document.getElementById("view-img");
  var imgs = Array.prototype.slice.call(document.querySelectorAll("main img"));
  function rect(e) { var r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; }
  function state(name) {
    return {after: name, hidden: view.hidden, at: view.getAttribute("data-at"),
            src: big.getAttribute("src"), rect: rect(big),
            caption: document.getElementById("view-caption").textContent};
  }
  function key(name) {
    document.dispatchEvent(new KeyboardEvent("keydown", {key: name, bubbles: true, cancelable: true}));
  }
  if (location.hash === "#probe-view") { links[0].click(); return; }
  var out = {rects: links.slice(0, 4).map(function (l) { return rect(l.querySelector("img")); }), steps: []};
  ACTIONS.forEach(function (action) {
    if (action[0] === "click") links[action[1]].click();
    else if (action[0] === "key") key(action[1]);
    else view.click();
    out.steps.push(state(action.join(" ")));
  });
  out.sources = Array.prototype.map.call(document.querySelectorAll(".source"), function (e) { return e.textContent; });
  out.handlers = document.querySelectorAll("[onerror], [onload], [onclick]").length;
  out.scripts = document.scripts.length;
  imgs.forEach(function (i) { i.loading = "eager"; });
  var tries = 0;
  (function report() {
    if (imgs.some(function (i) { return !i.complete; }) && ++tries < 400) { setTimeout(report, 25); return; }
    out.images = imgs.map(function (i) { return [i.getAttribute("src"), i.complete, i.naturalWidth, i.naturalHeight]; });
    out.alerts = window.probeAlerts;
    var pre = document.createElement("pre");
    pre.id = "probe";
    pre.textContent = JSON.stringify(out);
    document.body.appendChild(pre);
  })();
});
</script>
"""


class GalleryTest(kelp.ScratchTest):

    @classmethod
    def setUpClass(cls):
        cls.samples = tempfile.mkdtemp(prefix="kelp-gallery-")
        kelp.make_samples(cls.samples)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.samples, True)

    def sample(self, name, to=None):
        target = self.path(to or "in", name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(os.path.join(self.samples, name), target)

    def convert(self, args, status=0):
        os.makedirs(self.path("out"), exist_ok=True)
        out, err, got = kelp.run_full(["--gallery"] + args, self.dir)
        self.assertEqual(got, status, (out, err))
        return out, err

    def page(self, directory="out"):
        with open(self.path(directory, "index.html"), "rb") as f:
            data = f.read()
        return data, Page(data.decode("utf-8"))

    def check_pictures(self, page, directory="out"):
        """Every frame shown is a file below the output directory with the frame's size, shown at
        one whole factor per file; every palette swatch is a frame's colour table. Returns
        {article's source text: [(file path, width, height), ...]}."""
        styles = "".join(s.text for s in page.root.all("style"))
        swatches = dict(re.findall(r"\.p(\d+) \{ background-image: url\(\"data:image/bmp;base64,([^\"]+)\"\); \}",
                                   styles))
        shown = {}
        for article in page.root.all("article", "file"):
            source = article.one("h3", "source").text_content()
            frames, scales = [], set()
            for link in article.all("a", "frame"):
                image = link.one("img")
                self.assertEqual(image.attrs["src"], link.attrs["href"])
                path = os.path.join(self.path(directory), *(urllib.parse.unquote(part)
                                                            for part in image.attrs["src"].split("/")))
                width, height = int(link.attrs["data-w"]), int(link.attrs["data-h"])
                with Image.open(path) as picture:
                    self.assertEqual(picture.size, (width, height), path)
                    colours = picture.getpalette()
                scale = int(image.attrs["width"]) // width
                self.assertGreaterEqual(scale, 1)
                self.assertEqual((int(image.attrs["width"]), int(image.attrs["height"])),
                                 (width * scale, height * scale))
                scales.add(scale)
                frames.append((path, width, height, colours))
            self.assertLessEqual(len(scales), 1, source)
            # Every frame's size, also of one without a picture; the file's smallest and largest
            # (by area, the first of equal ones); the scale the largest side fits 256 pixels at.
            sizes = [tuple(int(n) for n in re.search(r"(-?\d+) \u00d7 (-?\d+)$", f.one("figcaption").text_content()).groups())
                     for f in article.all("figure")]
            areas = [max(w, 0) * max(h, 0) for w, h in sizes]
            if sizes:
                smallest, largest = sizes[areas.index(min(areas))], sizes[areas.index(max(areas))]
                self.assertEqual(article.one("span", "dims").text_content(),
                                 "%d \u00d7 %d" % smallest + ("" if smallest == largest else " to %d \u00d7 %d" % largest))
                side = max(max(w, h) for w, h in sizes)
                self.assertEqual(scales, {min(max(256 // side if side > 0 else 1, 1), 8)} if scales else set(), source)
            # A frame's picture is named by its name, the caption's.
            for link in article.all("a", "frame"):
                self.assertEqual(link.one("img").attrs["alt"], link.parent.one("span", "name").text_content())
            # Every frame written has its figure, also one the page has no picture of.
            figures = len(list(article.all("figure")))
            count = article.one("span", "count").text_content()
            self.assertEqual(count, "%d frame%s" % (figures, "" if figures == 1 else "s"))
            # The swatches: one picture per colour table, its pixels the indexes in order.
            tables = []
            for swatch in article.all("span", "pal"):
                with Image.open(io.BytesIO(base64.b64decode(swatches[swatch.attrs["data-palette"]]))) as im:
                    tables.append(im.getpalette()[:3 * (16 if "c16" in swatch.classes() else 256)])
                    self.assertEqual(list(im.getdata()), list(range(im.size[0] * im.size[1])))
            frame_tables = [] if frames else tables
            for _, _, _, colours in frames:
                if colours[:3 * len(tables[0])] not in frame_tables:
                    frame_tables.append(colours[:3 * len(tables[0])])
            self.assertEqual(tables, frame_tables, source)
            shown[source] = [f[:3] for f in frames]
        return shown

    # --- the page on its own -----------------------------------------------------------------

    def test_every_file_and_frame_written_in_run_order(self):
        for name in ("PICTURE.DGT", "TINY.DGT", "SATCHA0.SPR", "SATCHA.PAL", "RNK_SP.SPR", "RNK_SP.PAL",
                     "SCENE.SPP", "README.TXT"):
            self.sample(name)
        self.write(os.path.join("in", "ZERO.DGT"), dgt(0, 5))
        sources = ["in/PICTURE.DGT", "in/RNK_SP.SPR", "in/SATCHA0.SPR", "in/SCENE.SPP", "in/TINY.DGT",
                   "in/ZERO.DGT"]
        for option, extension in (([], ".bmp"), (["--png"], ".png")):
            with self.subTest(option=option):
                shutil.rmtree(self.path("out"), True)
                self.convert(option + ["-c", "in/*.*", "out"])
                data, page = self.page()
                shown = self.check_pictures(page)
                # A frame without pixels is a BMP file the page links but shows no picture of; it
                # has no PNG file at all.
                self.assertEqual(list(shown), sources if extension == ".bmp" else sources[:-1])
                self.assertEqual(shown.get("in/ZERO.DGT"), [] if extension == ".bmp" else None)
                # Every picture file the run wrote is shown, and nothing else: no palette, no text.
                written = sorted(n for n in os.listdir(self.path("out")) if n != "index.html")
                linked = sorted(a.attrs["href"] for a in page.root.all("a") if not a.attrs["href"].startswith("#"))
                self.assertEqual(linked, written)
                self.assertTrue(all(n.endswith(extension) for n in written), written)
                articles = list(page.root.all("article", "file"))
                self.assertEqual([a.one("span", "kind").text_content() for a in articles],
                                 ["DGT picture", "sheet rnk_sp", "sheet satcha0", "SPP picture", "DGT picture",
                                  "DGT picture"][:len(articles)])
                frames = sum(len(f) for f in shown.values()) + (extension == ".bmp")
                self.assertEqual(page.root.one("p", "summary").text_content(),
                                 "%d files, %d frames written into out" % (len(articles), frames))
                self.assertEqual([a.one("span", "bytes").text_content() for a in articles],
                                 ["%d bytes" % os.path.getsize(self.path(s)) for s in sources][:len(articles)])
                self.assertEqual([(w, h) for _, w, h in shown["in/TINY.DGT"]], [(40, 24)])
                self.assertGreater(len(shown["in/SATCHA0.SPR"]), 1)
                # A sheet's frames stand in a grid, a single picture's on their own.
                self.assertEqual(["sheet" in a.one("div", "frames").classes() for a in articles][:5],
                                 [False, True, True, False, False])
                # The page is one file: its links are the pictures beside it and places on the page,
                # its style's pictures are data, nothing comes from the network.
                for element in page.root.all():
                    for name in ("src", "href"):
                        if name in element.attrs:
                            self.assertRegex(element.attrs[name],
                                             r"^(#[a-z0-9]+|[A-Za-z0-9%._~-]+(/[A-Za-z0-9%._~-]+)*)$")
                styles = "".join(s.text for s in page.root.all("style"))
                self.assertEqual(len(re.findall(r"url\(", styles)), len(re.findall(r"url\(\"data:image/bmp;", styles)))
                self.assertNotIn("@import", styles)
                self.assertEqual([s.attrs for s in page.root.all("script")], [{}])

    def test_each_file_says_its_smallest_and_largest_frame(self):
        # TTL_SP.SPR's first frame is its largest, SDACHA0.SPR's frames differ in width alone,
        # TTR_W.SPR is of 16 colours; a frame without pixels is linked, never shown; one file alone
        # is one file.
        for name in ("TTL_SP.SPR", "TTL_SP.PAL", "SDACHA0.SPR", "SDACHA0.PAL", "TTR_W.SPR", "TTR_W.PAL"):
            self.sample(name)
        self.write(os.path.join("in", "FLAT.DGT"), dgt(5, 0))
        self.write(os.path.join("in", "NARROW.DGT"), dgt(0, 5))
        self.convert(["-c", "in/*.*", "out"])
        _, page = self.page()
        self.check_pictures(page)
        facts = {a.one("h3", "source").text_content(): (a.one("span", "dims").text_content(),
                                                         ["c16" in s.classes() for s in a.all("span", "pal")],
                                                         [l.attrs["href"] for l in a.all("a", "file")])
                 for a in page.root.all("article", "file")}
        self.assertEqual(facts, {
            "in/FLAT.DGT": ("5 \u00d7 0", [False], ["FLAT.bmp"]),
            "in/NARROW.DGT": ("0 \u00d7 5", [False], ["NARROW.bmp"]),
            "in/SDACHA0.SPR": ("216 \u00d7 168 to 232 \u00d7 168", [False], []),
            "in/TTL_SP.SPR": ("128 \u00d7 112 to 320 \u00d7 120", [False], []),
            "in/TTR_W.SPR": ("120 \u00d7 48", [True], []),
        })
        shutil.rmtree(self.path("out"))
        self.convert(["-c", "in/TTR_W.SPR", "out"])
        self.assertEqual(self.page()[1].root.one("p", "summary").text_content(), "1 file, 1 frame written into out")

    def test_a_name_written_twice_shows_the_later_file_once(self):
        # Both become LONGNAME.bmp: the later replaces the earlier, whose entry says so.
        self.write(os.path.join("in", "LONGNAME1.DGT"), dgt(4, 2, seed=1))
        self.write(os.path.join("in", "LONGNAME2.DGT"), dgt(6, 3, seed=2))
        self.convert(["-c", "in/*.*", "out"])
        _, page = self.page()
        shown = self.check_pictures(page)
        self.assertEqual(shown, {"in/LONGNAME1.DGT": [],
                                 "in/LONGNAME2.DGT": [(self.path("out", "LONGNAME.bmp"), 6, 3)]})
        first = next(page.root.all("article", "file"))
        self.assertEqual(first.one("div", "nopix").text_content(), "replaced by a later file of this name")

    def test_names_are_text_and_links_are_encoded(self):
        # Hostile names, the second inside a directory reached through "..".
        with open(os.path.join(self.samples, "TINY.DGT"), "rb") as f:
            tiny = f.read()
        os.makedirs(self.path("in", "sub"))
        if not kelp.WINDOWS:
            self.write(os.path.join("in", HOSTILE), tiny)
        self.write(os.path.join("in", AMPERSAND), dgt(6, 2, seed=3))
        self.convert(["-c", "in/sub/../*.DGT", "out"])
        data, page = self.page()
        shown = self.check_pictures(page)
        names = ([] if kelp.WINDOWS else [HOSTILE]) + [AMPERSAND]
        self.assertEqual(sorted(shown), sorted("in/sub/../" + n for n in names))
        # The source appears as those characters, in the text and nowhere as markup.
        for element in page.root.all():
            self.assertFalse([a for a in element.attrs if a.startswith("on")], element.attrs)
            if element.tag == "img":
                self.assertNotEqual(element.attrs.get("src"), "x")
        self.assertEqual(len(list(page.root.all("script"))), 1)
        if not kelp.WINDOWS:
            self.assertNotIn(b"<img src=x", data)
            self.assertIn(b"&lt;img src=x onerror=alert(1)&gt;.DGT", data)
            # The file name is the name's first 8 characters: "<img src.bmp", linked as %3Cimg%20src.bmp.
            link = [a for a in page.root.all("a", "frame")
                    if a.parent.one("span", "name").text_content() == "<img src.bmp"]
            self.assertEqual(link[0].attrs["href"], "%3Cimg%20src.bmp")
            self.assertEqual(link[0].one("img").attrs["alt"], "<img src.bmp")
        amp = [a for a in page.root.all("a", "frame")
               if a.parent.one("span", "name").text_content() == AMPERSAND[:-4][:8] + ".bmp"]
        self.assertEqual(len(amp), 1)
        self.assertNotIn("&", amp[0].attrs["href"])
        self.assertNotIn("'", amp[0].attrs["href"])

    def test_names_are_isolated_and_reorder_nothing(self):
        # U+202E in a name would turn the text after it around; U+2028 ends a line. The page
        # shows '?' for each, every name in an isolate of its own, and links the file's name.
        for name in ("x\u202eGPJ.DGT", "a\u2028b.DGT"):
            self.write(os.path.join("in", name), dgt(4, 2, seed=6))
        self.convert(["-c", "in/*.DGT", "out"])
        data, page = self.page()
        for c in "\u202e\u2028":
            self.assertNotIn(c.encode(), data)
        articles = list(page.root.all("article", "file"))
        self.assertEqual(sorted(a.one("h3", "source").one("bdi").text_content() for a in articles),
                         ["in/a?b.DGT", "in/x?GPJ.DGT"])
        links = {a.parent.one("span", "name").one("bdi").text_content(): a.attrs["href"]
                 for a in page.root.all("a", "frame")}
        self.assertEqual(links, {"x?GPJ.bmp": "x%E2%80%AEGPJ.bmp", "a?b.bmp": "a%E2%80%A8b.bmp"})
        self.check_pictures(page)
        self.assertEqual(page.root.one("span", "outdir").one("bdi").text_content(), "out")
        self.assertEqual(page.root.one("title").text_content(), "kelpview: \u2068out\u2069")

    def random_names_come_back(self, seed, alphabet, encoding, env=None):
        """Random names of the alphabet's pieces, for the pictures and the output directory:
        each comes back exactly from the page's text and attributes, and every link leads to the
        file of its caption's name."""
        rng = random.Random(seed)
        names = set()
        while len(names) < 12:
            names.add("".join(rng.choice(alphabet) for _ in range(rng.randint(1, 12))) + ".DGT")
        outdir = "o" + "".join(rng.choice([a for a in alphabet if a not in ("*", "?")]) for _ in range(6)) + "o"
        shutil.rmtree(self.path("in"), True)
        os.makedirs(self.path("in"))
        os.makedirs(self.path(outdir).encode(encoding))
        for n, name in enumerate(sorted(names)):
            with open(os.path.join(self.dir.encode(), b"in", name.encode(encoding)), "wb") as f:
                f.write(dgt(3 + n, 2, seed=n))
        _, err, status = kelp.run_full(["--gallery", "-c", "in/*.DGT", outdir.encode(encoding)], self.dir, env=env)
        self.assertEqual(status, 0, err)
        with open(os.path.join(self.dir.encode(), outdir.encode(encoding), b"index.html"), "rb") as f:
            page = Page(f.read().decode(encoding))
        self.assertEqual(page.root.one("title").text_content(), "kelpview: \u2068" + outdir + "\u2069")
        self.assertEqual(page.root.one("span", "outdir").text_content(), outdir)
        articles = {a.one("h3", "source").text_content(): a for a in page.root.all("article", "file")}
        self.assertEqual(sorted(articles), sorted("in/" + n for n in names))
        written = sorted(n.decode(encoding) for n in os.listdir(self.path(outdir).encode(encoding)))
        linked = []
        for source, article in articles.items():
            self.assertEqual(article.attrs["data-kind"], "dgt")
            figure = article.one("figure")
            caption = figure.one("span", "name").text_content()
            links = list(figure.all("a", "frame"))
            if not links:
                self.assertEqual(figure.one("div", "nopix").text_content(), "replaced by a later file of this name")
                continue
            href = links[0].attrs["href"]
            self.assertRegex(href, r"^[A-Za-z0-9%._~-]+$")
            self.assertEqual(urllib.parse.unquote_to_bytes(href).decode(encoding), caption, source)
            self.assertEqual(links[0].one("img").attrs["alt"], caption, source)
            linked.append(caption)
        self.assertEqual(sorted(linked + ["index.html"]), written)

    def test_random_names_come_back_from_the_page(self):
        # Pieces HTML gives a meaning to, alone and as markup, among letters of every width.
        pieces = list("Aa0 -_.,;!#$%&'()+=@[]^`{}~") + ["%41", "%2F", "é", "ß", "画", "ｶ", "\U0001F600", "&amp;", "&#39;", "&lt",
                                                     "<!--", "-->", "<h3>", "<script>", "]]>", "*", "?", "<", ">", '"']
        if kelp.WINDOWS:
            pieces = [p for p in pieces if not set(p) & set('<>"*?')]
        for seed in range(3):
            with self.subTest(seed=seed):
                self.random_names_come_back(seed, pieces, "utf-8")

    def test_random_shift_jis_names_come_back_from_the_page(self):
        # Under Shift-JIS, also characters whose trail byte is 0x5C ("\\") or an ASCII letter.
        env = kelp.shift_jis_env()
        pieces = list("Aa0 -_.&'<>\"") + ["表", "ソ", "画", "ｶ", "ﾟ", "&amp;", "<h3>"]
        for seed in range(3):
            with self.subTest(seed=seed):
                self.random_names_come_back(seed, pieces, "shift_jis", env)

    @kelp.linux_only("a name that is no UTF-8")
    def test_a_byte_of_no_character_is_shown_as_the_console_shows_it(self):
        os.makedirs(self.path("in"))
        with open(os.path.join(self.dir.encode(), b"in", b"b\xffc.DGT"), "wb") as f:
            f.write(dgt(3, 2, seed=4))
        self.convert(["-c", "in/*.DGT", "out"])
        data, page = self.page()
        self.assertEqual(page.root.one("h3", "source").text_content(), "in/b?c.DGT")
        link = page.root.one("a", "frame")
        self.assertEqual((link.attrs["href"], link.one("img").attrs["alt"], link.parent.one("span", "name").text_content()),
                         ("b%FFc.bmp", "b?c.bmp", "b?c.bmp"))
        self.assertTrue(os.path.isfile(os.path.join(self.dir.encode(), b"out", b"b\xffc.bmp")))

    @kelp.linux_only("'/' between the parts of a host path")
    @unittest.skipUnless(TOOLS, "dosfstools and mtools are needed (scripts/install-deps)")
    def test_paths_show_the_hosts_separator_and_the_links_stay(self):
        # Named with backslashes on the host: the page shows '/'; inside a disk image the parts
        # keep their backslashes.
        self.sample("PICTURE.DGT", os.path.join("in", "sub"))
        self.write(os.path.join("img", "GAME.HDI"),
                   hdi_of_files([os.path.join(self.samples, "PICTURE.DGT")], directory="DATA"))
        os.makedirs(self.path("out", "deep"))
        for pattern, source in (("in\\sub\\*.DGT", "in/sub/PICTURE.DGT"),
                                ("img\\GAME.HDI\\DATA\\*.DGT", "img/GAME.HDI\\DATA\\PICTURE.DGT")):
            with self.subTest(pattern):
                self.convert(["-c", pattern, "out\\deep"])
                _, page = self.page(os.path.join("out", "deep"))
                self.assertEqual(list(self.check_pictures(page, os.path.join("out", "deep"))), [source])
                self.assertEqual(page.root.one("span", "outdir").text_content(), "out/deep")
                self.assertEqual(page.root.one("a", "frame").attrs["href"], "PICTURE.bmp")

    def test_recursive_runs_have_a_section_per_directory(self):
        self.sample("PICTURE.DGT", "top")
        for name in ("SATCHA0.SPR", "SATCHA.PAL"):
            self.sample(name, os.path.join("top", ODD_DIRECTORY))
        self.sample("TINY.DGT", os.path.join("top", "z"))
        self.convert(["--recursive", "-c", "top", "out"])
        _, page = self.page()
        shown = self.check_pictures(page)
        # The walk joins names with the host's separator where the path gives none.
        sep = "\\" if kelp.WINDOWS else "/"
        self.assertEqual(sorted(shown), sorted(sep.join(p) for p in [("top", "PICTURE.DGT"),
                                                                     ("top", ODD_DIRECTORY, "SATCHA0.SPR"),
                                                                     ("top", "z", "TINY.DGT")]))
        sections = list(page.root.all("section", "dir"))
        labels = [s.one("h2").text_content() for s in sections]
        self.assertEqual(sorted(labels), sorted(["top", "top" + sep + ODD_DIRECTORY, "top" + sep + "z"]))
        for section in sections:
            label = section.one("h2").text_content()
            self.assertEqual([a.one("h3", "source").text_content().rsplit(sep, 1)[0]
                              for a in section.all("article", "file")], [label])
        # The contents link to every section, and each section to its neighbours.
        ids = [s.attrs["id"] for s in sections]
        toc = [a.attrs["href"] for a in page.root.one("nav", "toc").all("a")]
        self.assertEqual(toc, ["#" + i for i in ids])
        for n, section in enumerate(sections):
            jumps = [a.attrs["href"] for a in section.one("p", "jump").all("a")]
            expected = ["#top"] + (["#" + ids[n - 1]] if n else []) + (["#" + ids[n + 1]] if n + 1 < len(ids) else [])
            self.assertEqual(jumps, expected)
        odd = [a for a in page.root.all("a", "frame") if "SATCHA0" in a.attrs["href"]][0]
        self.assertEqual(urllib.parse.unquote(odd.attrs["href"].split("/")[0]), ODD_DIRECTORY)
        self.assertFalse(set(odd.attrs["href"]) & set("\"&<>'"))

    def test_a_run_ended_by_an_error_shows_what_it_wrote(self):
        self.sample("PICTURE.DGT")
        self.sample("RNK_SP.SPR")  # its palette is missing: the run ends there
        self.sample("TINY.DGT")
        out, _ = self.convert(["-c", "in/*.*", "out"], status=1)
        self.assertTrue(out.endswith(MSG_MISSING), out)
        _, page = self.page()
        self.assertEqual(list(self.check_pictures(page)), ["in/PICTURE.DGT"])

    def test_a_page_that_cannot_be_written_ends_the_run_as_a_picture_would(self):
        self.sample("TINY.DGT")
        os.makedirs(self.path("out", "index.html"))
        out, err = self.convert(["-c", "in/*.*", "out"], status=1)
        self.assertTrue(out.endswith(MSG_CANNOT_CREATE), out)
        self.assertIn(b"index.html", kelp.diagnostics_text(err))
        self.assertTrue(os.path.isfile(self.path("out", "TINY.bmp")))

    @kelp.linux_only("symbolic links")
    def test_the_page_replaces_a_link_and_never_writes_through_it(self):
        self.sample("TINY.DGT")
        self.write("elsewhere", b"keep")
        os.makedirs(self.path("out"))
        os.symlink(self.path("elsewhere"), self.path("out", "index.html"))
        self.convert(["-c", "in/*.*", "out"])
        self.assertFalse(os.path.islink(self.path("out", "index.html")))
        self.assertEqual(self.read("elsewhere"), b"keep")
        self.check_pictures(self.page()[1])

    def test_no_page_without_the_option_or_without_a_file_written(self):
        self.sample("TINY.DGT")
        self.sample("README.TXT")
        os.makedirs(self.path("out"))
        _, _, status = kelp.run_full(["-c", "in/*.*", "out"], self.dir)
        self.assertEqual(status, 0)
        self.assertFalse(os.path.exists(self.path("out", "index.html")))
        self.convert(["-c", "in/*.TXT", "out"])
        self.assertFalse(os.path.exists(self.path("out", "index.html")))

    def test_names_in_a_shift_jis_locale(self):
        # The page is in the host's text: under Shift-JIS its charset says so, and the link is
        # the name's own bytes.
        env = kelp.shift_jis_env()
        name = "画像.DGT".encode("shift_jis")
        os.makedirs(self.path("in"))
        os.makedirs(self.path("out"))
        with open(os.path.join(self.dir.encode(), b"in", name), "wb") as f:
            f.write(dgt(4, 2, seed=5))
        _, _, status = kelp.run_full(["--gallery", "-c", "in/*.*", "out"], self.dir, env=env)
        self.assertEqual(status, 0)
        data = self.read(os.path.join("out", "index.html"))
        self.assertIn(b'<meta charset="shift_jis">', data)
        page = Page(data.decode("shift_jis"))
        self.assertEqual(page.root.one("h3", "source").text_content(), "in/画像.DGT")
        link = page.root.one("a", "frame").attrs["href"]
        self.assertEqual(link, urllib.parse.quote("画像.bmp".encode("shift_jis")))
        self.assertTrue(os.path.isfile(os.path.join(self.dir.encode(), b"out", urllib.parse.unquote_to_bytes(link))))

    # --- in a real browser -------------------------------------------------------------------

    @unittest.skipIf(kelp.WINDOWS, "the page kelpview.exe writes is read with html.parser only")
    @unittest.skipUnless(chromium(), "chromium is not installed (scripts/install-deps test)")
    def test_in_a_browser(self):
        for name in ("SATCHA0.SPR", "SATCHA.PAL", "TINY.DGT", "MEDIUM.DGT"):
            self.sample(name)
        self.write(os.path.join("in", HOSTILE), dgt(5, 3, seed=9))
        self.convert(["-c", "in/*.*", "out"])
        data, page = self.page()
        shown = self.check_pictures(page)
        links = list(page.root.all("a", "frame"))
        # A click shows the frame large; the arrow keys step through frames (left, right) and
        # files (up, down: the first frame of the next or previous file), Escape and a click on the
        # large view go back. In byte order: the hostile DGT, MEDIUM.DGT, the 11 frames of
        # SATCHA0.SPR, TINY.DGT.
        names = [a.parent.one("span", "name").text_content() for a in links]
        self.assertEqual(names[:3] + names[-1:], ["<img src.bmp", "MEDIUM.bmp", "SATCHA00.bmp", "TINY.bmp"])
        script = [(("click", 0), "<img src.bmp"), (("key", "ArrowRight"), "MEDIUM.bmp"),
                  (("key", "ArrowRight"), "SATCHA00.bmp"), (("key", "ArrowLeft"), "MEDIUM.bmp"),
                  (("key", "ArrowDown"), "SATCHA00.bmp"), (("key", "ArrowUp"), "MEDIUM.bmp"),
                  (("key", "ArrowUp"), "<img src.bmp"), (("key", "ArrowUp"), "<img src.bmp"),
                  (("key", "ArrowLeft"), "<img src.bmp"), (("key", "Escape"), None),
                  (("click", 3), "SATCHA01.bmp"), (("key", "ArrowDown"), "TINY.bmp"),
                  (("key", "ArrowRight"), "TINY.bmp"), (("key", "ArrowDown"), "TINY.bmp"),
                  (("key", "ArrowUp"), "SATCHA00.bmp"), (("key", "x"), "SATCHA00.bmp"),
                  (("view",), None)]
        probe = data.replace(b"<head>\n", b"<head>\n" + PROBE_HEAD.encode(), 1)
        probe = probe.replace(b"</body>", (PROBE % json.dumps([a for a, _ in script])).encode() + b"</body>", 1)
        with open(self.path("out", "probe.html"), "wb") as f:
            f.write(probe)
        profile = self.path("profile")
        url = "file://" + urllib.parse.quote(self.path("out", "probe.html"))
        dom = Page(chromium_run(url, profile, "--dump-dom").decode("utf-8"))
        found = json.loads(dom.root.one("pre").text_content())

        # Every picture loaded, at its frame's size.
        self.assertEqual([[a.attrs["href"], True, int(a.attrs["data-w"]), int(a.attrs["data-h"])] for a in links],
                         found["images"])
        # Nothing of the hostile name ran, and it shows as its characters.
        self.assertEqual((found["alerts"], found["handlers"], found["scripts"]), ([], 0, 3))
        self.assertIn("in/" + HOSTILE, found["sources"])
        source_of = {a.attrs["id"][1:]: a.one("h3", "source").text_content() for a in page.root.all("article", "file")}
        self.assertEqual([None if s["hidden"] else names[int(s["at"])] for s in found["steps"]],
                         [name for _, name in script])
        for step in found["steps"]:
            if not step["hidden"]:
                link = links[int(step["at"])]
                self.assertEqual(step["src"], link.attrs["href"])
                self.assertIn(source_of[link.attrs["data-file"]], step["caption"])

        # Screenshots: frames on the page and the first in the large view, each its frame's own
        # pixels at a whole factor.
        frames = [p for frames in shown.values() for p in frames]
        page_shot, view_shot = self.path("page.png"), self.path("view.png")
        chromium_run("file://" + urllib.parse.quote(self.path("out", "index.html")), profile,
                     "--screenshot=" + page_shot)
        chromium_run(url + "#probe-view", profile, "--screenshot=" + view_shot)
        views = [(page_shot, frames[n], found["rects"][n]) for n in (0, 2)]
        views.append((view_shot, frames[0], found["steps"][0]["rect"]))
        for shot, (path, width, height), (left, top, shown_width, shown_height) in views:
            self.assertEqual([left, top], [round(left), round(top)], "a frame off whole pixels")
            scale = int(shown_width) // width
            self.assertEqual((shown_width, shown_height), (width * scale, height * scale))
            with Image.open(path) as im:
                want = im.convert("RGB").resize((width * scale, height * scale), Image.NEAREST)
            with Image.open(shot) as im:
                got = im.convert("RGB").crop((int(left), int(top), int(left) + width * scale,
                                              int(top) + height * scale))
            self.assertEqual(got.tobytes(), want.tobytes(), "%s in %s at %d" % (path, shot, scale))
        self.assertGreater(found["steps"][0]["rect"][2], found["rects"][0][2])


if __name__ == "__main__":
    unittest.main()
