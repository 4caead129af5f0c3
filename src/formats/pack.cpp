// Pictures back into the game's formats. Every input is read and checked before a file is
// created; the files are then written together, each under no name until it is closed whole,
// and all given up when one write fails. Reads and writes go through the program's streams, so
// inputs may lie inside disk images and outputs are never written through a link.
#include "formats/pack.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/file_services.h"
#include "dos/stream.h"
#include "formats/dispatch_table.h"
#include "pictures/indexed_picture.h"
#include "formats/frame_step.h"
#include "formats/pack_messages.h"
#include "formats/palette.h"
#include "formats/pictures.h"
#include "formats/sheet_plan.h"
#include "session/diagnostics/per_file.h"
#include "session/names.h"
#include "session/diagnostics/output_files.h"
#include "session/run.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- 15-bit colours

// The 8 bits the converter writes for each 5-bit level, taken from its own conversion, and the
// level each such value comes from (-1 for a value no level gives).
struct Levels {
  uint8_t value[32];
  int8_t level_of[256];
};

const Levels& levels() {
  static const Levels table = [] {
    Levels t{};
    uint8_t entries[512] = {};
    for (int c = 0; c < 32; ++c) entries[2 * c + 1] = uint8_t(c);  // red c
    uint8_t quads[256][4];
    palette_to_quads(entries, quads);
    std::memset(t.level_of, -1, sizeof t.level_of);
    for (int c = 0; c < 32; ++c) {
      t.value[c] = quads[c][2];
      t.level_of[t.value[c]] = int8_t(c);
    }
    return t;
  }();
  return table;
}

// The level whose value lies nearest (the lower one of two as near).
int nearest_level(uint8_t value) {
  int best = 0;
  for (int c = 1; c < 32; ++c)
    if (std::abs(int(levels().value[c]) - value) < std::abs(int(levels().value[best]) - value)) best = c;
  return best;
}

// The picture's first `count` colours as 15-bit entries (blue 14-10, green 9-5, red 4-0); the
// entries its table lacks are black. A colour the format lacks is refused, naming it, unless
// quantize takes the nearest; `moved` counts those.
bool entries_of(const IndexedPicture& picture, const std::string& path, int count, bool quantize,
                std::vector<uint16_t>& entries, int& moved) {
  entries.assign(size_t(count), 0);
  moved = 0;
  for (int i = 0; i < count && size_t(i) < picture.colours.size(); ++i) {
    const std::array<uint8_t, 3>& rgb = picture.colours[size_t(i)];
    int level[3];
    bool exact = true;
    for (int k = 0; k < 3; ++k) {
      level[k] = levels().level_of[rgb[size_t(k)]];
      exact = exact && level[k] >= 0;
    }
    if (!exact) {
      if (!quantize) {
        diagnose_pack_colour(path.c_str(), i, rgb[0], rgb[1], rgb[2]);
        return false;
      }
      for (int k = 0; k < 3; ++k) level[k] = nearest_level(rgb[size_t(k)]);
      ++moved;
    }
    entries[size_t(i)] = uint16_t(level[2] << 10 | level[1] << 5 | level[0]);
  }
  return true;
}

// The entries' bytes at `at`, two an entry, high byte first. Where the original's entry at the
// same place has the same colour, its bytes are kept: bit 15, which the converter never reads,
// comes back as it was.
void put_entries(Bytes& out, size_t at, const std::vector<uint16_t>& entries, const Bytes& original,
                 size_t original_at) {
  for (size_t i = 0; i < entries.size(); ++i) {
    uint16_t v = entries[i];
    const size_t o = original_at + 2 * i;
    if (o + 1 < original.size()) {
      const uint16_t kept = uint16_t(original[o] << 8 | original[o + 1]);
      if ((kept & 0x7FFF) == v) v = kept;
    }
    out[at + 2 * i] = uint8_t(v >> 8);
    out[at + 2 * i + 1] = uint8_t(v);
  }
}

// ---- Files

// A file read through a read stream, its size known.
struct InputFile {
  std::string path;
  Stream* stream = nullptr;
  int64_t size = 0;

  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { close(); }

  // False (errno set) when it cannot be opened.
  bool open(const std::string& name) {
    path = name;
    stream = stream_open(name.c_str(), "rb");
    if (!stream) return false;
    if (stream_seek(stream, 0, 2) == 0) size = stream_tell(stream);
    return true;
  }
  // Up to `length` bytes from `offset`: fewer where the file ends.
  Bytes read(int64_t offset, size_t length) {
    Bytes bytes;
    if (!stream || offset >= size) return bytes;
    bytes.resize(size_t(std::min<int64_t>(int64_t(length), size - offset)));
    if (stream_seek(stream, offset, 0) != 0) return {};
    bytes.resize(stream_read(bytes.data(), 1, bytes.size(), stream));
    return bytes;
  }
  void close() {
    if (stream) stream_close(stream);
    stream = nullptr;
  }
};

// The file as a picture reader sees it.
struct StreamSource final : ByteSource {
  InputFile& file;
  explicit StreamSource(InputFile& f) : file(f) {}
  uint64_t size() const override { return uint64_t(file.size); }
  size_t read_at(uint64_t offset, void* bytes, size_t length) const override {
    if (length == 0 || stream_seek(file.stream, int64_t(offset), 0) != 0) return 0;
    return stream_read(bytes, 1, length, file.stream);
  }
};

enum class Read { picture, cannot_open, refused };

// Reads the picture at `path`, its rows kept or handed to `rows`; a refusal is said here, a file
// that cannot be opened is left to the caller (errno tells why). The file is closed on return.
Read read_picture(const std::string& path, IndexedPicture& picture, const PictureSizeCheck& check,
                  PictureRows* rows = nullptr) {
  InputFile file;
  if (!file.open(path)) return Read::cannot_open;
  StreamSource source(file);
  PictureRefusal why;
  if (!read_indexed_picture(source, picture, why, check, rows)) {
    diagnose_picture_refused(path.c_str(), why);
    return Read::refused;
  }
  return Read::picture;
}

// The files one pack writes. Each is created with no name; all are written, and only then
// closed one after another, each taking its name. A write that fails gives up every one.
struct Outputs {
  struct Out {
    std::string path;
    Stream* stream;
  };
  std::vector<Out> outs;
  bool failed = false;

  Outputs() = default;
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;
  ~Outputs() {
    for (Out& out : outs) give_up(out);
  }

  static void give_up(Out& out) {
    if (!out.stream) return;
    stream_give_up(out.stream);
    stream_close(out.stream);
    out.stream = nullptr;
  }

  // The index of the new file, or -1 when it cannot be created (said here).
  int create(const std::string& path) {
    Stream* stream = stream_open(path.c_str(), "wb");
    if (!stream) {
      diagnose_cannot_create(path.c_str(), errno);
      failed = true;
      return -1;
    }
    outs.push_back({path, stream});
    return int(outs.size() - 1);
  }

  bool write(int out, const uint8_t* bytes, size_t length) {
    if (failed) return false;
    if (length && stream_write(bytes, 1, length, outs[size_t(out)].stream) != length) {
      diagnose_cannot_write(outs[size_t(out)].path.c_str(), errno);
      failed = true;
    }
    return !failed;
  }

  // The original's bytes from `offset` to its end.
  bool copy(int out, InputFile& from, int64_t offset) {
    uint8_t buffer[65536];
    while (!failed && offset < from.size) {
      const size_t want = size_t(std::min<int64_t>(int64_t(sizeof buffer), from.size - offset));
      size_t got = 0;
      if (stream_seek(from.stream, offset, 0) == 0) got = stream_read(buffer, 1, want, from.stream);
      if (got != want) {
        // The original changed under the pack, or a read of it failed: the copy is not it.
        diagnose_missing_file(from.path.c_str(), errno ? errno : EIO);
        failed = true;
        break;
      }
      write(out, buffer, got);
      offset += int64_t(got);
    }
    return !failed;
  }

  // Each file takes its name, in order; after a failure none more does.
  bool finish() {
    for (Out& out : outs) {
      if (failed) {
        give_up(out);
        continue;
      }
      const int result = stream_close(out.stream);
      out.stream = nullptr;
      if (result != 0) {
        diagnose_cannot_write(out.path.c_str(), errno);
        failed = true;
      }
    }
    return !failed;
  }
};

// Paths are made in the fixed name buffers: one that leaves no room for a name behind it is
// refused before any is made.
bool path_fits(const char* path) {
  if (path && std::strlen(path) + output_name_room + 8 < path_buffer_size) return true;
  diagnose_pack_path_too_long(path);
  return false;
}

// ---- Single pictures

// The largest DGT file a pack writes: a picture file of a few kilobytes may announce a gigabyte
// of pixels.
constexpr int64_t dgt_pack_largest = int64_t(512) << 20;

// Where a DGT or SPP original keeps its palette, and where the bytes its format defines end.
struct Original {
  InputFile file;
  Bytes head;
  size_t palette_at = 0;
  int64_t defined_end = 0;
};

bool open_original(Original& original, const char* path, bool spp) {
  if (!original.file.open(path)) {
    diagnose_missing_file(path, errno);
    return false;
  }
  if (spp) {
    original.head = original.file.read(0, spp_pixel_offset);
    original.defined_end = spp_pixel_offset + int32_t(spp_width) * spp_height;
    return true;
  }
  original.head = original.file.read(0, dgt_pixel_offset);
  const Bytes& h = original.head;
  if (h.size() < size_t(dgt_header_size) || h[0] != 'P' || h[1] != 'P' || (h[2] & 0x80) || (h[4] & 0x80)) {
    diagnose_pack_original_no_dgt(path);
    return false;
  }
  original.palette_at = dgt_header_size;
  original.defined_end = dgt_pixel_offset + int64_t(h[2] << 8 | h[3]) * (h[4] << 8 | h[5]);
  return true;
}

// ---- Sheets

bool same_layout(const DispatchRow& a, const DispatchRow* b) {
  return b && a.kind == b->kind && a.strip == b->strip && a.sdach == b->sdach && a.satch == b->satch;
}

// The directory's name with the separator that goes before a file name in it, as the
// converter's output directory is joined: `\`, or `/` behind a name whose last byte would take
// a `\` for the second byte of a character; nothing behind a bare drive or a separator.
std::string directory_prefix(const char* directory) {
  std::string dir = directory;
  if (dir.empty()) return ".\\";
  if (last_separator(dir.c_str()) == long(dir.size() - 1)) return dir;
  if (dir.size() == 2 && dir[1] == ':') return dir;
  std::string joined = dir + '\\';
  if (last_separator(joined.c_str()) != long(dir.size())) joined.back() = '/';
  return joined;
}

// True when the directory is there: a directory, or a disk image or one of its volumes, entered
// like one (an empty one too: its search finds nothing, but nothing is missing on the way).
bool directory_found(const std::string& prefix) {
  const std::string pattern = prefix + "*.*";
  DosFindRecord record;
  if (dos_find_first(pattern.c_str(), dos_attr_directory | dos_attr_hidden | dos_attr_system, &record) == 0)
    return true;
  return file_services().explain_miss(pattern.c_str()).reason == SearchMiss::Reason::no_match;
}

// The name the converter gives the frame's BMP file, in the frames' directory.
std::string frame_file(const std::string& directory, const char* sheet, int16_t index) {
  RunContext run;
  run.file = split_path(sheet);
  std::snprintf(run.out_path, sizeof run.out_path, "%s", directory.c_str());
  name_output_or_end(run, index);
  return run.out_path;
}

// One palette file of a sheet: the colours its frames share, as its first frame gave them.
struct SheetPalette {
  std::vector<uint16_t> entries;
  std::string first_frame;  // the frame that gave them
  int moved = 0;
  bool set = false;
};

// Where the frame lies in the sheet's bytes: rows of one byte a pixel, or two (high nibble
// first).
void place_frame(Bytes& sheet, const SheetFrame& frame, const IndexedPicture& picture) {
  uint8_t* at = sheet.data() + frame.offset;
  if (!frame.packed) {
    std::memcpy(at, picture.pixels.data(), picture.pixels.size());
    return;
  }
  for (size_t i = 0; i + 1 < picture.pixels.size(); i += 2)
    at[i / 2] = uint8_t(picture.pixels[i] << 4 | (picture.pixels[i + 1] & 0x0F));
}

// Reads one frame into the sheet: false, said here, when it is missing or not what its place
// in the layout takes.
bool take_frame(const std::string& directory, const char* sheet, const SheetPlan& plan, const SheetFrame& frame,
                const PackOptions& options, Bytes& sheet_bytes, SheetPalette& palette, const char* palette_path) {
  // The converter's name, whichever extension it was given: a BMP file, or a PNG one.
  const std::string name = frame_file(directory, sheet, frame.index);
  const std::string stem = name.substr(0, name.size() - 4);
  const std::string bmp = stem + ".bmp", png = stem + ".png";
  int32_t size = 0;
  const bool bmp_there = dos_file_size(bmp.c_str(), &size) == 0;
  const bool png_there = dos_file_size(png.c_str(), &size) == 0;
  if (bmp_there && png_there) {
    diagnose_pack_frame_twice(bmp.c_str(), png.c_str());
    return false;
  }
  const std::string& path = png_there ? png : bmp;
  const int colours = plan.palette_entries;
  IndexedPicture picture;
  const PictureSizeCheck check = [&](const IndexedPicture& p) {
    if (p.bits != 8 && !(frame.packed && p.bits == 4)) {
      diagnose_pack_depth(path.c_str(), p.bits);
      return false;
    }
    if (p.width != frame.width || p.height != frame.height) {
      diagnose_pack_size(path.c_str(), p.width, p.height, frame.width, frame.height, sheet, frame.index);
      return false;
    }
    return true;
  };
  switch (read_picture(path, picture, check)) {
    case Read::picture: break;
    case Read::cannot_open: diagnose_pack_frame_missing(sheet, path.c_str(), errno); return false;
    case Read::refused: return false;
  }
  if (frame.packed) {
    for (size_t i = 0; i < picture.pixels.size(); ++i)
      if (picture.pixels[i] >= colours) {
        diagnose_pack_index_beyond(path.c_str(), long(i % size_t(frame.width)), long(i / size_t(frame.width)),
                                   picture.pixels[i], colours);
        return false;
      }
  }
  std::vector<uint16_t> entries;
  int moved = 0;
  if (!entries_of(picture, path, colours, options.quantize, entries, moved)) return false;
  if (!palette.set) {
    palette = {entries, path, moved, true};
  } else if (entries != palette.entries) {
    size_t first = 0;
    while (entries[first] == palette.entries[first]) ++first;
    diagnose_pack_palette_differs(path.c_str(), palette.first_frame.c_str(), int(first), palette_path);
    return false;
  }
  place_frame(sheet_bytes, frame, picture);
  return true;
}

}  // namespace

bool pack_picture(const char* picture_path, const char* out, const PackOptions& options) {
  if (!path_fits(picture_path) || !path_fits(out) || (options.like && !path_fits(options.like))) return false;
  const DispatchRow* row = find_dispatch_row_for(out);
  if (!row || (row->kind != HandlerKind::dgt && row->kind != HandlerKind::spp)) {
    diagnose_pack_target(out);
    return false;
  }
  const bool spp = row->kind == HandlerKind::spp;
  const PictureSizeCheck check = [&](const IndexedPicture& p) {
    if (p.bits != 8) {
      diagnose_pack_depth(picture_path, p.bits);
      return false;
    }
    if (spp && (p.width != spp_width || p.height != spp_height)) {
      diagnose_pack_size(picture_path, p.width, p.height, spp_width, spp_height, nullptr, -1);
      return false;
    }
    const int64_t dgt_size = dgt_pixel_offset + int64_t(p.width) * p.height;
    if (!spp && dgt_size > dgt_pack_largest) {
      diagnose_pack_too_large(picture_path, p.width, p.height, dgt_size, dgt_pack_largest);
      return false;
    }
    return true;
  };

  // The picture's rows go from its file into the new one as they are read: it is read and
  // checked whole first, and only then is the file made, so that no copy of the picture is held.
  struct Writer final : PictureRows {
    const char* picture_path;
    const char* out;
    const PackOptions& options;
    bool spp;
    Original original;
    Outputs outputs;
    int file = -1;
    int moved = 0;
    int32_t width = 0;
    size_t size = 0;  // the bytes the format defines

    Writer(const char* p, const char* o, const PackOptions& opts, bool s)
        : picture_path(p), out(o), options(opts), spp(s) {}

    bool begin(const IndexedPicture& picture) override {
      std::vector<uint16_t> entries;
      if (!entries_of(picture, picture_path, 256, options.quantize, entries, moved)) return false;
      if (options.like && !open_original(original, options.like, spp)) return false;
      const size_t palette_at = spp ? 0 : size_t(dgt_header_size);
      Bytes head(palette_at + 512);
      if (!spp) {
        const uint8_t header[dgt_header_size] = {'P', 'P', uint8_t(picture.width >> 8), uint8_t(picture.width),
                                                 uint8_t(picture.height >> 8), uint8_t(picture.height)};
        std::memcpy(head.data(), header, sizeof header);
      }
      put_entries(head, palette_at, entries, original.head, original.palette_at);
      width = picture.width;
      size = head.size() + size_t(picture.width) * size_t(picture.height);
      file = outputs.create(out);
      return file >= 0 && outputs.write(file, head.data(), head.size());
    }
    bool row(int32_t, const uint8_t* indexes) override { return outputs.write(file, indexes, size_t(width)); }
  };
  Writer writer(picture_path, out, options, spp);
  IndexedPicture picture;
  switch (read_picture(picture_path, picture, check, &writer)) {
    case Read::picture: break;
    case Read::cannot_open: diagnose_missing_file(picture_path, errno); return false;
    case Read::refused: return false;
  }
  Original& original = writer.original;
  Outputs& outputs = writer.outputs;
  if (original.file.stream) outputs.copy(writer.file, original.file, original.defined_end);
  const int64_t written = int64_t(writer.size) + std::max<int64_t>(0, original.file.size - original.defined_end);
  // Closed before the new file takes its name, which may be the original's (or the picture's,
  // closed already): Windows replaces no file that is open.
  original.file.close();
  if (!outputs.finish()) return false;
  if (writer.moved) diagnose_pack_quantized(picture_path, writer.moved);
  diagnose_pack_written(out, written);
  return true;
}

bool pack_sheet(const char* sheet, const char* frames_dir, const char* out, const PackOptions& options) {
  const char* target = out ? out : sheet;
  if (!path_fits(sheet) || !path_fits(frames_dir) || !path_fits(target) || (options.like && !path_fits(options.like)))
    return false;
  const DispatchRow* row = find_dispatch_row_for(sheet);
  if (!row || row->kind == HandlerKind::dgt || row->kind == HandlerKind::spp) {
    diagnose_pack_no_sheet(sheet);
    return false;
  }
  if (out) {
    if (!same_layout(*row, find_dispatch_row_for(out))) {
      diagnose_pack_other_layout(out, sheet);
      return false;
    }
  }
  const std::string directory = directory_prefix(frames_dir);
  if (!directory_found(directory)) {
    diagnose_pack_frames_directory(frames_dir);
    return false;
  }
  const SheetPlan plan = sheet_plan(*row);
  std::vector<std::string> palette_paths;
  RunContext names;
  for (int p = 0; p < plan.palettes; ++p) {
    name_plan_palette(names, plan, target, p);
    palette_paths.push_back(names.pal_path);
  }

  // The original first: the frames then take their places over its bytes.
  InputFile original;
  Bytes sheet_bytes(size_t(plan.bytes_read), 0);
  if (options.like) {
    if (!original.open(options.like)) {
      diagnose_missing_file(options.like, errno);
      return false;
    }
    const Bytes head = original.read(0, sheet_bytes.size());
    std::copy(head.begin(), head.end(), sheet_bytes.begin());
  }

  std::vector<SheetPalette> palettes(size_t(plan.palettes));
  bool all_taken = true;
  for (const SheetFrame& frame : plan.frames)
    if (!take_frame(directory, sheet, plan, frame, options, sheet_bytes, palettes[size_t(frame.palette)],
                    palette_paths[size_t(frame.palette)].c_str()))
      all_taken = false;
  if (!all_taken) return false;

  // Each palette file as it would be written: its entries over the file that has its name now
  // (or, where there is none, the original's palette file), whose bytes behind the entries it
  // keeps. A file that holds those bytes already is left as it is.
  struct PaletteFile {
    InputFile template_file;
    Bytes head, now;
    bool exists = false;
  };
  std::vector<std::unique_ptr<PaletteFile>> files;
  const size_t entry_bytes = size_t(plan.palette_entries) * 2;
  for (int p = 0; p < plan.palettes; ++p) {
    auto file = std::make_unique<PaletteFile>();
    file->exists = file->template_file.open(palette_paths[size_t(p)]);
    if (!file->exists && options.like) {
      name_plan_palette(names, plan, options.like, p);
      file->template_file.open(names.pal_path);
    }
    file->now = file->template_file.read(0, entry_bytes);
    file->head.assign(entry_bytes, 0);
    put_entries(file->head, 0, palettes[size_t(p)].entries, file->now, 0);
    files.push_back(std::move(file));
  }

  Outputs outputs;
  const int sheet_file = outputs.create(target);
  if (sheet_file < 0) return false;
  outputs.write(sheet_file, sheet_bytes.data(), sheet_bytes.size());
  if (original.stream) outputs.copy(sheet_file, original, int64_t(sheet_bytes.size()));
  const int64_t sheet_size = std::max<int64_t>(int64_t(sheet_bytes.size()), original.size);
  std::vector<int> palette_out(size_t(plan.palettes), -1);
  for (int p = 0; p < plan.palettes && !outputs.failed; ++p) {
    PaletteFile& file = *files[size_t(p)];
    if (file.exists && file.now == file.head) continue;
    palette_out[size_t(p)] = outputs.create(palette_paths[size_t(p)]);
    if (palette_out[size_t(p)] < 0) break;
    outputs.write(palette_out[size_t(p)], file.head.data(), file.head.size());
    if (file.template_file.stream) outputs.copy(palette_out[size_t(p)], file.template_file, int64_t(entry_bytes));
  }
  // Every file read is closed before one written takes its name (Windows replaces no open file).
  original.close();
  for (auto& file : files) file->template_file.close();
  if (!outputs.finish()) return false;

  for (const SheetPalette& palette : palettes)
    if (palette.moved) diagnose_pack_quantized(palette.first_frame.c_str(), palette.moved);
  diagnose_pack_written(target, sheet_size);
  for (int p = 0; p < plan.palettes; ++p) {
    const PaletteFile& file = *files[size_t(p)];
    if (palette_out[size_t(p)] < 0) diagnose_pack_palette_kept(palette_paths[size_t(p)].c_str());
    else diagnose_pack_written(palette_paths[size_t(p)].c_str(), std::max<int64_t>(int64_t(entry_bytes), file.template_file.size));
  }
  return true;
}
