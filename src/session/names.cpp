// DOS names as the program writes them: `\` or `/` between parts, a drive in front, and the
// trail byte of a Shift-JIS character never taken for a separator.
#include "session/names.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dos/dos_names.h"
#include "session/file_diagnostics.h"
#include "session/end_run.h"
#include "session/long_options.h"
#include "session/messages.h"

char cur_drive[3];
char cur_dir[path_buffer_size];
char cur_name[name_buffer_size];
char cur_ext[ext_buffer_size];
char pal_path[path_buffer_size];
char out_path[path_buffer_size];

static bool is_separator(char c) { return c == '\\' || c == '/'; }

// A trail byte belongs to its character; '/' never is one, so a host name whose last byte looks
// like a lead byte (UTF-8 "画像/") still ends at its slash, as the DOS file names take it.
char separator_after(const std::string& path, char separator) {
  const std::string joined = path + separator;
  return last_separator(joined.c_str()) == long(path.size()) ? separator : '/';
}

long last_separator(const char* text) {
  long last = -1;
  for (long i = 0; text[i] != '\0'; i += long(text_char_length(text + i, host_text_encoding())))
    if (is_separator(text[i])) last = i;
  return last;
}

// Columns of the character of n bytes at p: its bytes in Shift-JIS; in UTF-8 one for a
// character of one or two bytes, for half-width katakana (U+FF61 to U+FF9F, one byte in
// Shift-JIS) and for U+FFFD (what stands for a byte that was no character), two for the others.
static size_t char_columns(const char* p, size_t n) {
  if (host_text_encoding() == TextEncoding::shift_jis) return n;
  if (n <= 2) return 1;
  const unsigned char b0 = static_cast<unsigned char>(p[0]), b1 = static_cast<unsigned char>(p[1]),
                      b2 = static_cast<unsigned char>(p[2]);
  const bool half_width = n == 3 && b0 == 0xEF && ((b1 == 0xBD && b2 >= 0xA1) || (b1 == 0xBE && b2 <= 0x9F));
  const bool replacement = n == 3 && b0 == 0xEF && b1 == 0xBF && b2 == 0xBD;  // for one byte or pair
  return half_width || replacement ? 1 : 2;
}

size_t text_columns(const char* text) {
  size_t columns = 0;
  for (const char* p = text; *p;) {
    const size_t n = text_char_length(p, host_text_encoding());
    columns += char_columns(p, n);
    p += n;
  }
  return columns;
}

// Bytes of the longest start of the `length` bytes at `from` that takes at most `columns`
// columns and ends between characters.
static size_t bytes_within(const char* from, size_t length, size_t columns) {
  size_t bytes = 0, used = 0;
  while (bytes < length) {
    size_t n = text_char_length(from + bytes, host_text_encoding());
    if (bytes + n > length) n = 1;  // a character the part's end cuts: its bytes one by one
    const size_t width = char_columns(from + bytes, n);
    if (used + width > columns) break;
    used += width;
    bytes += n;
  }
  return bytes;
}

// Copies at most `length` bytes of `from` into a buffer of `size` bytes, cut to fit.
static void copy_part(char* to, size_t size, const char* from, size_t length) {
  if (length > size - 1) length = size - 1;
  std::memcpy(to, from, length);
  to[length] = '\0';
}

// The same for a part kept to a number of columns.
static void copy_columns(char* to, size_t size, const char* from, size_t length, size_t columns) {
  copy_part(to, size, from, bytes_within(from, length, columns));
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
  copy_columns(cur_name, sizeof cur_name, file, name_length, name_columns);
  if (dot) copy_columns(cur_ext, sizeof cur_ext, dot, std::strlen(dot), ext_columns);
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
  if (stem + std::strlen(suffix) >= sizeof pal_path) {
    diagnose_name_too_long(true, path);
    end_run(msg_missing_file);
  }
  std::memcpy(pal_path, path, stem);
  std::strcpy(pal_path + stem, suffix);
}

void name_stem_palette(const char* stem) {
  int n = std::snprintf(pal_path, sizeof pal_path, "%s%s%s.pal", cur_drive, cur_dir, stem);
  if (n < 0 || size_t(n) >= sizeof pal_path) {
    diagnose_name_too_long(true, pal_path);
    end_run(msg_missing_file);
  }
}

void name_output(int16_t index) {
  // Behind the output directory's separator (a byte inside a character is none), or behind a
  // bare drive.
  const long separator = last_separator(out_path);
  char* name = separator >= 0 ? out_path + separator + 1 : out_path + 2;
  const size_t room = sizeof out_path - size_t(name - out_path);
  const char* extension = long_options.png ? ".png" : ".bmp";
  int written;
  if (index < 0) {
    written = std::snprintf(name, room, "%s%s", cur_name, extension);
  } else {
    const int stem = int(bytes_within(cur_name, std::strlen(cur_name), name_columns - 1));
    written = std::snprintf(name, room, "%.*s%x%s", stem, cur_name, unsigned(index), extension);
  }
  if (written < 0 || size_t(written) >= room) {
    diagnose_name_too_long(false, out_path);
    end_run(msg_cannot_create);
  }
}

void names_reset() {
  cur_drive[0] = cur_dir[0] = cur_name[0] = cur_ext[0] = '\0';
  pal_path[0] = out_path[0] = '\0';
}
