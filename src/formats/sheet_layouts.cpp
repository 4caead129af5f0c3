/*
 * Holds the frame geometry of the sheets as constant tables and finds two of the families by name.
 * A strip repeats one frame size, an sdach layout gives each frame its own offset and width, and a
 * satch layout gives widths and heights whose running sizes place the frames. The finders search
 * the pointer lists, so a layout must be listed there to be found.
 */
#include "formats/sheet_layouts.h"

#include <cstring>

// Strips: frame width, height and count.
const StripLayout rnk_sp_strip = {104, 40, 10};
const StripLayout sho_sp_strip = {112, 32, 10};
const StripLayout sscch_strip = {64, 72, 16};
const StripLayout ttr_w_strip = {120, 48, 1};
const StripLayout bt_strip = {104, 96, 1};
const StripLayout btch_strip = {104, 96, 5};
// A strip entry has a single frame size, so two frames of different sizes take two entries of
// count 1.
const StripLayout ttl_sp_frames[2] = {{320, 120, 1}, {128, 112, 1}};

// Frames at fixed offsets, 168 rows high; the gaps between them are never read.
const SdachLayout sdacha0_layout = {"sdacha0", {0, 48576, 85376}, {232, 216, 224}};
// At one byte a pixel the first frame is 200 x 168 = 33600 bytes, which leaves a gap of 7296
// before the second at 40896.
const SdachLayout sdacht0_layout = {"sdacht0", {0, 40896, 74304}, {200, 192, 232}};
const SdachLayout sdachy0_layout = {"sdachy0", {0, 38976, 89408}, {184, 288, 208}};
static const SdachLayout* const sdach_layouts[] = {&sdacha0_layout, &sdacht0_layout,
                                                   &sdachy0_layout};

// Frames back to back from byte 0; a width of 0 ends each list. "satchh2" uses the "satchh0"
// row. The satchb sheets cross over: satchb0 is coloured by satchb1.pal and the others by
// satchb0.pal.
const SatchLayout satcha0_layout = {"satcha0", "satcha",
     {112, 120, 128, 128, 64, 64, 64, 64, 64, 32, 32, 0},
     {192, 192, 192, 192, 64, 64, 64, 64, 64, 24, 24}};
// The closing 0 has no partner among the heights: this is one frame, 112 x 192.
const SatchLayout satcha1_layout = {"satcha1", "satcha", {112, 0}, {192}};
const SatchLayout satcha2_layout = {"satcha2", "satcha",
     {112, 120, 120, 120, 64, 64, 64, 64, 64, 32, 32, 0},
     {192, 192, 192, 192, 64, 64, 64, 64, 64, 24, 24}};
const SatchLayout satchb0_layout = {"satchb0", "satchb1",
     {104, 152, 152, 152, 152, 152, 152, 152, 0},
     {64, 152, 152, 152, 152, 152, 152, 152}};
// At one byte a pixel the first frame takes 88 x 64 = 5632 bytes, so the second starts at byte
// 5632.
const SatchLayout satchb1_layout = {"satchb1", "satchb0", {88, 120, 0}, {64, 152}};
const SatchLayout satchb2_layout = {"satchb2", "satchb0",
     {88, 120, 120, 120, 120, 120, 120, 120, 0},
     {64, 152, 152, 152, 152, 152, 152, 152}};
const SatchLayout satchh0_layout = {"satchh0", "satchh0", {72, 104, 104, 104, 0}, {88, 120, 120, 120}};
const SatchLayout satchh1_layout = {"satchh1", "satchh0", {72, 104, 0}, {88, 120}};
const SatchLayout satcht0_layout = {"satcht0", "satcht",
     {80, 176, 176, 176, 176, 176, 176, 40, 40, 0},
     {56, 160, 160, 160, 160, 160, 160, 24, 24}};
const SatchLayout satcht1_layout = {"satcht1", "satcht", {80, 136, 0}, {56, 160}};
const SatchLayout satcht2_layout = {"satcht2", "satcht",
     {80, 136, 136, 136, 136, 136, 136, 40, 40, 0},
     {56, 160, 160, 160, 160, 160, 160, 24, 24}};
const SatchLayout satchy0_layout = {"satchy0", "satchy",
     {64, 88, 96, 88, 104, 128, 120, 96, 40, 40, 0},
     {40, 168, 168, 168, 168, 168, 168, 168, 24, 24}};
const SatchLayout satchy1_layout = {"satchy1", "satchy", {64, 88, 0}, {40, 168}};
const SatchLayout satchy2_layout = {"satchy2", "satchy",
     {64, 88, 96, 88, 96, 96, 96, 96, 40, 40, 0},
     {40, 168, 168, 168, 168, 168, 168, 168, 24, 24}};
static const SatchLayout* const satch_layouts[] = {
    &satcha0_layout, &satcha1_layout, &satcha2_layout, &satchb0_layout, &satchb1_layout,
    &satchb2_layout, &satchh0_layout, &satchh1_layout, &satcht0_layout, &satcht1_layout,
    &satcht2_layout, &satchy0_layout, &satchy1_layout, &satchy2_layout};

// The match is exact, letter case included, and a null or unlisted name gives null. The result
// points to static data, which the caller must not free.
const SdachLayout* find_sdach_layout(const char* name) {
  if (!name) return nullptr;
  for (const SdachLayout* layout : sdach_layouts)
    if (std::strcmp(layout->name, name) == 0) return layout;
  return nullptr;
}

const SatchLayout* find_satch_layout(const char* name) {
  if (!name) return nullptr;
  // Compares the layout's own name, not its palette's: "satchb0" finds the layout coloured by
  // satchb1.pal, and "satchh2", which has no entry, gives null.
  for (const SatchLayout* layout : satch_layouts)
    if (std::strcmp(layout->name, name) == 0) return layout;
  return nullptr;
}
