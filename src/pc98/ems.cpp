// LIM EMS 4.0 manager: pages, handles and their names, moves to and from conventional memory.
#include <cstring>

#include "pc98/machine.h"

namespace {
bool null_name(const char name[8]) {
  for (int i = 0; i < 8; i++)
    if (name[i] != 0) return false;
  return true;
}
}  // namespace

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
  if (pages > uint32_t(total_pages)) return no_total_pages;
  if (pages > uint32_t(free_pages())) return no_free_pages;
  uint16_t number = 1;
  while (number <= max_handles && handles.count(number)) number++;
  if (number > max_handles) return no_free_handles;
  Handle& h = handles[number];
  h.pages = uint16_t(pages);
  h.memory.assign(size_t(pages) * page_size, 0);
  handle = number;
  return ok;
}

uint8_t EmsManager::release(uint16_t handle) {
  if (!present) return software_fault;
  if (handles.erase(handle) == 0) return bad_handle;
  return ok;
}

uint8_t EmsManager::set_name(uint16_t handle, const char name[8]) {
  if (!present) return software_fault;
  auto it = handles.find(handle);
  if (it == handles.end()) return bad_handle;
  // A name belongs to one handle at a time; the null name may be shared.
  if (!null_name(name)) {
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
  if (uint64_t(offset) + length > it->second.memory.size()) return region_outside;
  if (length) std::memcpy(destination, it->second.memory.data() + offset, length);
  return ok;
}

uint8_t EmsManager::move_in(uint16_t handle, uint32_t offset, const void* source, uint32_t length) {
  if (!present) return software_fault;
  auto it = handles.find(handle);
  if (it == handles.end()) return bad_handle;
  if (uint64_t(offset) + length > it->second.memory.size()) return region_outside;
  if (length) std::memcpy(it->second.memory.data() + offset, source, length);
  return ok;
}

void EmsManager::power(bool is_present, int pages) {
  present = is_present;
  total_pages = is_present && pages > 0 ? pages : 0;
  handles.clear();
  fail_alloc = fail_load = fail_read = false;
}
