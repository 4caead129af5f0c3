// The host's start-up and the one end of the process on Windows. The host is a machine outside
// the PC-9801 family: every run converts (the window comes with its own presenter). The command
// line is taken through the wide API and given to the program in the console's code page.
#include "platform/process.h"

// Win32's own OpenFile function would hide the file services' OpenFile type.
#define OpenFile WindowsOpenFile
#include <windows.h>
#undef OpenFile
#include <shellapi.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/host_files.h"
#include "platform/host_text_win.h"
#include "platform/machine.h"
#include "platform/terminal.h"
#include "platform/window.h"

// The C runtime expands no wildcards in the command line: kelpview matches its patterns itself,
// so `*.SPR` needs no quotes in cmd or PowerShell.
extern "C" {
int _dowildcard = 0;
}

namespace {

ExitHandler exit_handler = nullptr;
KeyPollPacer host_pacer;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The file arguments as the console's code page has them. The C runtime gives the ANSI code
// page's bytes, with '?' for what that lacks; the wide command line has every name whole. They
// are the tail of main's arguments, which `files` points into.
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

void say_converting(const char* out_dir) {
  std::string line = host_from_utf8("ｳｨﾝﾄﾞｳが開けないので, ｺﾝﾊﾞｰﾀとして動作します. BMP の出力先: ");
  line += out_dir ? std::string(out_dir) : host_from_utf8("ｶﾚﾝﾄﾃﾞｨﾚｸﾄﾘ");
  line += '\n';
  host_write(2, line);
}

}  // namespace

bool KeyPollPacer::poll_done(bool empty, int64_t started_ns, int64_t ended_ns) {
  const bool back_to_back = previous_empty && started_ns - previous_end_ns < back_to_back_ns;
  previous_empty = empty;
  previous_end_ns = ended_ns;
  return empty && back_to_back;
}

void KeyPollPacer::paused(int64_t ended_ns) { previous_end_ns = ended_ns; }

void host_pump_keys(Keyboard& keyboard) {
  const int64_t started = now_ns();
  terminal_pump();
  window_pump();
  if (host_pacer.poll_done(keyboard.queue.empty(), started, now_ns())) {
    Sleep(1);  // a key wait polls back to back: give the core away for a millisecond
    host_pacer.paused(now_ns());
  }
}

MachineConfig host_machine_config(bool window) {
  MachineConfig config;
  config.ems = true;
  config.ems_pages = 2048;
  if (window) {
    config.pc98 = true;
    config.extended_bios = true;
    config.builtin_256 = true;
  }
  config.board = false;
  config.port_9a0_bit = 0;
  config.line_driver = false;
  config.record_accesses = false;  // a long run on the host would only grow the logs
  return config;
}

void host_start(bool converter, char** files) {
  take_wide_arguments(files);
  console_choose_encoding(codeset().c_str());
  const bool window = !converter && window_open();
  if (!converter && !window && files && files[0]) say_converting(files[1]);
  build_machine(host_machine_config(window));
  machine().keyboard.pump = host_pump_keys;
  terminal_start();
}

void host_exit(int status) {
  if (exit_handler) exit_handler(status);  // tests: throws, never returns
  console_flush();
  host_files_remove_temporaries();
  window_close();
  terminal_restore();
  std::exit(status);
}

void set_exit_handler(ExitHandler handler) { exit_handler = handler; }
