// Standard output. The program's messages are UTF-8 in the source; on a Shift-JIS locale they
// are written in CP932 (which, unlike plain SHIFT_JIS tables, keeps `\` and `~` as ASCII).
#include "dos/console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>

#include "dos/dos_names.h"
#include "pc98/machine.h"

namespace {

std::string* capture = nullptr;
bool shift_jis = false;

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

// UTF-8 to CP932; a character CP932 lacks (or a sequence cut short) becomes one '?'.
std::string to_cp932(const char* text) {
  static iconv_t converter = iconv_open("CP932", "UTF-8");
  return convert(converter, text, std::strlen(text), [](const char* at, size_t, std::string& out) {
    out += '?';
    return utf8_length(static_cast<unsigned char>(*at));
  });
}

// CP932 to UTF-8; a byte or pair that is no CP932 character becomes U+FFFD.
std::string from_cp932(const char* bytes, size_t length) {
  static iconv_t converter = iconv_open("UTF-8", "CP932");
  return convert(converter, bytes, length, [](const char* at, size_t left, std::string& out) {
    out += "\xEF\xBF\xBD";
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

}  // namespace

std::string host_text_from_shift_jis(const char* bytes, size_t length) {
  return host_text_encoding() == TextEncoding::shift_jis ? checked_cp932(bytes, length)
                                                        : from_cp932(bytes, length);
}

void console_bytes(const char* bytes, size_t length) {
  machine().events.add(Event::console(std::string_view(bytes, length)));  // DOS standard output
  if (capture) {
    capture->append(bytes, length);
    return;
  }
  std::fwrite(bytes, 1, length, stdout);
}

void console_text(const char* text) {
  if (!shift_jis) {
    console_bytes(text, std::strlen(text));
    return;
  }
  const std::string encoded = to_cp932(text);
  console_bytes(encoded.data(), encoded.size());
}

void console_flush() { std::fflush(stdout); }

void console_choose_encoding(const char* codeset) { shift_jis = shift_jis_codeset(codeset); }

bool console_uses_shift_jis() { return shift_jis; }

std::string console_encode(const char* text, const char* codeset) {
  return shift_jis_codeset(codeset) ? to_cp932(text) : std::string(text);
}

void console_capture(std::string* sink) { capture = sink; }
