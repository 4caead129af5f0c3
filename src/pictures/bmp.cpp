// Little-endian fields written into a copy of one built-in header.
#include "pictures/bmp.h"

#include <algorithm>
#include <cstring>

#include "dos/bytes.h"

// "BM", file size 1078, pixel data at 1078, a 40-byte info header, 1 plane, 8 bits per pixel,
// no compression; width, height and image size are filled in per file.
const uint8_t bmp_template[54] = {
    'B', 'M', 0x36, 0x04, 0, 0, 0, 0, 0, 0, 0x36, 0x04, 0, 0,  // file header
    40, 0, 0, 0,                                                // info header size
    0, 0, 0, 0, 0, 0, 0, 0,                                     // width, height
    1, 0, 8, 0,                                                 // planes, bits per pixel
    0, 0, 0, 0, 0, 0, 0, 0,                                     // compression, image size
    0, 0, 0, 0, 0, 0, 0, 0,                                     // pixels per metre
    0, 0, 0, 0, 0, 0, 0, 0,                                     // colours used, important
};

int32_t bmp_row_length(int16_t width, int16_t colours) {
  if (width <= 0) return 0;
  if (colours == 16) return (int32_t(width) + 7) / 8 * 4;
  return (int32_t(width) + 3) / 4 * 4;
}

bool write_bmp_header(BmpSink& sink, int16_t width, int16_t height, int16_t colours,
                      const uint8_t (*colour_table)[4]) {
  uint8_t header[54];
  std::memcpy(header, bmp_template, sizeof header);
  if (colours == 16) {
    put_le16(header + 28, 4);
    put_le32(header + 10, 118);
    put_le32(header + 2, 118);
  }
  put_le32(header + 18, static_cast<uint32_t>(int32_t(width)));
  put_le32(header + 22, static_cast<uint32_t>(int32_t(height)));
  const uint32_t image_size = uint32_t(bmp_row_length(width, colours)) * uint32_t(height < 0 ? 0 : height);
  put_le32(header + 34, image_size);
  put_le32(header + 2, le32(header + 2) + image_size);
  return sink.write(header, sizeof header) && sink.write(colour_table, colours == 16 ? 64 : 1024);
}

bool write_bmp(BmpSink& sink, int16_t width, int16_t height, int16_t colours,
               const uint8_t (*colour_table)[4], const BmpRows& rows) {
  return write_bmp(sink, width, height, colours, colour_table, rows, nullptr, 0);
}

bool write_bmp(BmpSink& sink, int16_t width, int16_t height, int16_t colours,
               const uint8_t (*colour_table)[4], const BmpRows& rows, const BmpHeldRows& held,
               int32_t held_length) {
  if (!write_bmp_header(sink, width, height, colours, colour_table)) return false;
  const int32_t length = bmp_row_length(width, colours);
  held_length = std::clamp(held_length, 0, length);
  static const uint8_t zeros[bmp_max_row_length] = {};
  uint8_t row[bmp_max_row_length];
  for (int32_t y = int32_t(height) - 1; y >= 0; --y) {
    if (const uint8_t* bytes = held && held_length ? held(y) : nullptr) {
      const int32_t padding = length - held_length;
      if (!sink.write(bytes, size_t(held_length))) return false;
      if (padding > 0 && !sink.write(zeros, size_t(padding))) return false;
      continue;
    }
    std::memset(row, 0, size_t(length));
    rows(y, row);
    if (!sink.write(row, size_t(length))) return false;
  }
  return true;
}
