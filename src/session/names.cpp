// DOS names as the program writes them: `\` or `/` between parts, a drive in front, and the
// trail byte of a Shift-JIS character never taken for a separator.
#include "session/names.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dos/dos_names.h"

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

SplitName split_path(const char* path) {
  SplitName split;
  while (*path == ' ' || *path == '\t') ++path;

  const size_t drive_length = dos_drive_prefix(path) ? 2 : 0;
  copy_part(split.drive, sizeof split.drive, path, drive_length);
  path += drive_length;

  const long separator = last_separator(path);
  const size_t dir_length = separator < 0 ? 0 : size_t(separator) + 1;
  copy_part(split.dir, sizeof split.dir, path, dir_length);
  const char* file = path + dir_length;

  // The extension runs from the last dot of the file name on.
  const char* dot = std::strrchr(file, '.');
  const size_t name_length = dot ? size_t(dot - file) : std::strlen(file);
  copy_columns(split.name, sizeof split.name, file, name_length, name_columns);
  if (dot) copy_columns(split.ext, sizeof split.ext, dot, std::strlen(dot), ext_columns);
  return split;
}

void name_palette_beside_file(RunContext& run) {
  const SplitName& file = run.file;
  std::string path;
  if (file.drive[0] != '\0') path += file.drive;
  path += file.dir;
  if (file.dir[0] != '\0' && last_separator(file.dir) != long(std::strlen(file.dir) - 1)) path += '\\';
  path += file.name;
  path += ".pal";
  std::snprintf(run.pal_path, sizeof run.pal_path, "%s", path.c_str());
}

bool name_numbered_palette(RunContext& run, const char* path, int index) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%02d.pal", index);
  size_t stem = std::strlen(path);
  const char* dot = std::strrchr(path + (last_separator(path) + 1), '.');
  if (dot) stem = size_t(dot - path);
  // A name that does not fit names no file that could be opened.
  if (stem + std::strlen(suffix) >= sizeof run.pal_path) return false;
  std::memcpy(run.pal_path, path, stem);
  std::strcpy(run.pal_path + stem, suffix);
  return true;
}

bool name_stem_palette(RunContext& run, const char* stem) {
  const int n = std::snprintf(run.pal_path, sizeof run.pal_path, "%s%s%s.pal", run.file.drive, run.file.dir, stem);
  return n >= 0 && size_t(n) < sizeof run.pal_path;
}

bool name_output(RunContext& run, int16_t index) {
  // Behind the output directory's separator (a byte inside a character is none), or behind a
  // bare drive.
  char* const out_path = run.out_path;
  const char* const file_name = run.file.name;
  const long separator = last_separator(out_path);
  char* name = separator >= 0 ? out_path + separator + 1 : out_path + 2;
  const size_t room = sizeof run.out_path - size_t(name - out_path);
  const char* extension = run.format.extension();
  int written;
  if (index < 0) {
    written = std::snprintf(name, room, "%s%s", file_name, extension);
  } else {
    const int stem = int(bytes_within(file_name, std::strlen(file_name), name_columns - 1));
    written = std::snprintf(name, room, "%.*s%x%s", stem, file_name, unsigned(index), extension);
  }
  return written >= 0 && size_t(written) < room;
}
