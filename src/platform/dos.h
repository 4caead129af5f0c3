// The DOS services on the host: file names as DOS sees them, the directory search, file status,
// file handles and streams. Paths take `\` and `/` as separators and an optional drive prefix;
// names are looked up without regard to the case of ASCII letters.
#pragma once
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// True when byte b opens a Shift-JIS double-byte character.
bool sjis_lead_byte(unsigned char b);

// Bytes of the character at p: two for a Shift-JIS lead byte followed by a byte that can end
// such a character (never `/`, `\` only as its second byte), else one.
size_t sjis_char_length(const char* p);

// True when p starts with a drive: a letter and a colon.
bool dos_drive_prefix(const char* p);

constexpr uint8_t dos_attr_read_only = 0x01;
constexpr uint8_t dos_attr_hidden = 0x02;
constexpr uint8_t dos_attr_system = 0x04;
constexpr uint8_t dos_attr_volume = 0x08;
constexpr uint8_t dos_attr_directory = 0x10;
constexpr uint8_t dos_attr_archive = 0x20;

// The find record DOS keeps between find-first and find-next. On the host the name is the
// host's own (long names too); the matches are collected at find-first, in byte order.
struct DosFindRecord {
  uint8_t reserved[21] = {};
  uint8_t attribute = 0;
  uint16_t time = 0, date = 0;
  int32_t size = 0;
  char name[NAME_MAX + 1] = {};
  std::vector<std::string> matches;
  size_t next = 0;
  std::string directory;   // host directory of the matches
  uint8_t attributes = 0;  // the attributes the search asked for
};

// 0 when an entry was found (the record holds it), nonzero when there is none.
int dos_find_first(const char* pattern, uint8_t attributes, DosFindRecord* record);
int dos_find_next(DosFindRecord* record);

// File status by name, hidden and system files included: 0 and the size, or -1.
int dos_file_size(const char* path, int32_t* size);

// DOS file handles, for reading only.
int dos_open_read(const char* path);          // handle, or -1
int dos_read(int handle, void* buffer, unsigned length);  // bytes read, or -1
int dos_close(int handle);

// A standard library stream on a DOS name. Reading modes find the file in any letter case;
// writing modes replace a file whose name matches in another case, else create it as written.
FILE* dos_fopen(const char* path, const char* mode);

// Removes the regular file a DOS name (for writing) resolves to; a link, device or directory
// there stays. 0 when a file was removed.
int dos_remove_file(const char* path);

// The host path a DOS name resolves to (exposed for tests and the presenter's messages).
std::string dos_host_path(const char* path, bool for_writing);
