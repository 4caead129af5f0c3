/*
 * Works out from a dispatch row, without opening the sheet, where each frame lies and which
 * palette file colours it. The order, sizes and offsets have to match what the handlers in
 * sheets.cpp read, or frames would be packed to the wrong place.
 */
#include "formats/sheet_plan.h"

#include <algorithm>

#include "session/diagnostics/per_file.h"
#include "session/end_run.h"
#include "session/messages.h"
#include "session/names.h"
#include "session/run.h"

namespace {

// Appends after what the plan already holds, so calls chain: a 10 x 4 strip and then a 6 x 5 one,
// one frame each, give offsets 0 and 40 and bytes_read 70. Numbers also run on across calls.
void back_to_back(SheetPlan& plan, const StripLayout& strip, bool numbered, bool packed = false) {
  int32_t at = plan.bytes_read;
  for (int16_t i = 0; i < strip.count; ++i) {
    SheetFrame frame{numbered ? int16_t(plan.frames.size()) : int16_t(-1), strip.width, strip.height,
                     at, packed, 0};
    at += frame.bytes();
    plan.frames.push_back(frame);
  }
  plan.bytes_read = at;
}

}  // namespace

SheetPlan sheet_plan(const DispatchRow& row) {
  SheetPlan plan;
  switch (row.kind) {
    case HandlerKind::dgt:
    case HandlerKind::spp: break;
    case HandlerKind::strip: back_to_back(plan, *row.strip, true); break;
    case HandlerKind::ttr_w:
      plan.palette_entries = ttr_w_palette_entries;
      back_to_back(plan, ttr_w_strip, false, true);
      break;
    case HandlerKind::ttl_sp:
      for (const StripLayout& frame : ttl_sp_frames) back_to_back(plan, frame, true);
      break;
    case HandlerKind::bt: back_to_back(plan, bt_strip, false); break;
    case HandlerKind::btch:
      back_to_back(plan, btch_strip, true);
      plan.source = PaletteSource::numbered;
      plan.palettes = btch_strip.count;
      // Numbered from 0 in an empty plan, the index is also the number of the frame's palette
      // file.
      for (SheetFrame& frame : plan.frames) frame.palette = frame.index;
      break;
    case HandlerKind::sdach:
      for (int16_t i = 0; i < 3; ++i) {
        const SheetFrame frame{i, row.sdach->widths[i], sdach_height, row.sdach->offsets[i], false, 0};
        plan.frames.push_back(frame);
        // Offsets come from the layout and need not ascend, so the furthest end counts, not the
        // last frame's.
        plan.bytes_read = std::max(plan.bytes_read, frame.offset + frame.bytes());
      }
      break;
    case HandlerKind::satch:
      plan.source = PaletteSource::stem;
      plan.pal_stem = row.satch->pal_stem;
      // The 0 after the last width ends the loop before heights, one entry shorter, is read past
      // its end.
      for (int16_t i = 0; row.satch->widths[i] != 0; ++i)
        back_to_back(plan, {row.satch->widths[i], row.satch->heights[i], 1}, true);
      break;
  }
  return plan;
}

void name_plan_palette(RunContext& run, const SheetPlan& plan, const char* path, int palette) {
  // Split first: the own and stem helpers get no path, just the context.
  run.file = split_path(path);
  switch (plan.source) {
    case PaletteSource::own: name_palette_beside_file(run); break;
    case PaletteSource::stem:
      if (name_stem_palette(run, plan.pal_stem)) break;
      diagnose_name_too_long(true, run.pal_path);
      // end_run does not return, so control never falls into the next case.
      end_run(msg_missing_file);
    case PaletteSource::numbered:
      if (name_numbered_palette(run, path, palette)) break;
      diagnose_name_too_long(true, path);
      end_run(msg_missing_file);
  }
}
