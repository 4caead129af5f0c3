// The process on every host: the key pump behind the keyboard poll, the host's machine and the
// one end of the process. The host's start-up is in process_posix.cpp and process_win.cpp.
#include "host/process.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "dos/console.h"
#include "host/host_files.h"
#include "pc98/machine.h"
#include "host/process_host.h"
#include "host/terminal.h"
#include "host/window.h"

namespace {

KeyPollPacer host_pacer;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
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
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

std::string converting_line(const char* out_dir, bool japanese, std::string (*encode)(const char* text)) {
  std::string line = encode(japanese ? "ｳｨﾝﾄﾞｳが開けないので, ｺﾝﾊﾞｰﾀとして動作します. BMP の出力先: "
                                     : "no window can be opened: converting instead; BMP files go to ");
  line += out_dir ? std::string(out_dir) : encode(japanese ? "ｶﾚﾝﾄﾃﾞｨﾚｸﾄﾘ" : "the current directory");
  line += '\n';
  return line;
}

void start_machine(bool window) {
  set_exit_handler(host_exit);
  build_machine(host_machine_config(window));
  machine().keyboard.pump = host_pump_keys;
  // Tests: the machine's event log is kept, and written at the end into the file named.
  const char* const events = std::getenv("KELPVIEW_TRACE_EVENTS");
  if (events && *events) machine().events.on = true;
  terminal_start();
}

void host_exit(int status) {
  console_flush();
  host_files_remove_temporaries();
  window_close();
  terminal_restore();
  const char* const events = std::getenv("KELPVIEW_TRACE_EVENTS");
  if (events && *events) {
    std::ofstream log(events);
    // A key wait polls until a key comes, as often as time allows: empty polls are left out.
    for (const Event& event : machine().events.list)
      if (!(event.kind == Event::Kind::key_poll && event.value < 0)) log << event << '\n';
  }
  std::exit(status);
}
