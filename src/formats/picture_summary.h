// What the program would make of a file, told from its name (and a DGT's header) without
// converting it: for listings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PictureSummary {
  enum class Type { picture, sheet, palette, file };
  Type type = Type::file;
  std::string kind;  // "dgt", "spp", or the sheet's layout ("rnk_sp", "satcha0", ...)
  int width = 0, height = 0;  // the picture's, or the sheet's first frame's
  int frames = 0;
  bool frames_alike = true;  // every frame has the first one's size
  // Where frames differ: the sizes of the frame with the fewest pixels and of the one with the
  // most (the first of each where several tie).
  int smallest_width = 0, smallest_height = 0, largest_width = 0, largest_height = 0;
  bool no_picture = false;   // a DGT whose header the converter passes over
  std::vector<std::string> palettes;  // the DOS paths of the palette files it needs
};

// The summary of the file at a DOS path; the names buffers hold its split afterwards.
PictureSummary summarize_file(const char* path);
