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
#include "session/current_palette.h"
#include "session/end_run.h"
#include "session/messages.h"
#include "session/names.h"
#include "session/settings.h"
#include "run_support.h"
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
