// The names one run works with: the path buffers of the file being handled, the split of a DOS
// path into them, the palette file a picture is coloured by, and the BMP file names written
// behind the output directory.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>

// Directory parts and whole paths hold what the host allows; name and extension keep the DOS
// sizes, since they decide the dispatch and the output names.
constexpr size_t path_buffer_size = PATH_MAX;
constexpr size_t name_buffer_size = 9;   // 8 characters
constexpr size_t ext_buffer_size = 5;    // dot and 3 characters, at most 4
// Room behind the output directory for the longest name written there ("NAME0123.bmp").
constexpr size_t output_name_room = 12;

extern char cur_drive[3];
extern char cur_dir[path_buffer_size];
extern char cur_name[name_buffer_size];
extern char cur_ext[ext_buffer_size];
extern char pal_path[path_buffer_size];
// The output directory, followed by the name of the next BMP file.
extern char out_path[path_buffer_size];
// The file being handled lies in a disk image: its names are the volume's Shift-JIS bytes, which
// the console shows and the output names take in the host's own encoding.
extern bool cur_names_shift_jis;

// Splits path into cur_drive, cur_dir, cur_name and cur_ext.
void split_path(const char* path);

// Index of the last path separator (`\` or `/`, not a Shift-JIS trail byte), or -1.
long last_separator(const char* text);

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
// ".bmp".
void name_output(int16_t index);

// Empties every buffer (tests call it between cases).
void names_reset();
