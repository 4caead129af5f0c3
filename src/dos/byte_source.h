// Where a reader takes its bytes from: a host file, a disk image, a file inside one, bytes in
// memory. The picture readers and the disk-image readers read through this one interface.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct ByteSource {
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // The bytes read at offset: fewer at the end of the source, none beyond it.
  virtual size_t read_at(uint64_t offset, void* buffer, size_t length) const = 0;
  // True where all `length` bytes at offset were read.
  bool read(uint64_t offset, void* buffer, size_t length) const {
    return read_at(offset, buffer, length) == length;
  }
};

// Bytes held in memory: borrowed (they must outlive the source) or owned.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, size_t size);
  explicit MemorySource(std::vector<uint8_t> bytes);
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t offset, void* buffer, size_t length) const override;

 private:
  std::vector<uint8_t> owned_;
  const uint8_t* data_;
  size_t size_;
};
