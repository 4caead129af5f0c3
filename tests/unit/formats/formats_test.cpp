// The 15-bit palette entries, the BMP header written with the current palette, and a BMP file
// that the disk cannot take.
#include <cstring>

#include "pictures/bmp.h"
#include "formats/frame_step.h"
#include "formats/palette.h"
#include "session/run.h"
#include "memory_files.h"
#include "test_support.h"

struct EntryCase {
  uint8_t b0, b1;
  uint8_t blue, green, red;
};

TEST(Palette, FifteenBitEntriesBecomeQuads) {
  const EntryCase cases[] = {
      {0x7F, 0xFF, 255, 255, 255}, {0x80, 0x00, 0, 0, 0},   {0x00, 0x1F, 0, 0, 255},
      {0x7C, 0x00, 255, 0, 0},     {0x03, 0xE0, 0, 255, 0}, {0x00, 0x01, 0, 0, 8},
      {0x00, 0x02, 0, 0, 16},      {0x00, 0x0F, 0, 0, 123}, {0x00, 0x10, 0, 0, 131},
      {0x00, 0x1E, 0, 0, 246},     {0x04, 0x20, 8, 8, 0},   {0xFF, 0xFF, 255, 255, 255},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.b0) << " " << int(c.b1));
    uint8_t entries[512] = {};
    entries[2] = c.b0;
    entries[3] = c.b1;
    uint8_t quads[256][4];
    std::memset(quads, 0xAA, sizeof quads);
    palette_to_quads(entries, quads);
    EXPECT_EQ(quads[1][0], c.blue);
    EXPECT_EQ(quads[1][1], c.green);
    EXPECT_EQ(quads[1][2], c.red);
    EXPECT_EQ(quads[1][3], 0);
    EXPECT_EQ(quads[0][0] | quads[0][1] | quads[0][2] | quads[0][3], 0);
  }
}

TEST(Palette, LoadReadsOnlyItsCountAndShortFilesGiveBlack) {
  reset_program();
  ScratchDir dir;
  Bytes file(40, 0x7F);  // 20 white entries
  dir.write("p.pal", file);
  for (int16_t count : {16, 256}) {
    SCOPED_TRACE(count);
    std::memset(palette_quads, 0x55, sizeof palette_quads);
    Stream* in = stream_open(dir.file("p.pal").c_str(), "rb");
    load_palette(in, count);
    stream_close(in);
    const int white = count == 16 ? 16 : 20;
    for (int i = 0; i < 256; ++i) {
      const uint8_t expected = i < white ? 255 : 0;
      ASSERT_EQ(palette_quads[i][0], expected) << i;
      ASSERT_EQ(palette_quads[i][2], expected) << i;
      ASSERT_EQ(palette_quads[i][3], 0) << i;
    }
  }
}

static Bytes header_bytes(int16_t width, int16_t height, int16_t colours) {
  struct : BmpSink {
    Bytes bytes;
    bool write(const void* data, size_t length) override {
      const auto* from = static_cast<const uint8_t*>(data);
      bytes.insert(bytes.end(), from, from + length);
      return true;
    }
  } sink;
  EXPECT_TRUE(write_bmp_header(sink, width, height, colours, palette_quads));
  return sink.bytes;
}

struct HeaderCase {
  int16_t width, height, colours;
  uint32_t file_size, offset, image_size;
  uint16_t bits;
};

TEST(BmpHeader, FieldsForEachKindOfFrame) {
  reset_program();
  palette_quads[3][2] = 0x99;
  const HeaderCase cases[] = {
      {192, 128, 256, 25654, 1078, 24576, 8},
      {320, 200, 256, 65078, 1078, 64000, 8},
      {6, 5, 256, 1078 + 40, 1078, 40, 8},
      {100, 0, 256, 1078, 1078, 0, 8},
      {120, 48, 16, 2998, 118, 2880, 4},
      {10, 3, 16, 118 + 24, 118, 24, 4},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "/" << c.colours);
    const Bytes b = header_bytes(c.width, c.height, c.colours);
    ASSERT_EQ(b.size(), c.colours == 16 ? 118u : 1078u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(le32(b, 2), c.file_size);
    EXPECT_EQ(le32(b, 6), 0u);
    EXPECT_EQ(le32(b, 10), c.offset);
    EXPECT_EQ(le32(b, 14), 40u);
    EXPECT_EQ(le32(b, 18), uint32_t(c.width));
    EXPECT_EQ(le32(b, 22), uint32_t(c.height));
    EXPECT_EQ(le16(b, 26), 1);
    EXPECT_EQ(le16(b, 28), c.bits);
    EXPECT_EQ(le32(b, 30), 0u);
    EXPECT_EQ(le32(b, 34), c.image_size);
    for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(le32(b, at), 0u);
    EXPECT_EQ(b[54 + 3 * 4 + 2], 0x99);  // the colour table is palette_quads
  }
}

namespace {

// Memory files, in place for the test's scope, on a disk with `room` bytes left: a write that
// does not fit fails whole, as on a full disk, while closing a file still works.
struct FullDisk : MemoryFiles {
  int64_t room = 0;
  FullDisk() { set_file_services(this); }
  ~FullDisk() override {
    input_cache_reset();
    set_file_services(nullptr);
  }
  int64_t write(OpenFile* file, const void* data, size_t length) override {
    if (int64_t(length) > room) return -1;
    room -= int64_t(length);
    return MemoryFiles::write(file, data, length);
  }
};

}  // namespace

// The frame step stops at the write that failed: it reads no further row, ends the run with
// its message and leaves no file under the name.
TEST(BmpWriter, AFailedWriteEndsTheFrameAtOnce) {
  constexpr int16_t width = 2048, height = 700;  // more than the stream buffers before it writes
  Machine& m = reset_program();
  console_choose_encoding("UTF-8");
  FullDisk disk;
  disk.room = 1000;
  disk.files["PIC.DAT"] = Bytes(size_t(width) * height, 0x5A);
  run_settings.display_mode = DisplayMode::none;
  run_settings.save_mode = SaveMode::every_frame;
  run_settings.key_wait = Switch::off;
  RunContext run;  // gtest's RunContext() is in scope here
  std::strcpy(run.out_path, "OUT.BMP");
  Stream* in = cache_open("PIC.DAT", "rb-");
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(input_cache.ems_state, EmsState::holding);
  m.events.clear();
  {
    ConsoleCapture console;
    EXPECT_THROW(output_frame8(run, in, width, height), RunEnded);
    EXPECT_EQ(console.text, std::string(msg_cannot_write) + "\n");
  }
  size_t rows_read = 0;
  for (const Event& e : m.events.of(Event::Kind::ems)) rows_read += e.what == uint32_t(EmsCall::read);
  EXPECT_GT(rows_read, 0u);
  EXPECT_LT(rows_read, size_t(height));
  EXPECT_TRUE(m.events.of(Event::Kind::key_poll).empty());  // no look for [ESC] after it
  EXPECT_EQ(disk.files.count("OUT.BMP"), 0u);
  EXPECT_EQ(disk.given_up, 1);
}
