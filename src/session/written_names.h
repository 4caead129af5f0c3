// The names of the files one run has written, each once whatever its case (the host finds a
// name in any case of its letters, as DOS does), and what each was last written for: a name
// written again is seen there by the clash warning and by the run record alike.
#pragma once

struct WrittenName {
  long file = -1;   // the file the batch handed on that wrote it last (the caller's index), -1: none
  long frame = -1;  // the run record's frame last written under it, -1: none recorded
};

// The entry of the name `path` (a whole path, as written), empty the first time.
WrittenName& written_name(const char* path);

void written_names_reset();
