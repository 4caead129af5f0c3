// Why a BMP or PNG file could not be read back as an indexed picture: what the readers find,
// for the diagnostic that says it.
#pragma once
#include <cstdint>
#include <string>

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
