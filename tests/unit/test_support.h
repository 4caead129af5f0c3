// Shared set-up for the in-process tests: a fresh program state on a machine the case builds,
// the end of the run caught as an exception, captured console output and a scratch directory.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cache/input_cache.h"
#include "formats/palette.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "run/run.h"
#include "run/run_state.h"
#include "screen/display.h"
#include "screen/output.h"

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

using Bytes = std::vector<uint8_t>;

// A fresh directory under the build tree (or /tmp), removed at the end of the case.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    const char* base = std::getenv("KELP_TEST_TMP");
    std::filesystem::path root = base ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    std::string pattern = (root / "case-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
  void write(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(path / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  Bytes read(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path / name); }
};

inline uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
inline uint16_t le16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
