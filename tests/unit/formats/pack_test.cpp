// The road back: every picture kind and every sheet layout of the dispatch table converted in
// process and packed back (random pictures, with and without --like), the BMP and PNG readers on
// the files other writers make and on hostile ones, and the 15-bit colour rule.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "dos/bytes.h"
#include "pictures/bmp.h"
#include "formats/dispatch_table.h"
#include "pictures/indexed_picture.h"
#include "formats/pack.h"
#include "formats/pictures.h"
#include "pictures/png.h"
#include "formats/sheet_plan.h"
#include "app/batch/batch.h"
#include "session/run.h"
#include "session/diagnostics/run_summary.h"
#include "test_support.h"

namespace {

Bytes random_bytes(std::mt19937& random, size_t n) {
  Bytes b(n);
  for (uint8_t& byte : b) byte = uint8_t(random());
  return b;
}

// Equal bytes, or where they first differ.
::testing::AssertionResult same_bytes(const Bytes& got, const Bytes& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  auto byte = [](const Bytes& b, size_t i) { return i < b.size() ? std::to_string(b[i]) : std::string("none"); };
  return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size() << " are wanted; byte " << at
                                       << " is " << byte(got, at) << ", not " << byte(want, at);
}

// What the converter wrote into `dir`: each BMP file's name and bytes.
std::vector<std::pair<std::string, Bytes>> bmp_files(const ScratchDir& dir) {
  std::vector<std::pair<std::string, Bytes>> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    files.emplace_back(entry.path().filename().string(), dir.read(entry.path().filename().string()));
  std::sort(files.begin(), files.end());
  return files;
}

// Converts the file at `path` into `out`, as a converter run does.
void convert(const std::string& path, const ScratchDir& out) {
  reset_program();
  converter_settings();
  RunContext run;
  std::snprintf(run.out_path, sizeof run.out_path, "%s/", out.path.c_str());
  ConsoleCapture console;
  dispatch_file(run, path.c_str());
}

// Each 15-bit entry with its bit 15 cleared: what the converter reads of it.
Bytes without_bit15(Bytes entries) {
  for (size_t i = 0; i < entries.size(); i += 2) entries[i] &= 0x7F;
  return entries;
}

// A file name of the row's kind: a prefix row's name is given more characters behind it.
std::string file_name(const DispatchRow& row) {
  if (row.kind == HandlerKind::dgt) return "PIC.DGT";
  if (row.kind == HandlerKind::spp) return "PIC.SPP";
  std::string name = row.name;
  if (row.prefix > 0) name += "7";
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  return name + ".SPR";
}

struct Diagnostics {
  std::string text;
  Diagnostics() { console_capture_diagnostics(&text); }
  ~Diagnostics() { console_capture_diagnostics(nullptr); }
};

// Packs, with the diagnostics flushed into `said`.
bool pack(bool sheet, const std::string& from, const std::string& dir_or_unused, const std::string& out,
          const PackOptions& options, std::string& said) {
  reset_program();
  Diagnostics diagnostics;
  const bool done = sheet ? pack_sheet(from.c_str(), dir_or_unused.c_str(), out.c_str(), options)
                          : pack_picture(from.c_str(), out.c_str(), options);
  diagnose_run_end(false, false);
  said = diagnostics.text;
  return done;
}

}  // namespace

// Every row of the dispatch table, three times: a random file of its kind (palette bit 15 and the bytes no
// layout reads random too) converted and packed back gives the bytes the format defines, and
// with --like the whole original, its palette files included; the packed file converts to the
// same BMP files.
TEST(PackRoundTrip, EveryKindAndLayout) {
  std::mt19937 random(27);
  for (int r = 0; r < dispatch_rows * 3; ++r) {
    const DispatchRow& row = dispatch_table[r % dispatch_rows];
    for (const bool like : {false, true}) {
      const std::string name = file_name(row);
      SCOPED_TRACE(name + (like ? " --like" : ""));
      ScratchDir source, bmps, packed, again;
      const std::string path = source.file(name);
      const bool sheet = row.kind != HandlerKind::dgt && row.kind != HandlerKind::spp;
      const SheetPlan plan = sheet_plan(row);
      const Bytes tail = random_bytes(random, 1 + random() % 300);
      Bytes original, expected;
      std::vector<std::pair<std::string, Bytes>> palettes;  // name behind the directory, bytes
      if (row.kind == HandlerKind::dgt) {
        const int width = 1 + int(random() % 90), height = int(random() % 40);
        original = {'P', 'P', uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 8), uint8_t(height)};
        const Bytes body = random_bytes(random, 512 + size_t(width * height));
        original.insert(original.end(), body.begin(), body.end());
        expected = original;
        const Bytes palette = without_bit15(Bytes(original.begin() + 6, original.begin() + 518));
        std::copy(palette.begin(), palette.end(), expected.begin() + 6);
      } else if (row.kind == HandlerKind::spp) {
        original = random_bytes(random, 512 + 192 * 128);
        expected = original;
        const Bytes palette = without_bit15(Bytes(original.begin(), original.begin() + 512));
        std::copy(palette.begin(), palette.end(), expected.begin());
      } else {
        original = random_bytes(random, size_t(plan.bytes_read));
        expected.assign(original.size(), 0);
        for (const SheetFrame& frame : plan.frames)
          std::copy(original.begin() + frame.offset, original.begin() + frame.offset + frame.bytes(),
                    expected.begin() + frame.offset);
        for (int p = 0; p < plan.palettes; ++p) {
          RunContext names;
          name_plan_palette(names, plan, path.c_str(), p);
          const std::string pal = std::filesystem::path(names.pal_path).filename().string();
          Bytes bytes = random_bytes(random, size_t(plan.palette_entries) * 2 + (like ? 40 : 0));
          source.write(pal, bytes);
          palettes.emplace_back(pal, bytes);
        }
      }
      original.insert(original.end(), tail.begin(), tail.end());
      source.write(name, original);
      convert(path, bmps);
      const auto written = bmp_files(bmps);
      ASSERT_EQ(written.size(), sheet ? plan.frames.size() : 1u);

      const std::string out = packed.file(name);
      PackOptions options;
      options.like = like ? path.c_str() : nullptr;
      std::string said;
      const std::string from = sheet ? path : bmps.file(written[0].first);
      ASSERT_TRUE(pack(sheet, from, bmps.path.string(), out, options, said)) << said;
      EXPECT_TRUE(same_bytes(packed.read(name), like ? original : expected));
      for (const auto& [pal, bytes] : palettes) {
        SCOPED_TRACE(pal);
        const size_t entries = size_t(plan.palette_entries) * 2;
        EXPECT_TRUE(same_bytes(packed.read(pal), like ? bytes : without_bit15(Bytes(bytes.begin(), bytes.begin() + long(entries)))));
      }
      convert(out, again);
      const auto rewritten = bmp_files(again);
      ASSERT_EQ(rewritten.size(), written.size());
      for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(rewritten[i].first, written[i].first);
        EXPECT_TRUE(same_bytes(rewritten[i].second, written[i].second)) << written[i].first;
      }
    }
  }
}

// Frames that did not change pack back over the sheet they came from without touching its
// palette file, and a changed colour writes the palette file with the rest of it kept.
TEST(PackRoundTrip, PaletteFileWrittenOnlyWhenItChanged) {
  ScratchDir game, frames;
  Bytes sheet = pattern(43776), palette = pattern(600, 3);
  for (size_t i = 0; i < 512; i += 2) palette[i] &= 0x7F;
  game.write("SATCHH2.SPR", sheet);
  game.write("SATCHH0.PAL", palette);
  convert(game.file("SATCHH2.SPR"), frames);
  std::string said;
  ASSERT_TRUE(pack(true, game.file("SATCHH2.SPR"), frames.path.string(), game.file("SATCHH2.SPR"), {}, said)) << said;
  EXPECT_NE(said.find("holds these colours already"), std::string::npos) << said;
  EXPECT_TRUE(same_bytes(game.read("SATCHH0.PAL"), palette));
  EXPECT_TRUE(same_bytes(game.read("SATCHH2.SPR"), sheet));

  // Colour 1 of every frame becomes (255, 0, 0): entry 0x001F.
  for (const auto& [bmp, bytes] : bmp_files(frames)) {
    Bytes changed = bytes;
    changed[54 + 4] = 0;
    changed[54 + 5] = 0;
    changed[54 + 6] = 255;
    frames.write(bmp, changed);
  }
  ASSERT_TRUE(pack(true, game.file("SATCHH2.SPR"), frames.path.string(), game.file("SATCHH2.SPR"), {}, said)) << said;
  Bytes want = palette;
  want[2] = 0x00;
  want[3] = 0x1F;
  EXPECT_TRUE(same_bytes(game.read("SATCHH0.PAL"), want));  // the 88 bytes behind the entries kept
  EXPECT_TRUE(same_bytes(game.read("SATCHH2.SPR"), sheet));
}

// ---- The readers

namespace {

struct MemorySink final : BmpSink {
  Bytes bytes;
  bool write(const void* data, size_t length) override {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + length);
    return true;
  }
};

void put16(Bytes& b, size_t at, uint32_t v) { put_le16(&b[at], uint16_t(v)); }
void put32(Bytes& b, size_t at, uint32_t v) { put_le32(&b[at], v); }

// A BMP file as other writers make them: any info header size, top-down or bottom-up, a table
// of `colours` entries (entry i = (i, 2i, 3i)), rows padded to 4 bytes.
struct BmpFields {
  int32_t width = 5, height = 3;
  int bits = 8;
  uint32_t colours = 4;
  uint32_t info_size = 40;
  bool top_down = false;
  uint32_t colours_used = 4;  // the field; 0 means 2^bits
};

Bytes make_bmp(const BmpFields& fields, const Bytes& pixels) {
  const uint32_t row = uint32_t((fields.width * fields.bits + 31) / 32 * 4);
  const uint32_t offset = 14 + fields.info_size + 4 * fields.colours;
  Bytes b(offset + row * uint32_t(fields.height), 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, uint32_t(b.size()));
  put32(b, 10, offset);
  put32(b, 14, fields.info_size);
  put32(b, 18, uint32_t(fields.width));
  put32(b, 22, uint32_t(fields.top_down ? -fields.height : fields.height));
  put16(b, 26, 1);
  put16(b, 28, uint32_t(fields.bits));
  put32(b, 34, row * uint32_t(fields.height));
  put32(b, 46, fields.colours_used);
  for (uint32_t i = 0; i < fields.colours; ++i) {
    b[14 + fields.info_size + 4 * i] = uint8_t(3 * i);
    b[14 + fields.info_size + 4 * i + 1] = uint8_t(2 * i);
    b[14 + fields.info_size + 4 * i + 2] = uint8_t(i);
  }
  for (int32_t y = 0; y < fields.height; ++y) {
    const int32_t n = fields.top_down ? y : fields.height - 1 - y;
    for (int32_t x = 0; x < fields.width; ++x) {
      const uint8_t p = pixels[size_t(y * fields.width + x)];
      uint8_t& byte = b[offset + uint32_t(n) * row + uint32_t(fields.bits == 8 ? x : x / 2)];
      byte = fields.bits == 8 ? p : uint8_t(byte | (x % 2 ? p : p << 4));
    }
  }
  return b;
}

uint32_t crc_of(const Bytes& b, size_t from, size_t length) {
  return uint32_t(crc32(0, b.data() + from, uInt(length)));
}

void put_be32(Bytes& b, uint32_t v) {
  b.resize(b.size() + 4);
  ::put_be32(&b[b.size() - 4], v);
}

void add_chunk(Bytes& png, const char* type, const Bytes& data) {
  put_be32(png, uint32_t(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put_be32(png, crc_of(png, start, png.size() - start));
}

// A PNG of a palette as other encoders make them: each row filtered with the filter type
// `filters` gives it (the last one given for the rows behind), its IDAT split in `idats` chunks,
// a tRNS chunk, and `extra` zero bytes inflating behind the rows.
Bytes make_png(int32_t width, int32_t height, int bits, int colours, const Bytes& pixels,
               const std::vector<int>& filters, int idats = 1, const Bytes& plte = {}, size_t extra = 0) {
  const size_t row_bytes = size_t((width * bits + 7) / 8);
  Bytes raw, previous(row_bytes, 0);
  for (int32_t y = 0; y < height; ++y) {
    Bytes row(row_bytes, 0);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t p = pixels[size_t(y * width + x)];
      uint8_t& byte = row[size_t(bits == 8 ? x : x / 2)];
      byte = bits == 8 ? p : uint8_t(byte | (x % 2 ? p : p << 4));
    }
    const int f = filters[std::min(size_t(y), filters.size() - 1)];
    raw.push_back(uint8_t(f));
    for (size_t i = 0; i < row_bytes; ++i) {
      const int a = i ? row[i - 1] : 0, up = previous[i], c = i ? previous[i - 1] : 0;
      int predicted = 0;
      if (f == 1) predicted = a;
      if (f == 2) predicted = up;
      if (f == 3) predicted = (a + up) / 2;
      if (f == 4) {
        const int p = a + up - c, pa = std::abs(p - a), pb = std::abs(p - up), pc = std::abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
      }
      raw.push_back(uint8_t(row[i] - predicted));
    }
    previous = row;
  }
  raw.resize(raw.size() + extra, 0);
  uLongf length = compressBound(uLong(raw.size()));
  Bytes deflated(length);
  compress(deflated.data(), &length, raw.data(), uLong(raw.size()));
  deflated.resize(length);
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put_be32(header, uint32_t(width));
  put_be32(header, uint32_t(height));
  header.insert(header.end(), {uint8_t(bits), 3, 0, 0, 0});
  add_chunk(png, "IHDR", header);
  Bytes palette = plte;
  for (int i = 0; plte.empty() && i < colours; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
  add_chunk(png, "PLTE", palette);
  add_chunk(png, "tRNS", {0});
  const size_t piece = deflated.size() / size_t(idats) + 1;
  for (size_t at = 0; at < deflated.size(); at += piece)
    add_chunk(png, "IDAT", Bytes(deflated.begin() + long(at), deflated.begin() + long(std::min(deflated.size(), at + piece))));
  add_chunk(png, "IEND", {});
  return png;
}

// The same with every row filtered with `filter`, or (5) the filter type cycling 0 to 4.
Bytes make_png(int32_t width, int32_t height, int bits, int colours, const Bytes& pixels, int filter,
               int idats = 1, const Bytes& plte = {}, size_t extra = 0) {
  std::vector<int> filters;
  for (int32_t y = 0; y < std::max(height, 1); ++y) filters.push_back(filter == 5 ? y % 5 : filter);
  return make_png(width, height, bits, colours, pixels, filters, idats, plte, extra);
}

// A PNG file's chunks (type and data), and a file made of such chunks again, each CRC right.
using Chunks = std::vector<std::pair<std::string, Bytes>>;
Chunks chunks_of(const Bytes& png) {
  Chunks out;
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length = size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
    out.push_back({std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8),
                   Bytes(png.begin() + long(at) + 8, png.begin() + long(at + 8 + length))});
    at += 12 + length;
  }
  return out;
}
Bytes png_of(const Chunks& chunks) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const auto& [type, data] : chunks) add_chunk(png, type.c_str(), data);
  return png;
}
// The PNG with a chunk put in before the chunk at `before`.
Bytes with_chunk(const Bytes& png, size_t before, const char* type, const Bytes& data) {
  Chunks chunks = chunks_of(png);
  chunks.insert(chunks.begin() + long(before), {type, data});
  return png_of(chunks);
}

Bytes indexes(int32_t width, int32_t height, int colours, int seed = 0) {
  Bytes p(size_t(width * height));
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i * 7 + size_t(seed) + i / 5) % size_t(colours));
  return p;
}

bool read(const Bytes& file, IndexedPicture& picture, PictureRefusal& why) {
  MemorySource source(file.data(), file.size());
  return read_indexed_picture(source, picture, why);
}

}  // namespace

TEST(PictureReader, ReadsWhatWritersMake) {
  struct Case {
    const char* what;
    Bytes file;
    int32_t width, height;
    int bits, colours;
    Bytes pixels;
  };
  const Bytes p8 = indexes(5, 3, 4), p4 = indexes(7, 4, 16), big = indexes(33, 9, 200, 3);
  BmpFields v5;
  v5.info_size = 124;
  v5.top_down = true;
  BmpFields four;
  four.width = 7;
  four.height = 4;
  four.bits = 4;
  four.colours = 16;
  four.colours_used = 0;
  BmpFields v4 = four;
  v4.info_size = 108;
  v4.colours = 3;
  v4.colours_used = 3;
  const Bytes p4_of_3 = indexes(7, 4, 3);
  BmpFields every = v5;  // a table as long as 8 bits have, counted in the header
  every.colours = every.colours_used = 256;
  const Bytes p256 = indexes(33, 9, 256, 1);
  every.width = 33, every.height = 9;
  MemorySink ours;
  uint8_t table[256][4] = {};
  for (int i = 0; i < 256; ++i) table[i][2] = uint8_t(i);
  write_bmp(ours, 33, 9, 256, table, [&](int32_t y, uint8_t* row) { std::memcpy(row, big.data() + y * 33, 33); });
  const Case cases[] = {
      {"bottom-up, 40-byte header", make_bmp(BmpFields{}, p8), 5, 3, 8, 4, p8},
      {"top-down, V5 header", make_bmp(v5, p8), 5, 3, 8, 4, p8},
      {"4-bit, odd width, table of 2^bits", make_bmp(four, p4), 7, 4, 4, 16, p4},
      {"4-bit, V4 header, 3 colours", make_bmp(v4, p4_of_3), 7, 4, 4, 3, p4_of_3},
      {"8-bit, 256 colours counted", make_bmp(every, p256), 33, 9, 8, 256, p256},
      {"the converter's own BMP", ours.bytes, 33, 9, 8, 256, big},
      {"PNG 8-bit, every filter", make_png(33, 9, 8, 200, big, 5, 3), 33, 9, 8, 200, big},
      {"PNG 8-bit, paeth", make_png(33, 9, 8, 200, big, 4), 33, 9, 8, 200, big},
      {"PNG 4-bit, odd width", make_png(7, 4, 4, 16, p4, 5), 7, 4, 4, 16, p4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IndexedPicture picture;
    PictureRefusal why;
    ASSERT_TRUE(read(c.file, picture, why)) << int(why.problem) << " " << why.a << " " << why.b;
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(picture.bits, c.bits);
    ASSERT_EQ(picture.colours.size(), size_t(c.colours));
    EXPECT_EQ(picture.pixels, c.pixels);
    const bool red_only = c.file == ours.bytes;  // the table given to the converter's writer
    for (int i = 0; i < c.colours; ++i) {
      const std::array<uint8_t, 3> want = red_only ? std::array<uint8_t, 3>{uint8_t(i), 0, 0}
                                                   : std::array<uint8_t, 3>{uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)};
      EXPECT_EQ(picture.colours[size_t(i)], want) << i;
    }
  }
}

TEST(PictureReader, RefusesWhatItCannotRead) {
  const Bytes p8 = indexes(5, 3, 4);
  const Bytes good = make_bmp(BmpFields{}, p8);
  auto with = [&](size_t at, uint32_t v, int bytes = 4) {
    Bytes b = good;
    if (bytes == 2) put16(b, at, v);
    else put32(b, at, v);
    return b;
  };
  const Bytes png = make_png(5, 3, 8, 4, p8, 0);
  auto png_with = [&](size_t at, uint8_t v) {
    Bytes b = png;
    b[at] = v;
    return b;
  };
  // IHDR's data begins at byte 16; its CRC at 29.
  auto ihdr_with = [&](size_t at, uint8_t v) {
    Bytes b = png_with(16 + at, v);
    const uint32_t crc = crc_of(b, 12, 17);
    for (int i = 0; i < 4; ++i) b[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    return b;
  };
  Bytes ten_colours = good;  // index 9 in a table of 4
  ten_colours[good.size() - 4] = 9;
  Bytes no_iend(png.begin(), png.end() - 12);
  Bytes garbage_idat = png;
  {
    // The first IDAT's deflate stream made garbage, its CRC made right.
    const size_t idat = 8 + 25 + 12 + 12 + 13;  // behind IHDR, PLTE (12 bytes of colours) and tRNS
    ASSERT_EQ(std::memcmp(garbage_idat.data() + idat + 4, "IDAT", 4), 0);
    const uint32_t length = uint32_t(garbage_idat[idat] << 24 | garbage_idat[idat + 1] << 16 |
                                     garbage_idat[idat + 2] << 8 | garbage_idat[idat + 3]);
    for (uint32_t i = 0; i < length; ++i) garbage_idat[idat + 8 + i] = uint8_t(0xFF - i);
    const uint32_t crc = crc_of(garbage_idat, idat + 4, length + 4);
    for (int i = 0; i < 4; ++i) garbage_idat[idat + 8 + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
  }
  // IHDR's width set whole.
  auto png_wide = [&](uint32_t width) {
    Chunks chunks = chunks_of(png);
    for (int i = 0; i < 4; ++i) chunks[0].second[size_t(i)] = uint8_t(width >> (24 - 8 * i));
    return png_of(chunks);
  };
  // The deflate stream without the last byte of its Adler-32: the rows whole, the stream unended.
  Chunks unended = chunks_of(png);
  unended[3].second.pop_back();
  Bytes p8_past = p8;  // index 4 in a palette of 4
  p8_past[7] = 4;
  struct Case {
    const char* what;
    Bytes file;
    PictureProblem problem;
  };
  const Case cases[] = {
      {"PNG filter type 5", make_png(5, 3, 8, 4, p8, std::vector<int>{0, 5}), PictureProblem::png_data},
      {"PNG index one past its palette", make_png(5, 3, 8, 4, p8_past, 0), PictureProblem::pixel_index},
      {"PNG 32768 wide", png_wide(32768), PictureProblem::size},
      {"PNG 32767 wide, its rows missing", png_wide(32767), PictureProblem::png_data},
      {"PNG 4-bit of 17 colours", make_png(5, 3, 4, 17, p8, 0), PictureProblem::colour_count},
      {"PNG IDAT chunks with another between", with_chunk(make_png(5, 3, 8, 4, p8, 0, 2), 4, "tEXt", {'a'}),
       PictureProblem::png_chunk},
      {"PNG deflate stream unended", png_of(unended), PictureProblem::png_data},
      {"PNG unknown critical chunk", with_chunk(png, 3, "ZzZZ", {1}), PictureProblem::png_chunk},
      {"empty", {}, PictureProblem::not_a_picture},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, PictureProblem::not_a_picture},
      {"BM and nothing", Bytes{'B', 'M'}, PictureProblem::cut_short},
      {"cut inside the info header", Bytes(good.begin(), good.begin() + 30), PictureProblem::cut_short},
      {"cut inside the pixels", Bytes(good.begin(), good.end() - 1), PictureProblem::cut_short},
      {"file size promises more", with(2, uint32_t(good.size() + 1)), PictureProblem::cut_short},
      {"image size promises more", with(34, 100000), PictureProblem::cut_short},
      {"OS/2 header", with(14, 12), PictureProblem::header_size},
      {"header size 2^32-1", with(14, 0xFFFFFFFF), PictureProblem::header_size},
      {"RLE8", with(30, 1), PictureProblem::compressed},
      {"RLE4", with(30, 2), PictureProblem::compressed},
      {"24 bits", with(28, 24, 2), PictureProblem::truecolour},
      {"1 bit", with(28, 1, 2), PictureProblem::bit_depth},
      {"two planes", with(26, 2, 2), PictureProblem::planes},
      {"negative width", with(18, 0xFFFFFFFB), PictureProblem::size},
      {"width 32768", with(18, 32768), PictureProblem::size},
      {"height -2^31", with(22, 0x80000000), PictureProblem::size},
      {"huge height, tiny file", with(22, 32767), PictureProblem::cut_short},
      {"257 colours", with(46, 257), PictureProblem::colour_count},
      {"pixels inside the table", with(10, 60), PictureProblem::pixel_offset},
      {"pixels beyond the file", with(10, 0x7FFFFFF0), PictureProblem::cut_short},
      {"index beyond the table", ten_colours, PictureProblem::pixel_index},
      {"PNG cut short", Bytes(png.begin(), png.begin() + 20), PictureProblem::cut_short},
      {"PNG without IEND", no_iend, PictureProblem::cut_short},
      {"PNG CRC wrong", png_with(30, uint8_t(png[30] ^ 1)), PictureProblem::png_crc},
      {"PNG truecolour", ihdr_with(9, 2), PictureProblem::truecolour},
      {"PNG 2 bits", ihdr_with(8, 2), PictureProblem::bit_depth},
      {"PNG interlaced", ihdr_with(12, 1), PictureProblem::png_interlaced},
      {"PNG width 0", ihdr_with(3, 0), PictureProblem::size},
      {"PNG 40000 rows", ihdr_with(6, 0x9C), PictureProblem::size},
      {"PNG rows missing", ihdr_with(7, 9), PictureProblem::png_data},
      {"PNG data a row beyond its rows", ihdr_with(7, 2), PictureProblem::png_data},
      {"PNG data a byte beyond its rows", make_png(5, 3, 8, 4, p8, 0, 1, {}, 1), PictureProblem::png_data},
      {"PNG deflate garbage", garbage_idat, PictureProblem::png_data},
      {"PNG chunk length 2^31", png_with(8, 0x80), PictureProblem::png_chunk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IndexedPicture picture;
    PictureRefusal why;
    EXPECT_FALSE(read(c.file, picture, why));
    EXPECT_EQ(int(why.problem), int(c.problem)) << why.a << " " << why.b;
  }
}

// A picture of the wrong size is refused before a pixel is read: the check sees the size first.
TEST(PictureReader, SizeCheckComesBeforeThePixels) {
  const Bytes p8 = indexes(5, 3, 4);
  for (const Bytes& file : {make_bmp(BmpFields{}, p8), make_png(5, 3, 8, 4, p8, 0)}) {
    IndexedPicture picture;
    PictureRefusal why;
    MemorySource source(file.data(), file.size());
    int asked = 0;
    EXPECT_FALSE(read_indexed_picture(source, picture, why, [&](const IndexedPicture& p) {
      ++asked;
      EXPECT_EQ(p.width, 5);
      EXPECT_EQ(p.height, 3);
      return false;
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(why.problem, PictureProblem::unwanted);
    EXPECT_TRUE(picture.pixels.empty());
  }
}

namespace {

// What a reader hands on: "begin WxH/bits/colours" once, then the rows.
struct RowLog final : PictureRows {
  std::vector<std::string> begins;
  std::vector<int32_t> ys;
  Bytes pixels;
  int32_t width = 0;
  bool begin(const IndexedPicture& p) override {
    begins.push_back(std::to_string(p.width) + "x" + std::to_string(p.height) + "/" + std::to_string(p.bits) + "/" +
                     std::to_string(p.colours.size()) + (p.pixels.empty() ? "" : " with pixels"));
    width = p.width;
    return true;
  }
  bool row(int32_t y, const uint8_t* indexes) override {
    ys.push_back(y);
    pixels.insert(pixels.end(), indexes, indexes + width);
    return true;
  }
};

bool read_rows(ByteSource& source, IndexedPicture& picture, PictureRefusal& why, RowLog& log) {
  return read_indexed_picture(source, picture, why, nullptr, &log);
}

std::string refusal(const PictureRefusal& why) {
  return std::to_string(int(why.problem)) + " " + std::to_string(why.a) + " " + std::to_string(why.b) + " " +
         std::to_string(why.c) + " " + std::to_string(why.d) + " " + why.text;
}

}  // namespace

// Handed on, the rows are the ones a whole read keeps, top row first, after one begin with the
// picture's size and colours; no pixel is kept.
TEST(PictureReader, RowsHandedOnAreTheRowsKept) {
  const Bytes p8 = indexes(33, 9, 200, 3), p4 = indexes(7, 6, 16, 1);
  BmpFields bottom_up;
  bottom_up.width = 33;
  bottom_up.height = 9;
  bottom_up.colours = bottom_up.colours_used = 200;
  BmpFields top_down_4 = bottom_up;
  top_down_4.width = 7;
  top_down_4.height = 6;
  top_down_4.bits = 4;
  top_down_4.colours = top_down_4.colours_used = 16;
  top_down_4.top_down = true;
  BmpFields no_rows = bottom_up;
  no_rows.height = 0;
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"PNG 8-bit, every filter, 3 IDATs", make_png(33, 9, 8, 200, p8, 5, 3)},
      {"PNG 4-bit, every filter, odd width", make_png(7, 6, 4, 16, p4, 5, 2)},
      {"PNG 8-bit, one row", make_png(33, 1, 8, 200, p8, 4)},
      {"BMP bottom-up", make_bmp(bottom_up, p8)},
      {"BMP 4-bit top-down", make_bmp(top_down_4, p4)},
      {"BMP without rows", make_bmp(no_rows, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IndexedPicture kept, handed;
    PictureRefusal why;
    ASSERT_TRUE(read(c.file, kept, why)) << refusal(why);
    MemorySource source(c.file.data(), c.file.size());
    RowLog log;
    ASSERT_TRUE(read_rows(source, handed, why, log)) << refusal(why);
    EXPECT_EQ(log.begins, std::vector<std::string>{std::to_string(kept.width) + "x" + std::to_string(kept.height) +
                                                   "/" + std::to_string(kept.bits) + "/" +
                                                   std::to_string(kept.colours.size())});
    std::vector<int32_t> top_first;
    for (int32_t y = 0; y < kept.height; ++y) top_first.push_back(y);
    EXPECT_EQ(log.ys, top_first);
    EXPECT_EQ(log.pixels, kept.pixels);
    EXPECT_TRUE(handed.pixels.empty());
    EXPECT_EQ(handed.colours, kept.colours);
  }
}

// A file refused for what lies at its end hands on no row, nor begins: it is checked whole
// first, and refused as a whole read refuses it (the same first bad pixel named).
TEST(PictureReader, NoRowIsHandedOnFromARefusedFile) {
  Bytes p8 = indexes(33, 9, 200, 3);
  p8.back() = 250;  // the last row's last pixel, beyond a table of 200
  const Bytes bad_last_row = make_png(33, 9, 8, 200, p8, 5, 3);
  Bytes bad_last_crc = make_png(33, 9, 8, 200, indexes(33, 9, 200, 3), 5, 3);
  bad_last_crc[bad_last_crc.size() - 13] ^= 1;  // the last IDAT's CRC, just before IEND
  Bytes rows_missing = make_png(33, 9, 8, 200, indexes(33, 9, 200, 3), 5, 3);
  rows_missing[16 + 7] = 10;  // IHDR's height: 10 rows where the data holds 9
  const uint32_t crc = crc_of(rows_missing, 12, 17);
  for (int i = 0; i < 4; ++i) rows_missing[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
  // Bottom-up: the top row is the file's last, the bottom row its first.
  BmpFields fields;
  fields.width = 33;
  fields.height = 9;
  fields.colours = fields.colours_used = 200;
  Bytes p = indexes(33, 9, 200, 3);
  p[5] = 230;
  p[p.size() - 3] = 240;
  const Bytes bad_bmp = make_bmp(fields, p);
  const struct {
    const char* what;
    Bytes file;
    PictureProblem problem;
  } cases[] = {
      {"PNG, an index beyond the table in the last row", bad_last_row, PictureProblem::pixel_index},
      {"PNG, the last IDAT's CRC wrong", bad_last_crc, PictureProblem::png_crc},
      {"PNG, a row fewer than IHDR says", rows_missing, PictureProblem::png_data},
      {"BMP, indexes beyond the table in the top and bottom rows", bad_bmp, PictureProblem::pixel_index},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IndexedPicture kept, handed;
    PictureRefusal whole, why;
    EXPECT_FALSE(read(c.file, kept, whole));
    MemorySource source(c.file.data(), c.file.size());
    RowLog log;
    EXPECT_FALSE(read_rows(source, handed, why, log));
    EXPECT_EQ(why.problem, c.problem) << refusal(why);
    EXPECT_EQ(refusal(why), refusal(whole));
    EXPECT_TRUE(log.begins.empty());
    EXPECT_TRUE(log.ys.empty());
  }
}

namespace {

// A PNG file that is `first` when checked and `then` when read again: it changes at the third
// look at its size (the sniff of its kind, the check, the second read).
struct ChangingSource final : ByteSource {
  const Bytes& first;
  const Bytes& then;
  mutable int looks = 0;
  ChangingSource(const Bytes& a, const Bytes& b) : first(a), then(b) {}
  const Bytes& now() const { return looks >= 3 ? then : first; }
  uint64_t size() const override {
    ++looks;
    return now().size();
  }
  size_t read_at(uint64_t offset, void* bytes, size_t count) const override {
    MemorySource source(now().data(), now().size());
    return source.read_at(offset, bytes, count);
  }
};

}  // namespace

// Between its check and its second read, the file may change: another picture is refused
// before a row goes out, whose size or colours would not be the ones begun with; one whose
// rows changed is read again as it is now.
TEST(PictureReader, AFileChangedBetweenItsReadsIsRefused) {
  const Bytes p8 = indexes(33, 9, 200, 3);
  const Bytes picture = make_png(33, 9, 8, 200, p8, 5, 3);
  Bytes bad_pixel = p8;
  bad_pixel[40] = 201;
  Bytes other_palette(600);
  for (size_t i = 0; i < other_palette.size(); ++i) other_palette[i] = uint8_t(i / 3);
  const struct {
    const char* what;
    Bytes then;
    PictureProblem problem;
    size_t begins, rows;
  } cases[] = {
      {"wider", make_png(34, 9, 8, 200, indexes(34, 9, 200, 3), 5, 3), PictureProblem::changed, 0, 0},
      {"fewer rows", make_png(33, 8, 8, 200, p8, 5, 3), PictureProblem::changed, 0, 0},
      {"other colours", make_png(33, 9, 8, 200, p8, 5, 3, other_palette), PictureProblem::changed, 0, 0},
      {"fewer colours", make_png(33, 9, 8, 199, indexes(33, 9, 199, 3), 5, 3), PictureProblem::changed, 0, 0},
      {"a pixel beyond the table", make_png(33, 9, 8, 200, bad_pixel, 5, 3), PictureProblem::pixel_index, 1, 1},
      {"the same", picture, PictureProblem::unwanted, 1, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChangingSource source(picture, c.then);
    IndexedPicture handed;
    PictureRefusal why;
    RowLog log;
    const bool read = read_rows(source, handed, why, log);
    EXPECT_EQ(read, c.rows == 9) << refusal(why);
    if (!read) {
      EXPECT_EQ(why.problem, c.problem) << refusal(why);
    }
    EXPECT_EQ(log.begins.size(), c.begins);
    EXPECT_EQ(log.ys.size(), c.rows);
    EXPECT_EQ(source.looks, 3);
  }
  // The same size and colours in 4 bits where there were 8: no row of it goes out either.
  const Bytes p16 = indexes(33, 9, 16, 3);
  const Bytes eight = make_png(33, 9, 8, 16, p16, 5, 3), four = make_png(33, 9, 4, 16, p16, 5, 3);
  ChangingSource source(eight, four);
  IndexedPicture handed;
  PictureRefusal why;
  RowLog log;
  EXPECT_FALSE(read_rows(source, handed, why, log));
  EXPECT_EQ(why.problem, PictureProblem::changed) << refusal(why);
  EXPECT_TRUE(log.begins.empty());
}

// ---- Packs of pictures read row by row

namespace {

// The 8 bits the converter writes for a 5-bit level.
uint8_t level_value(int level) { return uint8_t(level * 255 / 31); }

// A table of `colours` 15-bit colours, as PLTE bytes and as the entries a pack writes.
struct FifteenBit {
  Bytes plte, entries = Bytes(512, 0);
  explicit FifteenBit(int colours) {
    for (int i = 0; i < colours; ++i) {
      const int red = i % 32, green = (i * 7) % 32, blue = (i * 3 + 5) % 32;
      plte.insert(plte.end(), {level_value(red), level_value(green), level_value(blue)});
      const uint16_t entry = uint16_t(blue << 10 | green << 5 | red);
      entries[2 * size_t(i)] = uint8_t(entry >> 8);
      entries[2 * size_t(i) + 1] = uint8_t(entry);
    }
  }
};

}  // namespace

// A PNG of several rows, each filter type among them, packs to the header, entries and pixels
// of the DGT or SPP file, and a 4-bit frame to its place in the 16-colour sheet.
TEST(PackRows, PngPicturesPackToTheirPixels) {
  ScratchDir dir;
  const FifteenBit colours(200);
  struct Case {
    const char* out;
    int32_t width, height;
  };
  for (const Case& c : {Case{"A.DGT", 33, 9}, Case{"A.DGT", 640, 400}, Case{"A.SPP", 192, 128}}) {
    SCOPED_TRACE(testing::Message() << c.out << " " << c.width << "x" << c.height);
    const Bytes pixels = indexes(c.width, c.height, 200, 5);
    dir.write("A.png", make_png(c.width, c.height, 8, 200, pixels, 5, 4, colours.plte));
    std::string said;
    ASSERT_TRUE(pack(false, dir.file("A.png"), "", dir.file(c.out), {}, said)) << said;
    Bytes want;
    if (std::string(c.out) == "A.DGT")
      want = {'P', 'P', uint8_t(c.width >> 8), uint8_t(c.width), uint8_t(c.height >> 8), uint8_t(c.height)};
    want.insert(want.end(), colours.entries.begin(), colours.entries.end());
    want.insert(want.end(), pixels.begin(), pixels.end());
    EXPECT_TRUE(same_bytes(dir.read(c.out), want));
  }

  const DispatchRow* ttr_w = nullptr;
  for (int r = 0; r < dispatch_rows; ++r)
    if (dispatch_table[r].kind == HandlerKind::ttr_w) ttr_w = &dispatch_table[r];
  ASSERT_NE(ttr_w, nullptr);
  const SheetPlan plan = sheet_plan(*ttr_w);
  ASSERT_EQ(plan.frames.size(), 1u);
  const SheetFrame& frame = plan.frames[0];
  ScratchDir frames;
  const FifteenBit sixteen(16);
  const Bytes pixels = indexes(frame.width, frame.height, 16, 2);
  frames.write("TTR_W.png", make_png(frame.width, frame.height, 4, 16, pixels, 5, 2, sixteen.plte));
  std::string said;
  ASSERT_TRUE(pack(true, dir.file("TTR_W.SPR"), frames.path.string(), dir.file("TTR_W.SPR"), {}, said)) << said;
  Bytes want(size_t(plan.bytes_read), 0);
  for (size_t i = 0; i + 1 < pixels.size(); i += 2)
    want[size_t(frame.offset) + i / 2] = uint8_t(pixels[i] << 4 | pixels[i + 1]);
  EXPECT_TRUE(same_bytes(dir.read("TTR_W.SPR"), want));
  RunContext names;
  name_plan_palette(names, plan, dir.file("TTR_W.SPR").c_str(), 0);
  EXPECT_TRUE(same_bytes(dir.read(std::filesystem::path(names.pal_path).filename().string()),
                         Bytes(sixteen.entries.begin(), sixteen.entries.begin() + 32)));
}

// Random pictures made into PNG files by zlib, every row filtered with a filter type of its own
// drawn at random: rows of random indexes, rows copied from the one above and rows of one index
// (where the filters' predictions are exact), odd widths, one row or one column, IDAT cut into
// pieces. Each reads back to the indexes it was made of, kept and handed on row by row; an
// 8-bit one packs to a DGT file of exactly those pixels, and a 4-bit one into its sheet.
TEST(PackRows, RandomPngFilesReadAndPackToTheirPixels) {
  std::mt19937 random(20250420);
  auto below = [&](int n) { return int(random() % unsigned(n)); };
  // Indexes of the kinds of row, each row its own kind.
  auto rows_of = [&](int32_t width, int32_t height, int colours) {
    Bytes p(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
      const int kind = below(4);
      const uint8_t one = uint8_t(below(colours));
      for (int32_t x = 0; x < width; ++x) {
        uint8_t& v = p[size_t(y) * size_t(width) + size_t(x)];
        v = kind == 0 && y > 0 ? p[size_t(y - 1) * size_t(width) + size_t(x)] : kind == 1 ? one : uint8_t(below(colours));
      }
    }
    return p;
  };
  struct Rows final : PictureRows {
    Bytes pixels;
    int32_t width = 0, next = 0;
    bool begin(const IndexedPicture& p) override { return width = p.width, true; }
    bool row(int32_t y, const uint8_t* indexes) override {
      EXPECT_EQ(y, next++);
      pixels.insert(pixels.end(), indexes, indexes + width);
      return true;
    }
  };
  ScratchDir dir;
  for (int round = 0; round < 60; ++round) {
    const int bits = round % 2 ? 4 : 8;
    const int32_t width = round < 4 ? 1 + round / 2 * 2 : 1 + below(80), height = round >= 56 ? 1 : 1 + below(24);
    const int colours = 1 + below(bits == 8 ? 256 : 16);
    const Bytes pixels = rows_of(width, height, colours);
    std::vector<int> filters;
    for (int32_t y = 0; y < height; ++y) filters.push_back(below(5));
    const FifteenBit palette(colours);
    const Bytes png = make_png(width, height, bits, colours, pixels, filters, 1 + below(4), palette.plte);
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << width << "x" << height << ", " << bits
                                    << " bits, " << colours << " colours");
    IndexedPicture picture;
    PictureRefusal why;
    MemorySource source(png.data(), png.size());
    ASSERT_TRUE(read_png(source, picture, why)) << int(why.problem);
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    EXPECT_EQ(picture.bits, bits);
    EXPECT_TRUE(same_bytes(picture.pixels, pixels));
    Rows rows;
    IndexedPicture handed;
    ASSERT_TRUE(read_png(source, handed, why, nullptr, &rows)) << int(why.problem);
    EXPECT_TRUE(same_bytes(rows.pixels, pixels));
    if (bits == 4) continue;
    dir.write("R.png", png);
    std::string said;
    ASSERT_TRUE(pack(false, dir.file("R.png"), "", dir.file("R.DGT"), {}, said)) << said;
    Bytes want = {'P', 'P', uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 8), uint8_t(height)};
    want.insert(want.end(), palette.entries.begin(), palette.entries.end());
    want.insert(want.end(), pixels.begin(), pixels.end());
    EXPECT_TRUE(same_bytes(dir.read("R.DGT"), want));
  }

  // 4-bit frames packed into the one-frame 16-colour sheet, high nibble first.
  const DispatchRow* ttr_w = nullptr;
  for (int r = 0; r < dispatch_rows; ++r)
    if (dispatch_table[r].kind == HandlerKind::ttr_w) ttr_w = &dispatch_table[r];
  ASSERT_NE(ttr_w, nullptr);
  const SheetPlan plan = sheet_plan(*ttr_w);
  const SheetFrame& frame = plan.frames[0];
  const FifteenBit sixteen(16);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(testing::Message() << "sheet round " << round);
    ScratchDir frames;
    const Bytes pixels = rows_of(frame.width, frame.height, 16);
    std::vector<int> filters;
    for (int32_t y = 0; y < frame.height; ++y) filters.push_back(below(5));
    frames.write("TTR_W.png", make_png(frame.width, frame.height, 4, 16, pixels, filters, 1 + below(4), sixteen.plte));
    std::string said;
    ASSERT_TRUE(pack(true, dir.file("TTR_W.SPR"), frames.path.string(), dir.file("TTR_W.SPR"), {}, said)) << said;
    Bytes want(size_t(plan.bytes_read), 0);
    for (size_t i = 0; i + 1 < pixels.size(); i += 2)
      want[size_t(frame.offset) + i / 2] = uint8_t(pixels[i] << 4 | pixels[i + 1]);
    EXPECT_TRUE(same_bytes(dir.read("TTR_W.SPR"), want));
  }
}

// A DGT file of exactly the largest size a pack writes passes the size check (the picture is then
// read, and refused here for the rows it lacks); one row more is refused before any is read.
TEST(PackRows, TheLargestDgtPassesTheSizeCheckAndARowMoreDoesNot) {
  ScratchDir dir;
  const FifteenBit colours(4);
  // 518 + 16714 x 32121 bytes: 512 MiB.
  for (const uint32_t height : {32121u, 32122u}) {
    SCOPED_TRACE(height);
    Chunks chunks = chunks_of(make_png(5, 3, 8, 4, indexes(5, 3, 4), 0, 1, colours.plte));
    const uint32_t width = 16714;
    for (int i = 0; i < 4; ++i) {
      chunks[0].second[size_t(i)] = uint8_t(width >> (24 - 8 * i));
      chunks[0].second[4 + size_t(i)] = uint8_t(height >> (24 - 8 * i));
    }
    dir.write("L.png", png_of(chunks));
    std::string said;
    EXPECT_FALSE(pack(false, dir.file("L.png"), "", dir.file("L.DGT"), {}, said));
    EXPECT_EQ(said.find("a pack writes none larger than 536870912") != std::string::npos, height == 32122u) << said;
    EXPECT_FALSE(dir.exists("L.DGT"));
  }
}

// ---- The 15-bit colours

// Every colour the converter writes is taken as it is; any other is refused, naming the first,
// unless --quantize takes the nearest (the nearer level; 250 lies nearer 246 than 255).
TEST(PackColours, FifteenBitOrQuantized) {
  ScratchDir dir;
  BmpFields fields;
  fields.colours = fields.colours_used = 8;
  Bytes bmp = make_bmp(fields, indexes(5, 3, 8));
  // Red, green and blue of the 8 colours: all of them 15-bit colours but colour 5.
  const uint8_t exact[8][3] = {{0, 0, 0}, {8, 16, 24}, {255, 255, 255}, {123, 131, 246},
                               {41, 49, 57}, {250, 3, 9}, {0, 255, 0}, {230, 238, 8}};
  for (int i = 0; i < 8; ++i) {
    bmp[54 + 4 * size_t(i)] = exact[i][2];
    bmp[54 + 4 * size_t(i) + 1] = exact[i][1];
    bmp[54 + 4 * size_t(i) + 2] = exact[i][0];
  }
  dir.write("A.bmp", bmp);
  std::string said;
  EXPECT_FALSE(pack(false, dir.file("A.bmp"), "", dir.file("A.DGT"), {}, said));
  EXPECT_NE(said.find("colour 5 (250, 3, 9) is no colour of the game's 15-bit palette"), std::string::npos) << said;
  EXPECT_FALSE(dir.exists("A.DGT"));

  PackOptions quantize;
  quantize.quantize = true;
  ASSERT_TRUE(pack(false, dir.file("A.bmp"), "", dir.file("A.DGT"), quantize, said)) << said;
  EXPECT_NE(said.find("1 palette colour moved to the nearest 15-bit colour"), std::string::npos) << said;
  const Bytes dgt = dir.read("A.DGT");
  ASSERT_EQ(dgt.size(), 518u + 15);
  auto entry = [&](int i) { return dgt[6 + 2 * size_t(i)] << 8 | dgt[7 + 2 * size_t(i)]; };
  EXPECT_EQ(entry(1), 3 << 10 | 2 << 5 | 1);
  EXPECT_EQ(entry(2), 0x7FFF);
  EXPECT_EQ(entry(3), 30 << 10 | 16 << 5 | 15);
  EXPECT_EQ(entry(5), 1 << 10 | 0 << 5 | 30);  // (250, 3, 9) to levels 30, 0, 1
  EXPECT_EQ(entry(8), 0);                      // beyond the table: black

  // Halfway between two levels' values (0 and 8, 8 and 16, 16 and 24), the lower is taken.
  for (size_t k = 0; k < 3; ++k) bmp[54 + 2 - k] = uint8_t(4 + 8 * k);
  dir.write("B.bmp", bmp);
  ASSERT_TRUE(pack(false, dir.file("B.bmp"), "", dir.file("B.DGT"), quantize, said)) << said;
  const Bytes halfway = dir.read("B.DGT");
  EXPECT_EQ(halfway[6] << 8 | halfway[7], 2 << 10 | 1 << 5 | 0);
}
