// Windows BMP files read back: every field is checked against the file before it is used, and
// the pixels are read a row at a time into a picture no larger than the file's rows make, or
// handed on a row at a time.
#include <algorithm>

#include "dos/bytes.h"
#include "pictures/indexed_picture.h"

namespace {

constexpr int64_t file_header_size = 14;

bool refuse(PictureRefusal& why, PictureProblem problem, int64_t a = 0, int64_t b = 0, int64_t c = 0,
            int64_t d = 0) {
  why = PictureRefusal{problem, a, b, c, d, {}};
  return false;
}

// The info header sizes of the Windows BMP versions: 3, its two extensions, 4 and 5.
bool known_info_size(uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

}  // namespace

bool read_bmp(ByteSource& file, IndexedPicture& picture, PictureRefusal& why, const PictureSizeCheck& check,
              PictureRows* rows) {
  const int64_t file_size = file.size();
  uint8_t head[file_header_size + 40];
  if (file_size < int64_t(file_header_size + 4) || !file.read(0, head, file_header_size + 4))
    return refuse(why, PictureProblem::cut_short, file_header_size + 4, file_size);
  if (head[0] != 'B' || head[1] != 'M') return refuse(why, PictureProblem::not_a_picture);
  const uint32_t info_size = le32(head + 14);
  if (!known_info_size(info_size)) return refuse(why, PictureProblem::header_size, info_size);
  const int64_t headers_end = file_header_size + info_size;
  if (file_size < headers_end || !file.read(file_header_size, head + file_header_size, 40))
    return refuse(why, PictureProblem::cut_short, headers_end, file_size);

  const uint32_t declared_size = le32(head + 2);
  const uint32_t pixel_offset = le32(head + 10);
  const int32_t width = int32_t(le32(head + 18));
  const int32_t height_field = int32_t(le32(head + 22));
  const uint16_t planes = le16(head + 26);
  const uint16_t bits = le16(head + 28);
  const uint32_t compression = le32(head + 30);
  const uint32_t image_size = le32(head + 34);
  const uint32_t colours_used = le32(head + 46);

  if (planes != 1) return refuse(why, PictureProblem::planes, planes);
  if (bits == 16 || bits == 24 || bits == 32) return refuse(why, PictureProblem::truecolour, bits);
  if (bits != 8 && bits != 4) return refuse(why, PictureProblem::bit_depth, bits);
  if (compression != 0) return refuse(why, PictureProblem::compressed, compression);
  // A negative height stores the rows top-down; its size is the same.
  const int64_t height = height_field < 0 ? -int64_t(height_field) : height_field;
  if (width < 0 || width > picture_max_side || height > picture_max_side)
    return refuse(why, PictureProblem::size, width, height_field);

  const uint32_t table_max = 1u << bits;
  if (colours_used > table_max) return refuse(why, PictureProblem::colour_count, colours_used, bits);
  const uint32_t colours = colours_used ? colours_used : table_max;
  const int64_t table_end = headers_end + 4 * int64_t(colours);
  if (pixel_offset < table_end) return refuse(why, PictureProblem::pixel_offset, pixel_offset, table_end);

  const int64_t row_length = (int64_t(width) * bits + 31) / 32 * 4;
  const int64_t pixels_end = int64_t(pixel_offset) + row_length * height;
  // Nor may the header's own counts of the file's and the pixels' bytes promise more than the
  // file holds: such a file was cut short (where they promise less, they are not used).
  const int64_t needed = std::max({pixels_end, int64_t(declared_size), int64_t(pixel_offset) + image_size});
  if (file_size < needed) return refuse(why, PictureProblem::cut_short, needed, file_size);

  picture.width = width;
  picture.height = int32_t(height);
  picture.bits = bits;
  if (check && !check(picture)) return refuse(why, PictureProblem::unwanted);
  std::vector<uint8_t> table(size_t(colours) * 4);
  if (!file.read(headers_end, table.data(), table.size()))
    return refuse(why, PictureProblem::cut_short, table_end, file_size);
  picture.colours.resize(colours);
  for (uint32_t i = 0; i < colours; ++i)
    picture.colours[i] = {table[4 * i + 2], table[4 * i + 1], table[4 * i]};

  // Row n of the file into `out`, its indexes checked; false (why set) when it cannot be read
  // or holds an index beyond the table.
  std::vector<uint8_t> row(static_cast<size_t>(row_length));
  const auto read_row = [&](int64_t n, uint8_t* out) {
    if (!file.read(pixel_offset + n * row_length, row.data(), row.size()))
      return refuse(why, PictureProblem::cut_short, pixels_end, file_size);
    const int64_t y = height_field < 0 ? n : height - 1 - n;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t byte = row[size_t(bits == 8 ? x : x / 2)];
      const uint8_t index = bits == 8 ? byte : uint8_t(x % 2 ? byte & 0x0F : byte >> 4);
      if (index >= colours) return refuse(why, PictureProblem::pixel_index, x, y, index, colours);
      out[x] = index;
    }
    return true;
  };
  if (!rows) {
    // Within the file's size now, so the picture is no larger than the file's rows.
    picture.pixels.assign(size_t(width) * size_t(height), 0);
    for (int64_t n = 0; n < height; ++n) {
      const int64_t y = height_field < 0 ? n : height - 1 - n;
      if (!read_row(n, picture.pixels.data() + size_t(y) * size_t(width))) return false;
    }
    return true;
  }
  // Checked in the file's order (the first bad pixel named is the one a whole read names),
  // then handed on top row first.
  std::vector<uint8_t> indexes(static_cast<size_t>(width));
  for (int64_t n = 0; n < height; ++n)
    if (!read_row(n, indexes.data())) return false;
  if (!rows->begin(picture)) return refuse(why, PictureProblem::unwanted);
  for (int64_t y = 0; y < height; ++y) {
    if (!read_row(height_field < 0 ? y : height - 1 - y, indexes.data())) return false;
    if (!rows->row(int32_t(y), indexes.data())) return refuse(why, PictureProblem::unwanted);
  }
  return true;
}

bool read_indexed_picture(ByteSource& file, IndexedPicture& picture, PictureRefusal& why,
                          const PictureSizeCheck& check, PictureRows* rows) {
  static const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  uint8_t start[8] = {};
  const int64_t size = file.size();
  const size_t have = size_t(std::min<int64_t>(std::max<int64_t>(size, 0), 8));
  if (!file.read(0, start, have)) return refuse(why, PictureProblem::cut_short, 8, size);
  if (have >= 2 && start[0] == 'B' && start[1] == 'M') return read_bmp(file, picture, why, check, rows);
  if (have == 8 && std::memcmp(start, png_signature, 8) == 0) return read_png(file, picture, why, check, rows);
  return refuse(why, PictureProblem::not_a_picture);
}
