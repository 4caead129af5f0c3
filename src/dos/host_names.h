// Names as a host holds and shows them, host-free so that each host's rules can be tested on
// every host: whether a name is one path component the host creates as it is written, and how
// a name is shown on the console.
#pragma once
#include <string>

#include "dos/dos_names.h"

// The rules of a host's file names.
enum class NameRules { posix, windows };

// The rules of the host this program is built for.
constexpr NameRules host_name_rules() {
#ifdef _WIN32
  return NameRules::windows;
#else
  return NameRules::posix;
#endif
}

// True when the name, in the host's text encoding, is one path component that the host creates
// under exactly that name: not empty, not "." or "..", whole characters of the encoding, no
// separator (`/` or `\`), no `:`, no C0 or C1 control; under Windows' rules also none of
// `<>"|?*`, no device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension, trailing
// dots or spaces) and no trailing dot or space, which Windows would drop.
bool host_component_ok(const std::string& name, NameRules rules,
                       TextEncoding encoding = host_text_encoding());

// True for a name that names a DOS device wherever it stands on Windows.
bool windows_device_name(const std::string& name);

// The name as the console shows it: each byte that is no character of the encoding, and each
// character a name never shows as it is (a control, a bidirectional control, a line or paragraph
// separator: text_unshown_char), becomes '?'. console_name (console.h) writes it.
std::string shown_name(const char* name, TextEncoding encoding = host_text_encoding());

// The name with each byte that is no character of the encoding made '?', as shown_name makes it,
// every character kept as it is.
std::string whole_characters(const char* name, TextEncoding encoding = host_text_encoding());

// A word of a command to be typed again, quoted so that the host's shell passes it on as it is
// written and acts on nothing in it. POSIX: in single quotes, each quote inside written '\''.
// Windows: in double quotes as the C runtime reads them (backslashes before a quote doubled);
// where cmd would still act inside them (on '%', '!' or a quote of the word), every character
// cmd gives a meaning, the quotes too, escaped with '^' instead.
std::string shell_word(const std::string& word, NameRules rules = host_name_rules());
