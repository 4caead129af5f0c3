/*
 * Passes DOS-style calls on to file_services(), after refusing a path whose drive is no letter.
 * Open files sit in one table shared by open, read and close, and a file's index plus 5 is the
 * handle its caller holds. Ending the process goes through a handler that can be set beforehand.
 */
#include "dos/dos.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

// DOS numbers the handles a program opens from 5 on (0-4 are the standard devices).
constexpr int first_handle = 5;
std::vector<OpenFile*> handles;

// Null for a handle below 5, past the table or already closed, so read and close answer -1 for all
// three.
OpenFile* handle_file(int handle) {
  const size_t at = size_t(handle - first_handle);
  return handle >= first_handle && at < handles.size() ? handles[at] : nullptr;
}

}  // namespace

bool dos_drive_missing(const char* path) {
  return path && path[0] != '\0' && path[1] == ':' && !dos_drive_prefix(path) &&
         text_char_length(path, host_text_encoding()) == 1;
}

bool dos_drive_refused(const char* path) {
  if (!dos_drive_missing(path)) return false;
  errno = ENODEV;
  return true;
}

int dos_find_first(const char* pattern, uint8_t attributes, DosFindRecord* record) {
  if (dos_drive_refused(pattern)) return dos_no_more_files;
  return file_services().find_first(pattern, attributes, record);
}

int dos_find_next(DosFindRecord* record) { return file_services().find_next(record); }

int dos_file_size(const char* path, int32_t* size) {
  if (dos_drive_refused(path)) return -1;
  return file_services().file_size(path, size);
}

int dos_make_directory(const char* path) {
  if (dos_drive_refused(path)) return -1;
  return file_services().make_directory(path);
}

int dos_open_read(const char* path) {
  if (dos_drive_refused(path)) return -1;
  OpenFile* file = file_services().open_read(path);
  if (!file) return -1;
  // The first empty slot is reused: after 5, 6 and 7 are opened and 6 is closed, the next open
  // returns 6 again.
  const auto free_slot = std::find(handles.begin(), handles.end(), nullptr);
  if (free_slot != handles.end()) {
    *free_slot = file;
    return first_handle + int(free_slot - handles.begin());
  }
  handles.push_back(file);
  return first_handle + int(handles.size() - 1);
}

int dos_read(int handle, void* buffer, unsigned length) {
  OpenFile* file = handle_file(handle);
  if (!file) return -1;
  // DOS reads as much as asked unless the file ends first.
  const size_t wanted = std::min<size_t>(length, INT32_MAX);
  size_t done = 0;
  while (done < wanted) {
    const int64_t got = file_services().read(file, static_cast<char*>(buffer) + done, wanted - done);
    // An error after some bytes still reports those bytes; -1 means that nothing was read.
    if (got < 0) return done ? int(done) : -1;
    if (got == 0) break;
    done += size_t(got);
  }
  return int(done);
}

int dos_close(int handle) {
  OpenFile* file = handle_file(handle);
  if (!file) return -1;
  // The slot is emptied, not erased, so later handles keep their numbers. The handle is gone even
  // when the close fails.
  handles[size_t(handle - first_handle)] = nullptr;
  return file_services().close(file);
}

void dos_reset() { handles.clear(); }

static ExitHandler exit_handler = nullptr;

void set_exit_handler(ExitHandler handler) { exit_handler = handler; }

void dos_exit(int status) {
  if (exit_handler) exit_handler(status);  // the host's ends the process; a test's throws
  // Reached when no handler is set or the handler returns, so this function never returns.
  std::exit(status);
}
