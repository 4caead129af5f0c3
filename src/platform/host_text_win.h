// Text between the Windows API's UTF-16 and the bytes the program works in: the console's code
// page (CP932 on a Japanese system, UTF-8 under `chcp 65001`). File names, the command line and
// console output all cross here.
#pragma once
#include <string>

// The console's output code page, or the OEM code page when the process has no console.
unsigned host_code_page();

// Bytes of the code page as UTF-16; false when they are no text of that code page.
bool host_wide(const std::string& bytes, std::wstring& wide);
// UTF-16 as bytes of the code page; false when a character has no bytes there.
bool host_narrow(const std::wstring& wide, std::string& bytes);
// UTF-8 (the program's own messages) in the code page; a character it lacks becomes '?'.
std::string host_from_utf8(const std::string& text);

// Writes to the standard output (1) or error (2): UTF-16 through WriteConsoleW on a console, else
// the bytes as given, with every line ended by CR LF as a Windows console program ends it.
void host_write(int stream, const std::string& bytes);
