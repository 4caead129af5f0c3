// Text between the encodings a POSIX host meets: the locale's code set name, and CP932 (the
// Shift-JIS of Japanese DOS and Windows, which keeps `\` and `~` as ASCII) to and from UTF-8,
// through iconv. The console and the window's title both convert here.
#pragma once
#include <cstddef>
#include <string>

// True for the names locales and iconv give Shift-JIS (SHIFT_JIS, SJIS, CP932, WINDOWS-31J...).
bool shift_jis_codeset(const char* codeset);

// UTF-8 to CP932; a character CP932 lacks (or a sequence cut short) becomes one '?'.
std::string cp932_from_utf8(const char* text);

// CP932 to UTF-8; a byte or pair that is no CP932 character becomes the replacement (U+FFFD
// unless told).
std::string utf8_from_cp932(const char* bytes, size_t length, const char* replacement = "\xEF\xBF\xBD");

// CP932 kept as it is, each byte or pair that is no CP932 character made '_'.
std::string checked_cp932(const char* bytes, size_t length);

// CP932 to UTF-8 when every byte is part of a CP932 character; false (and `out` undefined)
// otherwise.
bool utf8_from_whole_cp932(const std::string& bytes, std::string& out);
