/*
 * Reads through one pointer and length, whether the bytes are borrowed or owned.
 */
#include "dos/byte_source.h"

#include <algorithm>
#include <cstring>

MemorySource::MemorySource(const void* data, size_t size)
    : data_(static_cast<const uint8_t*>(data)), size_(size) {}

MemorySource::MemorySource(std::vector<uint8_t> bytes)
    : owned_(std::move(bytes)), data_(owned_.data()), size_(owned_.size()) {}

size_t MemorySource::read_at(uint64_t offset, void* buffer, size_t length) const {
  // Keeps size_ - offset from wrapping below; 8 bytes asked at 6 of 10 give 4.
  if (offset >= size_) return 0;
  const size_t n = size_t(std::min<uint64_t>(length, size_ - offset));
  if (n) std::memcpy(buffer, data_ + offset, n);
  return n;
}
