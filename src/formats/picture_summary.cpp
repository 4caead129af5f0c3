#include "formats/picture_summary.h"

#include <cstring>

#include "dos/dos.h"
#include "formats/dispatch_table.h"
#include "session/names.h"

namespace {

constexpr int dgt_header = 6;

// A DGT's size from its header: false when the file is no picture the converter writes.
bool dgt_size(const char* path, int& width, int& height) {
  const int handle = dos_open_read(path);
  if (handle < 0) return false;
  unsigned char header[dgt_header] = {};
  const int got = dos_read(handle, header, sizeof header);
  dos_close(handle);
  if (got != dgt_header || header[0] != 'P' || header[1] != 'P') return false;
  const int16_t w = static_cast<int16_t>(header[2] << 8 | header[3]);
  const int16_t h = static_cast<int16_t>(header[4] << 8 | header[5]);
  width = w;
  height = h;
  return w >= 0 && h >= 0;
}

void frames_of(PictureSummary& summary, const int16_t* widths, const int16_t* heights, int count) {
  summary.frames = count;
  summary.width = widths[0];
  summary.height = heights[0];
  for (int i = 1; i < count; ++i)
    if (widths[i] != widths[0] || heights[i] != heights[0]) summary.frames_alike = false;
}

void one_size(PictureSummary& summary, int width, int height, int frames) {
  summary.width = width;
  summary.height = height;
  summary.frames = frames;
}

}  // namespace

PictureSummary summarize_file(const char* path) {
  PictureSummary summary;
  split_path(path);
  name_palette_beside_file();
  const std::string beside = pal_path;
  const DispatchRow* row = find_dispatch_row(cur_name, cur_ext);
  if (!row) {
    if (std::strlen(cur_ext) == 4 && (cur_ext[1] | 0x20) == 'p' && (cur_ext[2] | 0x20) == 'a' &&
        (cur_ext[3] | 0x20) == 'l')
      summary.type = PictureSummary::Type::palette;
    return summary;
  }
  summary.type = PictureSummary::Type::sheet;
  summary.kind = row->name ? row->name : "";
  switch (row->kind) {
    case HandlerKind::dgt:
      summary.type = PictureSummary::Type::picture;
      summary.kind = "dgt";
      summary.frames = 1;
      summary.no_picture = !dgt_size(path, summary.width, summary.height);
      return summary;
    case HandlerKind::spp:
      summary.type = PictureSummary::Type::picture;
      summary.kind = "spp";
      one_size(summary, 192, 128, 1);
      return summary;
    case HandlerKind::strip:
      one_size(summary, row->strip->width, row->strip->height, row->strip->count);
      break;
    case HandlerKind::ttr_w: one_size(summary, 120, 48, 1); break;
    case HandlerKind::ttl_sp: {
      static const int16_t widths[] = {320, 128}, heights[] = {120, 112};
      frames_of(summary, widths, heights, 2);
      break;
    }
    case HandlerKind::bt: one_size(summary, 104, 96, 1); break;
    case HandlerKind::btch:
      one_size(summary, 104, 96, 5);
      for (int i = 0; i < 5; ++i) {
        name_numbered_palette(path, i);
        summary.palettes.push_back(pal_path);
      }
      return summary;
    case HandlerKind::sdach: {
      static const int16_t heights[] = {168, 168, 168};
      summary.kind = row->sdach->name;
      frames_of(summary, row->sdach->widths, heights, 3);
      break;
    }
    case HandlerKind::satch: {
      summary.kind = row->satch->name;
      int count = 0;
      while (row->satch->widths[count] != 0) ++count;
      frames_of(summary, row->satch->widths, row->satch->heights, count);
      name_stem_palette(row->satch->pal_stem);
      summary.palettes.push_back(pal_path);
      return summary;
    }
  }
  summary.palettes.push_back(beside);
  return summary;
}
