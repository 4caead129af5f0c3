/*
 * Handles file names one Shift-JIS character at a time, so a trail byte equal to `\` or to an
 * ASCII letter is neither taken for a separator nor changed in case. Splitting, folding and
 * matching all step by sjis_char_length, which keeps them agreed on where characters begin. The
 * code works on zero-terminated strings alone and keeps no state between calls.
 */
#include "platform/dos_names.h"

#include <cstring>

bool sjis_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// A byte that can follow a Shift-JIS lead byte inside one character.
static bool sjis_trail_byte(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// A zero byte is no trail byte, so a lead byte at the end of a string counts as one and scans stop
// at the terminator.
size_t sjis_char_length(const char* p) {
  return sjis_lead_byte(static_cast<unsigned char>(p[0])) &&
                 sjis_trail_byte(static_cast<unsigned char>(p[1]))
             ? 2
             : 1;
}

bool dos_drive_prefix(const char* p) {
  // Setting bit 0x20 maps `A`-`Z` onto `a`-`z` and brings no other byte but those into that range.
  const unsigned char letter = static_cast<unsigned char>(p[0]) | 0x20;
  return letter >= 'a' && letter <= 'z' && p[1] == ':';
}

bool dos_listable_name(const char* name) {
  for (const char* p = name; *p; p += sjis_char_length(p)) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (sjis_char_length(p) == 2) continue;  // a trail byte 0x5C is part of its character
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}

static unsigned char fold(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// The characters at a and b (of length n) are the same, ASCII letters in either case.
static bool same_char(const char* a, const char* b, size_t n) {
  if (n == 2) return a[0] == b[0] && a[1] == b[1];
  return fold(static_cast<unsigned char>(a[0])) == fold(static_cast<unsigned char>(b[0]));
}

// Empty parts are dropped: `c:\A\\B` gives drive `C`, from_root true and parts `A`, `B`, while
// `c:A` leaves from_root false.
DosName dos_split_name(const char* path) {
  DosName name;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(path);
  size_t i = 0;
  if (dos_drive_prefix(path)) {
    name.drive = char(fold(p[0]));
    i = 2;
  }
  if (p[i] == '\\' || p[i] == '/') name.from_root = true;
  std::string part;
  for (; p[i]; ++i) {
    if (sjis_char_length(path + i) == 2) {
      part += char(p[i]);
      part += char(p[++i]);
    } else if (p[i] == '\\' || p[i] == '/') {
      if (!part.empty()) name.parts.push_back(part);
      part.clear();
    } else {
      part += char(p[i]);
    }
  }
  if (!part.empty()) name.parts.push_back(part);
  return name;
}

std::string dos_folded(const std::string& name) {
  std::string out = name;
  for (size_t i = 0; i < out.size();) {
    const size_t n = sjis_char_length(out.c_str() + i);
    if (n == 1) out[i] = char(fold(static_cast<unsigned char>(out[i])));
    i += n;
  }
  return out;
}

// Only the latest `*` is remembered. On a mismatch it takes one more character and matching
// resumes there: `*AB` on `AAB` fails at the second `A`, restarts from it and succeeds.
static bool wildcard_match(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    const size_t n = sjis_char_length(name);
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?') {
      ++pattern;
      name += n;
    } else if (*pattern && sjis_char_length(pattern) == n && same_char(pattern, name, n)) {
      pattern += n;
      name += n;
    } else if (star) {
      pattern = star + 1;
      resume += sjis_char_length(resume);
      name = resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

// The second try makes `*.*` match `README`, as `*` alone.
bool dos_name_matches(const std::string& pattern, const std::string& name) {
  if (wildcard_match(pattern.c_str(), name.c_str())) return true;
  // "NAME.*" also finds NAME with no extension at all.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos)
    return wildcard_match(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  return false;
}
