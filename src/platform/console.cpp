// Placeholder console: UTF-8 only.
#include "platform/console.h"
#include <cstdio>
#include <cstring>
// Passes text and raw bytes unchanged along one path, to stdout or to the string being captured
// into.
static std::string* capture = nullptr;
void console_text(const char* t) { console_bytes(t, std::strlen(t)); }
void console_bytes(const char* b, size_t n) {
  if (capture) capture->append(b, n); else std::fwrite(b, 1, n, stdout);
}
void console_flush() { std::fflush(stdout); }
void console_choose_encoding(const char*) {}
bool console_uses_shift_jis() { return false; }
std::string console_encode(const char* t, const char*) { return t; }
// Only the pointer is kept, so the string must outlive the capture.
void console_capture(std::string* sink) { capture = sink; }
