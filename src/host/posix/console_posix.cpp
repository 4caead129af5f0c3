// Standard output. The program's messages are UTF-8 in the source; on a Shift-JIS locale they
// are written in CP932 (which, unlike plain SHIFT_JIS tables, keeps `\` and `~` as ASCII).
#include "dos/console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/dos_names.h"
#include "dos/host_names.h"
#include "host/posix/encoding_posix.h"
#include "pc98/machine.h"

namespace {

// Borrowed, not owned: the string must outlive the redirection, which a null passed to
// console_capture ends.
std::string* capture = nullptr;
std::string* diagnostics_capture = nullptr;
bool shift_jis = false;
bool japanese = false;

}  // namespace

// The result is in the host's text encoding either way, but a bad byte or pair shows as '_' in
// Shift-JIS and as U+FFFD in UTF-8.
std::string host_text_from_shift_jis(const char* bytes, size_t length) {
  return host_text_encoding() == TextEncoding::shift_jis ? checked_cp932(bytes, length)
                                                        : utf8_from_cp932(bytes, length);
}

void console_bytes(const char* bytes, size_t length) {
  // Recorded ahead of the capture test, so captured output reaches the event list too.
  machine().events.add(Event::console(std::string_view(bytes, length)));  // DOS standard output
  if (capture) {
    capture->append(bytes, length);
    return;
  }
  std::fwrite(bytes, 1, length, stdout);
}

std::string utf8_of_host_text(const char* text) {
  const std::string whole = whole_characters(text);
  return host_text_encoding() == TextEncoding::shift_jis ? utf8_from_cp932(whole.data(), whole.size(), "?")
                                                         : whole;
}

// Standard output takes bytes as they are: UTF-8 stays UTF-8 under any locale.
void console_utf8(const char* bytes, size_t length) { console_bytes(bytes, length); }

void console_text(const char* text) {
  if (!shift_jis) {
    console_bytes(text, std::strlen(text));
    return;
  }
  // The length must come from the converted text: a kana of three bytes in UTF-8 takes two in
  // CP932.
  const std::string encoded = cp932_from_utf8(text);
  console_bytes(encoded.data(), encoded.size());
}

void console_flush() { std::fflush(stdout); }

void console_choose_encoding(const char* codeset) { shift_jis = shift_jis_codeset(codeset); }

bool console_uses_shift_jis() { return shift_jis; }

// Goes by the code set passed in, not by the console's current choice; a null one leaves the text
// as UTF-8.
std::string console_encode(const char* text, const char* codeset) {
  return shift_jis_codeset(codeset) ? cp932_from_utf8(text) : std::string(text);
}

void console_capture(std::string* sink) { capture = sink; }

// Takes UTF-8 without a line end; unlike console_bytes it adds no event.
void console_diagnostic(const std::string& line) {
  std::string encoded = shift_jis ? cp932_from_utf8(line.c_str()) : line;
  encoded += '\n';
  if (diagnostics_capture) {
    diagnostics_capture->append(encoded);
    return;
  }
  // Output still buffered goes out first, so that the message follows it where both streams share
  // a terminal.
  std::fflush(stdout);
  std::fwrite(encoded.data(), 1, encoded.size(), stderr);
}

void console_capture_diagnostics(std::string* sink) { diagnostics_capture = sink; }

// Gives UTF-8 under either encoding, as console_diagnostic expects, since that converts to CP932
// itself.
std::string diagnostic_name(const char* name) {
  const std::string shown = shown_name(name);
  return host_text_encoding() == TextEncoding::shift_jis ? utf8_from_cp932(shown.data(), shown.size())
                                                         : shown;
}

bool console_japanese() { return japanese; }

void console_choose_japanese(bool on) { japanese = on; }
