#include "formats/sheets.h"

#include <cerrno>
#include <cstring>

#include "cache/input_cache.h"
#include "formats/frame_step.h"
#include "formats/palette.h"
#include "formats/pictures.h"
#include "session/diagnostics/per_file.h"
#include "session/end_run.h"
#include "session/messages.h"
#include "session/names.h"
#include "session/run.h"

namespace {

// Loads `count` entries from the palette file named in run.pal_path.
void load_palette_file(const RunContext& run, int16_t count) {
  Stream* pal = cache_open(run.pal_path, "rb");
  if (!pal) {
    diagnose_missing_file(run.pal_path, errno);
    end_run(msg_missing_file);
  }
  load_palette(pal, count);
  cache_close(pal);
}

// The common start of a sheet: the picture opened, then its palette loaded from run.pal_path.
Stream* open_sheet(const RunContext& run, const char* path, int16_t palette_count) {
  Stream* in = open_picture(path);
  load_palette_file(run, palette_count);
  return in;
}

// A palette name that does not fit names no file that could be opened.
[[noreturn]] void palette_name_too_long(const char* name) {
  diagnose_name_too_long(true, name);
  end_run(msg_missing_file);
}

}  // namespace

void handle_strip(RunContext& run, const char* path, int16_t width, int16_t height, int16_t count) {
  Stream* in = open_sheet(run, path, 256);
  start_picture(count);
  for (int16_t i = 0; i < count; ++i) {
    name_output_or_end(run, i);
    output_frame8(run, in, width, height);
  }
  cache_close(in);
}

// One 4-bit frame of 120 x 48 in the first 16 colours; its file keeps the unnumbered name.
void handle_ttr_w(RunContext& run, const char* path) {
  Stream* in = open_sheet(run, path, ttr_w_palette_entries);
  start_picture(1);
  output_frame4(run, in, ttr_w_strip.width, ttr_w_strip.height);
  cache_close(in);
}

void handle_ttl_sp(RunContext& run, const char* path) {
  Stream* in = open_sheet(run, path, 256);
  start_picture(2);
  for (int16_t i = 0; i < 2; ++i) {
    name_output_or_end(run, i);
    output_frame8(run, in, ttl_sp_frames[i].width, ttl_sp_frames[i].height);
  }
  cache_close(in);
}

// One frame; its file keeps the unnumbered name.
void handle_bt(RunContext& run, const char* path) {
  Stream* in = open_sheet(run, path, 256);
  start_picture(1);
  output_frame8(run, in, bt_strip.width, bt_strip.height);
  cache_close(in);
}

// Five frames back to back, each coloured by its own numbered palette file.
void handle_btch(RunContext& run, const char* path) {
  Stream* in = open_picture(path);
  start_picture(btch_strip.count);
  for (int16_t i = 0; i < btch_strip.count; ++i) {
    if (!name_numbered_palette(run, path, i)) palette_name_too_long(path);
    load_palette_file(run, 256);
    name_output_or_end(run, i);
    output_frame8(run, in, btch_strip.width, btch_strip.height);
  }
  cache_close(in);
}

void handle_sdach(RunContext& run, const char* path, const SdachLayout* layout) {
  Stream* in = open_sheet(run, path, 256);
  start_picture(3);
  for (int16_t i = 0; i < 3; ++i) {
    cache_seek(in, layout->offsets[i], 0);
    name_output_or_end(run, i);
    output_frame8(run, in, layout->widths[i], sdach_height);
  }
  cache_close(in);
}

void handle_satch(RunContext& run, const char* path, const SatchLayout* layout) {
  Stream* in = open_picture(path);
  if (!name_stem_palette(run, layout->pal_stem)) palette_name_too_long(run.pal_path);
  load_palette_file(run, 256);
  int16_t frames = 0;
  while (layout->widths[frames] != 0) ++frames;
  start_picture(frames);
  for (int16_t i = 0; i < frames; ++i) {
    name_output_or_end(run, i);
    output_frame8(run, in, layout->widths[i], layout->heights[i]);
  }
  cache_close(in);
}
