// The words of the diagnostics, whatever the mode that says them: English, or Japanese where
// the host's locale is (console_japanese); a name quoted as the console shows it; the host's
// reason for a failure; a count and its noun.
#pragma once
#include <string>

#include "dos/file_services.h"
#include "dos/host_names.h"

bool in_japanese();
const char* in_language(const char* english, const char* japanese_text);

// A path as a diagnostic shows it: under POSIX rules each `\` between the parts that lie on
// the host's tree is `/`, the host's separator; after the part naming the file of the disk
// image the path goes into (as the file services tell: image_file_parts), the parts lie inside
// the image and keep their separators as written. A 0x5C that is the trail byte of a Shift-JIS
// character separates nothing. Only the text changes, never the name opened.
std::string with_host_separators(const std::string& path, FileServices& files, NameRules rules,
                                 TextEncoding encoding);
// The same on this host, through the file services in place, in the host's text.
std::string with_host_separators(const std::string& path);

// A name or path as the console shows it, with the host's separators, quoted: 'NAME', or
// between Japanese brackets, which stand as marks until the line is set (set_diagnostic_line).
std::string quoted_name(const std::string& text);
// A name quoted as the host's shell wants it in a command to be typed again.
std::string shell_quoted(const std::string& text);
// The line as its language sets it: Japanese sets no space beside its brackets.
std::string set_diagnostic_line(const std::string& text);

// The count and the noun for it: "1 file", "2 files".
std::string plural(long n, const char* one, const char* many);

// The host's reason for a failure, in the diagnostics' language.
std::string reason_text(int why);
