// The host's start-up and the one end of the process on Windows. The host is a machine outside
// the PC-9801 family: every run converts (the window comes with its own presenter). The command
// line is taken through the wide API and given to the program as UTF-8, the host's text.
#include "host/process.h"

// Win32's own OpenFile function would hide the file services' OpenFile type.
#define OpenFile WindowsOpenFile
#include <windows.h>
#undef OpenFile
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/dos_names.h"
#include "host/win/host_text_win.h"
#include "host/process_host.h"
#include "host/window.h"

// The C runtime expands no wildcards in the command line: kelpview matches its patterns itself,
// so `*.SPR` needs no quotes in cmd or PowerShell.
extern "C" {
int _dowildcard = 0;
}

namespace {

// The file arguments in UTF-8. The C runtime gives the ANSI code page's bytes, with '?' for what
// that lacks; the wide command line has every name whole. They are the tail of main's
// arguments, which `files` points into.
void take_wide_arguments(char** files) {
  if (!files) return;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return;
  int given = 0;
  while (files[given]) ++given;
  static std::vector<std::string> kept;
  kept.assign(size_t(given), std::string());
  for (int i = 0; i < given && count - given + i >= 1; ++i) {
    if (!host_narrow(wide[count - given + i], kept[size_t(i)])) continue;
    files[i] = kept[size_t(i)].data();
  }
  LocalFree(wide);
}

// The console's code page as the name of an encoding.
std::string codeset() {
  const unsigned page = host_code_page();
  if (page == 932) return "CP932";
  if (page == CP_UTF8) return "UTF-8";
  return "CP" + std::to_string(page);
}

// host_write puts the line into the console's code page.
std::string encoded_for_console(const char* text) { return text; }

void say_converting(const char* out_dir) { host_write(2, converting_line(out_dir, encoded_for_console)); }

}  // namespace

void host_start(bool converter, char** files) {
  take_wide_arguments(files);
  console_choose_encoding(codeset().c_str());
  console_choose_japanese(host_code_page() == 932);
  set_host_text_encoding(TextEncoding::utf8);
  const bool window = !converter && window_open();
  if (!converter && !window && files && files[0]) say_converting(files[1]);
  start_machine(window);
}
