// Every file of the program is opened, read, positioned and closed here. A picture opened with
// "rb-" is copied whole into expanded memory and served from there. The mode "rb-", the 16-bit
// sizes and counts of a read and the 32-bit positions are the DOS program's own and kept so:
// they decide what the program does with the largest files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dos/stream.h"

enum class EmsState : int16_t {
  not_probed = -2,
  none = -1,     // no expanded memory: every open is a plain open
  empty = 0,     // expanded memory present, no file held
  holding = 1,   // a file is held
};

struct InputCache {
  EmsState ems_state = EmsState::not_probed;
  uint16_t ems_handle = 0;
  int32_t data_size = 0;
  int32_t position = 0;
  Stream* cached_stream = nullptr;
};
extern InputCache input_cache;

extern const char ems_handle_name[8];   // "EF_TMP" and two zero bytes

Stream* cache_open(const char* path, const char* mode);
uint16_t cache_read(void* buffer, uint16_t size, uint16_t count, Stream* stream);
// The next length bytes of the held file where expanded memory holds them, as a read of them
// would deliver them: the position passes them. Null, and nothing done, for any other stream
// or when not all of them lie within the file; cache_read then reads them. Valid until the
// next call of the cache.
const uint8_t* cache_view(uint16_t length, Stream* stream);
int cache_seek(Stream* stream, int32_t offset, int origin);
int32_t cache_tell(Stream* stream);
int cache_close(Stream* stream);
void cache_cleanup();

// The open behind every stream the cache opens (stream_open, which finds names in any letter
// case). A test may put another in its place to make an open fail.
using CacheStreamOpen = Stream* (*)(const char* path, const char* mode);
extern CacheStreamOpen cache_stream_open;

// Puts the cache back to its start state and closes a stream still held (tests call it).
void input_cache_reset();
