/*
 * Holds what the file services share whatever their implementation: the filter on search entries,
 * the default explanation of a failed search, and the choice of the instance in use. The
 * explanation feeds longer and longer prefixes of the path back into the virtual find_first. Of
 * the two static pointers, current wins over wired while it is set; with neither set,
 * file_services() aborts.
 */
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
  // Each special bit needs its own request: a hidden directory (0x12) searched for with 0x10
  // leaves 0x02 over and is dropped.
  return (special & ~wanted) == 0;
}

// count must not exceed the number of parts.
std::string dos_path_prefix(const DosName& name, size_t count) {
  std::string path;
  if (name.drive) {
    path += name.drive;
    path += ':';
  }
  if (name.from_root) path += '\\';
  for (size_t i = 0; i < count; ++i) {
    if (i) path += '\\';
    path += name.parts[i];
  }
  return path;
}

SearchMiss FileServices::explain_miss(const char* pattern) {
  SearchMiss miss;
  const DosName name = dos_split_name(pattern);
  const uint8_t any = dos_attr_directory | dos_attr_hidden | dos_attr_system;
  // Stops before the last part, which is the pattern itself: C:\A\B\*.* tests C:\A, then C:\A\B,
  // and the first that fails is reported.
  for (size_t count = 1; count < name.parts.size(); ++count) {
    const std::string& part = name.parts[count - 1];
    if (part == "." || part == "..") continue;  // no search lists them; the next part tells
    const std::string prefix = dos_path_prefix(name, count);
    DosFindRecord record;
    if (find_first(prefix.c_str(), any, &record) != 0) {
      miss.reason = SearchMiss::Reason::missing;
      miss.missing = prefix;
      return miss;
    }
    if (!(record.attribute & dos_attr_directory)) {
      miss.reason = SearchMiss::Reason::not_a_directory;
      miss.missing = prefix;
      return miss;
    }
  }
  DosFindRecord record;
  const std::string last = name.parts.empty() ? "" : name.parts.back();
  // A wildcard could match some directory without naming it, so only a plain last part is tested.
  if (!last.empty() && last.find_first_of("*?") == std::string::npos &&
      find_first(pattern, any, &record) == 0 && (record.attribute & dos_attr_directory))
    miss.reason = SearchMiss::Reason::is_directory;
  return miss;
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
  // The comparison keeps an instance that is both current and wired from being told twice.
  if (wired && wired != current) wired->forget_kept();
}

void file_services_release_output() {
  if (current) current->release_output_directory();
  if (wired && wired != current) wired->release_output_directory();
}
