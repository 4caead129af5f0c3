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

// A standard library stream on a DOS name. Reading modes find the file in any letter case and
// open regular files only, never waiting on a pipe or device. Writing ("wb") replaces a file
// whose name matches in another case, else creates it as written: the new file has no name
// until the stream is closed whole, and then takes the name over whatever had it (a link, a
// pipe, an older file), so no name ever holds a file cut short and no link is written through.
FILE* dos_fopen(const char* path, const char* mode);

// The stream being written will not be finished: closing it leaves the name as it was.
void dos_give_up_writing(FILE* stream);

// Removes the temporary names of files still being written (the process is ending).
void dos_remove_temporaries();

// True for a name the DOS directory search can list: no `\` (a Shift-JIS trail byte is none),
// no `:` and no control byte. The host may hold others; the search does not return them.
bool dos_listable_name(const char* name);

// The host path a DOS name resolves to (exposed for tests and the presenter's messages).
std::string dos_host_path(const char* path, bool for_writing);
