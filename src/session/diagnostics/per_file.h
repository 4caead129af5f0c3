// The diagnostics of the file the batch hands on now (its path as dispatched), named by the
// messages of its handler, and the tally of what the run has handled so far.
#pragma once
#include <cstdint>
#include <string>

void diagnostics_file_begins(const char* path);
// How the dispatch took it.
void diagnostics_file_is_picture();
void diagnostics_file_unsupported(const char* extension);

// The file being handled, "" before the first.
const std::string& diagnostics_current_file();

// What one run has handled so far, for the summary.
struct FileTally {
  long files = 0;     // files the batch handed on
  long pictures = 0;  // of them, taken by a handler
  long palettes = 0;  // of them, palettes (no picture, but expected beside the sheets)
  long others = 0;    // of them, no picture nor palette
};
const FileTally& diagnostics_file_tally();

// A file needed for the current one (its palette, or the picture itself) that cannot be opened;
// `why` is the errno of the failure.
void diagnose_missing_file(const char* path, int why);
// A palette's or an output file's name that does not fit the path buffer: `start` is what it begins with.
void diagnose_name_too_long(bool palette, const char* start);
// A DGT picture passed over: what its header says that no picture can be.
void diagnose_dgt_skipped(const char* path, int16_t width, int16_t height, bool has_magic, int64_t size);

void file_diagnostics_reset();
