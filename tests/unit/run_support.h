// What the unit tests, the fuzz targets and the benchmarks share, free of any test framework:
// the end of a run caught as an exception, the machines the cases run on, converter mode, and
// byte buffers (a pattern to fill files with, little-endian fields).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dos/bytes.h"
#include "pc98/machine.h"
#include "session/settings.h"

// Thrown where the program would end the process.
struct RunEnded {
  int status;
};

inline void throw_run_ended(int status) { throw RunEnded{status}; }

// A PC-9821: the extended BIOS and built-in 256 colours.
inline MachineConfig pc9821() {
  MachineConfig c;
  c.pc98 = true;
  c.extended_bios = true;
  c.builtin_256 = true;
  return c;
}

// A PC-98 with the accelerator board.
inline MachineConfig with_board() {
  MachineConfig c;
  c.pc98 = true;
  c.board = true;
  return c;
}

// A machine with an EMS driver of `pages` pages, or with none.
inline MachineConfig ems_config(int pages = 2048, bool present = true) {
  MachineConfig c;
  c.ems = present;
  c.ems_pages = pages;
  return c;
}

// The settings of a converter run (no screen, every frame written as BMP, no key wait).
inline void converter_settings() {
  run_settings.display_mode = DisplayMode::none;
  run_settings.save_mode = SaveMode::every_frame;
  run_settings.key_wait = Switch::off;
}

using Bytes = std::vector<uint8_t>;

// n bytes that differ from their neighbours and repeat late, so that a byte read from the wrong
// place shows.
inline Bytes pattern(size_t n, uint8_t seed = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t((i * 7 + seed) ^ (i >> 9));
  return b;
}

inline uint32_t le32(const Bytes& b, size_t at) { return le32(&b[at]); }
inline uint16_t le16(const Bytes& b, size_t at) { return le16(&b[at]); }
