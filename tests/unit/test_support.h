// Shared set-up for the in-process tests: a fresh program state on a machine the case builds,
// the end of the run caught as an exception, captured console output and a scratch directory.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "cache/input_cache.h"
#include "formats/palette.h"
#include "dos/console.h"
#include "pc98/machine.h"
#include "host/process.h"
#include "app/modes.h"
#include "app/batch/run.h"
#include "session/current_palette.h"
#include "session/end_run.h"
#include "session/messages.h"
#include "session/names.h"
#include "session/settings.h"
#include "run_support.h"
#include "scratch_dir.h"
#include "screen/display.h"
#include "screen/output.h"

inline Machine& reset_program(const MachineConfig& config = {}) {
  program_state_reset();
  set_exit_handler(throw_run_ended);
  return build_machine(config);
}

struct ConsoleCapture {
  std::string text;
  ConsoleCapture() { console_capture(&text); }
  ~ConsoleCapture() { console_capture(nullptr); }
};

// ---- The display roads as the machine's event log shows them

using Log = std::vector<Event>;

inline Log operator+(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The events of the given kinds, in order.
inline Log events_of(const Machine& m, std::initializer_list<Event::Kind> kinds) {
  Log found;
  for (const Event& e : m.events.list)
    for (Event::Kind kind : kinds)
      if (e.kind == kind) found.push_back(e);
  return found;
}

inline Log mode_register_log(std::initializer_list<uint8_t> bytes) {
  Log log;
  for (uint8_t b : bytes) log.push_back(Event::out(0x6A, b));
  return log;
}

// Every start-up on a PC-98 begins so: E000:0000-09FF saved, then the board asked for.
inline Log plane_copy_and_probe_log() {
  return {Event::copy_from(0xE0000, 2560), Event::board(BoardCall::set_mode, 2)};
}

// The start-up of the built-in screen on a machine whose mode word is `found`.
inline Log builtin_start_log(uint8_t port_9a0_bit, bool driver, uint16_t found) {
  return plane_copy_and_probe_log() +
         Log{Event::driver_enter(driver), Event::out(0x9A0, 0x0A), Event::in(0x9A0, port_9a0_bit),
             Event::bios(0x31, found),  // the mode word read
             Event::bios(0x0D),         // text off
             Event::bios(0x31, found), Event::bios(0x30, 0x310C)} +
         mode_register_log({0x01, 0x07, 0x21, 0x69, 0x06}) + Log{Event::bios(0x40)};  // graphics on
}

// Every palette entry read and written back halved, for a palette that is all 0.
inline Log dimmed_black_palette_log() {
  Log log;
  for (int i = 0; i < 256; ++i)
    log = log + Log{Event::out(0xA8, uint8_t(i)), Event::in(0xAA, 0), Event::in(0xAC, 0), Event::in(0xAE, 0),
                    Event::out(0xAA, 0), Event::out(0xAC, 0), Event::out(0xAE, 0)};
  return log;
}

// The shut-down of the built-in screen started by builtin_start_log (a black palette when the
// 256 colours stay on).
inline Log builtin_stop_log(uint8_t port_9a0_bit, bool driver, uint16_t found) {
  const Log mode_word_back = {Event::bios(0x31, 0x310C), Event::bios(0x30, uint16_t((found & 0xFF00) | 0x0C))};
  const Log back_to_16_colours = mode_register_log({0x07, 0x68, 0x20, 0x06, 0x01}) +
                                 Log{Event::clear_graphics(), Event::out(0xA2, 0x47), Event::out(0xA0, 0x28)};
  return mode_word_back + (port_9a0_bit ? dimmed_black_palette_log() : back_to_16_colours) +
         Log{Event::driver_leave(driver), Event::bios(0x0C)};  // text on last
}

inline Log board_stop_log() { return {Event::board(BoardCall::end, 1), Event::copy_to(0xE0000, 2560)}; }
