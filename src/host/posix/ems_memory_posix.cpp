// The memory behind the emulated machine's expanded memory on POSIX.
#include "host/posix/ems_memory_posix.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

#include "pc98/machine.h"

namespace {

// A picture of megabytes is copied whole into expanded memory. In large pages (2 MB, where the
// kernel has them) the kernel makes that memory in a step a large page, not one each 4 KB;
// smaller blocks come from the heap.
constexpr size_t large_page = size_t(2) << 20;

size_t in_large_pages(size_t length) { return (length + large_page - 1) / large_page * large_page; }

uint8_t* take_ems_memory(size_t length) {
  if (length < large_page) return new (std::nothrow) uint8_t[length];
  const size_t whole = in_large_pages(length);
  // One large page more is mapped and its two ends given back, so that the block starts on one.
  void* mapped = mmap(nullptr, whole + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = uintptr_t(mapped);
  const uintptr_t block = (start + large_page - 1) & ~uintptr_t(large_page - 1);
  if (block > start) munmap(mapped, block - start);
  if (start + large_page > block) munmap(reinterpret_cast<void*>(block + whole), start + large_page - block);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(block), whole, MADV_HUGEPAGE);  // refused: small pages serve
#endif
  return reinterpret_cast<uint8_t*>(block);
}

void give_back_ems_memory(uint8_t* bytes, size_t length) {
  if (length < large_page) {
    delete[] bytes;
    return;
  }
  munmap(bytes, in_large_pages(length));
}

}  // namespace

void use_large_pages_for_ems() { ems_memory = {take_ems_memory, give_back_ems_memory}; }
