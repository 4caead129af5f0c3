#include "formats/sheet_layouts.h"

#include <cstring>

// Frames at fixed offsets, 168 rows high; the gaps between them are never read.
static const SdachLayout sdach_layouts[] = {
    {"sdacha0", {0, 48576, 85376}, {232, 216, 224}},
    {"sdacht0", {0, 40896, 74304}, {200, 192, 232}},
    {"sdachy0", {0, 38976, 89408}, {184, 288, 208}},
};

// Frames back to back from byte 0; a width of 0 ends each list. "satchh2" uses the "satchh0"
// row. The satchb sheets cross over: satchb0 is coloured by satchb1.pal and the others by
// satchb0.pal.
static const SatchLayout satch_layouts[] = {
    {"satcha0", "satcha",
     {112, 120, 128, 128, 64, 64, 64, 64, 64, 32, 32, 0},
     {192, 192, 192, 192, 64, 64, 64, 64, 64, 24, 24}},
    {"satcha1", "satcha", {112, 0}, {192}},
    {"satcha2", "satcha",
     {112, 120, 120, 120, 64, 64, 64, 64, 64, 32, 32, 0},
     {192, 192, 192, 192, 64, 64, 64, 64, 64, 24, 24}},
    {"satchb0", "satchb1",
     {104, 152, 152, 152, 152, 152, 152, 152, 0},
     {64, 152, 152, 152, 152, 152, 152, 152}},
    {"satchb1", "satchb0", {88, 120, 0}, {64, 152}},
    {"satchb2", "satchb0",
     {88, 120, 120, 120, 120, 120, 120, 120, 0},
     {64, 152, 152, 152, 152, 152, 152, 152}},
    {"satchh0", "satchh0", {72, 104, 104, 104, 0}, {88, 120, 120, 120}},
    {"satchh1", "satchh0", {72, 104, 0}, {88, 120}},
    {"satcht0", "satcht",
     {80, 176, 176, 176, 176, 176, 176, 40, 40, 0},
     {56, 160, 160, 160, 160, 160, 160, 24, 24}},
    {"satcht1", "satcht", {80, 136, 0}, {56, 160}},
    {"satcht2", "satcht",
     {80, 136, 136, 136, 136, 136, 136, 40, 40, 0},
     {56, 160, 160, 160, 160, 160, 160, 24, 24}},
    {"satchy0", "satchy",
     {64, 88, 96, 88, 104, 128, 120, 96, 40, 40, 0},
     {40, 168, 168, 168, 168, 168, 168, 168, 24, 24}},
    {"satchy1", "satchy", {64, 88, 0}, {40, 168}},
    {"satchy2", "satchy",
     {64, 88, 96, 88, 96, 96, 96, 96, 40, 40, 0},
     {40, 168, 168, 168, 168, 168, 168, 168, 24, 24}},
};

const SdachLayout* find_sdach_layout(const char* name) {
  if (!name) return nullptr;
  for (const SdachLayout& layout : sdach_layouts)
    if (std::strcmp(layout.name, name) == 0) return &layout;
  return nullptr;
}

const SatchLayout* find_satch_layout(const char* name) {
  if (!name) return nullptr;
  for (const SatchLayout& layout : satch_layouts)
    if (std::strcmp(layout.name, name) == 0) return &layout;
  return nullptr;
}
