// The DOS services the program calls, as on the real machine: the directory search with its
// attribute masks, file status by name, and DOS file handles for reading. They go to the file
// services (file_services.h), the one seam every file byte crosses.
#pragma once
#include <cstdint>

#include "dos/dos_names.h"
#include "dos/file_services.h"

// True when the path begins with a drive DOS cannot have: a character other than a letter
// before a colon ("1:PIC.BMP"). Every call refuses such a path as DOS does (errno ENODEV), so
// that the host never makes a file "1:PIC.BMP" (or, on Windows, a stream of a file "1").
bool dos_drive_missing(const char* path);
// The refusal every call makes first: true, with errno ENODEV, for such a path.
bool dos_drive_refused(const char* path);

// 0 when an entry was found (the record holds it), nonzero when there is none.
int dos_find_first(const char* pattern, uint8_t attributes, DosFindRecord* record);
int dos_find_next(DosFindRecord* record);

// File status by name, hidden and system files included: 0 and the size, or -1.
int dos_file_size(const char* path, int32_t* size);

// Makes a directory (DOS's MKDIR), or takes the one of that name: 0, or -1 and errno.
int dos_make_directory(const char* path);

// DOS file handles, for reading only.
int dos_open_read(const char* path);                      // handle, or -1
int dos_read(int handle, void* buffer, unsigned length);  // bytes read, or -1
int dos_close(int handle);

// Forgets every handle (tests and benchmarks run the program again in one process). A handle
// belongs to the file services that opened it, which may be gone by then: none is closed here,
// and the program closes each one it opens before its run can end.
void dos_reset();

// The end of the process (DOS's terminate with a return code). What must happen first on the
// host (standard output flushed, the window closed, the terminal put back) is the exit handler
// the host's start-up sets; tests set one that throws, so that a run ends inside the test.
using ExitHandler = void (*)(int status);
void set_exit_handler(ExitHandler handler);
[[noreturn]] void dos_exit(int status);
