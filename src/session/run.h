// The run context: the names one run works with. The batch owns it and hands it down to the
// handlers and the frame step; nothing of it is global.
#pragma once
#include <climits>
#include <cstddef>
#include <string>

#include "dos/file_services.h"
#include "session/output_format.h"

// Directory parts and whole paths hold what the host allows. The name and the extension keep
// their DOS sizes in columns, since they decide the dispatch and the output names: 8 and 4, as
// many bytes as a Shift-JIS name has, and never cut inside a character. Their buffers hold the
// longest such text in UTF-8 (a column may take three bytes: half-width katakana).
constexpr size_t path_buffer_size = PATH_MAX;
constexpr size_t name_columns = 8;
constexpr size_t ext_columns = 4;  // the dot and 3 characters
constexpr size_t name_buffer_size = name_columns * 4 + 1;
constexpr size_t ext_buffer_size = ext_columns * 4 + 1;
// Room behind the output directory for the longest name written there: the whole name, or all
// but its last column and one hexadecimal digit, then ".bmp".
constexpr size_t output_name_room = (name_buffer_size - 1) + 1 + 4;

// A DOS path split into its parts, as the program's own fixed buffers hold them.
struct SplitName {
  char drive[3] = "";
  char dir[path_buffer_size] = "";
  char name[name_buffer_size] = "";
  char ext[ext_buffer_size] = "";
};

// What the gallery page needs to know of the run.
struct GalleryPlace {
  bool wanted = false;        // --gallery
  bool by_directory = false;  // a section per source directory (--recursive)
  bool transparent = false;   // --transparent: frames have pixels to see through
  std::string directory;      // the output directory as start-up set it
};

struct RunContext {
  SplitName file;                       // the file being handled
  char pal_path[path_buffer_size] = ""; // the palette file that colours it
  // The output directory, followed by the name of the next file written.
  char out_path[path_buffer_size] = "";
  // The directory search that the output-directory test and the batch share.
  DosFindRecord find;
  OutputFormat format;
  GalleryPlace gallery;
};
