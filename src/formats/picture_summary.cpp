/*
 * Sorts a path into palette, single picture, sheet or plain file by its dispatch row, and fills a
 * PictureSummary for it. Only a DGT is opened, since its size stands in its header; an SPP's size
 * is fixed, and a sheet's frames and palettes come from sheet_plan, so a listing shows what the
 * handlers would read.
 */
#include "formats/picture_summary.h"

#include <cstring>

#include "dos/dos.h"
#include "dos/dos_names.h"
#include "formats/dispatch_table.h"
#include "formats/pictures.h"
#include "formats/sheet_plan.h"
#include "session/names.h"
#include "session/run.h"

namespace {

// A DGT's size from its header: false when the file is no picture the converter writes.
bool dgt_size(const char* path, int& width, int& height) {
  const int handle = dos_open_read(path);
  if (handle < 0) return false;
  unsigned char header[dgt_header_size] = {};
  const int got = dos_read(handle, header, sizeof header);
  dos_close(handle);
  if (got != dgt_header_size || header[0] != 'P' || header[1] != 'P') return false;
  // High byte first: 01 40 gives 320. A top bit set turns the value negative, which
  // dgt_picture_written refuses.
  const int16_t w = static_cast<int16_t>(header[2] << 8 | header[3]);
  const int16_t h = static_cast<int16_t>(header[4] << 8 | header[5]);
  // Set before the last test, so a DGT refused for its size still reports the size it announces;
  // without "PP" both stay 0.
  width = w;
  height = h;
  // Stays -1 unless the size is found, and dgt_picture_written refuses a negative file size.
  int32_t size = -1;
  return dos_file_size(path, &size) == 0 && dgt_picture_written(w, h, size);
}

// The kind a listing names a sheet by: its layout's name, or its row's.
std::string sheet_kind(const DispatchRow& row) {
  if (row.sdach) return row.sdach->name;
  if (row.satch) return row.satch->name;
  return row.name ? row.name : "";
}

}  // namespace

PictureSummary summarize_file(const char* path) {
  PictureSummary summary;
  const DispatchRow* row = find_dispatch_row_for(path);
  if (!row) {
    // No row handles a palette file, so its extension decides; any other name keeps Type::file.
    if (dos_folded(split_path(path).ext) == ".PAL") summary.type = PictureSummary::Type::palette;
    return summary;
  }
  if (row->kind == HandlerKind::dgt || row->kind == HandlerKind::spp) {
    summary.type = PictureSummary::Type::picture;
    summary.frames = 1;
    if (row->kind == HandlerKind::dgt) {
      summary.kind = "dgt";
      summary.no_picture = !dgt_size(path, summary.width, summary.height);
    } else {
      summary.kind = "spp";
      summary.width = spp_width;
      summary.height = spp_height;
    }
    return summary;
  }
  // A sheet: its frames and palette files as its handler reads them.
  const SheetPlan plan = sheet_plan(*row);
  summary.type = PictureSummary::Type::sheet;
  summary.kind = sheet_kind(*row);
  summary.frames = int(plan.frames.size());
  if (!plan.frames.empty()) {
    summary.width = plan.frames[0].width;
    summary.height = plan.frames[0].height;
    const SheetFrame* smallest = &plan.frames[0];
    const SheetFrame* largest = &plan.frames[0];
    // Compared by area, not by one side: 10 x 40 (400) is larger than 30 x 10 (300).
    const auto pixels = [](const SheetFrame& f) { return int64_t(f.width) * f.height; };
    for (const SheetFrame& frame : plan.frames) {
      if (frame.width != summary.width || frame.height != summary.height) summary.frames_alike = false;
      if (pixels(frame) < pixels(*smallest)) smallest = &frame;
      if (pixels(frame) > pixels(*largest)) largest = &frame;
    }
    summary.smallest_width = smallest->width, summary.smallest_height = smallest->height;
    summary.largest_width = largest->width, summary.largest_height = largest->height;
  }
  // A context of its own, used just to build names; a palette name that does not fit ends the run.
  RunContext names;
  for (int palette = 0; palette < plan.palettes; ++palette) {
    name_plan_palette(names, plan, path, palette);
    // Each pass overwrites pal_path, so the list keeps a string of its own.
    summary.palettes.push_back(names.pal_path);
  }
  return summary;
}
