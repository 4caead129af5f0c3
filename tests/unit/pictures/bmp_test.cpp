// BMP files made in memory: the header fields, the colour table as given, the rows bottom-up with
// their padding, frames without pixels, and a sink that stops taking bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pictures/bmp.h"
#include "run_support.h"

namespace {

// Keeps every byte it takes. It takes `room` bytes in all: a write that does not fit fails whole.
struct MemorySink final : BmpSink {
  Bytes bytes;
  size_t room = SIZE_MAX;
  int writes = 0;  // the failed one too
  bool write(const void* data, size_t length) override {
    ++writes;
    if (length > room - bytes.size()) return false;
    const auto* from = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), from, from + length);
    return true;
  }
};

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

// The byte a test row source puts at x of picture row y; never 0, so padding shows.
uint8_t pixel_byte(int32_t y, int32_t x) { return uint8_t(0x80 | ((y * 5 + x) & 0x7F)); }

// The bytes a row's pixels take: a byte each, or two a byte.
int32_t pixel_bytes(int16_t width, int16_t colours) {
  if (width <= 0) return 0;
  return colours == 16 ? (int32_t(width) + 1) / 2 : width;
}

// Makes a whole file whose rows hold pixel_byte; `asked` gets the rows in the order asked for.
Bytes make_bmp(int16_t width, int16_t height, int16_t colours, const uint8_t (*table)[4],
               std::vector<int32_t>& asked) {
  MemorySink sink;
  const int32_t pixels = pixel_bytes(width, colours);
  EXPECT_TRUE(write_bmp(sink, width, height, colours, table, [&](int32_t y, uint8_t* row) {
    asked.push_back(y);
    for (int32_t x = 0; x < pixels; ++x) row[x] = pixel_byte(y, x);
  }));
  return sink.bytes;
}

}  // namespace

struct FileCase {
  int16_t width, height, colours;
  uint32_t row_length, offset, image_size;
  uint16_t bits;
};

TEST(BmpFile, HeaderFieldsRowsAndPaddingForEachKindOfFrame) {
  const Table table;
  const FileCase cases[] = {
      {5, 3, 256, 8, 1078, 24, 8},     // three bytes of padding
      {8, 2, 256, 8, 1078, 16, 8},     // none
      {1, 1, 256, 4, 1078, 4, 8},      //
      {7, 4, 2, 8, 1078, 32, 8},       // any count but 16 is 256 colours
      {9, 2, 16, 8, 118, 16, 4},       // five bytes of pixels, the last one half used
      {8, 3, 16, 4, 118, 12, 4},       //
      {17, 2, 16, 12, 118, 24, 4},     //
      {32767, 1, 256, 32768, 1078, 32768, 8},  // the widest row
      {32767, 2, 16, 16384, 118, 32768, 4},    //
      {0, 3, 256, 0, 1078, 0, 8},      // rows of no bytes
      {0, 3, 16, 0, 118, 0, 4},        //
      {-3, 2, 256, 0, 1078, 0, 8},     // a width below 0 is written as it is
      {6, 0, 256, 8, 1078, 0, 8},      // no rows
      {6, -2, 16, 4, 118, 0, 4},       // a height below 0 counts no rows
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "/" << c.colours);
    EXPECT_EQ(bmp_row_length(c.width, c.colours), int32_t(c.row_length));
    std::vector<int32_t> asked;
    const Bytes b = make_bmp(c.width, c.height, c.colours, table.quads, asked);
    ASSERT_EQ(b.size(), c.offset + c.image_size);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(le32(b, 2), c.offset + c.image_size);
    EXPECT_EQ(le32(b, 6), 0u);
    EXPECT_EQ(le32(b, 10), c.offset);
    EXPECT_EQ(le32(b, 14), 40u);
    EXPECT_EQ(le32(b, 18), uint32_t(int32_t(c.width)));
    EXPECT_EQ(le32(b, 22), uint32_t(int32_t(c.height)));
    EXPECT_EQ(le16(b, 26), 1);
    EXPECT_EQ(le16(b, 28), c.bits);
    EXPECT_EQ(le32(b, 30), 0u);
    EXPECT_EQ(le32(b, 34), c.image_size);
    for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(le32(b, at), 0u);
    EXPECT_EQ(std::memcmp(b.data() + 54, table.quads, c.offset - 54), 0);

    // Every row is asked for, the bottom one first, also when it takes no bytes.
    const int32_t rows = c.height > 0 ? c.height : 0;
    std::vector<int32_t> bottom_up;
    for (int32_t y = rows - 1; y >= 0; --y) bottom_up.push_back(y);
    EXPECT_EQ(asked, bottom_up);
    const int32_t pixels = pixel_bytes(c.width, c.colours);
    for (int32_t n = 0; n < rows; ++n) {
      const int32_t y = rows - 1 - n;
      const uint8_t* row = b.data() + c.offset + size_t(n) * c.row_length;
      for (int32_t x = 0; x < int32_t(c.row_length); ++x)
        ASSERT_EQ(row[x], x < pixels ? pixel_byte(y, x) : 0) << "row " << y << " byte " << x;
    }
  }
}

// Large frames only in their header: the image size and file size in 32 bits.
TEST(BmpFile, HeaderOfTheLargestFrames) {
  const Table table;
  const FileCase cases[] = {
      {32767, 32767, 256, 32768, 1078, 32768u * 32767u, 8},
      {32767, 32767, 16, 16384, 118, 16384u * 32767u, 4},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.colours);
    MemorySink sink;
    EXPECT_TRUE(write_bmp_header(sink, c.width, c.height, c.colours, table.quads));
    ASSERT_EQ(sink.bytes.size(), c.offset);
    EXPECT_EQ(le32(sink.bytes, 2), c.offset + c.image_size);
    EXPECT_EQ(le32(sink.bytes, 34), c.image_size);
  }
}

// A 16-colour file takes only the 16 quads it was given, the 256-colour one all of them.
TEST(BmpFile, ColourTableIsTheCallersOwn) {
  const uint8_t sixteen[16][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0xFF, 0xFE, 0xFD, 0}};
  MemorySink sink;
  ASSERT_TRUE(write_bmp_header(sink, 4, 4, 16, sixteen));
  ASSERT_EQ(sink.bytes.size(), 118u);
  EXPECT_EQ(Bytes(sink.bytes.begin() + 54, sink.bytes.end()),
            Bytes(&sixteen[0][0], &sixteen[0][0] + 64));

  const Table table;
  MemorySink full;
  ASSERT_TRUE(write_bmp_header(full, 4, 4, 256, table.quads));
  ASSERT_EQ(full.bytes.size(), 1078u);
  EXPECT_EQ(Bytes(full.bytes.begin() + 54, full.bytes.end()),
            Bytes(&table.quads[0][0], &table.quads[0][0] + 1024));
}

// Each row starts cleared: what a row source leaves is 0, never an earlier row's bytes.
TEST(BmpFile, BytesARowSourceLeavesAreZero) {
  const Table table;
  MemorySink sink;
  constexpr int16_t width = 6, height = 4;  // rows of 8 bytes
  ASSERT_TRUE(write_bmp(sink, width, height, 256, table.quads, [](int32_t y, uint8_t* row) {
    std::memset(row, 0xEE, size_t(y == 3 ? 8 : y));  // the first row asked for fills it all
  }));
  ASSERT_EQ(sink.bytes.size(), 1078u + 32);
  for (int32_t n = 0; n < height; ++n) {
    const int32_t y = height - 1 - n;
    const int32_t filled = y == 3 ? 8 : y;
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(sink.bytes[1078 + size_t(n) * 8 + size_t(x)], x < filled ? 0xEE : 0)
          << "row " << y << " byte " << x;
  }
}

// A row its source holds is written from there, its held bytes and then zeros, and gives the
// file a filled row would; a row it does not hold (null) is filled. Held rows are asked first.
TEST(BmpFile, HeldRowsGiveTheFileFilledRowsGive) {
  const Table table;
  const struct {
    int16_t width, colours;
    int32_t held_length;  // the bytes a held row gives
  } cases[] = {
      {8, 256, 8},    // the whole row
      {5, 256, 5},    // three bytes of padding
      {9, 16, 4},     // a half-used last byte not held: it is 0, as in the file's row
      {120, 16, 60},  //
      {6, 256, 3},    // fewer bytes held than the pixels take
      {6, 256, 100},  // more than the row: the row's length
      {6, 256, 0},    // none: every row is filled
  };
  constexpr int16_t height = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "/" << c.colours << "/" << c.held_length);
    const int32_t length = bmp_row_length(c.width, c.colours);
    const int32_t kept = std::min(c.held_length, length);
    // Every row as its source holds it, with bytes behind it that belong to no row.
    std::vector<Bytes> source;
    for (int32_t y = 0; y < height; ++y) {
      Bytes row(size_t(kept) + 8, 0xEE);
      for (int32_t x = 0; x < kept; ++x) row[size_t(x)] = pixel_byte(y, x);
      source.push_back(row);
    }
    const auto fill = [&](int32_t y, uint8_t* row) { std::memcpy(row, source[size_t(y)].data(), size_t(kept)); };
    MemorySink filled;
    ASSERT_TRUE(write_bmp(filled, c.width, height, c.colours, table.quads, fill));

    std::vector<std::string> asked;
    MemorySink held;
    ASSERT_TRUE(write_bmp(
        held, c.width, height, c.colours, table.quads,
        [&](int32_t y, uint8_t* row) {
          asked.push_back("fill " + std::to_string(y));
          fill(y, row);
        },
        [&](int32_t y) -> const uint8_t* {
          asked.push_back("held " + std::to_string(y));
          return y % 2 ? nullptr : source[size_t(y)].data();  // odd rows are not held
        },
        c.held_length));
    EXPECT_EQ(held.bytes, filled.bytes);
    std::vector<std::string> expected;
    for (int32_t y = height - 1; y >= 0; --y) {
      if (kept > 0) expected.push_back("held " + std::to_string(y));
      if (kept == 0 || y % 2) expected.push_back("fill " + std::to_string(y));
    }
    EXPECT_EQ(asked, expected);
  }

  // A held row whose write fails ends the file as a filled one's does: no row asked after it.
  const Bytes row(5, 0x77);
  MemorySink sink;
  sink.room = 1078 + 8 + 2;  // the headers, one row and two bytes
  int rows = 0;
  EXPECT_FALSE(write_bmp(
      sink, 5, 3, 256, table.quads, [&](int32_t, uint8_t*) { ++rows; },
      [&](int32_t) {
        ++rows;
        return row.data();
      },
      5));
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(sink.bytes.size(), 1078u + 8);
}

struct FailCase {
  size_t room;      // the bytes the sink takes
  int writes;       // the writes asked of it, the failed one last
  size_t rows;      // the rows asked for
};

// A 5 x 3, 256-colour file goes out in five writes: 54, 1024, then 8 bytes a row. The writer
// reports the first write that fails and asks for nothing after it: no write, no row.
TEST(BmpFile, AFailedWriteIsReportedAndEndsTheFile) {
  const Table table;
  std::vector<int32_t> asked;
  const Bytes whole = make_bmp(5, 3, 256, table.quads, asked);
  ASSERT_EQ(whole.size(), 1102u);
  const FailCase cases[] = {
      {0, 1, 0},    {53, 1, 0},   {54, 2, 0},   {1077, 2, 0}, {1078, 3, 1},
      {1085, 3, 1}, {1089, 4, 2}, {1101, 5, 3}, {1102, 5, 3},  // the last one fits
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.room);
    MemorySink sink;
    sink.room = c.room;
    size_t rows = 0;
    const bool written = write_bmp(sink, 5, 3, 256, table.quads, [&](int32_t y, uint8_t* row) {
      ++rows;
      for (int32_t x = 0; x < 5; ++x) row[x] = pixel_byte(y, x);
    });
    EXPECT_EQ(written, c.room >= whole.size());
    EXPECT_EQ(sink.writes, c.writes);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(sink.bytes, Bytes(whole.begin(), whole.begin() + sink.bytes.size()));
  }

  // The header alone stops the same way: no colour table after a failed header.
  MemorySink sink;
  sink.room = 10;
  EXPECT_FALSE(write_bmp_header(sink, 5, 3, 16, table.quads));
  EXPECT_EQ(sink.writes, 1);
}
