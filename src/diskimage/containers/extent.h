// Where a file's bytes lie in the source its image is read from: runs of the source, or runs of
// one repeated byte the image does not store.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dos/byte_source.h"

// A run of a file's bytes in the source; or, with fill set, bytes the image does not store
// (a sector a container keeps as one repeated byte), each that value. A fill extent's offset lies
// past every source, so that a read of it from the source gets nothing.
struct Extent {
  uint64_t offset = 0;
  uint64_t length = 0;
  int fill = -1;  // 0-255 for a fill extent
  static constexpr uint64_t fill_offset = uint64_t(1) << 62;
};

// Reads bytes of an extent from `within` on: from the source, or the fill value repeated. The
// bytes read.
size_t read_extent(const ByteSource& source, const Extent& extent, uint64_t within, void* buffer,
                   size_t length);

// Appends a run to a list of extents, joined to the last one where they touch (fill runs of
// one value join whatever their offsets).
void add_extent(std::vector<Extent>& extents, uint64_t offset, uint64_t length, int fill = -1);

// The bytes of a file whose extents these are, in order, and where each starts in the file: the
// one reader of extents, for files inside images, images inside them and the sectors of a disk.
class ExtentList {
 public:
  ExtentList() = default;
  explicit ExtentList(std::vector<Extent> extents);
  const std::vector<Extent>& extents() const { return extents_; }
  uint64_t total() const { return total_; }
  // Reads the file's bytes from offset on, up to the first byte the source lacks (the end of the
  // last extent at most); the bytes read.
  size_t read(const ByteSource& source, uint64_t offset, void* buffer, size_t length) const;

 private:
  std::vector<Extent> extents_;
  std::vector<uint64_t> starts_;  // where each extent starts in the file
  uint64_t total_ = 0;
};
