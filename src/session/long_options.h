// The long options: "--name" or "--name=value" arguments that stand before the DOS-style ones
// (which keep every rule of the program's own command line). One record for the whole run.
#pragma once
#include <string>

struct LongOptions {
  bool help = false;     // --help: the English help
  bool version = false;  // --version
};
extern LongOptions long_options;

// Takes one argument that begins with "--" into the record: false when it is no long option
// this program knows (or its value is wrong), which the caller reports.
bool take_long_option(const std::string& argument, LongOptions& options);
