#include "formats/palette.h"

#include <array>
#include <cstring>

#include "cache/input_cache.h"
#include "screen/output.h"

// c * 255 / 31 for every 5-bit level, looked up: three divisions per entry cost more than the
// rest of the conversion.
static constexpr std::array<uint8_t, 32> widened = [] {
  std::array<uint8_t, 32> table{};
  for (unsigned c = 0; c < 32; ++c) table[c] = static_cast<uint8_t>(c * 255 / 31);
  return table;
}();

static uint8_t widen5(unsigned c) { return widened[c & 31]; }

void palette_to_quads(const uint8_t entries[512], uint8_t quads[256][4]) {
  for (int i = 0; i < 256; ++i) {
    const unsigned b0 = entries[2 * i], b1 = entries[2 * i + 1];
    const unsigned blue = (b0 & 0x7C) >> 2;
    const unsigned green = (b0 & 3) << 3 | (b1 & 0xE0) >> 5;
    const unsigned red = b1 & 0x1F;
    quads[i][0] = widen5(blue);
    quads[i][1] = widen5(green);
    quads[i][2] = widen5(red);
    quads[i][3] = 0;
  }
}

void load_palette(Stream* in, int16_t count) {
  uint8_t entries[512] = {};
  // Byte items, so that a file ending inside the palette still gives the entries it holds;
  // the rest stay black.
  cache_read(entries, 1, static_cast<uint16_t>(count * 2), in);
  palette_to_quads(entries, palette_quads);
  show_palette();
}
