// A picture of palette indexes read back from a BMP or PNG file, and the file it is read from:
// the readers ask for bytes at offsets, each range checked against the file's size first, so
// that no header field can make them read outside the file or allocate more than it holds.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "dos/byte_source.h"
#include "session/diagnostics/picture_refusal.h"

// The largest width and height read: a DGT header holds 15 bits of each.
constexpr int32_t picture_max_side = 32767;

struct IndexedPicture {
  int32_t width = 0, height = 0;
  int bits = 8;  // 8, or 4: how the file held its pixels
  std::vector<std::array<uint8_t, 3>> colours;  // red, green, blue of each table entry
  std::vector<uint8_t> pixels;                  // one index a pixel, top row first
};

// Asked once a reader knows the picture's size and depth (width, height and bits filled in),
// before it reads a pixel: false stops the reader (the caller says why), so that a picture of
// the wrong size costs no memory.
using PictureSizeCheck = std::function<bool(const IndexedPicture& picture)>;

// Where a reader hands a picture's rows instead of keeping them, once it has read and checked
// the whole file: `begin` with the picture's size, depth and colours (no pixels), then each row,
// top row first, one index a pixel. False from either stops the reader (the caller says why).
struct PictureRows {
  virtual bool begin(const IndexedPicture& picture) = 0;
  virtual bool row(int32_t y, const uint8_t* indexes) = 0;

 protected:
  ~PictureRows() = default;
};

// Each reader keeps the pixels in the picture, or, given `rows`, hands them there and keeps
// none, reading the file's pixels twice: once to check them all, once to hand them on.

// An uncompressed Windows BMP of 8 or 4 bits a pixel (info header of 40, 52, 56, 108 or 124
// bytes; bottom-up or top-down; a colour table of any count up to 2^bits).
bool read_bmp(ByteSource& file, IndexedPicture& picture, PictureRefusal& why,
              const PictureSizeCheck& check = nullptr, PictureRows* rows = nullptr);
// A PNG of colour type 3 (a palette), 8 or 4 bits, not interlaced; its CRCs checked.
// The pixels are kept as the rows inflate, so memory follows the data the file really holds.
bool read_png(ByteSource& file, IndexedPicture& picture, PictureRefusal& why,
              const PictureSizeCheck& check = nullptr, PictureRows* rows = nullptr);
// Reads a BMP or a PNG file, told apart by their first bytes: false, with why, when the file is
// neither or holds no indexed picture kelpview reads.
bool read_indexed_picture(ByteSource& file, IndexedPicture& picture, PictureRefusal& why,
                          const PictureSizeCheck& check = nullptr, PictureRows* rows = nullptr);
