// Splitting a DOS path into drive, directory, name and extension.
#pragma once
#include <cstddef>

// Splits path into cur_drive, cur_dir, cur_name and cur_ext.
void split_path(const char* path);

// Index of the last path separator (`\` or `/`, not a Shift-JIS trail byte), or -1.
long last_separator(const char* text);
