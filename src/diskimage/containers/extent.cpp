/*
 * Merges runs as they are appended, then reads across them: ExtentList keeps running start
 * positions, finds the run an offset falls in and has read_extent fetch each piece.
 */
#include "diskimage/containers/extent.h"

#include <algorithm>
#include <cstring>

void add_extent(std::vector<Extent>& extents, uint64_t offset, uint64_t length, int fill) {
  if (length == 0) return;
  // Stored runs join only where the source continues: 512 bytes at 1024, then a run at 1536,
  // become one.
  if (!extents.empty() && extents.back().fill == fill &&
      (fill >= 0 || extents.back().offset + extents.back().length == offset))
    extents.back().length += length;
  else
    extents.push_back({offset, length, fill});
}

size_t read_extent(const ByteSource& source, const Extent& extent, uint64_t within, void* buffer,
                   size_t length) {
  if (within >= extent.length) return 0;
  length = size_t(std::min<uint64_t>(length, extent.length - within));
  if (extent.fill < 0) return source.read_at(extent.offset + within, buffer, length);
  std::memset(buffer, extent.fill, length);
  return length;
}

ExtentList::ExtentList(std::vector<Extent> extents) : extents_(std::move(extents)) {
  starts_.reserve(extents_.size());
  for (const Extent& e : extents_) {
    starts_.push_back(total_);
    total_ += e.length;
  }
}

size_t ExtentList::read(const ByteSource& source, uint64_t offset, void* buffer, size_t length) const {
  if (offset >= total_) return 0;
  // With starts 0 and 100, offset 99 gives run 0 and 100 gives run 1; the first start is 0, so the
  // - 1 can't wrap.
  size_t i = size_t(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
  size_t done = 0;
  for (; done < length && i < extents_.size(); ++i) {
    // One read for the whole part of the request this extent holds.
    const uint64_t within = offset + done - starts_[i];
    const size_t n = size_t(std::min<uint64_t>(length - done, extents_[i].length - within));
    const size_t got = read_extent(source, extents_[i], within, static_cast<char*>(buffer) + done, n);
    done += got;
    // Going on after a short read would leave a gap inside the bytes counted.
    if (got < n) break;
  }
  return done;
}
