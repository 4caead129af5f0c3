// PNG output beside the BMP writer: indexed colour, 8 bits per pixel (256 colours) or 4 (16
// colours), the same colour table and the same rows as the BMP file of the frame. The file holds
// the signature, IHDR, PLTE, tRNS when a colour is transparent, IDAT and IEND, and nothing that
// varies with the host or the time: one frame gives the same bytes on every host and run.
// Deflate and the chunks' CRCs are zlib's; the whole file goes through one sink, as a BMP's does.
#pragma once
#include <cstdint>

#include "pictures/bmp.h"

// Deflate's settings are fixed, so that the bytes are too: level 3, a 32 KiB window, zlib's
// default memory level and strategy. Level 3 is zlib's last without lazy matching: on drawn
// pictures it takes about a seventh less time than level 4 for files about a sixth larger, and
// on noisy ones it is both faster and smaller (make bench). Every row has filter 0 (none), as
// palette pictures want.
constexpr int png_deflate_level = 3;
// The compressed stream is cut into IDAT chunks of this many bytes, the last one shorter.
constexpr uint32_t png_idat_length = 65536;
// No colour is transparent: the file has no tRNS chunk.
constexpr int png_opaque = -1;

// The bytes of a PNG row's pixels, the filter byte not counted; 0 for a width of 0 or less.
int32_t png_row_length(int16_t width, int16_t colours);
// A PNG picture has at least one row of at least one pixel.
bool png_can_hold(int16_t width, int16_t height);

// The whole file. colours is 16 for a 4-bit file, any other count makes an 8-bit one, and the
// PLTE chunk holds that many entries of colour_table (quads of blue, green, red, 0, as the BMP
// writer takes them). transparent is the index whose colour is transparent (a tRNS chunk), or
// png_opaque; an index the palette does not have gives no tRNS chunk. Rows are asked for top
// row first, each as write_bmp asks for them: first of `held`, when given, then filled by
// `rows` in a row cleared to 0. What a row holds beyond its pixels is not written, and the low
// nibble behind the last pixel of an odd 4-bit row is written as 0. False when the sink failed
// (no row is asked for after that), when the frame has no pixels (png_can_hold), or when zlib
// had no memory (errno ENOMEM).
bool write_png(BmpSink& sink, int16_t width, int16_t height, int16_t colours,
               const uint8_t (*colour_table)[4], int transparent, const BmpRows& rows,
               const BmpHeldRows& held = nullptr, int32_t held_length = 0);
