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

}  // namespace
