#include "formats/pictures.h"

#include <cerrno>
#include <cstdint>

#include "cache/input_cache.h"
#include "formats/frame_step.h"
#include "formats/palette.h"
#include "session/diagnostics/per_file.h"
#include "session/end_run.h"
#include "session/messages.h"

// A picture may end early (its missing rows are written as index 0), but one whose pixels
// reach further than this beyond the end of its file is no picture: a 6-byte file would
// otherwise announce a BMP file of a gigabyte.
constexpr int64_t dgt_missing_bytes_allowed = 1 << 20;

// The stream's size, its position left as it was.
static int32_t stream_size(Stream* in) {
  const int32_t position = cache_tell(in);
  if (cache_seek(in, 0, 2) != 0) return -1;
  const int32_t size = cache_tell(in);
  cache_seek(in, position, 0);
  return size;
}

bool dgt_picture_written(int16_t width, int16_t height, int64_t file_size) {
  const int64_t announced_end = dgt_pixel_offset + int64_t(width) * height;
  return width >= 0 && height >= 0 && file_size >= 0 &&
         announced_end - file_size <= dgt_missing_bytes_allowed;
}

Stream* open_picture(const char* path) {
  Stream* in = cache_open(path, "rb-");
  if (!in) {
    diagnose_missing_file(path, errno);
    end_run(msg_missing_file);
  }
  return in;
}

void handle_dgt(RunContext& run, const char* path) {
  Stream* in = open_picture(path);
  uint8_t header[dgt_header_size] = {};
  cache_read(header, 1, sizeof header, in);
  const int16_t width = static_cast<int16_t>(header[2] << 8 | header[3]);
  const int16_t height = static_cast<int16_t>(header[4] << 8 | header[5]);
  // A size with the top bit set is no picture this program can hold, nor is one that the file
  // is far too short for: skipped like a file that is not a DGT picture at all.
  const bool magic = header[0] == 'P' && header[1] == 'P';
  if (magic && dgt_picture_written(width, height, stream_size(in))) {
    load_palette(in, 256);
    start_picture(1);
    output_frame8(run, in, width, height);
  } else {
    diagnose_dgt_skipped(path, width, height, magic, stream_size(in));
  }
  cache_close(in);
}

void handle_spp(RunContext& run, const char* path) {
  Stream* in = open_picture(path);
  load_palette(in, 256);
  start_picture(1);
  output_frame8(run, in, spp_width, spp_height);
  cache_close(in);
}
