// Splitting paths the way DOS names are written: `\` or `/` between parts, a drive in front,
// and the trail byte of a Shift-JIS character never taken for a separator.
#include "run/paths.h"

#include <cstring>

#include "platform/dos.h"
#include "run/run_state.h"

static bool is_separator(char c) { return c == '\\' || c == '/'; }

// A trail byte belongs to its character; '/' never is one, so a host name whose last byte looks
// like a lead byte (UTF-8 "画像/") still ends at its slash, as the DOS file names take it.
long last_separator(const char* text) {
  long last = -1;
  for (long i = 0; text[i] != '\0'; i += long(sjis_char_length(text + i)))
    if (is_separator(text[i])) last = i;
  return last;
}

// Copies at most `length` bytes of `from` into a buffer of `size` bytes, cut to fit.
static void copy_part(char* to, size_t size, const char* from, size_t length) {
  if (length > size - 1) length = size - 1;
  std::memcpy(to, from, length);
  to[length] = '\0';
}

void split_path(const char* path) {
  while (*path == ' ' || *path == '\t') ++path;

  const size_t drive_length = dos_drive_prefix(path) ? 2 : 0;
  copy_part(cur_drive, sizeof cur_drive, path, drive_length);
  path += drive_length;

  const long separator = last_separator(path);
  const size_t dir_length = separator < 0 ? 0 : size_t(separator) + 1;
  copy_part(cur_dir, sizeof cur_dir, path, dir_length);
  const char* file = path + dir_length;

  // The extension runs from the last dot of the file name on.
  const char* dot = std::strrchr(file, '.');
  const size_t name_length = dot ? size_t(dot - file) : std::strlen(file);
  copy_part(cur_name, sizeof cur_name, file, name_length);
  if (dot) copy_part(cur_ext, sizeof cur_ext, dot, std::strlen(dot));
  else cur_ext[0] = '\0';
}
