// DOS names as the program writes them: `\` or `/` between parts, a drive in front, and the
// trail byte of a Shift-JIS character never taken for a separator.
#include "session/names.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "session/end_run.h"
#include "session/messages.h"

char cur_drive[3];
char cur_dir[path_buffer_size];
char cur_name[name_buffer_size];
char cur_ext[ext_buffer_size];
char pal_path[path_buffer_size];
char out_path[path_buffer_size];
bool cur_names_shift_jis = false;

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

void name_palette_beside_file() {
  std::string path;
  if (cur_drive[0] != '\0') path += cur_drive;
  path += cur_dir;
  if (cur_dir[0] != '\0' && last_separator(cur_dir) != long(std::strlen(cur_dir) - 1)) path += '\\';
  path += cur_name;
  path += ".pal";
  std::snprintf(pal_path, sizeof pal_path, "%s", path.c_str());
}

void name_numbered_palette(const char* path, int index) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%02d.pal", index);
  size_t stem = std::strlen(path);
  const char* dot = std::strrchr(path + (last_separator(path) + 1), '.');
  if (dot) stem = size_t(dot - path);
  // A name that does not fit names no file that could be opened.
  if (stem + std::strlen(suffix) >= sizeof pal_path) end_run(msg_missing_file);
  std::memcpy(pal_path, path, stem);
  std::strcpy(pal_path + stem, suffix);
}

void name_stem_palette(const char* stem) {
  int n = std::snprintf(pal_path, sizeof pal_path, "%s%s%s.pal", cur_drive, cur_dir, stem);
  if (n < 0 || size_t(n) >= sizeof pal_path) end_run(msg_missing_file);
}

void name_output(int16_t index) {
  // Behind the output directory's backslash (a Shift-JIS trail byte in a name is none), or
  // behind a bare drive.
  const long separator = last_separator(out_path);
  char* name = separator >= 0 ? out_path + separator + 1 : out_path + 2;
  const size_t room = sizeof out_path - size_t(name - out_path);
  if (index < 0) std::snprintf(name, room, "%s.bmp", cur_name);
  else std::snprintf(name, room, "%.7s%x.bmp", cur_name, unsigned(index));
  if (cur_names_shift_jis) {
    const std::string host = host_text_from_shift_jis(name, std::strlen(name));
    std::snprintf(name, room, "%s", host.c_str());
  }
}

void names_reset() {
  cur_drive[0] = cur_dir[0] = cur_name[0] = cur_ext[0] = '\0';
  pal_path[0] = out_path[0] = '\0';
  cur_names_shift_jis = false;
}
