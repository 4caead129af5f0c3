// The batch's pattern matched nothing, and why: how far its path leads; or it named a disk image
// alone, which is entered like a directory.
#pragma once
#include <string>

struct SearchMiss;

void diagnose_no_match(const char* pattern, const SearchMiss& miss);

// The commands that do what was meant with the disk image at `path`: the run's options again
// (`options`, each word followed by a space: "--png -c "), on the pictures of `inside` (a pattern
// in the image), on all of the image, and its listing; `output_directory` empty where none was
// given. `convert` says whether the run converts or shows.
struct ImageCommands {
  std::string options;
  std::string inside;
  std::string output_directory;
  bool convert = false;
};
void diagnose_image_named(const char* path, const ImageCommands& commands);
