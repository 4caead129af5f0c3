// What the unit tests and the fuzz targets share, free of any test framework: the end of a run
// caught as an exception, the machines the cases run on, and byte buffers read as little-endian
// fields.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/machine.h"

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

using Bytes = std::vector<uint8_t>;

inline uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
inline uint16_t le16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
