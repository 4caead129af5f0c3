// Streams buffer the file services: a read stream holds one aligned block of its file, so that
// rows read backwards one seek at a time (the BMP writer's order) cost one read a block; a
// write stream gathers its bytes and writes them in large pieces.
#include "dos/stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "dos/dos.h"
#include "dos/file_services.h"

namespace {

constexpr size_t read_block = 16384;
// A file of up to a megabyte goes out in one write, a larger one a megabyte a write.
constexpr size_t write_buffer = 1024 * 1024;

}  // namespace

struct Stream;
static std::set<Stream*> open_streams;
// The buffer of the write stream closed last, for the next one: a batch of files fills the
// memory the first one filled, not a megabyte afresh each.
static std::vector<uint8_t> spare_write_buffer;

struct Stream {
  OpenFile* file = nullptr;
  bool writing = false;
  bool failed = false;     // a write of this stream failed
  bool given_up = false;   // the writer will not finish the file
  std::vector<uint8_t> buffer;
  bool block_held = false;  // reading: the buffer holds the block from block_start, read whole
  int64_t block_start = 0;  // reading: the file offset of the buffer's first byte
  int64_t position = 0;     // the stream's position in the file
  int64_t file_at = 0;      // reading: where the file's own offset is, -1 when not known
};

Stream* stream_open(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  const bool reading = std::strcmp(mode, "r") == 0 || std::strcmp(mode, "rb") == 0;
  const bool writing = std::strcmp(mode, "w") == 0 || std::strcmp(mode, "wb") == 0;
  if (!reading && !writing) return nullptr;
  if (dos_drive_refused(path)) return nullptr;
  OpenFile* file = writing ? file_services().create(path) : file_services().open_read(path);
  if (!file) return nullptr;
  auto* stream = new Stream;
  stream->file = file;
  stream->writing = writing;
  if (writing) stream->buffer.swap(spare_write_buffer);
  stream->buffer.reserve(writing ? write_buffer : read_block);
  open_streams.insert(stream);
  return stream;
}

// Writes what the stream gathered; false when the file services could not take it all.
static bool flush(Stream* stream) {
  if (stream->buffer.empty() || stream->failed) {
    stream->buffer.clear();
    return !stream->failed;
  }
  const int64_t put = file_services().write(stream->file, stream->buffer.data(), stream->buffer.size());
  if (put != int64_t(stream->buffer.size())) stream->failed = true;
  stream->buffer.clear();
  return !stream->failed;
}

size_t stream_read(void* buffer, size_t size, size_t count, Stream* stream) {
  if (!stream || stream->writing) return 0;
  if (size == 0 || count == 0) return 0;
  const size_t wanted = size * count;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  FileServices& files = file_services();
  while (done < wanted) {
    const int64_t in_block = stream->position - stream->block_start;
    if (in_block >= 0 && in_block < int64_t(stream->buffer.size())) {
      const size_t n = std::min(wanted - done, stream->buffer.size() - size_t(in_block));
      std::memcpy(out + done, stream->buffer.data() + in_block, n);
      done += n;
      stream->position += int64_t(n);
      continue;
    }
    // A block held short is where the file ends: a position behind its bytes but inside it
    // reads nothing more, without reading the block again (a picture cut short asks so for
    // every missing row).
    if (stream->block_held && stream->buffer.size() < read_block && in_block >= 0 &&
        in_block < int64_t(read_block))
      break;
    // The block that holds the position, read whole from its aligned start (a short read may
    // only mean the read was cut: it goes on until the block is full or the file ends).
    const int64_t start = stream->position / int64_t(read_block) * int64_t(read_block);
    stream->block_start = start;
    stream->buffer.resize(read_block);
    size_t have = 0;
    // The file is read on from where the last block ended without a seek to it.
    if (stream->file_at == start || files.seek(stream->file, start, 0) == start) {
      int64_t got = 0;
      while (have < read_block &&
             (got = files.read(stream->file, stream->buffer.data() + have, read_block - have)) > 0)
        have += size_t(got);
      stream->file_at = got < 0 ? -1 : start + int64_t(have);
    } else {
      stream->file_at = -1;
    }
    stream->buffer.resize(have);
    stream->block_held = true;
    if (stream->position - start >= int64_t(stream->buffer.size())) break;  // the end of the file
  }
  return done / size;
}

size_t stream_write(const void* data, size_t size, size_t count, Stream* stream) {
  if (!stream || !stream->writing) return 0;
  if (size == 0 || count == 0 || stream->failed) return 0;
  const size_t length = size * count;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (stream->buffer.size() + length > write_buffer) {
    if (!flush(stream)) return 0;
    if (length >= write_buffer) {
      if (file_services().write(stream->file, bytes, length) != int64_t(length)) {
        stream->failed = true;
        return 0;
      }
      stream->position += int64_t(length);
      return count;
    }
  }
  stream->buffer.insert(stream->buffer.end(), bytes, bytes + length);
  stream->position += int64_t(length);
  return count;
}

int stream_seek(Stream* stream, int64_t offset, int origin) {
  if (!stream) return -1;
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = stream->position + offset; break;
    case 2: {
      if (stream->writing && !flush(stream)) return -1;
      const int64_t end = file_services().seek(stream->file, 0, 2);
      stream->file_at = end;
      if (end < 0) return -1;
      target = end + offset;
      break;
    }
    default: return -1;
  }
  if (target < 0) return -1;
  if (stream->writing) {
    if (!flush(stream) || file_services().seek(stream->file, target, 0) != target) return -1;
  }
  stream->position = target;
  return 0;
}

int64_t stream_tell(Stream* stream) {
  if (!stream) return -1;
  return stream->position;
}

void stream_give_up(Stream* stream) {
  if (stream) stream->given_up = true;
}

int stream_close(Stream* stream) {
  if (!stream) return EOF;
  int result = 0;
  if (stream->writing && (stream->given_up || !flush(stream))) {
    // Not finished: the file never takes its name.
    file_services().give_up(stream->file);
    result = EOF;
  } else if (file_services().close(stream->file) != 0) {
    result = EOF;
  }
  open_streams.erase(stream);
  if (stream->writing && stream->buffer.capacity() > spare_write_buffer.capacity()) {
    stream->buffer.clear();
    spare_write_buffer.swap(stream->buffer);
  }
  delete stream;
  return result;
}

void stream_close_all() {
  while (!open_streams.empty()) {
    Stream* stream = *open_streams.begin();
    stream_give_up(stream);
    stream_close(stream);
  }
}
