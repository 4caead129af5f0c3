// Placeholder DOS services: names used as written, no wildcards beyond a literal name.
#include "platform/dos.h"
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
std::string dos_host_path(const char* path, bool) {
  std::string s(path);
  for (char& c : s) if (c == '\\') c = '/';
  return s;
}
int dos_find_first(const char* pattern, uint8_t, DosFindRecord* r) {
  struct stat st;
  std::string p = dos_host_path(pattern, false);
  if (stat(p.c_str(), &st) != 0) return 18;
  r->matches = {p.substr(p.find_last_of('/') == std::string::npos ? 0 : p.find_last_of('/') + 1)};
  r->next = 0;
  return dos_find_next(r);
}
int dos_find_next(DosFindRecord* r) {
  if (r->next >= r->matches.size()) return 18;
  std::strncpy(r->name, r->matches[r->next++].c_str(), sizeof r->name - 1);
  return 0;
}
int dos_file_size(const char* path, int32_t* size) {
  struct stat st;
  if (stat(dos_host_path(path, false).c_str(), &st) != 0) return -1;
  *size = (int32_t)st.st_size;
  return 0;
}
int dos_open_read(const char* path) { return open(dos_host_path(path, false).c_str(), O_RDONLY); }
int dos_read(int h, void* b, unsigned n) { return (int)read(h, b, n); }
int dos_close(int h) { return close(h); }
FILE* dos_fopen(const char* path, const char* mode) {
  return std::fopen(dos_host_path(path, mode[0] == 'w').c_str(), mode);
}
bool sjis_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
