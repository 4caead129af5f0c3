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


// The console's code page as the name of an encoding.
std::string codeset() {
  const unsigned page = host_code_page();
  if (page == 932) return "CP932";
  if (page == CP_UTF8) return "UTF-8";
  return "CP" + std::to_string(page);
}

// host_write puts the line into the console's code page.
std::string encoded_for_console(const char* text) { return text; }

void say_converting(const char* out_dir) {
  host_write(2, converting_line(out_dir, console_japanese(), encoded_for_console));
}

// Started from Explorer (a double-click, files dropped on the exe), the console is the program's
// own and closes the moment it ends, taking the usage text or the error with it. Such a run that
// ends with a non-zero status waits for a key first. A console shared with cmd or PowerShell, or
// one with no window to show it, never waits.
bool own_console = false;

bool console_is_own() {
  DWORD processes[2];
  return GetConsoleWindow() != nullptr && GetConsoleProcessList(processes, 2) == 1;
}

// The standard stream on the console, 2 or 1, or 0 when both are redirected.
int console_stream() {
  DWORD mode;
  if (GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) return 2;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return 1;
  return 0;
}

bool modifier_key(WORD key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_LWIN || key == VK_RWIN ||
         key == VK_CAPITAL || key == VK_NUMLOCK || key == VK_SCROLL;
}

// Says so on the console and reads key events from its input until a key (not Shift, Ctrl or Alt
// alone) goes down. Keys typed during the run are dropped first, so none closes it unread.
void wait_for_a_key(int stream) {
  HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return;
  DWORD mode;
  if (GetConsoleMode(input, &mode)) {
    host_write(stream, host_code_page() == 932 ? "何かキーを押すとこのウィンドウを閉じます.\n"
                                                : "Press any key to close this window.\n");
    FlushConsoleInputBuffer(input);
    SetConsoleMode(input, ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS);
    for (bool pressed = false; !pressed;) {
      INPUT_RECORD record;
      DWORD got = 0;
      if (!ReadConsoleInputW(input, &record, 1, &got)) break;
      pressed = got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
                !modifier_key(record.Event.KeyEvent.wVirtualKeyCode);
    }
    SetConsoleMode(input, mode);
  }
  CloseHandle(input);
}

// The exit handler: the wait, after the run's last words and with the window closed, then the
// host's end with the same status.
[[noreturn]] void exit_from_own_console(int status) {
  if (status != 0 && own_console) {
    console_flush();
    window_close();
    if (const int stream = console_stream()) wait_for_a_key(stream);
  }
  host_exit(status);
}

}  // namespace

// The C runtime gives main the ANSI code page's bytes, with '?' for what that lacks; the wide
// command line has every argument whole, and they are put in UTF-8 in its place.
void host_take_arguments(int argc, char** argv) {
  if (argc < 2) return;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return;
  const int given = argc - 1;
  static std::vector<std::string> kept;
  kept.assign(size_t(given), std::string());
  for (int i = 0; i < given && count - given + i >= 1; ++i) {
    if (!host_narrow(wide[count - given + i], kept[size_t(i)])) continue;
    argv[1 + i] = kept[size_t(i)].data();
  }
  LocalFree(wide);
}

void host_start(bool converter, char** files) {
  console_choose_encoding(codeset().c_str());
  console_choose_japanese(host_code_page() == 932);
  set_host_text_encoding(TextEncoding::utf8);
  const bool window = !converter && window_open();
  if (!converter && !window && files && files[0]) say_converting(files[1]);
  start_machine(window);
  own_console = console_is_own();
  set_exit_handler(exit_from_own_console);
}
