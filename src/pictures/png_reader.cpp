// PNG files of a palette read back: the chunks walked with every length and CRC checked, the
// IDAT data inflated by zlib a row at a time and unfiltered against the row above.
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "dos/bytes.h"
#include "pictures/indexed_picture.h"

namespace {

const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t colour_type_palette = 3;
// A chunk's length has 31 bits.
constexpr uint32_t chunk_length_max = 0x7FFFFFFF;

bool refuse(PictureRefusal& why, PictureProblem problem, int64_t a = 0, int64_t b = 0, int64_t c = 0,
            int64_t d = 0) {
  why = PictureRefusal{problem, a, b, c, d, {}};
  return false;
}

bool refuse_chunk(PictureRefusal& why, PictureProblem problem, const uint8_t type[4]) {
  why = PictureRefusal{problem, 0, 0, 0, 0, {}};
  // Chunk types are letters; anything else is shown as '?', so no byte reaches the console.
  for (int i = 0; i < 4; ++i) {
    const char c = char(type[i]);
    why.text += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '?';
  }
  return false;
}

bool is_type(const uint8_t type[4], const char* name) { return std::memcmp(type, name, 4) == 0; }

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

// Where each row goes once it is unfiltered and unpacked, top row first: false (why set) stops.
using RowTaker = std::function<bool(int32_t y, const uint8_t* indexes, PictureRefusal& why)>;

// The rows as they inflate: each one unfiltered against the one above (one byte a pixel unit,
// as for every indexed depth), unpacked and its indexes checked, then handed on.
struct RowInflater {
  const IndexedPicture& picture;
  const RowTaker& take;
  z_stream z{};
  bool started = false, ended = false;
  size_t row_bytes;
  std::vector<uint8_t> row, previous;  // the filter byte, then the row's bytes
  std::vector<uint8_t> indexes;        // the row unpacked, one index a pixel
  size_t filled = 0;
  int32_t rows_done = 0;

  RowInflater(const IndexedPicture& p, size_t bytes, const RowTaker& taker)
      : picture(p), take(taker), row_bytes(bytes), row(bytes + 1), previous(bytes + 1), indexes(size_t(p.width)) {}
  ~RowInflater() {
    if (started) inflateEnd(&z);
  }

  bool complete() const { return rows_done == picture.height; }

  // Feeds compressed bytes; false (why set) when the stream is no deflate stream of the rows.
  // Bytes behind the stream's end are not looked at.
  bool feed(const uint8_t* data, size_t length, PictureRefusal& why) {
    if (!started) {
      if (inflateInit(&z) != Z_OK) return refuse(why, PictureProblem::png_data);
      started = true;
    }
    z.next_in = const_cast<Bytef*>(data);  // zlib's older headers take no const
    z.avail_in = uInt(length);
    while (z.avail_in > 0 && !ended) {
      // Once every row is there, only the stream's end may follow: a byte more is no row.
      uint8_t beyond = 0;
      const bool all_rows = complete();
      z.next_out = all_rows ? &beyond : row.data() + filled;
      z.avail_out = all_rows ? 1 : uInt(row.size() - filled);
      const int result = inflate(&z, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END) return refuse(why, PictureProblem::png_data);
      if (all_rows) {
        if (z.avail_out == 0) return refuse(why, PictureProblem::png_data);
      } else {
        filled = row.size() - z.avail_out;
        if (filled == row.size() && !take_row(why)) return false;
      }
      ended = result == Z_STREAM_END;
    }
    return true;
  }

  bool take_row(PictureRefusal& why) {
    const uint8_t filter = row[0];
    if (filter > 4) return refuse(why, PictureProblem::png_data, filter + 1, rows_done);
    for (size_t i = 1; i <= row_bytes; ++i) {
      const int left = i > 1 ? row[i - 1] : 0, up = previous[i], up_left = i > 1 ? previous[i - 1] : 0;
      switch (filter) {
        case 1: row[i] = uint8_t(row[i] + left); break;
        case 2: row[i] = uint8_t(row[i] + up); break;
        case 3: row[i] = uint8_t(row[i] + (left + up) / 2); break;
        case 4: row[i] = uint8_t(row[i] + paeth(left, up, up_left)); break;
        default: break;
      }
    }
    const size_t colours = picture.colours.size();
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint8_t byte = row[1 + size_t(picture.bits == 8 ? x : x / 2)];
      const uint8_t index = picture.bits == 8 ? byte : uint8_t(x % 2 ? byte & 0x0F : byte >> 4);
      if (index >= colours) return refuse(why, PictureProblem::pixel_index, x, rows_done, index, int64_t(colours));
      indexes[size_t(x)] = index;
    }
    if (!take(rows_done, indexes.data(), why)) return false;
    previous.swap(row);
    filled = 0;
    ++rows_done;
    return true;
  }
};

// Chunks are read in pieces of this size, so that memory does not follow a chunk's length.
constexpr size_t piece_length = 65536;

// The chunk's data from `at`, in pieces, each handed to `use`; false when a read fails.
template <typename Use>
bool read_pieces(ByteSource& file, int64_t at, uint32_t length, std::vector<uint8_t>& piece, Use use) {
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = std::min<uint32_t>(length - done, uint32_t(piece.size()));
    if (!file.read(at + done, piece.data(), n) || !use(piece.data(), n)) return false;
    done += n;
  }
  return true;
}

bool parse_png(ByteSource& file, IndexedPicture& picture, PictureRefusal& why, const PictureSizeCheck& check,
               const RowTaker& take) {
  const int64_t file_size = file.size();
  uint8_t start[8];
  if (file_size < 8 || !file.read(0, start, 8)) return refuse(why, PictureProblem::cut_short, 8, file_size);
  if (std::memcmp(start, signature, 8) != 0) return refuse(why, PictureProblem::not_a_picture);

  bool have_header = false, have_palette = false, seen_data = false, data_ended = false;
  std::unique_ptr<RowInflater> rows;
  std::vector<uint8_t> piece(piece_length);
  // IHDR's and PLTE's data, kept where no longer than 256 colours (a longer one is refused by
  // its length); other chunks are read for their CRC, and IDAT's data then fed to the inflater.
  uint8_t data[768];
  int64_t at = 8;
  for (;;) {
    uint8_t head[8];
    if (at + 12 > file_size || !file.read(at, head, 8)) return refuse(why, PictureProblem::cut_short, at + 12, file_size);
    const uint32_t length = be32(head);
    const uint8_t* type = head + 4;
    if (length > chunk_length_max) return refuse_chunk(why, PictureProblem::png_chunk, type);
    const int64_t end = at + 12 + int64_t(length);
    if (end > file_size) return refuse(why, PictureProblem::cut_short, end, file_size);
    for (int i = 0; i < 4; ++i)
      if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z')))
        return refuse_chunk(why, PictureProblem::png_chunk, type);
    // Within the file's size, so the chunk is there to read; its CRC is checked before any of
    // its data is used.
    const bool kept = (is_type(type, "IHDR") || is_type(type, "PLTE")) && length <= sizeof data;
    uLong crc = crc32(0, type, 4);
    uint8_t crc_bytes[4];
    const bool read_whole = read_pieces(file, at + 8, length, piece, [&](const uint8_t* bytes, uint32_t n) {
      crc = crc32(crc, bytes, uInt(n));
      return true;
    });
    if (!read_whole || !file.read(at + 8 + length, crc_bytes, 4) || (kept && !file.read(at + 8, data, length)))
      return refuse(why, PictureProblem::cut_short, end, file_size);
    if (uint32_t(crc) != be32(crc_bytes)) return refuse_chunk(why, PictureProblem::png_crc, type);
    const int64_t data_at = at + 8;
    at = end;

    const bool is_data = is_type(type, "IDAT");
    if (seen_data && !is_data) data_ended = true;
    if (!have_header && !is_type(type, "IHDR")) return refuse_chunk(why, PictureProblem::png_chunk, type);
    if (is_type(type, "IHDR")) {
      if (have_header || length != 13) return refuse_chunk(why, PictureProblem::png_chunk, type);
      have_header = true;
      const uint32_t width = be32(data), height = be32(data + 4);
      const uint8_t depth = data[8], colour_type = data[9];
      if (colour_type != colour_type_palette) return refuse(why, PictureProblem::truecolour, colour_type, 1);
      if (depth != 8 && depth != 4) return refuse(why, PictureProblem::bit_depth, depth);
      if (data[10] != 0 || data[11] != 0) return refuse_chunk(why, PictureProblem::png_chunk, type);
      if (data[12] == 1) return refuse(why, PictureProblem::png_interlaced);
      if (data[12] != 0) return refuse_chunk(why, PictureProblem::png_chunk, type);
      if (width == 0 || height == 0 || width > uint32_t(picture_max_side) || height > uint32_t(picture_max_side))
        return refuse(why, PictureProblem::size, int64_t(width), int64_t(height));
      picture.width = int32_t(width);
      picture.height = int32_t(height);
      picture.bits = depth;
      if (check && !check(picture)) return refuse(why, PictureProblem::unwanted);
    } else if (is_type(type, "PLTE")) {
      if (have_palette || seen_data || length == 0 || length % 3 != 0)
        return refuse_chunk(why, PictureProblem::png_chunk, type);
      const uint32_t colours = length / 3;
      if (colours > (1u << picture.bits)) return refuse(why, PictureProblem::colour_count, colours, picture.bits);
      have_palette = true;
      picture.colours.resize(colours);
      for (uint32_t i = 0; i < colours; ++i) picture.colours[i] = {data[3 * i], data[3 * i + 1], data[3 * i + 2]};
    } else if (is_data) {
      if (!have_palette) return refuse_chunk(why, PictureProblem::png_chunk, reinterpret_cast<const uint8_t*>("PLTE"));
      if (data_ended) return refuse_chunk(why, PictureProblem::png_chunk, type);
      if (!rows) rows = std::make_unique<RowInflater>(picture, (size_t(picture.width) * picture.bits + 7) / 8, take);
      seen_data = true;
      bool fed = true;
      const bool read_again = read_pieces(file, data_at, length, piece, [&](const uint8_t* bytes, uint32_t n) {
        fed = rows->feed(bytes, n, why);
        return fed;
      });
      if (!fed) return false;
      if (!read_again) return refuse(why, PictureProblem::cut_short, end, file_size);
    } else if (is_type(type, "IEND")) {
      if (length != 0) return refuse_chunk(why, PictureProblem::png_chunk, type);
      break;
    } else if (!(type[0] & 0x20)) {
      // A critical chunk this reader does not know: what it means cannot be left out.
      return refuse_chunk(why, PictureProblem::png_chunk, type);
    }
  }
  if (!have_palette) return refuse_chunk(why, PictureProblem::png_chunk, reinterpret_cast<const uint8_t*>("PLTE"));
  if (!rows) return refuse_chunk(why, PictureProblem::png_chunk, reinterpret_cast<const uint8_t*>("IDAT"));
  if (!rows->complete() || !rows->ended) return refuse(why, PictureProblem::png_data);
  return true;
}

}  // namespace

bool read_png(ByteSource& file, IndexedPicture& picture, PictureRefusal& why, const PictureSizeCheck& check,
              PictureRows* rows) {
  if (!rows) {
    picture.pixels.clear();
    const RowTaker keep = [&](int32_t, const uint8_t* indexes, PictureRefusal&) {
      picture.pixels.insert(picture.pixels.end(), indexes, indexes + picture.width);
      return true;
    };
    return parse_png(file, picture, why, check, keep);
  }
  // The whole file is checked first, its rows inflated and dropped; then read again, each row
  // handed on as it inflates. Between the two reads the file may have changed: a picture that
  // is not the one checked is refused before its first row.
  const RowTaker drop = [](int32_t, const uint8_t*, PictureRefusal&) { return true; };
  if (!parse_png(file, picture, why, check, drop)) return false;
  IndexedPicture again;
  bool begun = false;
  const PictureSizeCheck same_size = [&](const IndexedPicture& p) {
    return p.width == picture.width && p.height == picture.height && p.bits == picture.bits;
  };
  const RowTaker hand_on = [&](int32_t y, const uint8_t* indexes, PictureRefusal& refusal) {
    if (!begun) {
      if (again.colours != picture.colours) return refuse(refusal, PictureProblem::changed);
      begun = true;
      if (!rows->begin(picture)) return refuse(refusal, PictureProblem::unwanted);
    }
    return rows->row(y, indexes) || refuse(refusal, PictureProblem::unwanted);
  };
  if (parse_png(file, again, why, same_size, hand_on)) return true;
  if (why.problem == PictureProblem::unwanted && !begun) why = PictureRefusal{PictureProblem::changed, 0, 0, 0, 0, {}};
  return false;
}
