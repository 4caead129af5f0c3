// The read stream over the file services: one aligned block held, and the end of a file read
// once however often the program asks past it (a picture cut short asks for every missing row).
#include "dos/stream.h"

#include <gtest/gtest.h>

#include "memory_files.h"

namespace {

TEST(ReadStream, TheEndOfAFileIsReadOnceHoweverOftenItIsAskedFor) {
  const struct {
    size_t size;  // the file's bytes: inside a block, and exactly one block
  } cases[] = {{5000}, {16384}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    UsingMemoryFiles memory;
    const Bytes data = pattern(c.size, 3);
    memory.files.add("CUT.DGT", data);
    Stream* in = stream_open("CUT.DGT", "rb");
    ASSERT_NE(in, nullptr);
    Bytes got(c.size);
    EXPECT_EQ(stream_read(got.data(), 1, got.size(), in), c.size);
    EXPECT_EQ(got, data);
    const uint64_t read_whole = memory.files.bytes_read["CUT.DGT"];
    uint8_t byte = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stream_read(&byte, 1, 1, in), 0u);
    EXPECT_EQ(memory.files.bytes_read["CUT.DGT"], read_whole);
    // Back inside the file, its bytes come from the block held.
    ASSERT_EQ(stream_seek(in, int64_t(c.size) - 2, 0), 0);
    uint8_t last[4] = {};
    EXPECT_EQ(stream_read(last, 1, 4, in), 2u);
    EXPECT_EQ(last[0], data[c.size - 2]);
    EXPECT_EQ(last[1], data[c.size - 1]);
    EXPECT_EQ(stream_close(in), 0);
  }
}

// Blocks that follow each other are read on without a seek; a block elsewhere takes one, and so
// does the end of the file asked for (after which the file stands at its end).
TEST(ReadStream, ABlockThatFollowsTheLastOneReadIsReadWithoutASeek) {
  UsingMemoryFiles memory;
  const Bytes data = pattern(40000, 6);
  memory.files.add("BIG.DGT", data);
  Stream* in = stream_open("BIG.DGT", "rb");
  ASSERT_NE(in, nullptr);
  const auto read_at = [&](int64_t at, size_t length) {
    EXPECT_EQ(stream_seek(in, at, 0), 0);
    Bytes got(length);
    EXPECT_EQ(stream_read(got.data(), 1, length, in), length);
    EXPECT_EQ(got, Bytes(data.begin() + at, data.begin() + at + int64_t(length))) << at;
  };
  const struct {
    const char* what;
    int64_t at;  // -1: the end asked for, 5 bytes before it read
    size_t length;
    int seeks;  // of the file so far
  } steps[] = {
      {"the whole file from its start", 0, 40000, 0},
      {"a block read before", 20000, 10, 1},
      {"on into the block after it", 20010, 13000, 1},
      {"the end, inside the block held", -1, 5, 2},
      {"the first block again", 0, 100, 3},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.at >= 0) {
      read_at(step.at, step.length);
    } else {
      ASSERT_EQ(stream_seek(in, -5, 2), 0);
      read_at(stream_tell(in), step.length);
    }
    EXPECT_EQ(memory.files.seeks["BIG.DGT"], step.seeks);
  }
  // The whole file, the block at 16384, the last block again (its 7232 bytes), the first.
  EXPECT_EQ(memory.files.bytes_read["BIG.DGT"], 40000u + 16384 + 7232 + 16384);
  EXPECT_EQ(stream_close(in), 0);
}

}  // namespace
