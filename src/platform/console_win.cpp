// Standard output on Windows. The program's messages are UTF-8 in the source and are written in
// the console's code page; file names are that code page's bytes already. On a console the text
// goes through WriteConsoleW (the console shows it whatever its code page), redirected it is the
// code page's bytes; lines end with CR LF either way.
#include "platform/console.h"

// Win32's own OpenFile function would hide the file services' OpenFile type.
#define OpenFile WindowsOpenFile
#include <windows.h>
#undef OpenFile

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/host_text_win.h"
#include "platform/machine.h"

namespace {

std::string* capture = nullptr;
bool shift_jis = false;
std::string pending;  // standard output not yet written

bool shift_jis_codeset(const char* codeset) {
  if (!codeset) return false;
  std::string name;
  for (const char* c = codeset; *c; ++c) {
    if (*c == '-' || *c == '_') continue;
    name += (*c >= 'a' && *c <= 'z') ? char(*c - 32) : *c;
  }
  for (const char* known : {"SHIFTJIS", "SJIS", "CP932", "MS932", "WINDOWS31J", "MSKANJI"})
    if (name.rfind(known, 0) == 0) return true;
  return false;
}

std::wstring wide_of(const std::string& bytes, unsigned code_page) {
  if (bytes.empty()) return {};
  const int length = MultiByteToWideChar(code_page, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  std::wstring wide(size_t(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(code_page, 0, bytes.data(), int(bytes.size()), wide.data(), length);
  return wide;
}

// The whole text converted, or false when some of it does not convert.
bool narrow_of(const std::wstring& wide, unsigned code_page, std::string& bytes) {
  bytes.clear();
  if (wide.empty()) return true;
  const bool utf8 = code_page == CP_UTF8;
  BOOL lossy = FALSE;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  const int length = WideCharToMultiByte(code_page, flags, wide.data(), int(wide.size()), nullptr, 0,
                                         nullptr, utf8 ? nullptr : &lossy);
  if (length <= 0 || lossy) return false;
  bytes.resize(size_t(length));
  WideCharToMultiByte(code_page, flags, wide.data(), int(wide.size()), bytes.data(), length, nullptr,
                      nullptr);
  return true;
}

void write_all(HANDLE handle, const char* data, size_t length) {
  while (length > 0) {
    DWORD put = 0;
    if (!WriteFile(handle, data, DWORD(std::min<size_t>(length, 1 << 20)), &put, nullptr) || put == 0)
      return;
    data += put;
    length -= put;
  }
}

}  // namespace

unsigned host_code_page() {
  const UINT console = GetConsoleOutputCP();
  return console ? console : GetOEMCP();
}

bool host_wide(const std::string& bytes, std::wstring& wide) {
  wide.clear();
  if (bytes.empty()) return true;
  const UINT code_page = host_code_page();
  const int length =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), nullptr, 0);
  if (length <= 0) return false;
  wide.resize(size_t(length));
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), wide.data(), length);
  return true;
}

bool host_narrow(const std::wstring& wide, std::string& bytes) {
  return narrow_of(wide, host_code_page(), bytes);
}

namespace {

// UTF-8 in the code page, '?' for each character it lacks.
std::string from_utf8(const std::string& text, unsigned code_page) {
  if (code_page == CP_UTF8) return text;
  std::string out;
  for (wchar_t c : wide_of(text, CP_UTF8)) {
    std::string one;
    out += narrow_of(std::wstring(1, c), code_page, one) ? one : std::string("?");
  }
  return out;
}

}  // namespace

std::string host_from_utf8(const std::string& text) { return from_utf8(text, host_code_page()); }

void host_write(int stream, const std::string& bytes) {
  HANDLE handle = GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
  std::string lines;
  lines.reserve(bytes.size() + bytes.size() / 16);
  for (char c : bytes) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = wide_of(lines, host_code_page());
    for (size_t done = 0; done < wide.size();) {
      DWORD put = 0;
      const DWORD chunk = DWORD(std::min<size_t>(wide.size() - done, 8192));
      if (!WriteConsoleW(handle, wide.data() + done, chunk, &put, nullptr) || put == 0) return;
      done += put;
    }
    return;
  }
  write_all(handle, lines.data(), lines.size());
}

std::string host_text_from_shift_jis(const char* bytes, size_t length) {
  if (shift_jis) return std::string(bytes, length);
  // Character by character, so that a byte that starts no Shift-JIS character stays as it is.
  std::string out;
  for (size_t i = 0; i < length;) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    size_t take = lead && i + 1 < length ? 2 : 1;
    std::wstring wide(2, L'\0');
    int got = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes + i, int(take), wide.data(), 2);
    if (got <= 0 && take == 2) {
      take = 1;
      got = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes + i, 1, wide.data(), 2);
    }
    std::string converted;
    if (b >= 0x80 && got > 0 && narrow_of(wide.substr(0, size_t(got)), host_code_page(), converted))
      out += converted;
    else
      out.append(bytes + i, take);
    i += take;
  }
  return out;
}

void console_bytes(const char* bytes, size_t length) {
  machine().events.add(Event::console(std::string_view(bytes, length)));  // DOS standard output
  if (capture) {
    capture->append(bytes, length);
    return;
  }
  pending.append(bytes, length);
  // A console shows each line as it ends; a pipe or file takes larger pieces.
  DWORD mode;
  const bool on_console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
  if ((on_console && std::memchr(bytes, '\n', length)) || pending.size() >= 4096) console_flush();
}

void console_text(const char* text) {
  const std::string encoded = host_from_utf8(text);
  console_bytes(encoded.data(), encoded.size());
}

void console_flush() {
  if (pending.empty()) return;
  host_write(1, pending);
  pending.clear();
}

void console_choose_encoding(const char* codeset) { shift_jis = shift_jis_codeset(codeset); }

bool console_uses_shift_jis() { return shift_jis; }

std::string console_encode(const char* text, const char* codeset) {
  return shift_jis_codeset(codeset) ? from_utf8(text, 932) : std::string(text);
}

void console_capture(std::string* sink) { capture = sink; }
