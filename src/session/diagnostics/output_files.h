// The diagnostics of the files a run writes, whatever the mode: one that cannot be created or
// written whole, a frame no file is written for, and a name one file wrote written again for
// another.
#pragma once
#include <cstdint>

// A file that could not be created or written whole; `why` is the errno of the failure.
void diagnose_cannot_create(const char* path, int why);
void diagnose_cannot_write(const char* path, int why);
// A frame without pixels, which a PNG file cannot hold: no file is written for it.
void diagnose_no_png(const char* path, int16_t width, int16_t height);

// Counts a picture file (BMP or PNG) written whole under `path` for the current file, and says
// once per pair of files when a name one file wrote is written again for another.
void diagnostics_picture_written(const char* path);
// The picture files written whole so far.
long diagnostics_pictures_written();

void output_diagnostics_reset();
