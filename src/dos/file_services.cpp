#include "dos/file_services.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/dos_names.h"

bool dos_search_returns(const char* name, uint8_t attribute, uint8_t wanted) {
  if (std::strlen(name) > NAME_MAX || !dos_listable_name(name)) return false;
  if (attribute & dos_attr_volume) return false;
  const uint8_t special = attribute & (dos_attr_hidden | dos_attr_system | dos_attr_directory);
  return (special & ~wanted) == 0;
}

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

void file_services_forget_kept() {
  if (current) current->forget_kept();
  if (wired && wired != current) wired->forget_kept();
}
