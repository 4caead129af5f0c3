// The host's start-up and the one end of the process. The host is a PC-9821 shown in a window
// where one can be opened, else a machine outside the PC-9801 family (a converter).
#include "platform/process.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <langinfo.h>

#include "platform/console.h"
#include "platform/machine.h"
#include "platform/terminal.h"
#include "platform/window.h"

namespace {

ExitHandler exit_handler = nullptr;
KeyPollPacer host_pacer;

int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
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
    // A key wait polls back to back: give the core away for a millisecond.
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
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

// The run reads its one option from the first argument, and `-c` never shows a frame: such a
// run opens no window, so a converter started on a desktop costs what it does on a server.
static bool converter_run(int argc, char** argv) {
  if (argc < 2) return false;
  const char* option = argv[1];
  return (option[0] == '-' || option[0] == '/') && (option[1] == 'c' || option[1] == 'C');
}

void host_start(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  console_choose_encoding(nl_langinfo(CODESET));
  build_machine(host_machine_config(!converter_run(argc, argv) && window_open()));
  machine().keyboard.pump = host_pump_keys;
  terminal_start();
}

void host_exit(int status) {
  if (exit_handler) exit_handler(status);  // tests: throws, never returns
  console_flush();
  window_close();
  terminal_restore();
  std::exit(status);
}

void set_exit_handler(ExitHandler handler) { exit_handler = handler; }
