// Standard output. Messages are the program's own texts (UTF-8 in the source), written in
// Shift-JIS when the locale's codeset is Shift-JIS and in UTF-8 otherwise; file names are
// written as their bytes are.
#pragma once
#include <cstddef>
#include <string>

void console_text(const char* text);              // a message, encoded for the locale
void console_bytes(const char* bytes, size_t length);  // bytes as they are (file names, BEL)
void console_flush();
// A file name in the host's text: a byte that is no character of its encoding prints as '?', so
// that no stray byte of a name reaches the terminal as a control (host_names.h).
void console_name(const char* name);

// Picks the encoding from the locale (after setlocale); tests may name a codeset.
void console_choose_encoding(const char* codeset);
bool console_uses_shift_jis();

// Text written in UTF-8 whatever the console's encoding (the JSON lines, which readers take as
// UTF-8): utf8_of_host_text gives a name's UTF-8, each character converted from the host's text
// and each byte that is no character of it '?' (as console_name shows it); console_utf8 writes
// UTF-8 bytes to standard output as they are, where console_bytes would write the code page's.
std::string utf8_of_host_text(const char* text);
void console_utf8(const char* bytes, size_t length);

// Shift-JIS bytes (the names inside a disk image) in the host's text encoding: as they are
// under a Shift-JIS locale, else UTF-8. A byte or pair that is no character becomes a visible
// replacement (U+FFFD in UTF-8, '_' in Shift-JIS), never a byte of its own.
std::string host_text_from_shift_jis(const char* bytes, size_t length);

// The message in the console's encoding, as console_text would write it.
std::string console_encode(const char* text, const char* codeset);

// Tests capture what the program writes instead of sending it to standard output.
void console_capture(std::string* sink);  // null sends output to standard output again

// Standard error: the diagnostics, one line each (given without its line feed), in the
// program's text encoded as console_text would. Standard output is flushed first, so that on a
// terminal each diagnostic follows the line it is about.
void console_diagnostic(const std::string& line);
// A file name in the host's text as a diagnostic line carries it: shown as console_name shows
// it, but in the program's own text (UTF-8), which console_diagnostic encodes with the rest.
std::string diagnostic_name(const char* name);
void console_capture_diagnostics(std::string* sink);  // tests; null sends them to stderr again
// Whether diagnostics are written in Japanese (the host's locale is Japanese) or in English.
bool console_japanese();
void console_choose_japanese(bool japanese);
