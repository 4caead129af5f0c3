// Standard output on Windows. The program's messages and names are UTF-8, the host's text. On a
// console the text goes through WriteConsoleW (the console shows it whatever its code page);
// redirected it is the console code page's bytes, '?' for a character the code page lacks; lines
// end with CR LF either way.
#include "dos/console.h"

// Win32's own OpenFile function would hide the file services' OpenFile type.
#define OpenFile WindowsOpenFile
#include <windows.h>
#undef OpenFile

#include <algorithm>
#include <cstring>
#include <vector>

#include "dos/dos_names.h"
#include "dos/host_names.h"
#include "host/win/host_text_win.h"
#include "pc98/machine.h"

namespace {

std::string* capture = nullptr;
std::string pending;        // standard output not yet written
bool pending_utf8 = false;  // it is to be written as UTF-8 (console_utf8), not in the code page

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
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), nullptr, 0);
  if (length <= 0) return false;
  wide.resize(size_t(length));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), wide.data(), length);
  return true;
}

bool host_narrow(const std::wstring& wide, std::string& bytes) { return narrow_of(wide, CP_UTF8, bytes); }

bool console_narrow(const std::wstring& wide, std::string& bytes) {
  return narrow_of(wide, host_code_page(), bytes);
}

namespace {

// UTF-8 in the code page, '?' for each character it lacks. Names come here already shown, with
// '?' for each byte that is no UTF-8 (console_name).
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

void host_write(int stream, const std::string& bytes, bool utf8) {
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
    const std::wstring wide = wide_of(lines, CP_UTF8);
    for (size_t done = 0; done < wide.size();) {
      DWORD put = 0;
      const DWORD chunk = DWORD(std::min<size_t>(wide.size() - done, 8192));
      if (!WriteConsoleW(handle, wide.data() + done, chunk, &put, nullptr) || put == 0) return;
      done += put;
    }
    return;
  }
  const std::string encoded = from_utf8(lines, utf8 ? CP_UTF8 : host_code_page());
  write_all(handle, encoded.data(), encoded.size());
}

std::string host_text_from_shift_jis(const char* bytes, size_t length) {
  // Character by character through code page 932, whatever the console's: a byte or pair that is
  // no character becomes U+FFFD.
  std::wstring wide;
  for (size_t i = 0; i < length;) {
    const size_t take = i + 1 < length ? sjis_char_length(bytes + i) : 1;
    wchar_t one[2];
    const int got = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes + i, int(take), one, 2);
    if (got > 0) wide.append(one, size_t(got));
    else wide += wchar_t(0xFFFD);
    i += take;
  }
  std::string out;
  return host_narrow(wide, out) ? out : std::string();
}

namespace {

void put(const char* bytes, size_t length, bool utf8) {
  machine().events.add(Event::console(std::string_view(bytes, length)));  // DOS standard output
  if (capture) {
    capture->append(bytes, length);
    return;
  }
  if (pending_utf8 != utf8) console_flush();
  pending_utf8 = utf8;
  pending.append(bytes, length);
  // A console shows each line as it ends; a pipe or file takes larger pieces.
  DWORD mode;
  const bool on_console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
  if ((on_console && std::memchr(bytes, '\n', length)) || pending.size() >= 4096) console_flush();
}

}  // namespace

void console_bytes(const char* bytes, size_t length) { put(bytes, length, false); }

void console_utf8(const char* bytes, size_t length) { put(bytes, length, true); }

// The host's text is UTF-8 already.
std::string utf8_of_host_text(const char* text) { return whole_characters(text); }

void console_text(const char* text) { console_bytes(text, std::strlen(text)); }

void console_flush() {
  if (pending.empty()) return;
  host_write(1, pending, pending_utf8);
  pending.clear();
}

// The host's text is UTF-8 on Windows whatever the console's code page; the code page only
// decides what a redirected output's bytes are.
void console_choose_encoding(const char*) {}

bool console_uses_shift_jis() { return false; }

std::string console_encode(const char* text, const char*) { return std::string(text); }

void console_capture(std::string* sink) { capture = sink; }

namespace {

std::string* diagnostics_capture = nullptr;
bool japanese = false;

}  // namespace

void console_diagnostic(const std::string& line) {
  if (diagnostics_capture) {
    diagnostics_capture->append(line + "\n");
    return;
  }
  console_flush();
  host_write(2, line + "\n");
}

void console_capture_diagnostics(std::string* sink) { diagnostics_capture = sink; }

// The host's text is UTF-8 here, as the diagnostics are.
std::string diagnostic_name(const char* name) { return shown_name(name); }

bool console_japanese() { return japanese; }

void console_choose_japanese(bool on) { japanese = on; }
