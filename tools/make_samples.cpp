// make_samples DIR: writes a synthetic set of picture files that kelpview reads (.DGT and .SPP
// pictures, every sprite sheet name it knows as .SPR with its palette files, and one text file
// that it does not take). Every picture and frame is drawn so that its size, its index and its
// orientation can be read off the converted BMP: a wrong offset, size or palette shows.
// The output is the same on every run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sample_files.h"
#include "sample_font.h"

namespace {

using sample_files::Bytes;

// Fixed colours at the bottom of every palette; the ramp above them depends on the palette.
enum Colour : uint8_t {
  black = 0, white = 1, yellow = 2, magenta = 3, red = 4,
  ramp_start = 16,  // 16..255: a ramp of 240 colours
};

// A 15-bit entry, big-endian: blue 14-10, green 9-5, red 4-0.
void put_entry(Bytes& out, int r, int g, int b) {
  unsigned v = unsigned(b & 31) << 10 | unsigned(g & 31) << 5 | unsigned(r & 31);
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v & 0xFF));
}

// 5-bit red, green, blue from a hue (0..1) and a value (0..1), full saturation.
void hue_to_rgb(double hue, double value, int& r, int& g, int& b) {
  double h = std::fmod(hue, 1.0) * 6.0;
  int sector = int(h);
  double f = h - sector;
  double p = 0.0, q = value * (1.0 - f), t = value * f;
  double rr = 0, gg = 0, bb = 0;
  switch (sector) {
    case 0: rr = value; gg = t; bb = p; break;
    case 1: rr = q; gg = value; bb = p; break;
    case 2: rr = p; gg = value; bb = t; break;
    case 3: rr = p; gg = q; bb = value; break;
    case 4: rr = t; gg = p; bb = value; break;
    default: rr = value; gg = p; bb = q; break;
  }
  r = int(rr * 31.0 + 0.5);
  g = int(gg * 31.0 + 0.5);
  b = int(bb * 31.0 + 0.5);
}

// A palette of `count` entries: 16 fixed colours, then a ramp that starts at hue `hue`.
Bytes make_palette(double hue, int count) {
  static const int fixed[16][3] = {
      {0, 0, 0},    {31, 31, 31}, {31, 31, 0},  {31, 0, 31}, {31, 0, 0},   {0, 31, 0},
      {0, 0, 31},   {0, 31, 31},  {31, 16, 0},  {16, 16, 16}, {8, 8, 8},   {16, 24, 31},
      {31, 20, 24}, {0, 14, 0},   {18, 10, 4},  {16, 0, 24},
  };
  Bytes out;
  for (int i = 0; i < count && i < 16; ++i) put_entry(out, fixed[i][0], fixed[i][1], fixed[i][2]);
  for (int i = 16; i < count; ++i) {
    double t = double(i - 16) / 239.0;
    int r, g, b;
    hue_to_rgb(hue + t * 0.6, 0.35 + 0.65 * t, r, g, b);
    put_entry(out, r, g, b);
  }
  return out;
}

// One picture or frame, one palette index per pixel, top row first.
struct Canvas {
  int width, height;
  Bytes pixels;
  Canvas(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h), 0) {}
  void set(int x, int y, uint8_t v) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[size_t(y) * size_t(width) + size_t(x)] = v;
  }
  void box(int x, int y, int w, int h, uint8_t v) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) set(i, j, v);
  }
  void border(uint8_t v) {
    for (int i = 0; i < width; ++i) set(i, 0, v), set(i, height - 1, v);
    for (int j = 0; j < height; ++j) set(0, j, v), set(width - 1, j, v);
  }
};

int text_width(const std::string& text, int scale) { return (int(text.size()) * 4 - 1) * scale; }

// Text on a box of `back` one pixel wider all round.
void draw_text(Canvas& c, int x, int y, const std::string& text, int scale, uint8_t fore,
               uint8_t back) {
  c.box(x - 1, y - 1, text_width(text, scale) + 2, 5 * scale + 2, back);
  for (size_t k = 0; k < text.size(); ++k) {
    const Glyph* g = find_glyph(text[k]);
    if (!g) continue;
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (g->rows[row] & (4 >> col))
          c.box(x + (int(k) * 4 + col) * scale, y + row * scale, scale, scale, fore);
  }
}

std::string size_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// A single picture: a diagonal ramp, eight colour bands down the left, a red marker at the top
// left corner, a yellow border and the picture's size in the middle.
Canvas draw_picture(int w, int h) {
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      c.set(x, y, uint8_t(ramp_start + (x * 120 / w) + (y * 119 / h)));
  int band_w = w / 6;
  for (int y = 0; y < h; ++y) c.box(0, y, band_w, 1, uint8_t(4 + (y * 8 / h)));
  c.border(yellow);
  c.box(1, 1, 4, 4, red);
  std::string text = size_text(w, h);
  int scale = 1;
  while (text_width(text, scale + 1) + 4 <= w - 2 * band_w && 5 * (scale + 1) + 4 <= h / 2) ++scale;
  draw_text(c, (w - text_width(text, scale)) / 2, (h - 5 * scale) / 2, text, scale, white, black);
  return c;
}

// One frame of a sheet: a ramp that moves with the frame index, a yellow border, a red corner
// marker, the index in hexadecimal at the top left and the frame's size below it.
// `ramp_first` and `ramp_count` give the indexes the ramp may use (4-bit frames have 16).
Canvas draw_frame(int w, int h, int index, int ramp_first, int ramp_count, uint8_t marker) {
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int t = (x * ramp_count / (2 * w)) + (y * ramp_count / (2 * h)) + index * 29;
      c.set(x, y, uint8_t(ramp_first + t % ramp_count));
    }
  c.border(yellow);
  c.box(1, 1, 3, 3, marker);
  const char* hex = "0123456789abcdef";
  std::string index_text(1, hex[index & 15]);
  bool small = w < 64 || h < 48;
  int margin = small ? 3 : 6;
  int scale = small ? 2 : 3;
  draw_text(c, margin, margin, index_text, scale, white, black);
  std::string size = size_text(w, h);
  int size_scale = (text_width(size, 2) + 2 * margin <= w && 5 * scale + 20 <= h) ? 2 : 1;
  draw_text(c, margin, margin + 5 * scale + 3, size, size_scale, white, black);
  return c;
}

struct Frame {
  int width, height;
  long offset;  // where the frame starts in the sheet file
};

struct Run {
  int width, height, count;
};

std::vector<Frame> back_to_back(std::initializer_list<Run> runs) {
  std::vector<Frame> frames;
  long at = 0;
  for (const Run& r : runs)
    for (int i = 0; i < r.count; ++i) {
      frames.push_back({r.width, r.height, at});
      at += long(r.width) * r.height;
    }
  return frames;
}

struct Sheet {
  const char* name;
  std::vector<const char*> palettes;  // one for all frames, or one per frame
  std::vector<Frame> frames;
  bool four_bit = false;
};

// Every sheet name that kelpview knows, with the frame sizes and palette files it uses.
std::vector<Sheet> sample_sheets() {
  std::vector<Sheet> s;
  s.push_back({"RNK_SP", {"RNK_SP"}, back_to_back({{104, 40, 10}})});
  s.push_back({"SHO_SP", {"SHO_SP"}, back_to_back({{112, 32, 10}})});
  s.push_back({"SSCCH", {"SSCCH"}, back_to_back({{64, 72, 16}})});
  s.push_back({"SSCCH012", {"SSCCH012"}, back_to_back({{64, 72, 16}})});
  s.push_back({"TTR_W", {"TTR_W"}, back_to_back({{120, 48, 1}}), true});
  s.push_back({"TTL_SP", {"TTL_SP"}, back_to_back({{320, 120, 1}, {128, 112, 1}})});
  s.push_back({"BTE", {"BTE"}, back_to_back({{104, 96, 1}})});
  s.push_back({"BTR", {"BTR"}, back_to_back({{104, 96, 1}})});
  s.push_back({"BTCH1", {"BTCH100", "BTCH101", "BTCH102", "BTCH103", "BTCH104"},
               back_to_back({{104, 96, 5}})});
  s.push_back({"SDACHA0", {"SDACHA0"}, {{232, 168, 0}, {216, 168, 48576}, {224, 168, 85376}}});
  s.push_back({"SDACHT0", {"SDACHT0"}, {{200, 168, 0}, {192, 168, 40896}, {232, 168, 74304}}});
  s.push_back({"SDACHY0", {"SDACHY0"}, {{184, 168, 0}, {288, 168, 38976}, {208, 168, 89408}}});
  s.push_back({"SATCHA0", {"SATCHA"},
               back_to_back({{112, 192, 1}, {120, 192, 1}, {128, 192, 2}, {64, 64, 5}, {32, 24, 2}})});
  s.push_back({"SATCHA1", {"SATCHA"}, back_to_back({{112, 192, 1}})});
  s.push_back({"SATCHA2", {"SATCHA"},
               back_to_back({{112, 192, 1}, {120, 192, 3}, {64, 64, 5}, {32, 24, 2}})});
  s.push_back({"SATCHB0", {"SATCHB1"}, back_to_back({{104, 64, 1}, {152, 152, 7}})});
  s.push_back({"SATCHB1", {"SATCHB0"}, back_to_back({{88, 64, 1}, {120, 152, 1}})});
  s.push_back({"SATCHB2", {"SATCHB0"}, back_to_back({{88, 64, 1}, {120, 152, 7}})});
  s.push_back({"SATCHH0", {"SATCHH0"}, back_to_back({{72, 88, 1}, {104, 120, 3}})});
  s.push_back({"SATCHH2", {"SATCHH0"}, back_to_back({{72, 88, 1}, {104, 120, 3}})});
  s.push_back({"SATCHH1", {"SATCHH0"}, back_to_back({{72, 88, 1}, {104, 120, 1}})});
  s.push_back({"SATCHT0", {"SATCHT"}, back_to_back({{80, 56, 1}, {176, 160, 6}, {40, 24, 2}})});
  s.push_back({"SATCHT1", {"SATCHT"}, back_to_back({{80, 56, 1}, {136, 160, 1}})});
  s.push_back({"SATCHT2", {"SATCHT"}, back_to_back({{80, 56, 1}, {136, 160, 6}, {40, 24, 2}})});
  s.push_back({"SATCHY0", {"SATCHY"},
               back_to_back({{64, 40, 1}, {88, 168, 1}, {96, 168, 1}, {88, 168, 1}, {104, 168, 1},
                             {128, 168, 1}, {120, 168, 1}, {96, 168, 1}, {40, 24, 2}})});
  s.push_back({"SATCHY1", {"SATCHY"}, back_to_back({{64, 40, 1}, {88, 168, 1}})});
  s.push_back({"SATCHY2", {"SATCHY"},
               back_to_back({{64, 40, 1}, {88, 168, 1}, {96, 168, 1}, {88, 168, 1}, {96, 168, 4},
                             {40, 24, 2}})});
  return s;
}

sample_files::Writer files("make_samples");

// A hue per file name, so that every palette file looks different and the same on every run.
double name_hue(const std::string& name) {
  unsigned h = 2166136261u;
  for (char c : name) h = (h ^ uint8_t(c)) * 16777619u;
  return double(h % 1000) / 1000.0;
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

void write_dgt(const std::string& name, int w, int h) {
  files.write(name + ".DGT", sample_files::dgt_file(w, h, make_palette(name_hue(name), 256),
                                                    draw_picture(w, h).pixels));
}

void write_spp(const std::string& name) {
  Bytes out = make_palette(name_hue(name), 256);
  append(out, draw_picture(192, 128).pixels);
  files.write(name + ".SPP", out);
}

void write_sheet(const Sheet& sheet) {
  long size = 0;
  for (const Frame& f : sheet.frames) {
    long bytes = long(f.width) * f.height / (sheet.four_bit ? 2 : 1);
    if (f.offset + bytes > size) size = f.offset + bytes;
  }
  // Bytes that no frame covers (the gaps of the sdach sheets) get the loud magenta, which
  // would show in any frame read from the wrong place.
  Bytes out(size_t(size), magenta);
  for (size_t i = 0; i < sheet.frames.size(); ++i) {
    const Frame& f = sheet.frames[i];
    if (sheet.four_bit) {
      Canvas c = draw_frame(f.width, f.height, int(i), 4, 12, magenta);
      for (size_t p = 0; p + 1 < c.pixels.size(); p += 2)
        out[size_t(f.offset) + p / 2] = uint8_t((c.pixels[p] & 15) << 4 | (c.pixels[p + 1] & 15));
    } else {
      Canvas c = draw_frame(f.width, f.height, int(i), ramp_start, 240, red);
      std::copy(c.pixels.begin(), c.pixels.end(), out.begin() + f.offset);
    }
  }
  files.write(std::string(sheet.name) + ".SPR", out);
  for (const char* pal : sheet.palettes)
    files.write(std::string(pal) + ".PAL", make_palette(name_hue(pal), sheet.four_bit ? 16 : 256));
}

const char* readme_text =
    "Synthetic sample pictures for kelpview, written by make_samples.\r\n"
    "No file of the game is among them: every picture and frame shows its own size,\r\n"
    "every frame its index, and the palettes are made up.\r\n"
    "kelpview reports this file as a format it does not take.\r\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples DIR\n");
    return 2;
  }
  if (!files.open(argv[1])) return 1;
  write_dgt("PICTURE", 320, 200);
  write_dgt("MEDIUM", 192, 128);
  write_dgt("TINY", 40, 24);
  write_spp("SCENE");
  for (const Sheet& sheet : sample_sheets()) write_sheet(sheet);
  files.write("README.TXT", Bytes(readme_text, readme_text + std::char_traits<char>::length(readme_text)));
  return files.failed() ? 1 : 0;
}
