// The constant frame layouts of the sprite sheets, known only from the sheet's name. The
// dispatch table's rows point at them.
#pragma once
#include <cstdint>

// A strip: `count` frames of one size back to back from byte 0.
struct StripLayout {
  int16_t width, height, count;
};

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

extern const StripLayout rnk_sp_strip, sho_sp_strip, sscch_strip;
// The sheets whose handler knows its frames without a layout of the row: the 4-bit ttr_w
// frame, the one frame of the bt sheets, the five of a btch sheet and the two of ttl_sp.
extern const StripLayout ttr_w_strip, bt_strip, btch_strip;
extern const StripLayout ttl_sp_frames[2];
// The 4-bit sheet's palette file gives 16 entries; every other sheet's gives 256.
constexpr int16_t ttr_w_palette_entries = 16;
// Every frame of an sdach sheet is this many rows high.
constexpr int16_t sdach_height = 168;
extern const SdachLayout sdacha0_layout, sdacht0_layout, sdachy0_layout;
extern const SatchLayout satcha0_layout, satcha1_layout, satcha2_layout, satchb0_layout,
    satchb1_layout, satchb2_layout, satchh0_layout, satchh1_layout, satcht0_layout,
    satcht1_layout, satcht2_layout, satchy0_layout, satchy1_layout, satchy2_layout;

// The layout of that name, or null (tests look them up so).
const SdachLayout* find_sdach_layout(const char* name);
const SatchLayout* find_satch_layout(const char* name);
