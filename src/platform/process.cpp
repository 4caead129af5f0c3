// The host's start-up and the one end of the process. The host is a PC-9821 shown in a window
// where one can be opened, else a machine outside the PC-9801 family (a converter).
#include "platform/process.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <string>
#include <unistd.h>

#include "platform/console.h"
#include "platform/host_files.h"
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

// A descriptor 0, 1 or 2 that the process was started without would go to the first file it
// opens, and a stray message on it would land inside a picture: each is opened on /dev/null.
static void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);  // fd was taken meanwhile: not ours to fill
  }
}

// A run that was to show its pictures converts them where no window can be opened: one line
// on standard error says so, in the program's words and the console's encoding, and names the
// output directory as it was given. Standard output stays the program's own.
static void say_converting(const char* out_dir) {
  const char* codeset = nl_langinfo(CODESET);
  std::string line = console_encode("ｳｨﾝﾄﾞｳが開けないので, ｺﾝﾊﾞｰﾀとして動作します. BMP の出力先: ", codeset);
  line += out_dir ? std::string(out_dir) : console_encode("ｶﾚﾝﾄﾃﾞｨﾚｸﾄﾘ", codeset);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void host_start(bool converter, char** files) {
  hold_standard_descriptors();
  std::setlocale(LC_ALL, "");
  console_choose_encoding(nl_langinfo(CODESET));
  // A converter run never shows a frame: it does not reach the display server, so a converter
  // started on a desktop costs what it does on a server.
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
