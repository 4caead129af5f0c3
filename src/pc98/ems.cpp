// LIM EMS 4.0 manager: pages, handles and their names, moves to and from conventional memory.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "pc98/machine.h"

namespace {
uint8_t* heap_take(size_t length) { return new (std::nothrow) uint8_t[length]; }
void heap_give_back(uint8_t* bytes, size_t) { delete[] bytes; }
}  // namespace

EmsMemory ems_memory = {heap_take, heap_give_back};

// The release function is copied into the block as it is made, so the block goes back to the
// allocator it came from even when ems_memory is replaced in the meantime.
EmsBlock::EmsBlock(size_t capacity) : give_back_(ems_memory.give_back) {
  bytes_ = capacity ? ems_memory.take(capacity) : nullptr;
  // A failed take leaves capacity 0, which is how allocate notices that the host had no memory.
  capacity_ = bytes_ ? capacity : 0;
}

// The members start from their null defaults, so the assignment finds no block of its own to give
// back.
EmsBlock::EmsBlock(EmsBlock&& other) noexcept { *this = std::move(other); }

EmsBlock& EmsBlock::operator=(EmsBlock&& other) noexcept {
  if (this != &other) {
    // The old block must go back through its own release function, so give_back_ is overwritten
    // only after this call.
    if (bytes_) give_back_(bytes_, capacity_);
    bytes_ = std::exchange(other.bytes_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    give_back_ = other.give_back_;
  }
  return *this;
}

EmsBlock::~EmsBlock() {
  if (bytes_) give_back_(bytes_, capacity_);
}

namespace {
bool null_name(const char name[8]) {
  for (int i = 0; i < 8; i++)
    if (name[i] != 0) return false;
  return true;
}

// The bytes from `offset` on are about to be written: any never written before them become 0.
void reach(EmsManager::Pages& pages, size_t offset, size_t length) {
  // With filled at 100, a write of 50 bytes at 300 clears bytes 100-299 and moves filled to 350. A
  // write wholly below filled clears nothing and leaves the mark where it is.
  if (offset > pages.filled) std::memset(pages.data() + pages.filled, 0, offset - pages.filled);
  pages.filled = std::max(pages.filled, offset + length);
}
}  // namespace

// Counted afresh from the live handles, so allocate and release have no running total to keep in
// step.
int EmsManager::free_pages() const {
  if (!present) return 0;
  int used = 0;
  for (const auto& entry : handles) used += entry.second.pages;
  return total_pages - used;
}

uint8_t EmsManager::allocate(uint32_t pages, uint16_t& handle) {
  handle = 0;
  if (!present) return software_fault;
  if (pages == 0) return zero_pages;
  // Tested before the free pages, so a request larger than the whole memory gets 87h and not 88h.
  if (pages > uint32_t(total_pages)) return no_total_pages;
  if (pages > uint32_t(free_pages())) return no_free_pages;
  // The lowest unused number is taken, so numbers of released handles come round again. 0 is left
  // out because callers read it as no handle.
  uint16_t number = 1;
  while (number <= max_handles && handles.count(number)) number++;
  if (number > max_handles) return no_free_handles;
  const size_t length = size_t(pages) * page_size;
  EmsBlock block;
  if (spare.capacity() >= length) {
    // The spare block goes over whole, even when it is much larger than the request; length, not
    // capacity, then bounds the handle.
    block = std::move(spare);
  } else {
    spare = EmsBlock();  // given back before a larger one is taken
    block = EmsBlock(length);
    if (block.capacity() < length) return no_free_pages;  // the host had no such memory
  }
  // The entry is made only once the block is held, so no failure above leaves a half-made handle.
  // It starts with the null name and filled at 0.
  Handle& h = handles[number];
  h.pages = uint16_t(pages);
  h.memory.block = std::move(block);
  h.memory.length = length;  // left as the block held it: see Pages
  handle = number;
  return ok;
}

uint8_t EmsManager::release(uint16_t handle) {
  if (!present) return software_fault;
  auto it = handles.find(handle);
  if (it == handles.end()) return bad_handle;
  EmsBlock& block = it->second.memory.block;
  // Of the two blocks the larger is kept. The move has to come before the erase, which destroys
  // the handle together with any block it still owns.
  if (block.capacity() > spare.capacity()) spare = std::move(block);
  handles.erase(it);
  return ok;
}

uint8_t EmsManager::set_name(uint16_t handle, const char name[8]) {
  if (!present) return software_fault;
  auto it = handles.find(handle);
  if (it == handles.end()) return bad_handle;
  // A name belongs to one handle at a time; the null name may be shared.
  if (!null_name(name)) {
    // The handle itself is passed over, so giving it the name it already has succeeds.
    for (const auto& entry : handles)
      if (entry.first != handle && std::memcmp(entry.second.name, name, 8) == 0) return name_in_use;
  }
  std::memcpy(it->second.name, name, 8);
  return ok;
}

uint8_t EmsManager::find_name(const char name[8], uint16_t& handle) const {
  handle = 0;
  if (!present) return software_fault;
  if (null_name(name)) return name_in_use;  // the null name cannot be searched for
  for (const auto& entry : handles) {
    if (std::memcmp(entry.second.name, name, 8) == 0) {
      handle = entry.first;
      return ok;
    }
  }
  return name_not_found;
}

uint8_t EmsManager::move_out(uint16_t handle, uint32_t offset, void* destination, uint32_t length) const {
  if (!present) return software_fault;
  auto it = handles.find(handle);
  if (it == handles.end()) return bad_handle;
  const Pages& pages = it->second.memory;
  // Added in 64 bits: offset 0xFFFFFFFF with length 2 would wrap to 1 in 32 bits and pass the
  // test.
  if (uint64_t(offset) + length > pages.size()) return region_outside;
  // What was never moved in reads as 0.
  const size_t moved = offset < pages.filled ? std::min<size_t>(length, pages.filled - offset) : 0;
  if (moved) std::memcpy(destination, pages.data() + offset, moved);
  if (moved < length) std::memset(static_cast<uint8_t*>(destination) + moved, 0, length - moved);
  return ok;
}

uint8_t EmsManager::move_in(uint16_t handle, uint32_t offset, const void* source, uint32_t length) {
  if (!present) return software_fault;
  auto it = handles.find(handle);
  if (it == handles.end()) return bad_handle;
  Pages& pages = it->second.memory;
  if (uint64_t(offset) + length > pages.size()) return region_outside;
  // Returns before reach, which would otherwise clear up to offset and raise filled though nothing
  // is moved in.
  if (length == 0) return ok;
  reach(pages, offset, length);
  std::memcpy(pages.data() + offset, source, length);
  return ok;
}

// The whole range counts as filled before the caller has written to it. The caller must therefore
// write or clear every byte, as kit_ems_load does after a short read, or bytes left by an earlier
// handle would read as data.
uint8_t* EmsManager::frame_in(uint16_t handle, uint32_t offset, uint32_t length) {
  if (!present) return nullptr;
  auto it = handles.find(handle);
  if (it == handles.end() || uint64_t(offset) + length > it->second.memory.size()) return nullptr;
  reach(it->second.memory, offset, length);
  return it->second.memory.data() + offset;
}

const uint8_t* EmsManager::frame_out(uint16_t handle, uint32_t offset, uint32_t length) const {
  if (!present) return nullptr;
  auto it = handles.find(handle);
  // Measured against filled and not the length, because the block may still hold another handle's
  // bytes beyond that mark.
  if (it == handles.end() || uint64_t(offset) + length > it->second.memory.filled) return nullptr;
  return it->second.memory.data() + offset;
}

void EmsManager::power(bool is_present, int pages) {
  present = is_present;
  // A negative page count, or an absent driver, gives 0 pages.
  total_pages = is_present && pages > 0 ? pages : 0;
  handles.clear();
  spare = EmsBlock();
  fail_alloc = fail_load = fail_read = false;
}
