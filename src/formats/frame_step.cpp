// A frame is written as BMP (converter), or drawn row by row and followed by the key wait
// (viewer). The viewer draws the rows as they come; the BMP writer asks for them bottom-up, and
// each is read with a seek to it.
#include "formats/frame_step.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "cache/input_cache.h"
#include "pictures/bmp.h"
#include "pictures/png.h"
#include "dos/console.h"
#include "pc98/key_codes.h"
#include "pc98/kit.h"
#include "pc98/machine.h"
#include "screen/output.h"
#include "session/current_palette.h"
#include "session/diagnostics/per_file.h"
#include "session/diagnostics/output_files.h"
#include "session/end_run.h"
#include "session/messages.h"
#include "session/names.h"
#include "session/run.h"
#include "session/run_record.h"
#include "session/settings.h"

// The frames of the picture being handled, for the viewer's title: as many as its handler said,
// and how many have been handed to a frame step so far.
static int16_t frames_in_picture = 0;
static int16_t frames_stepped = 0;

void start_picture(int16_t count) {
  frames_in_picture = count;
  frames_stepped = 0;
}

void name_output_or_end(RunContext& run, int16_t index) {
  if (name_output(run, index)) return;
  diagnose_name_too_long(false, run.out_path);
  end_run(msg_cannot_create);
}

KeyAnswer wait_key() {
  int key = -1;
  if (kit_poll_key() == key_escape) end_run(msg_interrupted);
  if (run_settings.key_wait == Switch::on) {
    while (kit_poll_key() != -1) {
    }
    if (run_settings.beep_on_wait == Switch::on) console_bytes("\a", 1);
    console_flush();  // the shown file's name is on screen while it waits
    while ((key = kit_poll_key()) == -1) {
    }
  }
  if (key == key_escape) end_run(msg_interrupted);
  return key == 'S' || key == 's' ? KeyAnswer::save : KeyAnswer::go_on;
}

// The bytes one row of the frame takes in the picture file: a pixel a byte, or two (packed).
static int32_t file_row_bytes(int16_t width, bool packed) {
  if (width <= 0) return 0;
  return packed ? width / 2 : width;
}

// Reads one row; bytes the file no longer holds are index 0, never an earlier row's.
static void read_row(uint8_t* row, int32_t length, Stream* in) {
  const uint16_t got = cache_read(row, 1, static_cast<uint16_t>(length), in);
  std::memset(row + got, 0, size_t(length - got));
}

namespace {

// The BMP file being written: a write the stream does not take whole has failed.
struct StreamSink final : BmpSink {
  Stream* out;
  explicit StreamSink(Stream* stream) : out(stream) {}
  bool write(const void* bytes, size_t length) override {
    return stream_write(bytes, 1, length, out) >= length;
  }
};

}  // namespace

// Gives up a picture file (BMP or PNG) that could not be written whole: it never takes its
// name, so a name holds the whole picture or what it held before. Ends the run with the message
// that says so. out may be already closed (null).
[[noreturn]] static void abandon_output_file(const char* path, Stream* out) {
  diagnose_cannot_write(path, errno);
  if (out) {
    stream_give_up(out);
    cache_close(out);
  }
  end_run(msg_cannot_write);
}

// A PNG picture has at least one pixel: a frame without any (it takes no byte of the file
// either) gets no PNG file.
static bool no_file_for(const OutputFormat& format, int16_t width, int16_t height) {
  return format.png && !png_can_hold(width, height);
}

// Writes the frame at the stream's position as a BMP file, or a PNG file with --png;
// bytes_per_row is the packed row. Each row is read with a seek to it, as the writer asks for
// them (the BMP writer bottom-up).
static void save_frame(const RunContext& run, Stream* in, int16_t width, int16_t height, int16_t colours,
                            int32_t bytes_per_row) {
  const char* const out_path = run.out_path;
  const OutputFormat& format = run.format;
  if (no_file_for(format, width, height)) {
    diagnose_no_png(out_path, width, height);
    return;
  }
  Stream* out = cache_open(out_path, "wb");
  if (!out) {
    diagnose_cannot_create(out_path, errno);
    end_run(msg_cannot_create);
  }
  const int32_t start = cache_tell(in);
  StreamSink sink(out);
  // A row expanded memory holds whole goes to the file from there; any other is read.
  const auto fill = [&](int32_t y, uint8_t* row) {
    cache_seek(in, start + y * bytes_per_row, 0);
    read_row(row, bytes_per_row, in);
  };
  const auto held = [&](int32_t y) {
    cache_seek(in, start + y * bytes_per_row, 0);
    return cache_view(static_cast<uint16_t>(bytes_per_row), in);
  };
  const bool written =
      format.png
          ? write_png(sink, width, height, colours, palette_quads, format.transparent, fill, held,
                      bytes_per_row)
          : write_bmp(sink, width, height, colours, palette_quads, fill, held, bytes_per_row);
  // The writer stops at the write that failed: no further row is read.
  if (!written) abandon_output_file(out_path, out);
  // A file whose last buffered bytes cannot be written is not a finished file either.
  if (cache_close(out) != 0) abandon_output_file(out_path, nullptr);
  diagnostics_picture_written(out_path);
  record_frame_written(out_path, width, height, colours);
  cache_seek(in, start + int32_t(height > 0 ? height : 0) * bytes_per_row, 0);
}

void save_frame8(const RunContext& run, Stream* in, int16_t width, int16_t height) {
  save_frame(run, in, width, height, 256, file_row_bytes(width, false));
}

void save_frame4(const RunContext& run, Stream* in, int16_t width, int16_t height) {
  save_frame(run, in, width, height, 16, file_row_bytes(width, true));
}

// The viewer road: draw the rows, wait, and on [S] read the frame again and save it.
static void show_frame(const RunContext& run, Stream* in, int16_t width, int16_t height, bool packed) {
  const std::string file = std::string(run.file.name) + run.file.ext;  // as the console printed it
  machine().title.show(file, frames_stepped, frames_in_picture);
  place_picture(width, height);
  board_output(1);
  const int32_t start = cache_tell(in);
  const int32_t bytes_per_row = file_row_bytes(width, packed);
  uint8_t row[max_row_width] = {};
  uint8_t pixels[max_row_width] = {};
  for (int16_t y = 0; y < height; ++y) {
    if (packed) {
      read_row(row, bytes_per_row, in);
      for (int32_t i = 0; i < bytes_per_row; ++i) {
        pixels[2 * i] = row[i] >> 4;
        pixels[2 * i + 1] = row[i] & 0x0F;
      }
      if (width % 2) pixels[width - 1] = 0;
    } else {
      read_row(pixels, bytes_per_row, in);
    }
    put_rows(0, y, width, 1, pixels, height);
  }
  if (wait_key() == KeyAnswer::save) {
    // The saved file is complete before the poll that follows it, which only polls.
    cache_seek(in, start, 0);
    run_settings.key_wait = Switch::off;
    if (packed) save_frame4(run, in, width, height);
    else save_frame8(run, in, width, height);
    // A frame a PNG file cannot hold was written as none: the title names no file for it.
    if (!no_file_for(run.format, width, height))
      machine().title.note_saved(run.out_path + last_separator(run.out_path) + 1);
    wait_key();
    run_settings.key_wait = Switch::on;
  }
  // After the frame even when the file ended inside it.
  cache_seek(in, start + int32_t(height > 0 ? height : 0) * bytes_per_row, 0);
}

// The converter road: the frame is written, then the keyboard polled once for [ESC], so that a
// run ended there leaves a complete file.
void output_frame8(const RunContext& run, Stream* in, int16_t width, int16_t height) {
  ++frames_stepped;
  if (run_settings.save_mode == SaveMode::every_frame) {
    save_frame8(run, in, width, height);
    wait_key();
    return;
  }
  show_frame(run, in, width, height, false);
}

void output_frame4(const RunContext& run, Stream* in, int16_t width, int16_t height) {
  ++frames_stepped;
  if (run_settings.save_mode == SaveMode::every_frame) {
    save_frame4(run, in, width, height);
    wait_key();
    return;
  }
  show_frame(run, in, width, height, true);
}
