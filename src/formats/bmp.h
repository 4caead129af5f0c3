// Windows BMP output: a 14-byte file header, a 40-byte info header, the colour table and the
// rows bottom-up, 8 bits per pixel (256 colours) or 4 (16 colours).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern const uint8_t bmp_template[54];

// Buffered write that ends the run when fewer items than asked were written.
size_t write_checked(const void* buffer, size_t size, size_t count, FILE* out);
int32_t bmp_row_length(int16_t width, int16_t colours);
void write_bmp_header(FILE* out, int16_t width, int16_t height, int16_t colours);
