// Buffered streams on the file services, with the contracts of the standard library's stream
// functions: items read and written, positions, and a close that reports what failed.
#pragma once
#include <cstddef>
#include <cstdint>

struct Stream;

// Mode "r" or "rb" reads a file; "w" or "wb" writes a new one, which takes its name when the
// stream is closed whole. Null for a file that cannot be opened (errno says why: ENODEV for a
// drive DOS cannot have, else the file services' reason) and for any other mode (errno left as
// it was).
Stream* stream_open(const char* path, const char* mode);
// Whole items read or written.
size_t stream_read(void* buffer, size_t size, size_t count, Stream* stream);
size_t stream_write(const void* data, size_t size, size_t count, Stream* stream);
// 0, or -1 when the position cannot be taken (before the start, a write stream's failure).
int stream_seek(Stream* stream, int64_t offset, int origin);
int64_t stream_tell(Stream* stream);
// 0, or EOF when a write or the close failed (a written file then has not taken its name).
int stream_close(Stream* stream);
// The file being written will not be finished: closing the stream leaves its name as it was.
void stream_give_up(Stream* stream);

// Closes every stream still open, giving up files being written: what the process exit does
// on the host, for tests and benchmarks that run the program again in one process.
void stream_close_all();
