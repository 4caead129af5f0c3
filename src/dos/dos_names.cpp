#include "dos/dos_names.h"

#include <algorithm>
#include <cstring>
#include <string_view>

bool sjis_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// A byte that can follow a Shift-JIS lead byte inside one character.
static bool sjis_trail_byte(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

size_t sjis_char_length(const char* p) {
  return sjis_lead_byte(static_cast<unsigned char>(p[0])) &&
                 sjis_trail_byte(static_cast<unsigned char>(p[1]))
             ? 2
             : 1;
}

static TextEncoding host_encoding = TextEncoding::shift_jis;

TextEncoding host_text_encoding() { return host_encoding; }
void set_host_text_encoding(TextEncoding encoding) { host_encoding = encoding; }

// Bytes of a well-formed UTF-8 sequence at p (no overlong form, no surrogate, at most U+10FFFF),
// else 1.
static size_t utf8_char_length(const unsigned char* p) {
  const unsigned char b = p[0];
  auto follows = [&](size_t i, unsigned char low, unsigned char high) { return p[i] >= low && p[i] <= high; };
  if (b >= 0xC2 && b <= 0xDF) return follows(1, 0x80, 0xBF) ? 2 : 1;
  if (b >= 0xE0 && b <= 0xEF) {
    const unsigned char low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
    return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 1;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const unsigned char low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
    return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 1;
  }
  return 1;
}

size_t text_char_length(const char* p, TextEncoding encoding) {
  if (encoding == TextEncoding::shift_jis) return sjis_char_length(p);
  return utf8_char_length(reinterpret_cast<const unsigned char*>(p));
}

bool dos_drive_prefix(const char* p) {
  const unsigned char letter = static_cast<unsigned char>(p[0]) | 0x20;
  return letter >= 'a' && letter <= 'z' && p[1] == ':';
}

bool text_control_char(const char* p, TextEncoding encoding) {
  const unsigned char c = static_cast<unsigned char>(*p);
  const size_t n = text_char_length(p, encoding);
  if (n == 1) return c < 0x20 || c == 0x7F;
  return encoding == TextEncoding::utf8 && n == 2 && c == 0xC2 && static_cast<unsigned char>(p[1]) < 0xA0;
}

unsigned utf8_code_point(const char* p, size_t n) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  if (n <= 1) return b[0];
  unsigned code = b[0] & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) code = code << 6 | (b[i] & 0x3F);
  return code;
}

bool text_unshown_char(const char* p, TextEncoding encoding) {
  if (text_control_char(p, encoding)) return true;
  const size_t n = text_char_length(p, encoding);
  if (encoding != TextEncoding::utf8 || n < 2) return false;
  const unsigned code = utf8_code_point(p, n);
  return code == 0x061C || code == 0x200E || code == 0x200F || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

bool dos_listable_name(const char* name, TextEncoding encoding) {
  for (const char* p = name; *p; p += text_char_length(p, encoding)) {
    if (text_control_char(p, encoding)) return false;
    if (text_char_length(p, encoding) > 1) continue;  // a Shift-JIS trail byte 0x5C is part of its character
    if (*p == '\\' || *p == '/' || *p == ':') return false;
  }
  return true;
}

static unsigned char fold(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// The characters at a and b (of length n) are the same, ASCII letters in either case.
static bool same_char(const char* a, const char* b, size_t n) {
  if (n > 1) return std::memcmp(a, b, n) == 0;
  return fold(static_cast<unsigned char>(a[0])) == fold(static_cast<unsigned char>(b[0]));
}

DosName dos_split_name(const char* path, TextEncoding encoding) {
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
    if (const size_t n = text_char_length(path + i, encoding); n > 1) {
      part.append(path + i, n);
      i += n - 1;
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

std::string dos_folded(const std::string& name, TextEncoding encoding) {
  std::string out = name;
  for (size_t i = 0; i < out.size();) {
    const size_t n = text_char_length(out.c_str() + i, encoding);
    if (n == 1) out[i] = char(fold(static_cast<unsigned char>(out[i])));
    i += n;
  }
  return out;
}

namespace {

// Bytes of the character at i of a field, never past its end.
size_t field_char_length(std::string_view field, size_t i, TextEncoding encoding) {
  return std::min(text_char_length(field.data() + i, encoding), field.size() - i);
}

// A name's two fields: what stands before its last dot and what follows it (empty without a
// dot). A dot that opens the name is its extension's too, as the program splits a name for its
// handler and output name: ".DGT" is a DGT picture, ".profile" has the extension "profile".
struct NameFields {
  std::string_view name, extension;
};

NameFields name_fields(std::string_view whole, TextEncoding encoding) {
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < whole.size(); i += field_char_length(whole, i, encoding))
    if (whole[i] == '.') dot = i;
  if (dot == std::string_view::npos) return {whole, {}};
  return {whole.substr(0, dot), whole.substr(dot + 1)};
}

// One field against the pattern's field, character by character: `?` takes one character, or
// none once the name's field has ended; `*` takes the rest of the field, and what follows it in
// the pattern's field counts for nothing; any other character must be the same, ASCII letters
// in either case.
bool field_matches(std::string_view pattern, std::string_view name, TextEncoding encoding) {
  size_t p = 0, n = 0;
  while (p < pattern.size()) {
    if (pattern[p] == '*') return true;
    const size_t name_length = n < name.size() ? field_char_length(name, n, encoding) : 0;
    if (pattern[p] == '?') {
      ++p;
      n += name_length;
      continue;
    }
    const size_t length = field_char_length(pattern, p, encoding);
    if (name_length != length || !same_char(pattern.data() + p, name.data() + n, length)) return false;
    p += length;
    n += length;
  }
  return n == name.size();
}

}  // namespace

bool dos_name_matches(const std::string& pattern, const std::string& name, TextEncoding encoding) {
  const NameFields wanted = name_fields(pattern, encoding), have = name_fields(name, encoding);
  return field_matches(wanted.name, have.name, encoding) &&
         field_matches(wanted.extension, have.extension, encoding);
}
