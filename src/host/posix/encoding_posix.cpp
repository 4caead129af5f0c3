#include "host/posix/encoding_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

#include "dos/dos_names.h"

namespace {

// Length of the UTF-8 sequence that starts with b (1 for a stray byte).
size_t utf8_length(unsigned char b) {
  if (b >= 0xF0 && b <= 0xF4) return 4;
  if (b >= 0xE0) return b <= 0xEF ? 3 : 1;
  if (b >= 0xC2) return 2;
  return 1;
}

// The bytes through an iconv converter; where it stops at a byte it cannot take, `skip` adds
// what stands for it and says how many bytes it stands for.
template <typename Skip>
std::string convert(iconv_t converter, const char* bytes, size_t length, Skip skip) {
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(bytes, length);
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  char* in = const_cast<char*>(bytes);
  size_t in_left = length;
  char buffer[256];
  while (in_left > 0) {
    char* put = buffer;
    size_t put_left = sizeof buffer;
    size_t done = iconv(converter, &in, &in_left, &put, &put_left);
    out.append(buffer, size_t(put - buffer));
    if (done != size_t(-1) || errno == E2BIG) continue;
    const size_t n = std::min(skip(in, in_left, out), in_left);
    in += n;
    in_left -= n;
  }
  return out;
}

}  // namespace

// True for the names locales and iconv give Shift-JIS (SHIFT_JIS, SJIS, CP932, WINDOWS-31J...).
bool shift_jis_codeset(const char* codeset) {
  if (!codeset) return false;
  std::string name;
  for (const char* c = codeset; *c; ++c) {
    if (*c == '-' || *c == '_') continue;
    name += (*c >= 'a' && *c <= 'z') ? char(*c - 32) : *c;
  }
  for (const char* known : {"SHIFTJIS", "SJIS", "CP932", "MS932", "WINDOWS31J", "MSKANJI", "CSSHIFTJIS",
                            "CSWINDOWS31J"})
    if (name.rfind(known, 0) == 0) return true;
  return false;
}

// UTF-8 to CP932; a character CP932 lacks (or a sequence cut short) becomes one '?'.
std::string cp932_from_utf8(const char* text) {
  static iconv_t converter = iconv_open("CP932", "UTF-8");
  return convert(converter, text, std::strlen(text), [](const char* at, size_t, std::string& out) {
    out += '?';
    return utf8_length(static_cast<unsigned char>(*at));
  });
}

// CP932 to UTF-8; a byte or pair that is no CP932 character becomes the replacement.
std::string utf8_from_cp932(const char* bytes, size_t length, const char* replacement) {
  static iconv_t converter = iconv_open("UTF-8", "CP932");
  return convert(converter, bytes, length, [replacement](const char* at, size_t left, std::string& out) {
    out += replacement;
    return left >= 2 ? sjis_char_length(at) : size_t(1);
  });
}

// CP932 kept as it is, each byte or pair that is no CP932 character made '_'.
std::string checked_cp932(const char* bytes, size_t length) {
  static iconv_t converter = iconv_open("UTF-8", "CP932");
  std::string out;
  for (size_t i = 0; i < length;) {
    const size_t n = i + 1 < length ? sjis_char_length(bytes + i) : 1;
    const std::string one = convert(converter, bytes + i, n, [](const char*, size_t, std::string& replaced) {
      replaced += '\0';
      return size_t(2);
    });
    if (converter != reinterpret_cast<iconv_t>(-1) && one.find('\0') != std::string::npos) out += '_';
    else out.append(bytes + i, n);
    i += n;
  }
  return out;
}

bool utf8_from_whole_cp932(const std::string& bytes, std::string& out) {
  static iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  bool whole = true;
  out = convert(converter, bytes.data(), bytes.size(), [&](const char*, size_t left, std::string&) {
    whole = false;
    return left;
  });
  return whole;
}
