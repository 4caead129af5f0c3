// The constant frame layouts of the sprite sheets, known only from the sheet's name.
#pragma once
#include <cstdint>

struct SdachLayout {
  const char* name;
  int32_t offsets[3];
  int16_t widths[3];
};

struct SatchLayout {
  const char* name;
  const char* pal_stem;
  int16_t widths[17];   // one per frame, then 0
  int16_t heights[16];
};

const SdachLayout* find_sdach_layout(const char* name);
const SatchLayout* find_satch_layout(const char* name);
