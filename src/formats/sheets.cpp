#include "formats/sheets.h"

#include <cerrno>
#include <cstring>

#include "cache/input_cache.h"
#include "formats/frame_step.h"
#include "formats/palette.h"
#include "formats/pictures.h"
#include "session/file_diagnostics.h"
#include "session/end_run.h"
#include "session/messages.h"
#include "session/names.h"

namespace {

// Loads `count` entries from the palette file named in pal_path.
void load_palette_file(int16_t count) {
  Stream* pal = cache_open(pal_path, "rb");
  if (!pal) {
    diagnose_missing_file(pal_path, errno);
    end_run(msg_missing_file);
  }
  load_palette(pal, count);
  cache_close(pal);
}

// The common start of a sheet: the picture opened, then its palette loaded from pal_path.
Stream* open_sheet(const char* path, int16_t palette_count) {
  Stream* in = open_picture(path);
  load_palette_file(palette_count);
  return in;
}

}  // namespace

void handle_strip(const char* path, int16_t width, int16_t height, int16_t count) {
  Stream* in = open_sheet(path, 256);
  frames_ahead(count);
  for (int16_t i = 0; i < count; ++i) {
    name_output(i);
    output_frame8(in, width, height);
  }
  cache_close(in);
}

// One 4-bit frame of 120 x 48 in the first 16 colours; its file keeps the unnumbered name.
void handle_ttr_w(const char* path) {
  Stream* in = open_sheet(path, ttr_w_palette_entries);
  frames_ahead(1);
  output_frame4(in, ttr_w_strip.width, ttr_w_strip.height);
  cache_close(in);
}

void handle_ttl_sp(const char* path) {
  Stream* in = open_sheet(path, 256);
  frames_ahead(2);
  for (int16_t i = 0; i < 2; ++i) {
    name_output(i);
    output_frame8(in, ttl_sp_frames[i].width, ttl_sp_frames[i].height);
  }
  cache_close(in);
}

// One frame; its file keeps the unnumbered name.
void handle_bt(const char* path) {
  Stream* in = open_sheet(path, 256);
  frames_ahead(1);
  output_frame8(in, bt_strip.width, bt_strip.height);
  cache_close(in);
}

// Five frames back to back, each coloured by its own numbered palette file.
void handle_btch(const char* path) {
  Stream* in = open_picture(path);
  frames_ahead(btch_strip.count);
  for (int16_t i = 0; i < btch_strip.count; ++i) {
    name_numbered_palette(path, i);
    load_palette_file(256);
    name_output(i);
    output_frame8(in, btch_strip.width, btch_strip.height);
  }
  cache_close(in);
}

void handle_sdach(const char* path, const SdachLayout* layout) {
  Stream* in = open_sheet(path, 256);
  frames_ahead(3);
  for (int16_t i = 0; i < 3; ++i) {
    cache_seek(in, layout->offsets[i], 0);
    name_output(i);
    output_frame8(in, layout->widths[i], sdach_height);
  }
  cache_close(in);
}

void handle_satch(const char* path, const SatchLayout* layout) {
  Stream* in = open_picture(path);
  name_stem_palette(layout->pal_stem);
  load_palette_file(256);
  int16_t frames = 0;
  while (layout->widths[frames] != 0) ++frames;
  frames_ahead(frames);
  for (int16_t i = 0; i < frames; ++i) {
    name_output(i);
    output_frame8(in, layout->widths[i], layout->heights[i]);
  }
  cache_close(in);
}
