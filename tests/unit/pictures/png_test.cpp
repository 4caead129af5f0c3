// PNG files made in memory, read back chunk by chunk: the layout and every CRC (checked by a
// CRC-32 of the test's own), IHDR's fields, PLTE as the BMP's colour table, tRNS for the
// transparent index, the rows inflated again (filter 0, odd 4-bit rows), several IDAT chunks,
// a sink that stops taking bytes, frames without pixels, and --png / --transparent=N.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dos/bytes.h"
#include "pictures/png.h"
#include "run_support.h"
#include "app/long_options.h"

namespace {

// Keeps every byte it takes, and what happened in order ("write N", "row Y"). It takes `room`
// bytes in all: a write that does not fit fails whole.
struct MemorySink final : BmpSink {
  Bytes bytes;
  size_t room = SIZE_MAX;
  std::vector<std::string>* log = nullptr;
  bool write(const void* data, size_t length) override {
    if (log) log->push_back("write " + std::to_string(length));
    if (length > room - bytes.size()) return false;
    const auto* from = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), from, from + length);
    return true;
  }
};

// CRC-32 as PNG defines it (reflected polynomial 0xEDB88320), a bit at a time.
uint32_t reference_crc(const uint8_t* data, size_t length) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

uint32_t be32(const Bytes& b, size_t at) { return ::be32(&b[at]); }

struct Chunk {
  std::string type;
  Bytes data;
};

// The chunks of a whole file; fails the test where the signature, a length or a CRC is wrong
// or bytes follow IEND.
std::vector<Chunk> read_chunks(const Bytes& file) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<Chunk> chunks;
  EXPECT_GE(file.size(), 8u);
  if (file.size() < 8) return chunks;
  EXPECT_EQ(std::memcmp(file.data(), signature, 8), 0);
  size_t at = 8;
  while (at < file.size()) {
    EXPECT_LE(at + 12, file.size()) << "a chunk cut short at " << at;
    if (at + 12 > file.size()) break;
    const uint32_t length = be32(file, at);
    EXPECT_LE(at + 12 + length, file.size()) << "a chunk cut short at " << at;
    if (at + 12 + length > file.size()) break;
    Chunk chunk{std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8),
                Bytes(file.begin() + long(at) + 8, file.begin() + long(at + 8 + length))};
    EXPECT_EQ(be32(file, at + 8 + length), reference_crc(file.data() + at + 4, 4 + length))
        << "the CRC of chunk " << chunks.size() << " (" << chunk.type << ")";
    chunks.push_back(chunk);
    at += 12 + length;
    if (chunks.back().type == "IEND") break;
  }
  EXPECT_EQ(at, file.size()) << "bytes behind IEND";
  return chunks;
}

// The IDAT chunks' data, one after the other, inflated; `expected` is the length it must have.
Bytes inflate_idat(const std::vector<Chunk>& chunks, size_t expected) {
  Bytes stream;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT") stream.insert(stream.end(), c.data.begin(), c.data.end());
  Bytes out(expected + 1);
  uLongf length = uLongf(out.size());
  EXPECT_EQ(uncompress(out.data(), &length, stream.data(), uLong(stream.size())), Z_OK);
  out.resize(length);
  return out;
}

// A 256-entry table whose every byte differs from its neighbours.
struct Table {
  uint8_t quads[256][4];
  Table() {
    for (int i = 0; i < 256; ++i) {
      quads[i][0] = uint8_t(i);
      quads[i][1] = uint8_t(i ^ 0x55);
      quads[i][2] = uint8_t(255 - i);
      quads[i][3] = 0;
    }
  }
};

// The byte a test row source puts at byte x of picture row y; never 0, low nibble never 0.
uint8_t pixel_byte(int32_t y, int32_t x) { return uint8_t(0x81 | ((y * 5 + x) & 0x7E)); }

// A whole file whose rows hold pixel_byte in as many bytes as the row's pixels take.
Bytes make_png(int16_t width, int16_t height, int16_t colours, int transparent,
               std::vector<int32_t>* asked = nullptr) {
  const Table table;
  MemorySink sink;
  const int32_t length = png_row_length(width, colours);
  EXPECT_TRUE(write_png(sink, width, height, colours, table.quads, transparent, [&](int32_t y, uint8_t* row) {
    if (asked) asked->push_back(y);
    for (int32_t x = 0; x < length; ++x) row[x] = pixel_byte(y, x);
  }));
  return sink.bytes;
}

}  // namespace

struct LayoutCase {
  int16_t width, height, colours;
  int transparent;
  uint8_t bits;
  uint32_t palette_entries;
  int32_t trns_length;  // -1: no tRNS chunk
};

TEST(PngFile, ChunkLayoutHeaderPaletteAndTransparency) {
  const Table table;
  const LayoutCase cases[] = {
      {5, 3, 256, png_opaque, 8, 256, -1},
      {1, 1, 256, png_opaque, 8, 256, -1},
      {7, 4, 2, png_opaque, 8, 256, -1},  // any count but 16 is 256 colours
      {9, 2, 16, png_opaque, 4, 16, -1},
      {6, 2, 256, 0, 8, 256, 1},          // index 0: one entry
      {6, 2, 256, 5, 8, 256, 6},          // the five before it opaque
      {6, 2, 256, 255, 8, 256, 256},      // the last index
      {6, 2, 16, 15, 4, 16, 16},          // the last of 16
      {6, 2, 16, 16, 4, 16, -1},          // beyond a 16-colour palette: nothing transparent
      {6, 2, 256, 256, 8, 256, -1},       // beyond any palette
      {32767, 1, 256, png_opaque, 8, 256, -1},  // the widest row
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "/" << c.colours << " t" << c.transparent);
    const std::vector<Chunk> chunks = read_chunks(make_png(c.width, c.height, c.colours, c.transparent));
    std::vector<std::string> types;
    for (const Chunk& chunk : chunks) types.push_back(chunk.type);
    std::vector<std::string> expected = {"IHDR", "PLTE"};
    if (c.trns_length >= 0) expected.push_back("tRNS");
    expected.insert(expected.end(), {"IDAT", "IEND"});
    ASSERT_EQ(types, expected);

    const Bytes& ihdr = chunks[0].data;
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(be32(ihdr, 0), uint32_t(c.width));
    EXPECT_EQ(be32(ihdr, 4), uint32_t(c.height));
    EXPECT_EQ(Bytes(ihdr.begin() + 8, ihdr.end()), (Bytes{c.bits, 3, 0, 0, 0}));

    const Bytes& plte = chunks[1].data;
    ASSERT_EQ(plte.size(), c.palette_entries * 3);
    for (uint32_t i = 0; i < c.palette_entries; ++i) {
      EXPECT_EQ(plte[3 * i], table.quads[i][2]) << "red of " << i;
      EXPECT_EQ(plte[3 * i + 1], table.quads[i][1]) << "green of " << i;
      EXPECT_EQ(plte[3 * i + 2], table.quads[i][0]) << "blue of " << i;
    }
    if (c.trns_length >= 0) {
      Bytes alpha(size_t(c.trns_length), 0xFF);
      alpha.back() = 0;
      EXPECT_EQ(chunks[2].data, alpha);
    }
    EXPECT_TRUE(chunks.back().data.empty());
  }
}

// Rows go out top row first, each behind filter byte 0, as many bytes as its pixels take; an
// odd 4-bit row's last low nibble, which holds no pixel, is 0.
TEST(PngFile, RowsInflateToTheSourceRowsTopFirst) {
  const struct {
    int16_t width, height, colours;
    int32_t row_length;
  } cases[] = {
      {5, 3, 256, 5}, {8, 2, 256, 8}, {9, 3, 16, 5}, {1, 2, 16, 1}, {120, 48, 16, 60}, {640, 4, 256, 640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "/" << c.colours);
    EXPECT_EQ(png_row_length(c.width, c.colours), c.row_length);
    std::vector<int32_t> asked;
    const std::vector<Chunk> chunks = read_chunks(make_png(c.width, c.height, c.colours, png_opaque, &asked));
    std::vector<int32_t> top_down;
    for (int32_t y = 0; y < c.height; ++y) top_down.push_back(y);
    EXPECT_EQ(asked, top_down);
    const size_t line = 1 + size_t(c.row_length);
    const Bytes raw = inflate_idat(chunks, line * size_t(c.height));
    ASSERT_EQ(raw.size(), line * size_t(c.height));
    for (int32_t y = 0; y < c.height; ++y) {
      EXPECT_EQ(raw[size_t(y) * line], 0) << "the filter of row " << y;
      for (int32_t x = 0; x < c.row_length; ++x) {
        uint8_t expected = pixel_byte(y, x);
        if (c.colours == 16 && c.width % 2 && x == c.row_length - 1) expected &= 0xF0;
        ASSERT_EQ(raw[size_t(y) * line + 1 + size_t(x)], expected) << "row " << y << " byte " << x;
      }
    }
  }
}

// A row source that fills the whole BMP row (its padding too) puts nothing of it in the file.
TEST(PngFile, WhatARowSourceLeavesOrWritesBeyondThePixelsIsNotWritten) {
  const Table table;
  MemorySink sink;
  ASSERT_TRUE(write_png(sink, 5, 2, 16, table.quads, png_opaque, [](int32_t y, uint8_t* row) {
    std::memset(row, 0xEE, size_t(bmp_row_length(5, 16)));
    if (y == 1) row[0] = 0x00;  // an earlier row's bytes never show in a later one
  }));
  const Bytes raw = inflate_idat(read_chunks(sink.bytes), 8);
  EXPECT_EQ(raw, (Bytes{0, 0xEE, 0xEE, 0xE0, 0, 0x00, 0xEE, 0xE0}));
}

// A row its source holds is copied from there and gives the file a filled row would; a row it
// does not hold (null) is filled. Held rows are asked first, top row first.
TEST(PngFile, HeldRowsGiveTheFileFilledRowsGive) {
  const Table table;
  const struct {
    int16_t width, colours;
    int32_t held_length;
  } cases[] = {{8, 256, 8}, {5, 256, 5}, {9, 16, 4}, {120, 16, 60}, {6, 256, 3}, {6, 256, 100}, {6, 256, 0}};
  constexpr int16_t height = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "/" << c.colours << "/" << c.held_length);
    const int32_t kept = std::min(c.held_length, png_row_length(c.width, c.colours));
    std::vector<Bytes> source;
    for (int32_t y = 0; y < height; ++y) {
      Bytes row(size_t(kept) + 8, 0xEE);  // bytes behind it belong to no row
      for (int32_t x = 0; x < kept; ++x) row[size_t(x)] = pixel_byte(y, x);
      source.push_back(row);
    }
    const auto fill = [&](int32_t y, uint8_t* row) { std::memcpy(row, source[size_t(y)].data(), size_t(kept)); };
    MemorySink filled;
    ASSERT_TRUE(write_png(filled, c.width, height, c.colours, table.quads, png_opaque, fill));

    std::vector<std::string> asked;
    MemorySink held;
    ASSERT_TRUE(write_png(
        held, c.width, height, c.colours, table.quads, png_opaque,
        [&](int32_t y, uint8_t* row) {
          asked.push_back("fill " + std::to_string(y));
          fill(y, row);
        },
        [&](int32_t y) -> const uint8_t* {
          asked.push_back("held " + std::to_string(y));
          return y % 2 ? nullptr : source[size_t(y)].data();
        },
        c.held_length));
    EXPECT_EQ(held.bytes, filled.bytes);
    std::vector<std::string> expected;
    for (int32_t y = 0; y < height; ++y) {
      if (kept > 0) expected.push_back("held " + std::to_string(y));
      if (kept == 0 || y % 2) expected.push_back("fill " + std::to_string(y));
    }
    EXPECT_EQ(asked, expected);
  }
}

// A stream longer than one IDAT chunk is cut into chunks of png_idat_length bytes, the last one
// shorter; the same picture gives the same bytes every time.
TEST(PngFile, LongStreamsTakeSeveralIdatChunks) {
  const Table table;
  std::mt19937 random(7);
  constexpr int16_t width = 400, height = 400;  // noise: deflate keeps about all of it
  Bytes pixels(size_t(width) * height);
  for (uint8_t& b : pixels) b = uint8_t(random());
  const auto fill = [&](int32_t y, uint8_t* row) { std::memcpy(row, &pixels[size_t(y) * width], width); };
  MemorySink sink, again;
  ASSERT_TRUE(write_png(sink, width, height, 256, table.quads, png_opaque, fill));
  ASSERT_TRUE(write_png(again, width, height, 256, table.quads, png_opaque, fill));
  EXPECT_EQ(sink.bytes, again.bytes);
  const std::vector<Chunk> chunks = read_chunks(sink.bytes);
  std::vector<size_t> idat;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT") idat.push_back(c.data.size());
  ASSERT_EQ(idat.size(), 3u);  // 160,400 bytes before deflate
  EXPECT_EQ(idat[0], png_idat_length);
  EXPECT_EQ(idat[1], png_idat_length);
  EXPECT_GT(idat[2], 0u);
  EXPECT_LT(idat[2], png_idat_length);
  const Bytes raw = inflate_idat(chunks, size_t(width + 1) * height);
  ASSERT_EQ(raw.size(), size_t(width + 1) * height);
  for (int32_t y = 0; y < height; ++y)
    ASSERT_EQ(Bytes(raw.begin() + long(y) * (width + 1) + 1, raw.begin() + long(y + 1) * (width + 1)),
              Bytes(pixels.begin() + long(y) * width, pixels.begin() + long(y + 1) * width))
        << "row " << y;
}

// At every point a write can fail, the writer reports it and asks for nothing after it: no
// write, no row. What went out before is the start of the whole file.
TEST(PngFile, AFailedWriteIsReportedAndEndsTheFile) {
  const Table table;
  std::mt19937 random(3);
  constexpr int16_t width = 300, height = 300;
  Bytes pixels(size_t(width) * height);
  for (uint8_t& b : pixels) b = uint8_t(random() & 0x7F);
  const auto source = [&](std::vector<std::string>* log) {
    return [&pixels, log](int32_t y, uint8_t* row) {
      log->push_back("row " + std::to_string(y));
      std::memcpy(row, &pixels[size_t(y) * width], width);
    };
  };
  std::vector<std::string> whole_log;
  MemorySink whole;
  whole.log = &whole_log;
  ASSERT_TRUE(write_png(whole, width, height, 256, table.quads, 4, source(&whole_log)));
  ASSERT_GT(whole.bytes.size(), size_t(png_idat_length) + 1000);  // two IDAT chunks at least

  for (const size_t room : {size_t(0), size_t(7), size_t(8), size_t(33), size_t(33 + 780),
                            size_t(33 + 780 + 17), size_t(33 + 780 + 18 + 8 + 100),
                            size_t(33 + 780 + 18 + 12 + png_idat_length), whole.bytes.size() - 12,
                            whole.bytes.size() - 1}) {
    SCOPED_TRACE(room);
    std::vector<std::string> log;
    MemorySink sink;
    sink.room = room;
    sink.log = &log;
    EXPECT_FALSE(write_png(sink, width, height, 256, table.quads, 4, source(&log)));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("write ", 0), 0u) << "the last thing done is the failed write";
    // Up to the failed write, the same as the whole file's run.
    EXPECT_EQ(log, std::vector<std::string>(whole_log.begin(), whole_log.begin() + long(log.size())));
    EXPECT_EQ(sink.bytes, Bytes(whole.bytes.begin(), whole.bytes.begin() + long(sink.bytes.size())));
  }
}

// A PNG picture has at least one pixel: a frame without any is refused before any byte.
TEST(PngFile, FramesWithoutPixelsAreRefusedWhole) {
  const Table table;
  const int16_t sizes[][2] = {{0, 3}, {6, 0}, {-3, 2}, {6, -2}, {0, 0}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
    EXPECT_FALSE(png_can_hold(size[0], size[1]));
    MemorySink sink;
    int rows = 0;
    EXPECT_FALSE(write_png(sink, size[0], size[1], 256, table.quads, png_opaque, [&](int32_t, uint8_t*) { ++rows; }));
    EXPECT_TRUE(sink.bytes.empty());
    EXPECT_EQ(rows, 0);
  }
  EXPECT_TRUE(png_can_hold(1, 1));
}

TEST(PngOptions, PngAndTransparentIndex) {
  const struct {
    const char* argument;
    bool taken, png;
    int transparent;
  } cases[] = {
      {"--png", true, true, -1},
      {"--transparent=0", true, true, 0},  // transparency asks for PNG files
      {"--transparent=255", true, true, 255},
      {"--transparent=007", true, true, 7},
      {"--transparent=256", false, false, -1},
      {"--transparent=-1", false, false, -1},
      {"--transparent=+1", false, false, -1},
      {"--transparent=1x", false, false, -1},
      {"--transparent= 1", false, false, -1},
      {"--transparent=0001", false, false, -1},
      {"--transparent=", false, false, -1},
      {"--transparent", false, false, -1},
      {"--png=yes", false, false, -1},
      {"--PNG", false, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    LongOptions options;
    EXPECT_EQ(take_long_option(c.argument, options), c.taken);
    EXPECT_EQ(options.png, c.png);
    EXPECT_EQ(options.transparent, c.transparent);
  }
}
