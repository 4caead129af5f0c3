// The names one run works with: the path buffers of the file being handled, the split of a DOS
// path into them, the palette file a picture is coloured by, and the BMP file names written
// behind the output directory.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

// Directory parts and whole paths hold what the host allows. The name and the extension keep
// their DOS sizes in columns, since they decide the dispatch and the output names: 8 and 4, as
// many bytes as a Shift-JIS name has, and never cut inside a character. Their buffers hold the
// longest such text in UTF-8 (a column may take three bytes: half-width katakana).
constexpr size_t path_buffer_size = PATH_MAX;
constexpr size_t name_columns = 8;
constexpr size_t ext_columns = 4;  // the dot and 3 characters
constexpr size_t name_buffer_size = name_columns * 4 + 1;
constexpr size_t ext_buffer_size = ext_columns * 4 + 1;
// Room behind the output directory for the longest name written there: the whole name, or all
// but its last column and one hexadecimal digit, then ".bmp".
constexpr size_t output_name_room = (name_buffer_size - 1) + 1 + 4;

extern char cur_drive[3];
extern char cur_dir[path_buffer_size];
extern char cur_name[name_buffer_size];
extern char cur_ext[ext_buffer_size];
extern char pal_path[path_buffer_size];
// The output directory, followed by the name of the next BMP file.
extern char out_path[path_buffer_size];

// Splits path into cur_drive, cur_dir, cur_name and cur_ext.
// Columns a text takes as DOS counts them: its bytes in Shift-JIS; in UTF-8 one for each
// character of one or two bytes and for half-width katakana, two for the other wide ones.
size_t text_columns(const char* text);
void split_path(const char* path);

// Index of the last path separator (`\` or `/`, never a byte inside a character), or -1.
long last_separator(const char* text);
// The separator to put behind the path: `separator`, or '/' where the path's last byte would
// take a backslash for the second byte of a character (under Shift-JIS rules, a UTF-8 name
// such as "画像"), so that what is joined is read back as it was meant.
char separator_after(const std::string& path, char separator);

// pal_path for the file just split: its drive, directory and name, and ".pal".
void name_palette_beside_file();
// pal_path for frame `index` of a sheet coloured frame by frame: the picture's path with
// everything from the last dot of its file name on replaced by the index in two digits and
// ".pal". The run ends when the name does not fit.
void name_numbered_palette(const char* path, int index);
// pal_path for a sheet whose palette is named by its layout: drive, directory, stem, ".pal".
// The run ends when the name does not fit.
void name_stem_palette(const char* stem);

// The next BMP file's name behind the output directory in out_path: cur_name and ".bmp" for
// index -1, else the first 7 characters of cur_name, the index in lower-case hexadecimal and
// ".bmp". The run ends with the create message when the name does not fit: it is never cut.
void name_output(int16_t index);

// Empties every buffer (tests call it between cases).
void names_reset();
