// Every frame of a sheet where its handler reads it, and the palette files that colour it,
// listed from the dispatch row and its layout: what packing frames back into a sheet writes.
#pragma once
#include <cstdint>
#include <vector>

#include "formats/dispatch_table.h"

struct RunContext;

struct SheetFrame {
  int16_t index;  // what the handler names its file by; -1 where the one file keeps the name
  int16_t width, height;
  int32_t offset;  // its first byte in the sheet file
  bool packed;     // two pixels a byte, the left one in the high nibble
  int palette;     // which of the plan's palette files colours it
  int32_t bytes() const { return int32_t(packed ? width / 2 : width) * height; }
};

enum class PaletteSource {
  own,       // the sheet's own name and ".pal", beside it
  stem,      // the layout's stem and ".pal", beside it
  numbered,  // one per frame: the sheet's path with "NN.pal" for its extension
};

struct SheetPlan {
  std::vector<SheetFrame> frames;  // in the order the handler reads them
  PaletteSource source = PaletteSource::own;
  const char* pal_stem = nullptr;  // for PaletteSource::stem
  int16_t palette_entries = 256;   // entries read from each palette file
  int palettes = 1;                // palette files: one, or one per frame
  int32_t bytes_read = 0;          // from byte 0 to the end of the frame that ends last
};

// The plan of a sheet's row; a row of a single picture (DGT, SPP) has no frames.
SheetPlan sheet_plan(const DispatchRow& row);

// run.pal_path for palette file `palette` of the plan, for the sheet at `path` (a DOS path,
// split into run.file here). The run ends when the name does not fit the buffer.
void name_plan_palette(RunContext& run, const SheetPlan& plan, const char* path, int palette);
