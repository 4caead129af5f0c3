// Big-endian fields and chunks around zlib's deflate stream.
#include "pictures/png.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "dos/bytes.h"

namespace {

const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// One chunk: its length, its type, its data and the CRC of type and data.
bool write_chunk(BmpSink& sink, const char* type, const uint8_t* data, uint32_t length) {
  uint8_t head[8];
  put_be32(head, length);
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0, head + 4, 4);
  if (length) crc = crc32(crc, data, length);
  uint8_t tail[4];
  put_be32(tail, uint32_t(crc));
  return sink.write(head, sizeof head) && (length == 0 || sink.write(data, length)) &&
         sink.write(tail, sizeof tail);
}

// zlib's state for one stream at the writer's settings and the IDAT chunk it fills, made once
// and reset for each file: a new state for every frame would cost more than a small frame's
// compression.
struct Deflater {
  z_stream z{};
  bool made = false;
  uint8_t out[png_idat_length];
  ~Deflater() {
    if (made) deflateEnd(&z);
  }
};

// The deflate stream of the rows, written as IDAT chunks of png_idat_length bytes each as it
// fills them, so that the cuts depend on the compressed bytes alone.
struct IdatWriter {
  BmpSink& sink;
  z_stream& z;
  uint8_t* out;

  IdatWriter(BmpSink& s, Deflater& d) : sink(s), z(d.z), out(d.out) {}

  static bool start(Deflater& d) {
    if (d.made) {
      if (deflateReset(&d.z) != Z_OK) return false;
    } else if (deflateInit2(&d.z, png_deflate_level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK) {
      d.made = true;
    } else {
      errno = ENOMEM;  // zlib's only failure with settings it takes
      return false;
    }
    d.z.next_out = d.out;
    d.z.avail_out = png_idat_length;
    return true;
  }

  // Compresses `length` bytes (or, with Z_FINISH, the rest); false when a chunk's write failed.
  bool put(const uint8_t* bytes, uInt length, int flush) {
    z.next_in = const_cast<Bytef*>(bytes);  // zlib's older headers take no const
    z.avail_in = length;
    for (;;) {
      const int status = deflate(&z, flush);
      if (status == Z_STREAM_ERROR) return false;  // a state zlib no longer takes: nothing more
      if (z.avail_out == 0) {
        if (!write_chunk(sink, "IDAT", out, png_idat_length)) return false;
        z.next_out = out;
        z.avail_out = png_idat_length;
        continue;
      }
      if (flush == Z_FINISH ? status == Z_STREAM_END : z.avail_in == 0) break;
    }
    if (flush == Z_FINISH && z.avail_out != png_idat_length)
      return write_chunk(sink, "IDAT", out, png_idat_length - z.avail_out);
    return true;
  }
};

}  // namespace

int32_t png_row_length(int16_t width, int16_t colours) {
  if (width <= 0) return 0;
  return colours == 16 ? (int32_t(width) + 1) / 2 : width;
}

bool png_can_hold(int16_t width, int16_t height) { return width > 0 && height > 0; }

bool write_png(BmpSink& sink, int16_t width, int16_t height, int16_t colours,
               const uint8_t (*colour_table)[4], int transparent, const BmpRows& rows,
               const BmpHeldRows& held, int32_t held_length) {
  if (!png_can_hold(width, height)) return false;
  const int entries = colours == 16 ? 16 : 256;

  // Width, height, bit depth, colour type 3 (palette), deflate, filters of method 0, no interlace.
  uint8_t header[13];
  put_be32(header, uint32_t(width));
  put_be32(header + 4, uint32_t(height));
  header[8] = entries == 16 ? 4 : 8;
  header[9] = 3;
  header[10] = header[11] = header[12] = 0;

  uint8_t palette[256 * 3];
  for (int i = 0; i < entries; ++i) {
    palette[3 * i] = colour_table[i][2];
    palette[3 * i + 1] = colour_table[i][1];
    palette[3 * i + 2] = colour_table[i][0];
  }
  if (!sink.write(signature, sizeof signature) || !write_chunk(sink, "IHDR", header, sizeof header) ||
      !write_chunk(sink, "PLTE", palette, uint32_t(entries) * 3))
    return false;

  // Every index below the transparent one is opaque; those after it are opaque without saying.
  if (transparent >= 0 && transparent < entries) {
    uint8_t alpha[256];
    std::memset(alpha, 0xFF, size_t(transparent));
    alpha[transparent] = 0;
    if (!write_chunk(sink, "tRNS", alpha, uint32_t(transparent) + 1)) return false;
  }

  static Deflater deflater;
  if (!IdatWriter::start(deflater)) return false;
  IdatWriter idat(sink, deflater);
  const int32_t length = png_row_length(width, colours);
  held_length = std::clamp(held_length, 0, length);
  // Room for what a row source may fill (the BMP row, padding too) behind the filter byte.
  std::vector<uint8_t> line(1 + size_t(std::max(length, bmp_row_length(width, colours))));
  uint8_t* row = line.data() + 1;
  for (int32_t y = 0; y < height; ++y) {
    std::memset(line.data(), 0, line.size());  // filter 0, then the row cleared
    if (const uint8_t* bytes = held && held_length ? held(y) : nullptr) std::memcpy(row, bytes, size_t(held_length));
    else rows(y, row);
    if (entries == 16 && width % 2) row[length - 1] &= 0xF0;  // no pixel behind the last one
    if (!idat.put(line.data(), uInt(1 + length), Z_NO_FLUSH)) return false;
  }
  return idat.put(nullptr, 0, Z_FINISH) && write_chunk(sink, "IEND", nullptr, 0);
}
