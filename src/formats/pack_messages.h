// The diagnostics of --pack and --pack-sheet: pictures back into the game's formats.
#pragma once
#include <cstdint>

#include "session/diagnostics/picture_refusal.h"

// The picture at `path` (as given) cannot be read back.
void diagnose_picture_refused(const char* path, const PictureRefusal& why);

// What a pack refused in the pictures it read, and what it wrote.
// The file to write is neither a DGT nor an SPP file (its name says which).
void diagnose_pack_target(const char* path);
// A picture of 4 bits a pixel for a file of 256 colours.
void diagnose_pack_depth(const char* path, int bits);
// A picture not of the size its place takes: an SPP picture's (sheet null), or frame `frame` of
// the sheet's (-1: its one frame).
void diagnose_pack_size(const char* path, long width, long height, long want_width, long want_height,
                        const char* sheet, int frame);
// A picture whose DGT file would be larger than `largest` bytes, the most a pack writes.
void diagnose_pack_too_large(const char* path, long width, long height, int64_t bytes, int64_t largest);
// A pixel of an index beyond the colours of a 16-colour sheet.
void diagnose_pack_index_beyond(const char* path, long x, long y, int index, int colours);
// The first colour of the table that the 15-bit palette does not hold, and --quantize's moves.
void diagnose_pack_colour(const char* path, int index, int red, int green, int blue);
void diagnose_pack_quantized(const char* path, int moved);
// The original --like names is no DGT picture.
void diagnose_pack_original_no_dgt(const char* path);
// A name too long for the path buffers.
void diagnose_pack_path_too_long(const char* path);
// The sheet's name chooses no layout; the file written would be read with another one.
void diagnose_pack_no_sheet(const char* sheet);
void diagnose_pack_other_layout(const char* out, const char* sheet);
// The frames' directory is not there; a frame is missing, there twice (BMP and PNG), or
// coloured unlike the first frame of its palette file (`index` is the first colour that differs).
void diagnose_pack_frames_directory(const char* directory);
void diagnose_pack_frame_missing(const char* sheet, const char* frame, int why);
void diagnose_pack_frame_twice(const char* bmp, const char* png);
void diagnose_pack_palette_differs(const char* frame, const char* first_frame, int index, const char* palette);
// A file written whole, of `bytes` bytes; a palette file that holds the colours already.
void diagnose_pack_written(const char* path, int64_t bytes);
void diagnose_pack_palette_kept(const char* path);
// The pack's command line is not one it takes.
enum class PackUsage { pack_operands, sheet_operands, like_value, two_modes };
void diagnose_pack_usage(PackUsage usage);
