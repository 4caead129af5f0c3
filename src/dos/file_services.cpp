#include "dos/file_services.h"

#include <cstdio>
#include <cstdlib>

static FileServices* current = nullptr;
static FileServices* wired = nullptr;

FileServices& file_services() {
  if (current) return *current;
  if (!wired) {
    std::fputs("kelpview: no file services were wired at start-up\n", stderr);
    std::abort();
  }
  return *wired;
}

void set_file_services(FileServices* services) { current = services; }

void wire_file_services(FileServices& services) { wired = &services; }
