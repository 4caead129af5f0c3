// Key input from the console on Windows, never from a redirected standard input: the console's
// own input (CONIN$) is read as key events, with echo and line input off only while the program
// runs; the mode is put back at the end and on Ctrl-C or a closed console window.
#include "host/terminal.h"

// Win32's own OpenFile function would hide the file services' OpenFile type.
#define OpenFile WindowsOpenFile
#include <windows.h>
#undef OpenFile

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/win/host_text_win.h"
#include "host/win/host_keys_win.h"
#include "pc98/machine.h"

namespace {

HANDLE input = INVALID_HANDLE_VALUE;  // the console's input, or none
DWORD saved_mode = 0;                 // its mode before the program changed it
volatile LONG changed = 0;            // the console is in the program's mode

// One key press as DOS codes: a character as the console code page's bytes (Alt with an ASCII
// character sets bit 7, as GRPH does), else the key's own code.
void push_key(const KEY_EVENT_RECORD& key, std::deque<int>& queue) {
  const int special = host_special_key(key.wVirtualKeyCode);
  const bool alt = key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
  const bool ctrl = key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
  for (WORD n = 0; n < std::max<WORD>(key.wRepeatCount, 1); ++n) {
    if (special >= 0) {
      queue.push_back(special);
      continue;
    }
    const wchar_t c = key.uChar.UnicodeChar;
    if (c == 0) return;
    if (c < 0x80) {
      queue.push_back(alt && !ctrl ? key_alt(c) : c);
      continue;
    }
    std::string bytes;
    if (!console_narrow(std::wstring(1, c), bytes)) {
      queue.push_back(key_other);
      continue;
    }
    for (unsigned char b : bytes) queue.push_back(b);
  }
}

// Ctrl-C, Ctrl-Break and the console window closed: the console is put back, then Windows ends
// the process as it would have.
BOOL WINAPI on_console_event(DWORD) {
  terminal_restore();
  return FALSE;
}

}  // namespace

void terminal_start() {
  if (input != INVALID_HANDLE_VALUE) return;
  // The console itself, whatever standard input is: a pipe feeding the program is never read.
  HANDLE console = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode;
  if (console == INVALID_HANDLE_VALUE) return;  // no console: no key input
  if (!GetConsoleMode(console, &mode)) {
    CloseHandle(console);
    return;
  }
  input = console;
  saved_mode = mode;
  std::atexit(terminal_restore);
  SetConsoleCtrlHandler(on_console_event, TRUE);
  // Ctrl-C stays a signal (processed input); no echo, no line editing, no mouse or window events.
  SetConsoleMode(input, (mode & ~(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_MOUSE_INPUT |
                                  ENABLE_WINDOW_INPUT | ENABLE_QUICK_EDIT_MODE)) |
                            ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS);
  InterlockedExchange(&changed, 1);
}

void terminal_pump() {
  if (input == INVALID_HANDLE_VALUE) return;
  std::deque<int>& queue = machine().keyboard.queue;
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(input, &waiting) || waiting == 0) return;
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!ReadConsoleInputW(input, records, 64, &got) || got == 0) return;
    for (DWORD i = 0; i < got; ++i)
      if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown)
        push_key(records[i].Event.KeyEvent, queue);
  }
}

void terminal_restore() {
  if (input == INVALID_HANDLE_VALUE || !InterlockedExchange(&changed, 0)) return;
  FlushConsoleInputBuffer(input);  // what was typed for this run and not read goes with it
  SetConsoleMode(input, saved_mode);
}
