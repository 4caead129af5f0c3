#include "formats/pictures.h"

#include <cstdint>

#include "cache/input_cache.h"
#include "formats/frame_step.h"
#include "formats/palette.h"
#include "run/run.h"

FILE* open_picture(const char* path) {
  FILE* in = cache_open(path, "rb-");
  if (!in) end_run(msg_missing_file);
  return in;
}

void handle_dgt(const char* path) {
  FILE* in = open_picture(path);
  uint8_t header[6] = {};
  cache_read(header, 1, sizeof header, in);
  const int16_t width = static_cast<int16_t>(header[2] << 8 | header[3]);
  const int16_t height = static_cast<int16_t>(header[4] << 8 | header[5]);
  // A size with the top bit set is no picture this program can hold: skipped like a file
  // that is not a DGT picture at all.
  if (header[0] == 'P' && header[1] == 'P' && width >= 0 && height >= 0) {
    load_palette(in, 256);
    output_frame8(in, width, height);
  }
  cache_close(in);
}

void handle_spp(const char* path) {
  FILE* in = open_picture(path);
  load_palette(in, 256);
  output_frame8(in, 192, 128);
  cache_close(in);
}
