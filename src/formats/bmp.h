// Windows BMP output: a 14-byte file header, a 40-byte info header, the colour table and the
// rows bottom-up, 8 bits per pixel (256 colours) or 4 (16 colours).
#pragma once
#include <cstddef>
#include <cstdint>

#include "dos/stream.h"

extern const uint8_t bmp_template[54];

// Buffered write into the BMP file being written (named by out_path); when fewer items than
// asked were written, the file is given up and the run ends.
size_t write_checked(const void* buffer, size_t size, size_t count, Stream* out);

// Gives up a BMP file that could not be written whole: it never takes its name, so a name
// holds the whole picture or what it held before. Ends the run with the message that says so.
// out may be already closed (null).
[[noreturn]] void abandon_bmp(Stream* out);
int32_t bmp_row_length(int16_t width, int16_t colours);
void write_bmp_header(Stream* out, int16_t width, int16_t height, int16_t colours);
