// Diagnostics: one line on standard error, "kelpview: ...", for each message the program prints
// and for each end that prints none, saying what it was about (the file, the path, the host's
// reason). Standard output keeps the program's own messages byte for byte. English, or Japanese
// where the host's locale is (console_japanese).
#pragma once
#include <cstdint>
#include <string>

struct SearchMiss;

// The file the batch hands on now (its path as dispatched), named by the diagnostics of its
// handler, and how the dispatch took it.
void diagnostics_file_begins(const char* path);
void diagnostics_file_is_picture();
void diagnostics_file_unsupported(const char* extension);
// The console line of the current file has ended: what waited for it is written.
void diagnostics_line_ended();

// A file needed for the current one (its palette, or the picture itself) that cannot be opened;
// `why` is the errno of the failure.
void diagnose_missing_file(const char* path, int why);
// A BMP file that could not be created or written whole.
void diagnose_cannot_create(const char* path, int why);
void diagnose_cannot_write(const char* path, int why);
// A palette or BMP name that does not fit the path buffer: `start` is what it begins with.
void diagnose_name_too_long(bool palette, const char* start);
// A frame without pixels, which a PNG file cannot hold: no file is written for it.
void diagnose_no_png(const char* path, int16_t width, int16_t height);
// A DGT picture passed over: what its header says that no picture can be.
void diagnose_dgt_skipped(const char* path, int16_t width, int16_t height, bool has_magic, int64_t size);

// The output-directory argument, as given, and why it was refused.
enum class OutputRefusal { not_found, too_long, no_drive, empty };
void diagnose_output_directory(const char* argument, OutputRefusal refusal);
// The output-directory argument names a regular file: the shell probably expanded the pattern.
void diagnose_expanded_pattern(int argc, char** argv);
// An argument that looks like an option stands where a file name or directory is expected.
void diagnose_option_misplaced(const char* argument, bool as_output_directory);

// The batch's pattern matched nothing, and why.
void diagnose_no_match(const char* pattern, const SearchMiss& miss);

// Counts a BMP file written whole under `path` for the current file, and says once per pair of
// files when a name one file wrote is written again for another.
void diagnostics_bmp_written(const char* path);

// A whole-tree walk: a directory reached again (a loop in a stranger's image or through a
// link), and the bound on the directories one walk enters.
void diagnose_directory_again(const char* path);
void diagnose_too_many_directories(const char* path, long bound);

// A whole-tree walk through a stranger's images: a disk image reached again (the same file,
// entry or bytes) as `first`, which is not gone through again; a directory whose cluster chain
// runs on into another directory's entries; and the bound on the entries one walk visits, met at
// `path`.
void diagnose_same_image(const char* path, const char* first);
void diagnose_directory_stops_short(const char* path);
void diagnose_too_many_entries(const char* path, long long bound);

// The end of a run: the summary of a converting run (`stopped` after an error).
void diagnose_run_end(bool converting, bool stopped);

// A long option kelpview does not know; an option letter it does not know.
void diagnose_unknown_option(const char* argument);
void diagnose_unknown_dos_option(const char* argument);
// The option was the only argument: no file is handled.
void diagnose_no_file_name(const char* option);

// The host's reason for a failure, in the diagnostics' language.
std::string reason_text(int why);

// What the run writes its frames as ("BMP" or "PNG"), as the summary names them.
void diagnostics_output_kind(const char* kind);
void diagnostics_reset();

// ---- --pack and --pack-sheet: pictures back into the game's formats.

// Why a BMP or PNG file could not be read back as an indexed picture.
enum class PictureProblem {
  not_a_picture,   // neither a BMP nor a PNG file
  cut_short,       // a: the bytes its headers (or pixels) need, b: the bytes the file holds
  header_size,     // a: the BMP info header's size, which no Windows BMP has
  compressed,      // a: the BMP compression code (1 RLE8, 2 RLE4, 3 bit fields, ...)
  truecolour,      // a: the bits a pixel (BMP), or the PNG colour type (b 1)
  bit_depth,       // a: bits a pixel that no indexed picture read here has (1, 2, ...)
  planes,          // a: the BMP planes field, which must be 1
  size,            // a, b: width and height (none, or more than 32767)
  colour_count,    // a: the colours the table is said to hold, b: the bits a pixel
  pixel_offset,    // a: where the file says its pixels begin, b: where its headers end
  pixel_index,     // a, b: the pixel's column and row, c: its index, d: the colours in the table
  png_crc,         // text: the chunk whose CRC is wrong
  png_chunk,       // text: a chunk of a wrong length, out of place, missing, or unknown and critical
  png_interlaced,
  png_data,        // the image data is no deflate stream of the rows; a: a row's unknown filter
                   // type + 1 (0 when the stream itself is wrong), b: that row
  unwanted,        // the caller refused the picture (its size or depth, or where its rows go), and has
                   // said why
  changed,         // read twice (checked, then handed on), the file was not the same picture
};
struct PictureRefusal {
  PictureProblem problem = PictureProblem::not_a_picture;
  int64_t a = 0, b = 0, c = 0, d = 0;
  std::string text;
};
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

// ---- --replace: files inside a disk image given new contents, in a patched copy.
enum class ReplaceRefusal {
  no_image,           // path: no part of it names a file to enter
  not_image,          // path: detail, the file it enters, holds no FAT volume kelpview reads
  two_images,         // path: enters detail, another image than the first pair's
  volume_missing,     // path: names none of detail's volumes (a: their count)
  missing,            // path: names no file inside detail
  is_directory,       // path: a directory
  nested,             // path: a part before its last is a file (an image inside the image)
  not_fat,            // path: on a CD-ROM's ISO 9660 volume
  no_room,            // path: a clusters more wanted, b free
  too_large,          // path: detail (the new contents) beyond what a FAT file holds
  damaged,            // path: its cluster chain loops, or the volume's FAT is too large (or its
                      // directories too many)
  cross_linked,       // path: its cluster chain runs into the clusters of the directory detail
  not_stored,         // the image's container keeps some sector to change as no plain bytes
  overlap,            // the image's volumes overlap where bytes change
  into_original,      // path (--into) names the image itself
  into_inside_image,  // path (--into) lies inside a disk image
  into_special,       // path (--into) names a link, a device, a pipe or a socket (or a name
                      // that stands for one), never a copy to be replaced
};
void diagnose_replace_refused(ReplaceRefusal why, const char* path, const char* detail = "",
                              uint64_t a = 0, uint64_t b = 0);
// The patched copy written whole: the files replaced and the bytes of it that changed.
void diagnose_replace_written(const char* path, long files, uint64_t bytes);
// The replace's command line is not one it takes.
enum class ReplaceUsage { pair, into, no_pair, operand };
void diagnose_replace_usage(ReplaceUsage usage, const char* argument = "");
