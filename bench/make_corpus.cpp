// make_corpus DIR: writes the bulk of the whole-program benchmark's picture set into DIR: many
// sheets of the names that take a prefix (sscch, bte, btr, btch with their numbered palettes),
// SPP pictures and DGT pictures of sizes up to 640 x 480. Together with the sample set (one sheet
// of every fixed name) it converts into about 24 MB of BMP files. Pixels and colours come from
// one seeded generator, so the set is the same on every run and every row differs from the next.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sample_files.h"

namespace {

using sample_files::Bytes;

sample_files::Writer files("make_corpus");
uint32_t state = 0x2545F491u;

uint32_t next() {  // xorshift32
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// count 15-bit entries, big-endian; bit 15 is set now and then, which the reader ignores.
Bytes palette(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    const uint32_t v = next() & 0xFFFF;
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
  }
  return out;
}

// width x height indexes: a noisy ramp, so that a row or frame taken from the wrong place shows.
void pixels(Bytes& out, int width, int height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.push_back(uint8_t(x + 3 * y + (next() & 7)));
}

std::string numbered(const char* stem, int n, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%0*d", stem, digits, n);
  return text;
}

// A sheet of `frames` frames of width x height back to back, with its own palette file.
void sheet(const std::string& name, int width, int height, int frames) {
  Bytes out;
  for (int i = 0; i < frames; ++i) pixels(out, width, height);
  files.write(name + ".SPR", out);
  files.write(name + ".PAL", palette(256));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 2;
  }
  if (!files.open(argv[1])) return 1;
  // Output names keep the first seven characters of the base name, so those differ per sheet.
  for (int n = 0; n < 48; ++n) sheet(numbered("SSCCH", n, 2), 64, 72, 16);
  for (int n = 0; n < 40; ++n) sheet(numbered("BTE", n, 3), 104, 96, 1);
  for (int n = 0; n < 40; ++n) sheet(numbered("BTR", n, 3), 104, 96, 1);
  for (int n = 0; n < 40; ++n) {
    const std::string name = numbered("BTCH", n, 3);
    Bytes out;
    for (int i = 0; i < 5; ++i) pixels(out, 104, 96);
    files.write(name + ".SPR", out);
    for (int i = 0; i < 5; ++i) files.write(numbered(name.c_str(), i, 2) + ".PAL", palette(256));
  }
  for (int n = 0; n < 160; ++n) {
    Bytes out = palette(256);
    pixels(out, 192, 128);
    files.write(numbered("SCN", n, 5) + ".SPP", out);
  }
  const struct {
    int width, height;
  } sizes[] = {{640, 400}, {320, 200}, {640, 480}, {256, 192}, {512, 384}, {80, 60}};
  for (int n = 0; n < 72; ++n) {
    const int width = sizes[n % 6].width, height = sizes[n % 6].height;
    const Bytes colours = palette(256);
    Bytes body;
    pixels(body, width, height);
    files.write(numbered("PIC", n, 5) + ".DGT", sample_files::dgt_file(width, height, colours, body));
  }
  return files.failed() ? 1 : 0;
}
