// What a run wrote, kept for the gallery page (--gallery): per picture file the batch handed on,
// its path as dispatched and its kind, and per frame written whole its output path, size and
// colour table. No pixels: a 20,000-file run keeps a few tens of bytes a frame, each distinct
// colour table once (up to max_recorded_palettes of them), and nothing at all without --gallery.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RecordedFrame {
  uint32_t directory = 0;  // index into RunRecord::directories
  std::string name;        // the file's name behind that directory
  int16_t width = 0, height = 0;
  int32_t palette = -1;    // index into RunRecord::palettes, -1 when none was kept
  bool replaced = false;   // a later frame was written under the same name (in any case)
};

struct RecordedFile {
  std::string source;  // the path as dispatched, inside its disk image where it is in one
  std::string kind;    // "dgt", "spp", or the sheet's layout
  int64_t bytes = -1;  // the source file's size, -1 when it could not be told
  uint32_t first_frame = 0, frames = 0;
};

struct RunRecord {
  // The output directories written into, as the program named them, each once.
  std::vector<std::string> directories;
  std::vector<RecordedFile> files;  // those that wrote at least one frame, in run order
  std::vector<RecordedFrame> frames;
  // Distinct colour tables, as written with the frames: 16 or 256 quads (blue, green, red, 0).
  std::vector<std::string> palettes;
};

constexpr size_t max_recorded_palettes = 4096;

// Whether the run is recorded at all (--gallery); it is not until told.
void run_record_keep(bool keep);
// A picture file the batch hands on now, with its kind; it is kept once it writes a frame.
void record_picture_begins(const char* path, const char* kind);
// A frame written whole under `path`, with the first `colours` quads of the current palette.
void record_frame_written(const char* path, int16_t width, int16_t height, int16_t colours);

const RunRecord& run_record();
void run_record_reset();
