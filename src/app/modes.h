// The mode table: each mode's entry function, and whether its run may open a window (the host is
// told before the machine is built). main asks it once; adding a mode is one row here, one entry
// function and its line in the help text.
#pragma once
#include <cstddef>

#include "app/options.h"

// Every entry function ends the run; none returns.
using ModeEntry = void (*)(const ProgramOptions& options);

struct ModeRow {
  Mode mode;
  const char* name;
  ModeEntry entry;
  bool may_open_window;
};

extern const ModeRow mode_table[];
extern const size_t mode_rows;

// The row of the mode (every mode has one).
const ModeRow& mode_row(Mode mode);

// Runs the mode the options chose; never returns.
[[noreturn]] void run_mode(const ProgramOptions& options);

// The program from its command line: the options read, then the mode run (tests and benchmarks
// enter here, as main does after the host's start-up).
[[noreturn]] void kelpview_main(int argc, char** argv);
