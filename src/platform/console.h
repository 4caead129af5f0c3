// Standard output. Messages are the program's own texts (UTF-8 in the source), written in
// Shift-JIS when the locale's codeset is Shift-JIS and in UTF-8 otherwise; file names are
// written as their bytes are.
#pragma once
#include <cstddef>
#include <string>

void console_text(const char* text);              // a message, encoded for the locale
void console_bytes(const char* bytes, size_t length);  // bytes as they are (file names, BEL)
void console_flush();

// Picks the encoding from the locale (after setlocale); tests may name a codeset.
void console_choose_encoding(const char* codeset);
bool console_uses_shift_jis();

// Shift-JIS bytes (the names inside a disk image) in the host's encoding, which is the
// console's: as they are under a Shift-JIS locale, else UTF-8. A byte that starts no Shift-JIS
// character stays as it is.
std::string host_text_from_shift_jis(const char* bytes, size_t length);

// The message in the console's encoding, as console_text would write it.
std::string console_encode(const char* text, const char* codeset);

// Tests capture what the program writes instead of sending it to standard output.
void console_capture(std::string* sink);  // null sends output to standard output again
