#include "dos/host_names.h"

#include <cstring>

#include "dos/console.h"

namespace {

// True when the n bytes at p are a whole character of the encoding: a well-formed UTF-8
// sequence, or a Shift-JIS single byte or pair (0x80, 0xA0 and 0xFD to 0xFF start none).
bool whole_char(const char* p, size_t n, TextEncoding encoding) {
  const unsigned char b = static_cast<unsigned char>(*p);
  if (b < 0x80) return true;
  if (encoding == TextEncoding::utf8) return n > 1;
  if (n == 2) return true;
  return b >= 0xA1 && b <= 0xDF;  // half-width katakana
}

}  // namespace

bool windows_device_name(const std::string& name) {
  std::string stem = dos_folded(name.substr(0, name.find('.')), TextEncoding::utf8);
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
    if (stem == device) return true;
  if (stem.size() < 4 || (stem.rfind("COM", 0) != 0 && stem.rfind("LPT", 0) != 0)) return false;
  const std::string number = stem.substr(3);
  // COM1 to COM9, and the superscript digits ¹ ² ³ Windows takes for devices as well.
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

bool host_component_ok(const std::string& name, NameRules rules, TextEncoding encoding) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  if (name.find('\0') != std::string::npos) return false;
  // No separator, colon or control, as the DOS search has it; and whole characters only.
  if (!dos_listable_name(name.c_str(), encoding)) return false;
  for (const char* p = name.c_str(); *p;) {
    const size_t n = text_char_length(p, encoding);
    if (!whole_char(p, n, encoding)) return false;
    if (rules == NameRules::windows && n == 1 && std::strchr("<>\"|?*", *p)) return false;
    p += n;
  }
  if (rules == NameRules::windows) {
    if (name.back() == '.' || name.back() == ' ') return false;
    if (windows_device_name(name)) return false;
  }
  return true;
}

std::string shown_name(const char* name, TextEncoding encoding) {
  std::string out;
  for (const char* p = name; *p;) {
    const size_t n = text_char_length(p, encoding);
    if (whole_char(p, n, encoding) && !text_unshown_char(p, encoding)) out.append(p, n);
    else out += '?';
    p += n;
  }
  return out;
}

std::string whole_characters(const char* name, TextEncoding encoding) {
  std::string out;
  for (const char* p = name; *p;) {
    const size_t n = text_char_length(p, encoding);
    if (whole_char(p, n, encoding)) out.append(p, n);
    else out += '?';
    p += n;
  }
  return out;
}

void console_name(const char* name) {
  const std::string shown = shown_name(name);
  console_bytes(shown.data(), shown.size());
}

std::string shell_word(const std::string& word, NameRules rules) {
  if (rules == NameRules::posix) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') quoted.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    quoted += c;
  }
  quoted.append(backslashes, '\\');
  quoted += '"';
  if (word.find_first_of("%!\"") == std::string::npos) return quoted;
  std::string escaped;
  for (char c : quoted) {
    if (std::strchr("()%!^\"<>&|", c)) escaped += '^';
    escaped += c;
  }
  return escaped;
}
