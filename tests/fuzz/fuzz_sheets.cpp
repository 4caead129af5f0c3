// Every sprite-sheet handler on arbitrary sheet and palette bytes, through dispatch as the batch
// calls it. Input:
//   byte 0  the sheet row of the dispatch table
//   byte 1  bits 0-2 the machine; bits 3-5 how many palette files exist (btch: 0-5, others:
//           none or one); bit 6 a longer name for the prefix rows; bit 7 lower-case palette names
//   byte 2  palette file length in entries, 1-256 (a palette cut short leaves the rest black)
//   then    the palette bytes, and the rest is the sheet
// Every frame of the layout must be written under its own name with the pixels from its place in
// the sheet, and a missing palette file must end the run with the missing-file message.
#include <cctype>

#include "formats/sheet_layouts.h"
#include "fuzz_support.h"
#include "formats/dispatch_table.h"

using namespace fuzz;

namespace {

struct Frame {
  int16_t index;  // -1: the unnumbered name
  int32_t width, height;
  int bits;
  size_t offset;
};

std::vector<const DispatchRow*> sheet_rows() {
  std::vector<const DispatchRow*> rows;
  for (int i = 0; i < dispatch_rows; ++i)
    if (dispatch_table[i].kind != HandlerKind::dgt && dispatch_table[i].kind != HandlerKind::spp)
      rows.push_back(&dispatch_table[i]);
  return rows;
}

std::vector<Frame> frames_of(const DispatchRow& row) {
  std::vector<Frame> frames;
  size_t at = 0;
  auto back_to_back = [&](int16_t index, int32_t w, int32_t h, int bits) {
    frames.push_back({index, w, h, bits, at});
    at += size_t(w) * h * bits / 8;
  };
  switch (row.kind) {
    case HandlerKind::strip:
      for (int16_t i = 0; i < row.strip->count; ++i) back_to_back(i, row.strip->width, row.strip->height, 8);
      break;
    case HandlerKind::ttr_w: back_to_back(-1, 120, 48, 4); break;
    case HandlerKind::ttl_sp:
      back_to_back(0, 320, 120, 8);
      back_to_back(1, 128, 112, 8);
      break;
    case HandlerKind::bt: back_to_back(-1, 104, 96, 8); break;
    case HandlerKind::btch:
      for (int16_t i = 0; i < 5; ++i) back_to_back(i, 104, 96, 8);
      break;
    case HandlerKind::sdach: {
      const SdachLayout* layout = row.sdach;
      FUZZ_CHECK(layout != nullptr, row.name);
      for (int16_t i = 0; i < 3; ++i)
        frames.push_back({i, layout->widths[i], 168, 8, size_t(layout->offsets[i])});
      break;
    }
    case HandlerKind::satch: {
      const SatchLayout* layout = row.satch;
      FUZZ_CHECK(layout != nullptr, row.name);
      for (int16_t i = 0; layout->widths[i] != 0; ++i)
        back_to_back(i, layout->widths[i], layout->heights[i], 8);
      break;
    }
    default: fail("not a sheet row", row.name ? row.name : "");
  }
  return frames;
}

std::string upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<const DispatchRow*> rows = sheet_rows();
  if (size < 3) return 0;
  const DispatchRow& row = *rows[data[0] % rows.size()];
  const Road road = Road((data[1] & 7) % road_count);
  const int palettes_wanted = std::min((data[1] >> 3) & 7, 5);
  const bool long_name = data[1] & 0x40, lower_palettes = data[1] & 0x80;
  const size_t palette_size = std::min(size - 3, size_t(data[2]) * 2 + 2);
  const uint8_t* palette = data + 3;
  const uint8_t* sheet = palette + palette_size;
  const size_t sheet_size = size - 3 - palette_size;

  const Scratch& s = scratch();
  clear_dir(s.in);
  const std::string name = upper(row.name) + (row.prefix > 0 && long_name ? "12" : "");
  const std::string path = s.in + "/" + name + ".SPR";
  write_file(path, sheet, sheet_size);

  // The palette files the sheet reads, in the order it reads them.
  std::vector<std::string> palette_files;
  if (row.kind == HandlerKind::btch) {
    for (int i = 0; i < 5; ++i) palette_files.push_back(name + "0" + char('0' + i) + ".PAL");
  } else if (row.kind == HandlerKind::satch) {
    palette_files.push_back(upper(row.satch->pal_stem) + ".PAL");
  } else {
    palette_files.push_back(name + ".PAL");
  }
  const int palettes_present =
      row.kind == HandlerKind::btch ? palettes_wanted : (palettes_wanted > 0 ? 1 : 0);
  for (int i = 0; i < palettes_present; ++i) {
    std::string on_disk = palette_files[size_t(i)];
    if (lower_palettes)
      for (char& c : on_disk) c = char(std::tolower(static_cast<unsigned char>(c)));
    write_file(s.in + "/" + on_disk, palette, palette_size);
  }

  FuzzRun run;
  begin_run(run, road);
  run_step(run, [&] { dispatch_file(run.context, path.c_str()); });

  // Frames up to the first one whose palette file is missing are handled; then the run ends.
  const std::vector<Frame> frames = frames_of(row);
  size_t handled = frames.size();
  if (row.kind == HandlerKind::btch) handled = size_t(palettes_present);
  else if (palettes_present == 0) handled = 0;
  const bool missing = handled < frames.size();

  const std::string shown = name + ".SPR";
  FUZZ_CHECK(run.ended == missing, run.console);
  FUZZ_CHECK(run.console == shown + (missing ? std::string(msg_missing_file) + "\n" : "\n"), run.console);

  std::vector<std::string> expected_names;
  if (road_saves(road))
    for (size_t i = 0; i < handled; ++i) expected_names.push_back(output_name(name, frames[i].index));
  std::vector<std::string> written = list_dir(s.out);
  std::sort(written.begin(), written.end());
  std::vector<std::string> sorted_names = expected_names;
  std::sort(sorted_names.begin(), sorted_names.end());
  std::string listing;
  for (const std::string& w : written) listing += w + " ";
  FUZZ_CHECK(written == sorted_names, listing);

  const int entries = row.kind == HandlerKind::ttr_w ? 16 : 256;
  for (size_t i = 0; i < expected_names.size(); ++i) {
    const Frame& f = frames[i];
    ExpectedBmp want{f.width, f.height, f.bits, sheet, sheet_size, f.offset,
                     colour_table(palette, std::min(palette_size, size_t(entries) * 2), f.bits == 4 ? 16 : 256)};
    check_bmp(s.out + "/" + expected_names[i], want);
  }
  end_checks(run);
  return 0;
}
