// The host's directory tree as the file services, and what the host alone knows of it.
#pragma once
#include <string>
#include <vector>

#include "dos/file_services.h"

FileServices& host_files();

// A search of one host directory, as each host keeps it between find-first and find-next: the
// names that matched, in byte order, where it stands, the directory and the attributes asked.
struct HostSearch : SearchState {
  std::vector<std::string> matches;
  size_t next = 0;
  std::string directory;
  uint8_t attributes = 0;
};

// The host path a DOS name resolves to (for tests and messages): the name as written where it
// exists so, else the first entry in byte order that equals it ignoring case.
std::string dos_host_path(const char* path, bool for_writing);

// Removes the temporary names of files still being written (the process is ending).
void host_files_remove_temporaries();
