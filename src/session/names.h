// DOS names as the program writes them: the split of a DOS path into its parts, the palette
// file a picture is coloured by, and the names of the files written behind the output
// directory. They fill the run's buffers; a name that does not fit is said by the caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "session/run.h"

// Columns a text takes as DOS counts them: its bytes in Shift-JIS; in UTF-8 one for each
// character of one or two bytes and for half-width katakana, two for the other wide ones.
size_t text_columns(const char* text);

// The path's drive, directory, name and extension (the name and extension cut to their columns).
SplitName split_path(const char* path);

// Index of the last path separator (`\` or `/`, never a byte inside a character), or -1.
long last_separator(const char* text);
// The separator to put behind the path: `separator`, or '/' where the path's last byte would
// take a backslash for the second byte of a character (under Shift-JIS rules, a UTF-8 name
// such as "画像"), so that what is joined is read back as it was meant.
char separator_after(const std::string& path, char separator);

// run.pal_path for run.file: its drive, directory and name, and ".pal".
void name_palette_beside_file(RunContext& run);
// run.pal_path for frame `index` of a sheet coloured frame by frame: the picture's path with
// everything from the last dot of its file name on replaced by the index in two digits and
// ".pal". False when the name does not fit (run.pal_path is then left as it was).
bool name_numbered_palette(RunContext& run, const char* path, int index);
// run.pal_path for a sheet whose palette is named by its layout: drive, directory, stem, ".pal".
// False when the name does not fit (run.pal_path then holds as much of it as fits).
bool name_stem_palette(RunContext& run, const char* stem);

// The next file's name behind the output directory in run.out_path: the file's name and the
// format's extension for index -1, else the first 7 characters of the name, the index in
// lower-case hexadecimal and the extension. False when the name does not fit (run.out_path then
// holds as much as fits): it is never cut.
bool name_output(RunContext& run, int16_t index);
