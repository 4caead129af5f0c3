// The long options: "--name" or "--name=value" arguments that stand before the DOS-style ones
// (which keep every rule of the program's own command line), as the command line gave them.
#pragma once
#include <string>

struct LongOptions {
  bool help = false;     // --help: the English help
  bool version = false;    // --version
  bool list = false;       // --list: say what a path holds, write nothing
  bool recursive = false;  // --recursive: every directory, partition, disk and image below
  bool json = false;       // --json: --list's lines as JSON objects
  bool gallery = false;    // --gallery: index.html in the output directory shows what was written
  bool png = false;        // --png: every frame written as a PNG file in place of a BMP one
  int transparent = -1;    // --transparent=N (0..255, and PNG files): index N transparent; -1 none
  bool pack = false;        // --pack PICTURE OUT: a BMP or PNG picture into a DGT or SPP file
  bool pack_sheet = false;  // --pack-sheet SHEET FRAMES_DIR [OUT]: frames back into their sheet
  bool quantize = false;    // --quantize: a pack takes the nearest 15-bit colour for each other
  std::string like;         // --like=ORIGINAL: the file whose bytes no layout reads a pack keeps
  bool replace = false;     // --replace IMAGE_PATH FILE: a file inside a disk image given new contents
  std::string into;         // --into=PATH: the patched copy of the image that --replace writes
};

// Takes one argument that begins with "--" into the record: false when it is no long option
// this program knows (or its value is wrong), which the caller reports.
bool take_long_option(const std::string& argument, LongOptions& options);

// Why take_long_option refused an argument: no long option of this program, or --transparent
// without an index it can take (0 to 255).
enum class LongOptionFault { unknown, transparent_index };
LongOptionFault long_option_fault(const std::string& argument);

// "--like ORIGINAL" in two arguments: true when the argument is "--like" and the next one is
// its value (there, not empty, and no option of its own: "--like=-x" names a file "-x").
bool like_with_value(const char* argument, const char* next);
