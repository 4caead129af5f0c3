// Windows BMP output: a 14-byte file header, a 40-byte info header, the colour table and the
// rows bottom-up, 8 bits per pixel (256 colours) or 4 (16 colours). The whole file goes
// through one sink, so it can be made in memory as well as into a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

extern const uint8_t bmp_template[54];

// The longest row a 16-bit width makes: 32767 pixels of 8 bits, rounded up to 4 bytes.
constexpr int32_t bmp_max_row_length = 32768;

// Where a BMP file's bytes go, in order. write is false when the sink could not take them all;
// the writer then stops and writes nothing more.
struct BmpSink {
  virtual bool write(const void* bytes, size_t length) = 0;

 protected:
  ~BmpSink() = default;
};

// Fills row y of the picture (0 is its top row) in a row cleared to 0: a pixel a byte, or two
// pixels a byte, high nibble first. What it leaves, the row's padding too, is written as 0.
using BmpRows = std::function<void(int32_t y, uint8_t* row)>;
// Where row y's first bytes are held already, so that they are written from there without a
// copy; null when its source does not hold them, and the row is then filled by BmpRows.
using BmpHeldRows = std::function<const uint8_t*(int32_t y)>;

// The bytes a BMP row takes, padding included; 0 for a width of 0 or less.
int32_t bmp_row_length(int16_t width, int16_t colours);

// colours is 16 for a 4-bit file; any other count makes an 8-bit one. colour_table holds 16 or
// 256 quads (blue, green, red, 0) to match. Width and height are written as given, widened to
// 32 bits; the image size counts no rows for a height below 0.

// The headers, then the colour table; false when the sink failed.
bool write_bmp_header(BmpSink& sink, int16_t width, int16_t height, int16_t colours,
                      const uint8_t (*colour_table)[4]);
// The whole file: the headers, the colour table, then one write per row, the bottom row first.
// rows is asked for every row, also when a row takes no bytes. False when the sink failed; no
// row is asked for after that.
bool write_bmp(BmpSink& sink, int16_t width, int16_t height, int16_t colours,
               const uint8_t (*colour_table)[4], const BmpRows& rows);
// The same, each row asked first of `held`: a row it gives is its held_length bytes (at most
// the row's length) followed by zeros, as rows would have filled it.
bool write_bmp(BmpSink& sink, int16_t width, int16_t height, int16_t colours,
               const uint8_t (*colour_table)[4], const BmpRows& rows, const BmpHeldRows& held,
               int32_t held_length);
