// The gallery's page (--gallery) written in process over memory files: the run record a case
// needs is built through the calls a converting run makes (a picture begins, a frame is written
// with the current palette), then index.html is read back byte for byte: each file's article,
// its frames, its palette swatches decoded as the BMP pictures they are, the escaping of names
// and the percent-encoding of links, under UTF-8 and Shift-JIS host text.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/batch/gallery.h"
#include "app/modes.h"
#include "dos/dos_names.h"
#include "memory_files.h"
#include "sample_files.h"
#include "session/run.h"
#include "session/run_record.h"
#include "test_support.h"

namespace {

// A converting run with --gallery over memory files, its record made by hand.
struct GalleryRun {
  MemoryFiles memory;
  std::string err;
  int status = -1;
  GalleryPlace place{true, false, false, ""};
  const TextEncoding encoding_before = host_text_encoding();  // put back for the cases after

  explicit GalleryRun(TextEncoding encoding = TextEncoding::utf8) {
    reset_program(ems_config());
    converter_settings();
    run_record_keep(true);
    set_host_text_encoding(encoding);
    set_file_services(&memory);
    memory.add_directory("OUT");
  }
  ~GalleryRun() {
    input_cache_reset();
    stream_close_all();
    set_file_services(nullptr);
    set_host_text_encoding(encoding_before);
  }

  // A picture file the batch hands on; `bytes` of it held where it is, or none.
  void begins(const char* source, const char* kind, int bytes = -1) {
    if (bytes >= 0) memory.add(source, pattern(size_t(bytes)));
    record_picture_begins(source, kind);
  }
  void frame(const char* path, int16_t width, int16_t height, int16_t colours = 16) {
    record_frame_written(path, width, height, colours);
  }

  // Writes the page into `directory` (as start-up names it) and gives its bytes, "" when none.
  std::string page(const char* directory = "OUT\\") {
    place.directory = directory;
    console_capture_diagnostics(&err);
    try {
      write_gallery(place, false);
    } catch (const RunEnded& ended) {
      status = ended.status;
    }
    console_capture_diagnostics(nullptr);
    const Bytes* written = memory.file(std::string(directory) + "index.html");
    return written ? std::string(written->begin(), written->end()) : "";
  }
};

// Colour tables whose every entry differs from every other, in both tables.
void set_palette(uint8_t seed) {
  for (int i = 0; i < 256; ++i) {
    palette_quads[i][0] = uint8_t(i);
    palette_quads[i][1] = uint8_t(255 - i + seed);
    palette_quads[i][2] = uint8_t(i * 37 + seed);
    palette_quads[i][3] = 0;
  }
}

// From the first `start` through the `end` after it; "" when either is missing.
std::string slice(const std::string& text, const std::string& start, const std::string& end, size_t from = 0) {
  const size_t at = text.find(start, from);
  if (at == std::string::npos) return "";
  const size_t stop = text.find(end, at + start.size());
  return stop == std::string::npos ? "" : text.substr(at, stop + end.size() - at);
}

std::vector<std::string> all_of(const std::string& text, const std::string& start, const std::string& end) {
  std::vector<std::string> found;
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1))
    found.push_back(slice(text, start, end, at));
  return found;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<std::string> articles(const std::string& page) { return all_of(page, "<article", "</article>\n"); }
std::vector<std::string> figures(const std::string& page) { return all_of(page, "<figure>", "</figure>\n"); }

// A palette's swatch as the page's style gives it: the BMP picture behind its data URL.
Bytes swatch(const std::string& page, int palette) {
  const std::string rule = slice(page, ".p" + std::to_string(palette) + " { background-image: url(\"data:image/bmp;base64,", "\"); }\n");
  if (rule.empty()) return {};
  const std::string digits = rule.substr(rule.find(',') + 1, rule.size() - rule.find(',') - 1 - 6);
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes out;
  uint32_t bits = 0;
  int held = 0;
  for (const char c : digits) {
    if (c == '=') break;
    const size_t v = alphabet.find(c);
    if (v == std::string::npos) return {};
    bits = bits << 6 | uint32_t(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(uint8_t(bits >> held));
    }
  }
  return out;
}

// The swatch's picture, read as a BMP: its size, and each pixel's colour (blue, green, red, 0
// from its colour table) in reading order, top row first.
struct Swatch {
  int width = 0, height = 0, bits = 0, colours = 0;
  uint32_t file_size = 0;
  std::vector<uint32_t> pixels;
};

uint32_t quad(const uint8_t* q) { return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24; }
uint32_t bgr(uint8_t blue, uint8_t green, uint8_t red) { return uint32_t(blue) | uint32_t(green) << 8 | uint32_t(red) << 16; }

// The value of the first `name="..."` in the text.
std::string attribute(const std::string& text, const std::string& name) {
  const std::string quoted = slice(text, name + "=\"", "\"");
  return quoted.empty() ? "" : quoted.substr(name.size() + 2, quoted.size() - name.size() - 3);
}

Swatch read_swatch(const Bytes& bmp) {
  Swatch s;
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return s;
  s.file_size = le32(bmp, 2);
  const uint32_t offset = le32(bmp, 10), header = le32(bmp, 14);
  s.width = int(le32(bmp, 18));
  s.height = int(le32(bmp, 22));
  s.bits = le16(bmp, 28);
  s.colours = int((offset - 14 - header) / 4);
  const size_t stride = (size_t(s.width) * size_t(s.bits) + 31) / 32 * 4;
  if (s.width <= 0 || s.height <= 0 || offset + stride * size_t(s.height) > bmp.size()) return s;
  for (int y = 0; y < s.height; ++y) {
    const uint8_t* row = bmp.data() + offset + stride * size_t(s.height - 1 - y);  // bottom-up
    for (int x = 0; x < s.width; ++x) {
      const int index = s.bits == 8 ? row[x] : s.bits == 4 ? (x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4) : -1;
      if (index < 0 || index >= s.colours) return s;
      s.pixels.push_back(quad(bmp.data() + 14 + header + 4 * index));
    }
  }
  return s;
}

// The colours a swatch shows, in index order: the first `count` of the current palette.
std::vector<uint32_t> palette_colours(int count) {
  std::vector<uint32_t> colours;
  for (int i = 0; i < count; ++i) colours.push_back(quad(palette_quads[i]));
  return colours;
}


// One DGT picture: the page around it (charset, title, summary, no table of contents) and
// every element and attribute of its article and its frame.
TEST(GalleryPage, OneFileEveryElement) {
  GalleryRun g;
  set_palette(1);
  g.begins("PICS\\PIC.DGT", "dgt", 1718);
  g.frame("OUT\\PIC.BMP", 40, 30);
  const std::string page = g.page();
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n", 0), 0u);
  EXPECT_EQ(occurrences(page, "<meta charset=\"utf-8\">"), 1u);
  EXPECT_EQ(occurrences(page, "<title>kelpview: &#x2068;OUT&#x2069;</title>"), 1u);
  EXPECT_EQ(occurrences(page, "<p class=\"summary\">1 file, 1 frame written into <span class=\"outdir\"><bdi>OUT</bdi></span></p>"), 1u);
  EXPECT_EQ(page.find("<nav"), std::string::npos);
  EXPECT_EQ(page.find("<section"), std::string::npos);
  EXPECT_NE(page.find("</header>\n<main>\n<article"), std::string::npos);
  EXPECT_EQ(articles(page), std::vector<std::string>{
      "<article class=\"file\" id=\"f0\" data-kind=\"dgt\">\n"
      "<div class=\"about\">\n"
      "<h3 class=\"source\"><bdi>PICS/PIC.DGT</bdi></h3>\n"
      "<p class=\"facts\"><span class=\"kind\">DGT picture</span><span class=\"bytes\">1718 bytes</span>"
      "<span class=\"count\">1 frame</span><span class=\"dims\">40 &times; 30</span></p>\n"
      "<div class=\"palettes\"><span class=\"pal p0 c16\" role=\"img\" aria-label=\"16 colours\" data-palette=\"0\"></span></div>\n"
      "</div>\n"
      "<div class=\"frames\">\n"
      "<figure><a class=\"frame\" href=\"PIC.BMP\" data-file=\"0\" data-w=\"40\" data-h=\"30\"><img src=\"PIC.BMP\" "
      "width=\"240\" height=\"180\" alt=\"PIC.BMP\" loading=\"lazy\"></a><figcaption><span class=\"name\"><bdi>PIC.BMP</bdi>"
      "</span><br>40 &times; 30</figcaption></figure>\n"
      "</div>\n"
      "</article>\n"});
  EXPECT_EQ(occurrences(page, "background-image"), 1u);
  EXPECT_NE(page.find("</main>\n<div id=\"view\" hidden><img id=\"view-img\" alt=\"\"><div id=\"view-caption\"></div></div>\n<script>"),
            std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 26), "</script>\n</body>\n</html>\n");
  EXPECT_EQ(g.status, -1);
  EXPECT_EQ(g.err, "");
}

// Each kind a file is named by, in the facts and as data-kind; a source whose size cannot be
// told has no bytes line.
TEST(GalleryPage, KindsAndBytes) {
  GalleryRun g;
  g.begins("A.DGT", "dgt", 0);
  g.frame("OUT\\A.BMP", 4, 4);
  g.begins("B.SPP", "spp", 100);
  g.frame("OUT\\B.BMP", 4, 4);
  g.begins("C.SPR", "rnk_sp");  // not held: no size
  g.frame("OUT\\C000.BMP", 4, 4);
  const std::vector<std::string> got = articles(g.page());
  ASSERT_EQ(got.size(), 3u);
  const std::pair<const char*, const char*> expected[] = {
      {"id=\"f0\" data-kind=\"dgt\"", "<span class=\"kind\">DGT picture</span><span class=\"bytes\">0 bytes</span><span class=\"count\">"},
      {"id=\"f1\" data-kind=\"spp\"", "<span class=\"kind\">SPP picture</span><span class=\"bytes\">100 bytes</span><span class=\"count\">"},
      {"id=\"f2\" data-kind=\"rnk_sp\"", "<span class=\"kind\">sheet <bdi>rnk_sp</bdi></span><span class=\"count\">"},
  };
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(got[i].find(expected[i].first), std::string::npos) << got[i];
    EXPECT_NE(got[i].find(expected[i].second), std::string::npos) << got[i];
  }
}

// The summary and the frame count of a file in the singular and the plural, files and frames
// counted apart, and each frame linked to the file it belongs to (not to its own number).
TEST(GalleryPage, CountsAndTheFileEachFrameBelongsTo) {
  GalleryRun g;
  g.begins("S.SPR", "rnk_sp");
  g.frame("OUT\\S000.BMP", 8, 8);
  g.frame("OUT\\S001.BMP", 8, 8);
  g.begins("P.DGT", "dgt");
  g.frame("OUT\\P.BMP", 8, 8);
  const std::string page = g.page();
  EXPECT_NE(page.find("<p class=\"summary\">2 files, 3 frames written into "), std::string::npos);
  const std::vector<std::string> got = articles(page);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].find("<span class=\"count\">2 frames</span>"), std::string::npos);
  EXPECT_NE(got[1].find("<span class=\"count\">1 frame</span>"), std::string::npos);
  std::vector<std::string> files;
  for (const std::string& figure : figures(page)) files.push_back(slice(figure, "data-file=", " "));
  EXPECT_EQ(files, (std::vector<std::string>{"data-file=\"0\" ", "data-file=\"0\" ", "data-file=\"1\" "}));
}

// A sheet's 'WxH to WxH': the smallest and largest frame by area wherever they stand, one size
// when all are alike, both when the frames differ in width or in height alone.
TEST(GalleryPage, SmallestAndLargestFrame) {
  using Sizes = std::vector<std::pair<int16_t, int16_t>>;
  const std::pair<Sizes, std::string> cases[] = {
      {{{40, 30}}, "40 &times; 30"},
      {{{104, 40}, {104, 40}}, "104 &times; 40"},
      {{{104, 40}, {50, 20}, {232, 168}, {104, 40}}, "50 &times; 20 to 232 &times; 168"},
      {{{232, 168}, {200, 168}}, "200 &times; 168 to 232 &times; 168"},
      {{{10, 20}, {10, 30}}, "10 &times; 20 to 10 &times; 30"},
      {{{8, 8}, {0, 0}}, "0 &times; 0 to 8 &times; 8"},
  };
  for (const auto& [sizes, dims] : cases) {
    SCOPED_TRACE(dims);
    GalleryRun g;
    g.begins("S.SPR", "sdacha0");
    for (size_t i = 0; i < sizes.size(); ++i)
      g.frame(("OUT\\S00" + std::to_string(i) + ".BMP").c_str(), sizes[i].first, sizes[i].second);
    EXPECT_NE(g.page().find("<span class=\"dims\">" + dims + "</span>"), std::string::npos) << dims;
  }
}

// Frames are shown at the largest whole factor that keeps the file's largest frame (by its
// longer side) within 256 pixels, never above eight times nor below once; a sheet's grid
// column is its widest frame so scaled, at least 96 pixels.
TEST(GalleryPage, ScaleOfTheFrames) {
  using Sizes = std::vector<std::pair<int16_t, int16_t>>;
  struct Case {
    Sizes frames;
    std::vector<std::string> shown;  // each frame's width= and height=
    const char* column;              // the sheet's grid column, or null for one frame
  };
  const Case cases[] = {
      {{{40, 30}}, {"width=\"240\" height=\"180\""}, nullptr},
      {{{20, 10}}, {"width=\"160\" height=\"80\""}, nullptr},
      {{{1, 1}}, {"width=\"8\" height=\"8\""}, nullptr},
      {{{128, 40}}, {"width=\"256\" height=\"80\""}, nullptr},
      {{{256, 256}}, {"width=\"256\" height=\"256\""}, nullptr},
      {{{30, 300}}, {"width=\"30\" height=\"300\""}, nullptr},
      {{{600, 10}}, {"width=\"600\" height=\"10\""}, nullptr},
      {{{20, 10}, {128, 40}}, {"width=\"40\" height=\"20\"", "width=\"256\" height=\"80\""}, "256px"},
      {{{10, 10}, {10, 12}}, {"width=\"80\" height=\"80\"", "width=\"80\" height=\"96\""}, "96px"},
      {{{232, 168}, {200, 168}}, {"width=\"232\" height=\"168\"", "width=\"200\" height=\"168\""}, "232px"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.front());
    GalleryRun g;
    g.begins("S.SPR", c.frames.size() > 1 ? "sdacha0" : "dgt");
    for (size_t i = 0; i < c.frames.size(); ++i)
      g.frame(("OUT\\S00" + std::to_string(i) + ".BMP").c_str(), c.frames[i].first, c.frames[i].second);
    const std::string page = g.page();
    std::vector<std::string> shown;
    for (const std::string& figure : figures(page)) {
      const std::string img = slice(figure, "\" width=", "\" alt");
      shown.push_back(img.size() > 6 ? img.substr(2, img.size() - 6) : img);
    }
    EXPECT_EQ(shown, c.shown);
    if (c.column)
      EXPECT_NE(page.find(std::string("<div class=\"frames sheet\" style=\"grid-template-columns: repeat(auto-fill, ") +
                          c.column + ")\">\n"),
                std::string::npos);
    else
      EXPECT_NE(page.find("<div class=\"frames\">\n<figure>"), std::string::npos);
  }
}

// A file's swatches: each distinct colour table of its frames once, in the order they came, 256
// colours as a 32 x 8 picture and 16 as 16 x 1, every pixel the colour of its index in reading
// order, first and last entry included; a table shared across files is kept once.
TEST(GalleryPage, PaletteSwatches) {
  GalleryRun g;
  g.begins("S.SPR", "satcha0");
  set_palette(3);
  const std::vector<uint32_t> first = palette_colours(256);
  g.frame("OUT\\S000.BMP", 8, 8, 256);
  g.frame("OUT\\S001.BMP", 8, 8, 256);
  set_palette(90);
  const std::vector<uint32_t> second = palette_colours(16);
  g.frame("OUT\\S002.BMP", 8, 8, 16);
  g.begins("P.DGT", "dgt");
  g.frame("OUT\\P.BMP", 8, 8, 16);
  const std::string page = g.page();
  const std::vector<std::string> got = articles(page);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].find("<div class=\"palettes\"><span class=\"pal p0\" role=\"img\" aria-label=\"256 colours\" data-palette=\"0\">"
                        "</span><span class=\"pal p1 c16\" role=\"img\" aria-label=\"16 colours\" data-palette=\"1\"></span></div>\n"),
            std::string::npos)
      << got[0];
  EXPECT_NE(got[1].find("<div class=\"palettes\"><span class=\"pal p1 c16\" role=\"img\" aria-label=\"16 colours\" "
                        "data-palette=\"1\"></span></div>\n"),
            std::string::npos)
      << got[1];
  EXPECT_EQ(occurrences(page, "background-image"), 2u);

  const Bytes big = swatch(page, 0), small = swatch(page, 1);
  EXPECT_EQ(big.size(), 1334u);  // 14 + 40 + 1024 + 256
  EXPECT_EQ(small.size(), 126u);  // 14 + 40 + 64 + 8
  const Swatch s256 = read_swatch(big), s16 = read_swatch(small);
  EXPECT_EQ(s256.file_size, big.size());
  EXPECT_EQ(s16.file_size, small.size());
  EXPECT_EQ((std::vector<int>{s256.width, s256.height, s256.bits, s256.colours}), (std::vector<int>{32, 8, 8, 256}));
  EXPECT_EQ((std::vector<int>{s16.width, s16.height, s16.bits, s16.colours}), (std::vector<int>{16, 1, 4, 16}));
  EXPECT_EQ(s256.pixels, first);
  EXPECT_EQ(s16.pixels, second);
  ASSERT_EQ(s256.pixels.size(), 256u);
  ASSERT_EQ(s16.pixels.size(), 16u);
  EXPECT_EQ(s256.pixels.front(), bgr(0, 2, 3));     // entry 0
  EXPECT_EQ(s256.pixels.back(), bgr(255, 3, 222));  // entry 255
  EXPECT_EQ(s16.pixels.front(), bgr(0, 89, 90));    // entry 0 of the other table
  EXPECT_EQ(s16.pixels.back(), bgr(15, 74, 133));   // its entry 15
}

// The frames that show no picture: one of no width or no height links its file; one a later
// file of its name (in any case, in the same directory) replaced, and one outside the output
// directory or behind a "." or ".." segment, link nothing.
TEST(GalleryPage, FramesWithoutAPicture) {
  GalleryRun g;
  g.begins("S.SPR", "rnk_sp");
  g.frame("OUT\\W.BMP", 5, 0);
  g.frame("OUT\\H.BMP", 0, 7);
  g.frame("OUT\\C.BMP", 8, 8);
  g.frame("OUT\\SUB\\C.BMP", 8, 8);
  g.frame("ELSE\\D.BMP", 8, 8);
  g.frame("OUT\\..\\E.BMP", 8, 8);
  g.frame("OUT\\.\\F.BMP", 8, 8);
  g.begins("T.DGT", "dgt");
  g.frame("OUT\\c.bmp", 9, 9);
  const std::string caption = "<figcaption><span class=\"name\"><bdi>";
  EXPECT_EQ(figures(g.page()), (std::vector<std::string>{
      "<figure><a class=\"file\" href=\"W.BMP\">no pixels</a>" + caption + "W.BMP</bdi></span><br>5 &times; 0</figcaption></figure>\n",
      "<figure><a class=\"file\" href=\"H.BMP\">no pixels</a>" + caption + "H.BMP</bdi></span><br>0 &times; 7</figcaption></figure>\n",
      "<figure><div class=\"nopix\">replaced by a later file of this name</div>" + caption +
          "C.BMP</bdi></span><br>8 &times; 8</figcaption></figure>\n",
      "<figure><a class=\"frame\" href=\"SUB/C.BMP\" data-file=\"0\" data-w=\"8\" data-h=\"8\"><img src=\"SUB/C.BMP\" width=\"64\" "
      "height=\"64\" alt=\"C.BMP\" loading=\"lazy\"></a>" + caption + "C.BMP</bdi></span><br>8 &times; 8</figcaption></figure>\n",
      "<figure><div class=\"nopix\">not below the output directory</div>" + caption +
          "D.BMP</bdi></span><br>8 &times; 8</figcaption></figure>\n",
      "<figure><div class=\"nopix\">not below the output directory</div>" + caption +
          "E.BMP</bdi></span><br>8 &times; 8</figcaption></figure>\n",
      "<figure><div class=\"nopix\">not below the output directory</div>" + caption +
          "F.BMP</bdi></span><br>8 &times; 8</figcaption></figure>\n",
      "<figure><a class=\"frame\" href=\"c.bmp\" data-file=\"1\" data-w=\"9\" data-h=\"9\"><img src=\"c.bmp\" width=\"72\" "
      "height=\"72\" alt=\"c.bmp\" loading=\"lazy\"></a>" + caption + "c.bmp</bdi></span><br>9 &times; 9</figcaption></figure>\n",
  }));
}

// Each of & < > " ' as a reference wherever a name goes, in text and in attributes: a frame's
// name (alt, caption), the source path, a sheet's kind (data-kind, facts), the output directory
// (title, summary); in the link it is percent-encoded. The raw character is nowhere in a name.
TEST(GalleryPage, EscapingInTextAndAttributes) {
  const struct {
    char c;
    const char* reference;
    const char* encoded;
  } cases[] = {{'&', "&amp;", "%26"}, {'<', "&lt;", "%3C"}, {'>', "&gt;", "%3E"}, {'"', "&quot;", "%22"}, {'\'', "&#39;", "%27"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    const std::string ch(1, c.c), r = c.reference;
    const std::string directory = "O" + ch + "O\\", name = "n" + ch + "n.BMP";
    GalleryRun g;
    g.memory.add_directory("O" + ch + "O");
    g.begins(("s" + ch + "s.SPR").c_str(), ("k" + ch + "k").c_str());
    g.frame((directory + name).c_str(), 8, 8);
    const std::string page = g.page(directory.c_str());
    ASSERT_NE(page, "");
    for (const std::string& expected : {
             "<title>kelpview: &#x2068;O" + r + "O&#x2069;</title>",
             "<span class=\"outdir\"><bdi>O" + r + "O</bdi></span>",
             "data-kind=\"k" + r + "k\">",
             "<span class=\"kind\">sheet <bdi>k" + r + "k</bdi></span>",
             "<h3 class=\"source\"><bdi>s" + r + "s.SPR</bdi></h3>",
             "<a class=\"frame\" href=\"n" + std::string(c.encoded) + "n.BMP\" data-file=\"0\"",
             "<img src=\"n" + std::string(c.encoded) + "n.BMP\" width=\"64\" height=\"64\" alt=\"n" + r + "n.BMP\" loading",
             "<span class=\"name\"><bdi>n" + r + "n.BMP</bdi></span>",
         })
      EXPECT_EQ(occurrences(page, expected), 1u) << expected;
    for (const std::string& raw : {"O" + ch + "O", "k" + ch + "k", "s" + ch + "s", "n" + ch + "n"})
      EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
}

// A name's text as the console shows it (a control, or a byte of no character, is '?'; a
// character of the host's text stays), its link the name's own bytes; each segment of a link
// percent-encoded but for letters, digits and "-._~", with both hex digits upper case.
TEST(GalleryPage, NamesAndLinks) {
  const struct {
    const char* path;
    const char* text;
    const char* link;
  } cases[] = {
      {"OUT\\PLAIN.BMP", "PLAIN.BMP", "PLAIN.BMP"},
      {"OUT\\a b.BMP", "a b.BMP", "a%20b.BMP"},
      {"OUT\\%41.BMP", "%41.BMP", "%2541.BMP"},
      {"OUT\\x~y-z_w.BMP", "x~y-z_w.BMP", "x~y-z_w.BMP"},
      {"OUT\\?#+;=:,@!$.BMP", "?#+;=:,@!$.BMP", "%3F%23%2B%3B%3D%3A%2C%40%21%24.BMP"},
      {"OUT\\a\x01" "b.BMP", "a?b.BMP", "a%01b.BMP"},
      {"OUT\\\x7F.BMP", "?.BMP", "%7F.BMP"},
      {"OUT\\\xC3\xA9.BMP", "\xC3\xA9.BMP", "%C3%A9.BMP"},
      {"OUT\\\xFF.BMP", "?.BMP", "%FF.BMP"},
      {"OUT\\S T\\X.BMP", "X.BMP", "S%20T/X.BMP"},
      {"OUT\\A/B/Y.BMP", "Y.BMP", "A/B/Y.BMP"},
      {"OUT\\A\\\\Z.BMP", "Z.BMP", "A/Z.BMP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    GalleryRun g;
    g.begins("P.DGT", "dgt");
    g.frame(c.path, 2, 1);
    const std::vector<std::string> got = figures(g.page());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string("<figure><a class=\"frame\" href=\"") + c.link +
                          "\" data-file=\"0\" data-w=\"2\" data-h=\"1\"><img src=\"" + c.link +
                          "\" width=\"16\" height=\"8\" alt=\"" + c.text +
                          "\" loading=\"lazy\"></a><figcaption><span class=\"name\"><bdi>" + c.text +
                          "</bdi></span><br>2 &times; 1</figcaption></figure>\n");
  }
}

// Under Shift-JIS host text the page says so; a character whose trail byte is 0x5C is one
// character in a name, a directory and the output directory, never a separator; a lead byte
// with no trail is '?' in the text and its byte in the link.
TEST(GalleryPage, ShiftJisHostText) {
  GalleryRun g(TextEncoding::shift_jis);
  g.memory.add_directory("\x95\x5C");  // 表
  g.begins("\x95\x5C\\\x83\x5C.DGT", "dgt");  // 表\ソ.DGT
  g.frame("\x95\x5C\\\x83\x5C.BMP", 4, 2);
  g.frame("\x95\x5C\\\x8C\x5C\\A.BMP", 4, 2);  // a directory of one such character
  g.frame("\x95\x5C\\\x81.BMP", 4, 2);
  const std::string page = g.page("\x95\x5C\\");
  EXPECT_EQ(occurrences(page, "<meta charset=\"shift_jis\">"), 1u);
  EXPECT_EQ(page.find("utf-8"), std::string::npos);
  EXPECT_EQ(occurrences(page, "<title>kelpview: &#x2068;\x95\x5C&#x2069;</title>"), 1u);
  EXPECT_EQ(occurrences(page, "<span class=\"outdir\"><bdi>\x95\x5C</bdi></span>"), 1u);
  EXPECT_EQ(occurrences(page, "<h3 class=\"source\"><bdi>\x95\x5C/\x83\x5C.DGT</bdi></h3>"), 1u);
  std::vector<std::string> links, names;
  for (const std::string& figure : figures(page)) {
    links.push_back(slice(figure, "href=\"", "\""));
    names.push_back(slice(figure, "alt=\"", "\""));
  }
  EXPECT_EQ(links, (std::vector<std::string>{"href=\"%83%5C.BMP\"", "href=\"%8C%5C/A.BMP\"", "href=\"%81.BMP\""}));
  EXPECT_EQ(names, (std::vector<std::string>{"alt=\"\x83\x5C.BMP\"", "alt=\"A.BMP\"", "alt=\"?.BMP\""}));
}

// The output directory as the page names it: without its separator, a drive or the top kept
// whole; and the links are relative to it whatever its spelling.
TEST(GalleryPage, OutputDirectory) {
  const struct {
    const char* directory;
    const char* shown;
  } cases[] = {{"OUT\\", "OUT"}, {"OUT/", "OUT"}, {"OUT\\SUB\\", "OUT/SUB"}, {".\\", "."}, {"\\", "/"}, {"C:", "C:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    GalleryRun g;
    g.memory.add_directory("OUT\\SUB");
    g.begins("P.DGT", "dgt");
    g.frame((std::string(c.directory) + "P.BMP").c_str(), 4, 4);
    const std::string page = g.page(c.directory);
    EXPECT_EQ(occurrences(page, std::string("<title>kelpview: &#x2068;") + c.shown + "&#x2069;</title>"), 1u);
    EXPECT_EQ(occurrences(page, std::string("<span class=\"outdir\"><bdi>") + c.shown + "</bdi></span>"), 1u);
    EXPECT_EQ(occurrences(page, "<a class=\"frame\" href=\"P.BMP\""), 1u);
  }
}

// With --recursive: a section per source directory in the order the run first came to each,
// its files in run order, a table of contents counting them, and each section's links to the
// contents and to the sections before and after it (none past either end). A directory's path
// shows the host's separators.
TEST(GalleryPage, RecursiveSectionsAndContents) {
  GalleryRun g;
  g.place.by_directory = true;
  g.begins("A\\1.DGT", "dgt");
  g.frame("OUT\\A\\1.BMP", 4, 4);
  g.begins("B&\\C\\2.DGT", "dgt");
  g.frame("OUT\\B\\2.BMP", 4, 4);
  g.begins("A\\3.DGT", "dgt");
  g.frame("OUT\\A\\3.BMP", 4, 4);
  g.begins("4.DGT", "dgt");
  g.frame("OUT\\4.BMP", 4, 4);
  const std::string page = g.page();
  EXPECT_NE(page.find("<p class=\"help\">"), std::string::npos);
  EXPECT_NE(page.find("</p>\n<nav class=\"toc\"><h2>Directories</h2><ol>\n"
                      "<li><a href=\"#d0\"><bdi>A</bdi></a> (2 files)</li>\n"
                      "<li><a href=\"#d1\"><bdi>B&amp;/C</bdi></a> (1 file)</li>\n"
                      "<li><a href=\"#d2\"><bdi>.</bdi></a> (1 file)</li>\n"
                      "</ol></nav>\n</header>\n<main>\n<section"),
            std::string::npos)
      << page.substr(0, 200);
  const std::vector<std::string> sections = all_of(page, "<section", "</section>\n");
  ASSERT_EQ(sections.size(), 3u);
  const std::pair<const char*, std::vector<std::string>> expected[] = {
      {"<section class=\"dir\" id=\"d0\">\n<h2><bdi>A</bdi></h2>\n<p class=\"jump\"><a href=\"#top\">directories</a>"
       "<a href=\"#d1\">next</a></p>\n<article",
       {"f0", "f2"}},
      {"<section class=\"dir\" id=\"d1\">\n<h2><bdi>B&amp;/C</bdi></h2>\n<p class=\"jump\"><a href=\"#top\">directories</a>"
       "<a href=\"#d0\">previous</a><a href=\"#d2\">next</a></p>\n<article",
       {"f1"}},
      {"<section class=\"dir\" id=\"d2\">\n<h2><bdi>.</bdi></h2>\n<p class=\"jump\"><a href=\"#top\">directories</a>"
       "<a href=\"#d1\">previous</a></p>\n<article",
       {"f3"}},
  };
  for (size_t s = 0; s < sections.size(); ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(sections[s].rfind(expected[s].first, 0), 0u) << sections[s].substr(0, 200);
    std::vector<std::string> ids;
    for (const std::string& article : articles(sections[s])) ids.push_back(slice(article, "f", "\"", article.find("id=")).substr(0, 2));
    EXPECT_EQ(ids, expected[s].second);
    EXPECT_EQ(sections[s].substr(sections[s].size() - 22), "</article>\n</section>\n");
  }
  EXPECT_NE(page.find("</section>\n</main>\n"), std::string::npos);
}

// No page where nothing was written whole: a run whose pictures wrote no frame (one that
// wrote none is not on a page either), one without --gallery, one that shows frames in place
// of writing them; and a run's page is written once.
TEST(GalleryPage, WhenThereIsNoPage) {
  {
    GalleryRun g;
    g.begins("NONE.DGT", "dgt");
    EXPECT_EQ(g.page(), "");
    EXPECT_EQ(g.memory.count("create OUT\\index.html"), 0u);
    EXPECT_TRUE(run_record().files.empty());
  }
  {
    GalleryRun g;
    g.place.wanted = false;
    run_record_keep(false);
    g.begins("P.DGT", "dgt");
    g.frame("OUT\\P.BMP", 4, 4);
    EXPECT_EQ(g.page(), "");
    EXPECT_TRUE(g.memory.log.empty());
  }
  {
    GalleryRun g;
    g.begins("P.DGT", "dgt");
    g.frame("OUT\\P.BMP", 4, 4);
    run_settings.save_mode = SaveMode::on_key;
    EXPECT_EQ(g.page(), "");
    EXPECT_EQ(g.memory.count("create OUT\\index.html"), 0u);
  }
  {
    GalleryRun g;
    g.begins("P.DGT", "dgt");
    g.frame("OUT\\P.BMP", 4, 4);
    g.begins("NONE.DGT", "dgt");
    g.begins("Q.DGT", "dgt");
    g.frame("OUT\\Q.BMP", 4, 4);
    const std::string page = g.page();
    EXPECT_EQ(articles(page).size(), 2u);
    EXPECT_EQ(page.find("NONE"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"summary\">2 files, 2 frames "), std::string::npos);
    write_gallery(g.place, false);
    EXPECT_EQ(g.memory.count("create OUT\\index.html"), 1u);
  }
}

// A converting run with --gallery in process: the page beside the pictures, each frame linked
// to the file the run wrote, with the source's size and the DGT's colours.
TEST(GalleryPage, ConvertingRunWritesThePage) {
  MemoryFiles memory;
  reset_program(ems_config());
  console_choose_encoding("UTF-8");
  const Bytes palette = pattern(48, 1);
  memory.add("IN/PIC.DGT", sample_files::dgt_file(40, 30, palette, pattern(1200, 2)));
  memory.add_directory("OUT");
  set_file_services(&memory);
  std::string err;
  int status = -1;
  {
    ConsoleCapture console;
    console_capture_diagnostics(&err);
    std::vector<std::string> args = {"kelpview", "--gallery", "-c", "IN\\*.DGT", "OUT"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    try {
      kelpview_main(int(argv.size()), argv.data());
    } catch (const RunEnded& ended) {
      status = ended.status;
    }
    console_capture_diagnostics(nullptr);
  }
  input_cache_reset();
  stream_close_all();
  set_file_services(nullptr);
  EXPECT_EQ(status, 0) << err;
  const Bytes* written = memory.file("OUT/index.html");
  ASSERT_NE(written, nullptr) << err;
  const std::string page(written->begin(), written->end());
  const std::vector<std::string> got = articles(page);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("<h3 class=\"source\"><bdi>IN/PIC.DGT</bdi></h3>"), std::string::npos) << got[0];
  EXPECT_NE(got[0].find("<span class=\"kind\">DGT picture</span><span class=\"bytes\">" +
                        std::to_string(memory.file("IN/PIC.DGT")->size()) + " bytes</span>"),
            std::string::npos)
      << got[0];
  const std::string name = attribute(got[0], "href");
  ASSERT_NE(name, "");
  EXPECT_NE(memory.file("OUT/" + name), nullptr) << name;
  EXPECT_NE(got[0].find("data-w=\"40\" data-h=\"30\"><img src=\"" + name + "\" width=\"240\" height=\"180\""), std::string::npos);
  // The swatch is the colour table of the BMP the run wrote.
  const Bytes* bmp = memory.file("OUT/" + name);
  ASSERT_NE(bmp, nullptr);
  const Swatch shown = read_swatch(swatch(page, 0)), frame = read_swatch(*bmp);
  ASSERT_EQ(shown.colours, 256);
  ASSERT_EQ(frame.colours, 256);
  ASSERT_EQ(shown.pixels.size(), 256u);
  const uint32_t header = le32(*bmp, 14);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(shown.pixels[size_t(i)], quad(bmp->data() + 14 + header + 4 * i)) << i;
}

// The page of a whole converting run over one picture, "" when none was written.
std::string converting_run_page(std::vector<std::string> args) {
  MemoryFiles memory;
  reset_program(ems_config());
  console_choose_encoding("UTF-8");
  memory.add("IN/PIC.DGT", sample_files::dgt_file(40, 30, pattern(48, 1), pattern(1200, 2)));
  memory.add_directory("OUT");
  set_file_services(&memory);
  std::string err;
  {
    ConsoleCapture console;
    console_capture_diagnostics(&err);
    args.insert(args.begin(), "kelpview");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    try {
      kelpview_main(int(argv.size()), argv.data());
    } catch (const RunEnded&) {
    }
    console_capture_diagnostics(nullptr);
  }
  input_cache_reset();
  stream_close_all();
  set_file_services(nullptr);
  const Bytes* written = memory.file("OUT/index.html");
  return written ? std::string(written->begin(), written->end()) : "";
}

// Frames with a transparent colour stand on a checkerboard; other pages keep the plain background.
TEST(GalleryPage, CheckerboardBehindTransparentFrames) {
  const std::string checkerboard =
      "img { background: repeating-conic-gradient(#9a9a9a 0 25%, #666 0 50%) 0 0 / 16px 16px; }\n";
  const struct {
    std::vector<std::string> args;
    bool checked;
  } cases[] = {
      {{"--gallery", "--transparent=0", "-c", "IN\\*.DGT", "OUT"}, true},
      {{"--gallery", "--png", "-c", "IN\\*.DGT", "OUT"}, false},
      {{"--gallery", "-c", "IN\\*.DGT", "OUT"}, false},
  };
  for (const auto& c : cases) {
    const std::string page = converting_run_page(c.args);
    const std::string style = slice(page, "<style>", "</style>");
    ASSERT_NE(style, "") << c.args[1];
    EXPECT_EQ(occurrences(style, checkerboard), c.checked ? 1u : 0u) << c.args[1];
    EXPECT_EQ(occurrences(page, "background: repeating-conic-gradient"), c.checked ? 1u : 0u) << c.args[1];
  }
}

}  // namespace
