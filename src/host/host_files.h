// The host's directory tree as the file services, and what the host alone knows of it.
#pragma once
#include <string>

#include "dos/file_services.h"

FileServices& host_files();

// The host path a DOS name resolves to (for tests and messages): the name as written where it
// exists so, else the first entry in byte order that equals it ignoring case.
std::string dos_host_path(const char* path, bool for_writing);

// Removes the temporary names of files still being written (the process is ending).
void host_files_remove_temporaries();
