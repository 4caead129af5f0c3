// Text between the Windows API's UTF-16 and the bytes the program works in. The program's host
// text is UTF-8 whatever the console's code page, so that every name Windows holds, and every
// name of a disk image, has bytes; only what is shown on a redirected standard output or error,
// and the bytes of a typed key, are in the console's code page (CP932 on a Japanese system).
#pragma once
#include <string>

// The console's output code page, or the OEM code page when the process has no console.
unsigned host_code_page();

// The program's text (UTF-8) as UTF-16; false when it is no well-formed UTF-8.
bool host_wide(const std::string& bytes, std::wstring& wide);
// UTF-16 as the program's text (UTF-8); false for a lone surrogate, which has no UTF-8 form.
bool host_narrow(const std::wstring& wide, std::string& bytes);
// UTF-16 as bytes of the console's code page; false when a character has none there.
bool console_narrow(const std::wstring& wide, std::string& bytes);
// UTF-8 in the console's code page; a character it lacks becomes '?'.
std::string host_from_utf8(const std::string& text);

// Writes the program's text to the standard output (1) or error (2): UTF-16 through
// WriteConsoleW on a console, whatever its code page, else the console code page's bytes (UTF-8's
// with utf8), with every line ended by CR LF as a Windows console program ends it.
void host_write(int stream, const std::string& bytes, bool utf8 = false);
