// The way back: a BMP or PNG picture into a DGT or SPP file, and the frames of a sheet, named as
// the converter names them, into the sheet and the palette files that colour it. The layouts
// are the converter's own (the dispatch table and sheet_plan).
#pragma once

struct PackOptions {
  bool quantize = false;        // a colour the 15-bit format lacks takes the nearest it has
  const char* like = nullptr;   // the original file, whose bytes that no layout reads are kept
};

// Each reads every input, checks it, and only then writes its files, each whole or not at all
// and none when one cannot be written; standard error says what was written or why not. True
// when every file is written (or, for a palette file, already holds those bytes).

// picture (BMP or PNG) into out, whose name chooses the format: NAME.DGT or NAME.SPP.
bool pack_picture(const char* picture, const char* out, const PackOptions& options);
// The frames in frames_dir into the sheet named `sheet`, whose name chooses the layout and the
// frames' names; written to out (null: to `sheet`) with its palette files beside it.
bool pack_sheet(const char* sheet, const char* frames_dir, const char* out, const PackOptions& options);
