// Single pictures: DGT (6-byte header with the size) and SPP (fixed 192 x 128).
#pragma once

#include "dos/stream.h"

// Opens a picture file (a single picture or a sheet) through the input cache; the run ends
// when it cannot be opened.
Stream* open_picture(const char* path);

void handle_dgt(const char* path);
void handle_spp(const char* path);
