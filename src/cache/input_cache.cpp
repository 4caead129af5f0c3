// The input cache: a picture opened with "rb-" is copied whole into expanded memory when it is
// opened, and its reads, seeks and position queries are served from there. Every other stream
// goes to the program's streams (dos/stream.h) untouched.
#include "cache/input_cache.h"

#include <cstring>

#include "dos/dos.h"
#include "pc98/kit.h"

InputCache input_cache;

const char ems_handle_name[8] = {'E', 'F', '_', 'T', 'M', 'P', 0, 0};

CacheStreamOpen cache_stream_open = stream_open;

namespace {

// Finds out once whether a LIM EMS driver is there.
void probe() {
  if (input_cache.ems_state == EmsState::not_probed)
    input_cache.ems_state = kit_ems_present() ? EmsState::empty : EmsState::none;
}

bool held(const Stream* stream) {
  return stream && input_cache.ems_state == EmsState::holding && stream == input_cache.cached_stream;
}

Stream* plain_open(const char* path) { return cache_stream_open(path, "rb"); }

}  // namespace

Stream* cache_open(const char* path, const char* mode) {
  probe();
  if (std::strcmp(mode, "rb-") != 0) return cache_stream_open(path, mode);
  if (input_cache.ems_state != EmsState::empty) return plain_open(path);

  int32_t size = 0;
  if (dos_file_size(path, &size) != 0) return plain_open(path);
  // No pages are asked for an empty file: the allocation gives 0 and the file is read plainly.
  const uint16_t handle = kit_ems_alloc(size);
  if (handle == 0) return plain_open(path);
  kit_ems_set_name(handle, ems_handle_name);

  const int file = dos_open_read(path);
  if (file < 0) {
    kit_ems_release(handle);
    return plain_open(path);
  }
  const int32_t loaded = kit_ems_load(file, handle, 0, size);
  dos_close(file);
  if (loaded != size) {
    kit_ems_release(handle);
    return plain_open(path);
  }

  input_cache.ems_state = EmsState::holding;
  input_cache.ems_handle = handle;
  input_cache.data_size = size;
  input_cache.position = 0;
  // Kept from the DOS program: the file is opened once more as a stream although its bytes are
  // held, and that open may still fail and end the open with none.
  Stream* stream = cache_stream_open(path, "rb");
  if (!stream) {
    kit_ems_release(handle);
    input_cache.ems_state = EmsState::empty;
    return nullptr;
  }
  input_cache.cached_stream = stream;
  return stream;
}

uint16_t cache_read(void* buffer, uint16_t size, uint16_t count, Stream* stream) {
  if (!held(stream)) {
    if (!stream) return 0;
    return static_cast<uint16_t>(stream_read(buffer, size, count, stream));
  }
  // Like the standard read: no item to read is no item read.
  if (size == 0 || count == 0) return 0;
  const int64_t position = input_cache.position;
  const int64_t size_left = int64_t(input_cache.data_size) - position;
  if (size_left <= 0) return 0;
  // Only whole items that lie within the file are delivered.
  if (int64_t(size) * count > size_left) count = static_cast<uint16_t>(size_left / size);
  const int32_t length = static_cast<int32_t>(int64_t(size) * count);
  if (count == 0) return 0;
  // A move out of expanded memory that fails delivers nothing, but the bytes count as passed:
  // a frame read row after row then loses that row only, not the place of every later one.
  const bool moved = kit_ems_read(input_cache.ems_handle, input_cache.position, buffer, length) == 0;
  input_cache.position += length;
  if (!moved) return 0;
  return count;
}

const uint8_t* cache_view(uint16_t length, Stream* stream) {
  if (!held(stream) || length == 0) return nullptr;
  if (input_cache.position < 0 || int64_t(input_cache.position) + length > input_cache.data_size) return nullptr;
  const uint8_t* bytes = kit_ems_view(input_cache.ems_handle, input_cache.position, length);
  if (bytes) input_cache.position += length;
  return bytes;
}

int cache_seek(Stream* stream, int32_t offset, int origin) {
  if (!held(stream)) {
    if (!stream) return -1;
    return stream_seek(stream, offset, origin) == 0 ? 0 : -1;
  }
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = int64_t(input_cache.position) + offset; break;
    case 2: target = int64_t(input_cache.data_size) + offset; break;
    default: return -1;
  }
  if (target < 0) return -1;
  // The position is a 32-bit offset; one that does not fit is refused as the standard seek does.
  if (target > INT32_MAX) return -1;
  input_cache.position = static_cast<int32_t>(target);
  return 0;
}

int32_t cache_tell(Stream* stream) {
  if (held(stream)) return input_cache.position;
  if (!stream) return -1;
  const int64_t position = stream_tell(stream);
  if (position > INT32_MAX) return -1;
  return static_cast<int32_t>(position);
}

int cache_close(Stream* stream) {
  if (held(stream)) {
    input_cache.ems_state = EmsState::empty;
    input_cache.cached_stream = nullptr;
    kit_ems_release(input_cache.ems_handle);
  }
  if (!stream) return EOF;
  return stream_close(stream);
}

void cache_cleanup() {
  probe();
  if (input_cache.ems_state != EmsState::empty && input_cache.ems_state != EmsState::holding) return;
  const uint16_t handle = kit_ems_find_name(ems_handle_name);
  if (handle != 0) kit_ems_release(handle);
}

void input_cache_reset() {
  // The held stream is the cache's own to close; its handle goes with the machine, which the
  // tests build afresh.
  if (input_cache.cached_stream) stream_close(input_cache.cached_stream);
  input_cache = InputCache{};
  cache_stream_open = stream_open;
}
