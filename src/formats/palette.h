// The 15-bit colour entry (2 bytes, big-endian: bit 15 unused, blue 14-10, green 9-5, red 4-0)
// and the current palette in BMP colour-table order.
#pragma once
#include <cstdint>
#include <cstdio>

extern uint8_t palette_quads[256][4];   // blue, green, red, 0

void palette_to_quads(const uint8_t entries[512], uint8_t quads[256][4]);
// Reads count entries from the stream's position; entries not read are black.
void load_palette(FILE* in, int16_t count);
void palette_reset();
