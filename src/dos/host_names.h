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
// control character, becomes '?'. console_name (console.h) writes it.
std::string shown_name(const char* name, TextEncoding encoding = host_text_encoding());
