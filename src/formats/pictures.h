// Single pictures: DGT (6-byte header with the size) and SPP (fixed 192 x 128).
#pragma once
#include <cstdint>

#include "dos/stream.h"

struct RunContext;

// A DGT file: "PP", the width and height (16 bits each, high byte first), 256 palette
// entries, then the pixels. An SPP file: 256 palette entries, then 192 x 128 pixels.
constexpr int32_t dgt_header_size = 6;
constexpr int32_t dgt_pixel_offset = dgt_header_size + 512;
constexpr int16_t spp_width = 192, spp_height = 128;
constexpr int32_t spp_pixel_offset = 512;

// Whether the converter writes a DGT picture of this header's size from a file of `file_size`
// bytes: no size with its top bit set, and pixels that reach no further than a little beyond
// the file's end (its missing rows written as index 0).
bool dgt_picture_written(int16_t width, int16_t height, int64_t file_size);

// Opens a picture file (a single picture or a sheet) through the input cache; the run ends
// when it cannot be opened.
Stream* open_picture(const char* path);

void handle_dgt(RunContext& run, const char* path);
void handle_spp(RunContext& run, const char* path);
