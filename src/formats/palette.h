// The 15-bit colour entry (2 bytes, big-endian: bit 15 unused, blue 14-10, green 9-5, red 4-0)
// and the loading of a palette into the current one (session/current_palette.h).
#pragma once
#include <cstdint>

#include "dos/stream.h"

#include "session/current_palette.h"

void palette_to_quads(const uint8_t entries[512], uint8_t quads[256][4]);
// Reads count entries from the stream's position; entries not read are black.
void load_palette(Stream* in, int16_t count);
